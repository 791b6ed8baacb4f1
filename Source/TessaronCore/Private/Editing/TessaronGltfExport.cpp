#include "TessaronGltfExport.h"

#include "AssetExportTask.h"
#include "Exporters/Exporter.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "Misc/Paths.h"
#include "Editing/TessaronExportTask.h"
#include "TessaronOutputPath.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

#include <atomic>

namespace TessaronGltfExport
{
	namespace GltfExportLocal
	{
		const TCHAR* const NoExporterText = TEXT("no glTF exporter found for this asset \u2014 ensure the GLTFExporter plugin is enabled");

		// A sibling of Target that still ends in ".glb", so the exporter writes the same format.
		FString TempSiblingFor(const FString& Target)
		{
			static std::atomic<uint32> Counter{0};
			return FPaths::Combine(FPaths::GetPath(Target), FString::Printf(TEXT("%s.%u-%u.tmp.glb"), *FPaths::GetBaseFilename(Target),
																FPlatformProcess::GetCurrentProcessId(), ++Counter));
		}
	}

	bool ExportObjectToGlbInFolder(UObject* Asset, const FString& OutputPath, const FString& OutputFolder, FString& OutError)
	{
		using namespace GltfExportLocal;
		if (!Asset)
		{
			OutError = TEXT("null asset");
			return false;
		}
		const bool bBinary = OutputPath.EndsWith(TEXT(".glb"), ESearchCase::IgnoreCase);
		if (!bBinary && !OutputPath.EndsWith(TEXT(".gltf"), ESearchCase::IgnoreCase))
		{
			OutError = TEXT("output path must end with .glb or .gltf");
			return false;
		}
		FString Target;
		if (!Tessaron::OutputPath::ResolveInsideFolder(OutputPath, OutputFolder, Tessaron::OutputPath::EClientUse::WriteFile, Target, OutError))
		{
			return false;
		}
		IFileManager& FileManager = IFileManager::Get();
		const FString Folder = FPaths::GetPath(Target);
		if (!Folder.IsEmpty() && !FileManager.DirectoryExists(*Folder))
		{
			FileManager.MakeDirectory(*Folder, /*Tree*/ true);
		}
		UExporter* Exporter = UExporter::FindExporter(Asset, TEXT("GLB"));
		if (!Exporter)
		{
			OutError = GltfExportLocal::NoExporterText;
			return false;
		}

		// A .glb is one self-contained file: written beside the target and renamed into place, so a failed
		// export never leaves a half-written file under the caller's name. A .gltf may bring companion files
		// named after it, so it is written where it belongs.
		const FString Written = bBinary ? TempSiblingFor(Target) : Target;
		bool bDone = Tessaron::RunUnattendedExportTask(Asset, Exporter, Written) && FileManager.FileExists(*Written);
		if (bDone && bBinary)
		{
			bDone = FileManager.Move(*Target, *Written, /*Replace*/ true, /*EvenIfReadOnly*/ false);
		}
		if (bBinary)
		{
			FileManager.Delete(*Written, false, true, true);
		}
		if (!bDone)
		{
			OutError = FString::Printf(TEXT("glTF export failed for %s -> %s"), *Asset->GetName(), *OutputPath);
			return false;
		}
		return true;
	}

	bool ExportObjectToGlb(UObject* Asset, const FString& OutputPath, FString& OutError)
	{
		return ExportObjectToGlbInFolder(Asset, OutputPath, FString(), OutError);
	}

	bool CanExportToGlb(UObject* Asset, FString& OutError)
	{
		if (!Asset)
		{
			OutError = TEXT("null asset");
			return false;
		}
		if (!UExporter::FindExporter(Asset, TEXT("GLB")))
		{
			OutError = GltfExportLocal::NoExporterText;
			return false;
		}
		return true;
	}
}
