// A project of its own in a temp folder with a running editor (the world-model tests' fixture), plus the
// static meshes and the checks that the package, glTF and persistence tests share.
#pragma once

#include "../../standin/tests/world_test_helpers.h"

#include "Engine/StaticMesh.h"
#include "StandIn/LogCapture.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace PackageTest
{
	using WorldTest::F;
	using WorldTest::U8;

	class FPackageTestProject : public WorldTest::FWorldTest
	{
	protected:
		// A public static mesh asset, its package dirty.
		static UStaticMesh* MakeMesh(const TCHAR* PackageName, double Size = 10.0)
		{
			UPackage* Package = CreatePackage(PackageName);
			UStaticMesh* Mesh = NewObject<UStaticMesh>(Package, FName(*FPackageName::GetShortName(PackageName)), RF_Public | RF_Standalone);
			Mesh->SetStandInGeometry(StandIn::MakeCubeGeometry(Size));
			Mesh->MarkPackageDirty();
			return Mesh;
		}

		static FString AssetFile(const UPackage* Package)
		{
			return FPackageName::LongPackageNameToFilename(Package->GetName(),
				Package->ContainsMap() ? FPackageName::GetMapPackageExtension() : FPackageName::GetAssetPackageExtension());
		}

		static void SetReadOnly(const FString& File, bool bReadOnly)
		{
			ASSERT_EQ(chmod(StandIn::ToUtf8(File).c_str(), bReadOnly ? 0444 : 0644), 0);
		}

		// The names of the entries of a folder, sorted (none when it does not exist).
		static std::vector<std::string> Entries(const std::string& Folder)
		{
			std::vector<std::string> Names;
			std::error_code Error;
			for (const auto& Entry : std::filesystem::directory_iterator(Folder, Error))
			{
				Names.push_back(Entry.path().filename().string());
			}
			std::sort(Names.begin(), Names.end());
			return Names;
		}

		// The lines written to one log category.
		static std::vector<std::string> LinesOf(const StandIn::FLogCapture& Log, const char* Category)
		{
			std::vector<std::string> Lines;
			for (const StandIn::FLogCapture::FLine& Line : Log.GetLines())
			{
				if (U8(Line.Category) == Category)
				{
					Lines.push_back(U8(Line.Message));
				}
			}
			return Lines;
		}
	};
}
