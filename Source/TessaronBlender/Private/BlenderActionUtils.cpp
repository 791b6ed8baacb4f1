#include "BlenderActionUtils.h"

#include "AssetImportTask.h"
#include "AssetToolsModule.h"
#include "BlenderSession.h"
#include "EditorFramework/AssetImportData.h"
#include "Engine/Texture2D.h"
#include "FileHelpers.h"
#include "HAL/FileManager.h"
#include "Misc/DateTime.h"
#include "Misc/Guid.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "TessaronGltfExport.h"
#include "TessaronImportNames.h"
#include "TessaronOutputPath.h"
#include "TessaronPackageSave.h"
#include "TessaronToolRegistry.h"
#include "UObject/Package.h"
#include "UObject/SoftObjectPath.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UnrealType.h"

namespace BlenderActionUtils
{
	namespace BlenderActionUtilsLocal
	{
		FString ProjectRoot()
		{
			FString Root = FPaths::ConvertRelativePathToFull(FPaths::ProjectDir());
			while (Root.Len() > 1 && Root.EndsWith(TEXT("/")))
			{
				Root.LeftChopInline(1);
			}
			return Root;
		}

		// <Folder>/<Name>.glb, or <Name>_2.glb, <Name>_3.glb ... when an earlier input of the call took it.
		FString FreeExportPath(const FString& Folder, const FString& Name)
		{
			FString Path = FPaths::Combine(Folder, Name + TEXT(".glb"));
			for (int32 Suffix = 2; IFileManager::Get().FileExists(*Path); ++Suffix)
			{
				Path = FPaths::Combine(Folder, FString::Printf(TEXT("%s_%d.glb"), *Name, Suffix));
			}
			return Path;
		}

		void CollectRawInputs(const TSharedPtr<FJsonObject>& Params, const FString& Key, TArray<FString>& OutRaw)
		{
			if (!Params.IsValid())
			{
				return;
			}
			const TSharedPtr<FJsonValue> Value = Params->TryGetField(Key);
			if (!Value.IsValid())
			{
				return;
			}
			if (Value->Type == EJson::Array)
			{
				for (const TSharedPtr<FJsonValue>& Element : Value->AsArray())
				{
					FString Text;
					if (Element.IsValid() && Element->Type == EJson::String && Element->TryGetString(Text) && !Text.IsEmpty())
					{
						OutRaw.Add(Text);
					}
				}
				return;
			}
			FString Text;
			if (Value->Type == EJson::String && Value->TryGetString(Text) && !Text.IsEmpty())
			{
				OutRaw.Add(Text);
			}
		}
	}

	TSharedPtr<FJsonObject> FilterForwardedParams(const TSharedPtr<FJsonObject>& Params)
	{
		static const TSet<FString> Consumed = {TEXT("auto_launch"), TEXT("timeout_s"), TEXT("then_import"), TEXT("destination"),
			TEXT("destination_name"), TEXT("replace_existing"), TEXT("material_import"), TEXT("_tessaron_session_id"), TEXT("debug")};
		TSharedPtr<FJsonObject> Forwarded = MakeShared<FJsonObject>();
		if (!Params.IsValid())
		{
			return Forwarded;
		}
		for (const TPair<FString, TSharedPtr<FJsonValue>>& Member : Params->Values)
		{
			// TSet<FString> compares without regard to case.
			if (!Consumed.Contains(Member.Key))
			{
				Forwarded->SetField(Member.Key, Member.Value);
			}
		}
		return Forwarded;
	}

	double GetTimeoutSeconds(const TSharedPtr<FJsonObject>& Params, double DefaultSeconds, double MaxSeconds)
	{
		double Seconds = DefaultSeconds;
		const TSharedPtr<FJsonValue> Value = Params.IsValid() ? Params->TryGetField(TEXT("timeout_s")) : nullptr;
		if (Value.IsValid() && Value->Type == EJson::Number)
		{
			Seconds = Value->AsNumber();
		}
		return FMath::Max(1.0, FMath::Min(Seconds, MaxSeconds));
	}

	bool ConfineToProject(const FString& Path, Tessaron::OutputPath::EClientUse Use, FString& OutFullPath, FString& OutError)
	{
		using namespace BlenderActionUtilsLocal;
		const FString Root = ProjectRoot();
		FString Resolved;
		FString Reason;
		switch (Tessaron::OutputPath::ResolveClientPath(Path, Root, Use, Resolved, Reason))
		{
		case Tessaron::OutputPath::EClientPath::Inside:
			OutFullPath = Resolved;
			return true;
		case Tessaron::OutputPath::EClientPath::Refused:
			OutError = Reason;
			return false;
		default:
			OutError = FString::Printf(TEXT("%s is not inside the project folder %s (after resolving ..); Blender reads and writes files only there"), *Path, *Root);
			return false;
		}
	}

	UObject* LoadAssetByPath(const FString& Path)
	{
		FString ObjectPath = Path;
		if (!ObjectPath.Contains(TEXT(".")))
		{
			ObjectPath += TEXT(".") + FPackageName::GetShortName(ObjectPath);
		}
		return FSoftObjectPath(ObjectPath).TryLoad();
	}

	bool FindInputs(const TSharedPtr<FJsonObject>& Params, const FString& Key, bool bRequired, TArray<FBlenderInput>& OutInputs, FString& OutError)
	{
		using namespace BlenderActionUtilsLocal;
		check(IsInGameThread());
		TArray<FString> Raw;
		CollectRawInputs(Params, Key, Raw);
		if (Raw.Num() == 0)
		{
			if (!bRequired)
			{
				return true;
			}
			OutError = FString::Printf(TEXT("'%s' is required: a mesh file path, a UE asset path (/Game/...), or a list of them"), *Key);
			return false;
		}
		IFileManager& FileManager = IFileManager::Get();
		for (const FString& Input : Raw)
		{
			// Confined before anything is looked for: whether a file outside the project exists is nobody's
			// business, so only a file inside the project is ever tested for.
			FString Confined;
			FString ConfineError;
			const bool bInsideProject = ConfineToProject(Input, Tessaron::OutputPath::EClientUse::ReadFile, Confined, ConfineError);
			const bool bProjectFile = bInsideProject && FileManager.FileExists(*Confined);
			if (!bProjectFile && Input.StartsWith(TEXT("/")))
			{
				const FString PackageName = FPackageName::ObjectPathToPackageName(Input);
				if (FPackageName::IsValidLongPackageName(PackageName))
				{
					UObject* Asset = LoadAssetByPath(Input);
					if (!Asset)
					{
						OutError = FString::Printf(TEXT("could not load asset %s"), *Input);
						return false;
					}
					// Refused now, not after a Blender was started for it and the agent retried.
					FString ExportError;
					if (!TessaronGltfExport::CanExportToGlb(Asset, ExportError))
					{
						OutError = FString::Printf(TEXT("could not export %s to glTF: %s"), *Input, *ExportError);
						return false;
					}
					OutInputs.Add({FString(), Asset, Input});
					continue;
				}
			}
			if (!bInsideProject)
			{
				OutError = ConfineError;
				return false;
			}
			if (!bProjectFile)
			{
				OutError = FString::Printf(TEXT("input not found: %s (neither a file nor an existing UE asset)"), *Input);
				return false;
			}
			OutInputs.Add({Confined, nullptr, Input});
		}
		return true;
	}

	bool ExportInputs(const TArray<FBlenderInput>& Inputs, const FString& JobDir, TArray<FString>& OutFiles, FString& OutError,
		TArray<FString>* OutExports)
	{
		using namespace BlenderActionUtilsLocal;
		check(IsInGameThread());
		for (const FBlenderInput& Input : Inputs)
		{
			if (!Input.Asset)
			{
				OutFiles.Add(Input.File);
				continue;
			}
			const FString Target = FreeExportPath(FPaths::Combine(JobDir, TEXT("in")), Input.Asset->GetName());
			FString ExportError;
			if (!TessaronGltfExport::ExportObjectToGlb(Input.Asset, Target, ExportError))
			{
				OutError = FString::Printf(TEXT("could not export %s to glTF: %s"), *Input.Named, *ExportError);
				return false;
			}
			OutFiles.Add(Target);
			if (OutExports)
			{
				OutExports->Add(Target);
			}
		}
		return true;
	}

	bool ResolveInputs(const TSharedPtr<FJsonObject>& Params, const FString& Key, const FString& JobDir, bool bRequired, TArray<FString>& OutFiles,
		FString& OutError)
	{
		TArray<FBlenderInput> Inputs;
		return FindInputs(Params, Key, bRequired, Inputs, OutError) && ExportInputs(Inputs, JobDir, OutFiles, OutError);
	}

	FString MakeJobDir(const FString& ActionName)
	{
		const FString Guid = FGuid::NewGuid().ToString(EGuidFormats::Digits).Left(6);
		const FString Stamp = FDateTime::Now().ToString(TEXT("%Y%m%d_%H%M%S"));
		const FString Dir = FPaths::Combine(GetBlenderWorkDir(), TEXT("jobs"), FString::Printf(TEXT("%s_%s_%s"), *ActionName, *Stamp, *Guid));
		IFileManager::Get().MakeDirectory(*Dir, true);
		return Dir;
	}

	void RemoveUnsentJobDir(const FString& JobDir, const TArray<FString>& Exports)
	{
		IFileManager& FileManager = IFileManager::Get();
		const FString InDir = FPaths::Combine(JobDir, TEXT("in"));
		for (const FString& Export : Exports)
		{
			// Only an export of this folder's own: never a file elsewhere.
			if (FPaths::GetPath(Export) == InDir)
			{
				FileManager.Delete(*Export, false, false, true);
			}
		}
		// Not the tree: a folder that holds anything this call did not make stays, and so does that.
		FileManager.DeleteDirectory(*InDir, false, false);
		FileManager.DeleteDirectory(*JobDir, false, false);
	}

	TSharedPtr<FJsonObject> ParseImportOptions(const TSharedPtr<FJsonObject>& Params)
	{
		if (!Params.IsValid())
		{
			return nullptr;
		}
		const TSharedPtr<FJsonValue> ThenImport = Params->TryGetField(TEXT("then_import"));
		if (ThenImport.IsValid() && ThenImport->Type == EJson::Object)
		{
			const TSharedPtr<FJsonObject> Options = ThenImport->AsObject();
			FString Destination;
			if (Options.IsValid() && Options->TryGetStringField(TEXT("destination"), Destination) && !Destination.IsEmpty())
			{
				return Options;
			}
		}
		bool bThenImport = true;
		if (ThenImport.IsValid() && ThenImport->TryGetBool(bThenImport) && !bThenImport)
		{
			return nullptr;
		}
		FString Destination;
		if (!Params->TryGetStringField(TEXT("destination"), Destination) || Destination.IsEmpty())
		{
			return nullptr;
		}
		TSharedPtr<FJsonObject> Options = MakeShared<FJsonObject>();
		Options->SetStringField(TEXT("destination"), Destination);
		for (const TCHAR* Key : {TEXT("destination_name"), TEXT("replace_existing"), TEXT("material_import")})
		{
			if (const TSharedPtr<FJsonValue> Value = Params->TryGetField(Key))
			{
				Options->SetField(Key, Value);
			}
		}
		return Options;
	}

	TSharedPtr<FJsonObject> BuildImportRequest(const TArray<FString>& Files, const TSharedPtr<FJsonObject>& Options, bool bAsSkeletal)
	{
		TSharedPtr<FJsonObject> Request = MakeShared<FJsonObject>();
		TArray<TSharedPtr<FJsonValue>> FileValues;
		for (const FString& File : Files)
		{
			FileValues.Add(MakeShared<FJsonValueString>(File));
		}
		Request->SetArrayField(TEXT("files"), FileValues);
		if (Options.IsValid())
		{
			for (const TPair<FString, TSharedPtr<FJsonValue>>& Member : Options->Values)
			{
				Request->SetField(Member.Key, Member.Value);
			}
		}
		if (!Request->HasField(TEXT("replace_existing")))
		{
			Request->SetBoolField(TEXT("replace_existing"), true);
		}
		if (bAsSkeletal)
		{
			Request->SetBoolField(TEXT("import_as_skeletal"), true);
		}
		return Request;
	}

	bool ImportMeshes(const TArray<FString>& Files, const TSharedPtr<FJsonObject>& Options, bool bAsSkeletal, TSharedPtr<FJsonObject>& OutResult,
		FString& OutError)
	{
		check(IsInGameThread());
		const TSharedPtr<FJsonObject> Request = BuildImportRequest(Files, Options, bAsSkeletal);
		FString Destination;
		FString DestinationName;
		if (Options.IsValid())
		{
			Options->TryGetStringField(TEXT("destination"), Destination);
			Options->TryGetStringField(TEXT("destination_name"), DestinationName);
		}
		// Assets that already exist are told their new source file, so a later reimport reads Blender's output.
		for (const FString& File : Files)
		{
			const FString BaseName = FPaths::GetBaseFilename(File);
			const FString AssetName = Files.Num() == 1 && !DestinationName.IsEmpty() ? DestinationName : BaseName;
			for (const FString& Candidate : {Destination + TEXT("/") + AssetName, Destination + TEXT("/") + BaseName})
			{
				if (!FPackageName::IsValidLongPackageName(Candidate)
					|| (!FPackageName::DoesPackageExist(Candidate) && !FindPackage(nullptr, *Candidate)))
				{
					continue;
				}
				UObject* Asset = LoadAssetByPath(Candidate);
				const FObjectProperty* Property = Asset ? CastField<FObjectProperty>(Asset->GetClass()->FindPropertyByName(TEXT("AssetImportData"))) : nullptr;
				UAssetImportData* ImportData = Property ? Cast<UAssetImportData>(Property->GetObjectPropertyValue_InContainer(Asset)) : nullptr;
				if (ImportData)
				{
					ImportData->Update(File);
				}
			}
		}
		const FTessaronActionResult Result = FTessaronToolRegistry::Get().ExecuteAction(TEXT("mesh"), TEXT("import_mesh"), Request);
		if (!Result.bSuccess)
		{
			OutError = TEXT("import into Unreal failed: ") + Result.ErrorMessage;
			return false;
		}
		OutResult = Result.Result.IsValid() ? Result.Result : MakeShared<FJsonObject>();
		return true;
	}

	bool ImportBakedTextures(const TArray<TPair<FString, FString>>& Maps, const FString& DestinationFolder, TArray<FString>& OutTexturePaths,
		FString& OutWarning)
	{
		check(IsInGameThread());
		TArray<UAssetImportTask*> Tasks;
		TArray<FTessaronImportSource> Sources;
		TSet<FString> Taken;
		for (const TPair<FString, FString>& Map : Maps)
		{
			// A bake again replaces its own texture of the same name; any other asset keeps the name and the bake
			// takes the next free one.
			const FString Wanted = FPaths::GetBaseFilename(Map.Value);
			Sources.Add({ TEXT("blender_bake"), Wanted, FString(), FString(), FString() });
			UAssetImportTask* Task = NewObject<UAssetImportTask>();
			Task->Filename = Map.Value;
			Task->DestinationPath = DestinationFolder;
			Task->DestinationName = TessaronImportNames::ChooseName(DestinationFolder, Wanted, UTexture::StaticClass(), Sources.Last(), Taken);
			Task->bReplaceExisting = true;
			Task->bAutomated = true;
			Task->bSave = false;
			Tasks.Add(Task);
		}
		if (Tasks.Num() > 0)
		{
			FAssetToolsModule::GetModule().Get().ImportAssetTasks(Tasks);
		}
		TArray<UPackage*> Packages;
		for (int32 Index = 0; Index < Tasks.Num(); ++Index)
		{
			const FString& Role = Maps[Index].Key;
			for (UObject* Object : Tasks[Index]->GetObjects())
			{
				UTexture2D* Texture = Cast<UTexture2D>(Object);
				if (!Texture)
				{
					continue;
				}
				if (Role.Equals(TEXT("normal"), ESearchCase::IgnoreCase))
				{
					Texture->CompressionSettings = TC_Normalmap;
					Texture->SRGB = false;
				}
				else if (Role.Equals(TEXT("ao"), ESearchCase::IgnoreCase) || Role.Equals(TEXT("roughness"), ESearchCase::IgnoreCase))
				{
					Texture->CompressionSettings = TC_Masks;
					Texture->SRGB = false;
				}
				Texture->PostEditChange();
				TessaronImportNames::Stamp(Texture, Sources[Index]);
				Texture->MarkPackageDirty();
				Packages.AddUnique(Texture->GetPackage());
				OutTexturePaths.Add(Texture->GetPathName());
			}
		}
		// A texture left only in memory is gone with the next editor start: the result says which.
		const TessaronCore::FPackageSaveReport Saved = TessaronCore::SavePackagesReporting(Packages);
		TArray<FString> Warnings;
		if (OutTexturePaths.Num() < Maps.Num())
		{
			Warnings.Add(FString::Printf(TEXT("imported %d of %d baked textures"), OutTexturePaths.Num(), Maps.Num()));
		}
		if (!Saved.IsComplete())
		{
			Warnings.Add(Saved.Error);
		}
		OutWarning = FString::Join(Warnings, TEXT("; "));
		return Maps.Num() == 0 || OutTexturePaths.Num() > 0;
	}
}
