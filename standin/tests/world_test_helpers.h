// Shared fixture of the world-model tests: a project of its own in a temp folder, a running editor engine,
// revision control off, and no packages of earlier tests left in memory.
#pragma once

#include "os_test_helpers.h"

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Editor.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/OutputDeviceRedirector.h"
#include "Misc/PackageName.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "StandIn/EditorEngine.h"
#include "StandIn/PackageFiles.h"
#include "StandIn/Project.h"
#include "StandIn/SourceControl.h"
#include "UObject/Package.h"
#include "UObject/SavePackage.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UObjectHash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>

namespace WorldTest
{
	using OsTest::F;
	using OsTest::U8;

	// Forgets every top-level package whose name starts with one of the prefixes.
	inline void DiscardPackagesUnder(std::initializer_list<const TCHAR*> Prefixes)
	{
		TArray<UObject*> Packages;
		GetObjectsOfClass(UPackage::StaticClass(), Packages);
		for (UObject* Object : Packages)
		{
			if (Object->GetOuter())
			{
				continue;
			}
			for (const TCHAR* Prefix : Prefixes)
			{
				if (Object->GetName().StartsWith(Prefix))
				{
					StandIn::DiscardPackage(static_cast<UPackage*>(Object));
					break;
				}
			}
		}
	}

	// Forgets every package under /Game/ and /Temp/ (the names are reused by each test's own project).
	inline void DiscardGamePackages()
	{
		DiscardPackagesUnder({TEXT("/Game/"), TEXT("/Temp/Untitled")});
	}

	// Saves through the engine's package save with the arguments the editor's own saves use.
	inline bool SaveLikeTheEditor(UPackage* Package)
	{
		FSavePackageArgs Args;
		Args.SaveFlags = SAVE_NoError;
		Args.Error = GLog;
		const FString Filename = FPackageName::LongPackageNameToFilename(Package->GetName(),
			Package->ContainsMap() ? FPackageName::GetMapPackageExtension() : FPackageName::GetAssetPackageExtension());
		return UPackage::SavePackage(Package, Package->FindAssetInPackage(), *Filename, Args);
	}

	class FWorldTest : public testing::Test
	{
	protected:
		void SetUp() override
		{
			DiscardGamePackages();
			std::filesystem::create_directories(Temp.Path("Proj/Content"));
			OsTest::WriteBytes(Temp.Path("Proj/Proj.uproject"), "{\"FileVersion\": 3}\n");
			StandIn::SetProjectFile(Temp.File("Proj/Proj.uproject"));
			GConfig->Reset();
			StandIn::SourceControl::Reset();
			StandIn::StartEditorEngine();
		}

		void TearDown() override
		{
			StandIn::StopEditorEngine();
			DiscardGamePackages();
			StandIn::SourceControl::Reset();
			GConfig->Reset();
			StandIn::ResetProjectAndEngineDirs();
		}

		// <Project>/Content/<Relative>.
		std::string ContentFile(const std::string& Relative) const { return Temp.Path("Proj/Content/" + Relative); }

		static bool Save(UPackage* Package) { return SaveLikeTheEditor(Package); }

		static TSharedPtr<FJsonObject> ReadJson(const std::string& Path)
		{
			TSharedPtr<FJsonObject> Object;
			const TSharedRef<TJsonReader<TCHAR>> Reader = TJsonReaderFactory<TCHAR>::Create(F(OsTest::ReadBytes(Path)));
			FJsonSerializer::Deserialize(Reader, Object);
			return Object;
		}

		OsTest::FTempDir Temp;
	};
}
