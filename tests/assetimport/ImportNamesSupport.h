// What the tests of the names imports give their assets share: where a content folder lies on disk, a user's
// hand-made asset, the names an import's result lists, and the texts its renames say.
#pragma once

#include "AssetImport/TessaronAssetImportInternal.h"
#include "ImportTestSupport.h"
#include "Misc/PackageName.h"
#include "UObject/Package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ImportTest
{
	// Pumps the game thread until Done holds (false when it did not within 20 s).
	inline bool PumpGameThreadUntil(const std::function<bool()>& Done)
	{
		const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		while (!Done())
		{
			if (std::chrono::steady_clock::now() > Limit)
			{
				return false;
			}
			StandIn::WaitForGameThreadWork(0.01);
			StandIn::PumpGameThread();
		}
		return true;
	}

	// What a rename says when an asset the job did not make (another source's, the user's) has the name wanted.
	inline const std::string NotMadeByThisJob = "an asset this job did not make already had the name";
	// What a rename says when the name wanted is free but the same source holds the slot it got before.
	inline const std::string KeptBySource = "the same source got this name on an earlier import and keeps it";

	// What a rename says when another asset of the same model has the name wanted (a material named as its model).
	inline const std::string SameModelHasIt = "another asset of the same model has the name";

	// What a rename of a name made from the model's name says when the asset at Held moved the model's name.
	inline std::string MovedOnBy(const std::string& Held)
	{
		return "the model's names moved on together: an asset this job did not make already had " + Held;
	}

	// Texts with "{folder}" put as Folder.
	inline std::vector<std::string> InFolder(std::vector<std::string> Texts, const std::string& Folder)
	{
		for (std::string& Text : Texts)
		{
			for (size_t At = Text.find("{folder}"); At != std::string::npos; At = Text.find("{folder}"))
			{
				Text.replace(At, 8, Folder);
			}
		}
		return Texts;
	}

	inline std::vector<std::string> Sorted(std::vector<std::string> Names)
	{
		std::sort(Names.begin(), Names.end());
		return Names;
	}

	// The folder on disk of the content path Destination.
	inline std::filesystem::path FolderOnDisk(const std::string& Destination)
	{
		return Utf8(FPaths::GetPath(FPackageName::LongPackageNameToFilename(Str(Destination + "/x"), FPackageName::GetAssetPackageExtension())));
	}

	// A hand-made asset of Class at Package, saved with no import's stamp: what a user keeps in a folder.
	inline void SaveHandMade(const std::string& Package, UClass* Class)
	{
		const FString Name = FPackageName::GetShortName(Str(Package));
		UObject* Asset = NewObject<UObject>(CreatePackage(*Str(Package)), Class, FName(*Name), RF_Public | RF_Standalone);
		ASSERT_TRUE(TessaronAssetImport::SaveImportedAsset(Asset));
	}

	// The object paths of a finished import's imported_paths.
	inline std::vector<std::string> PathsImported(const FTessaronAsyncJob& Job)
	{
		std::vector<std::string> Paths;
		const TArray<TSharedPtr<FJsonValue>>* Values = nullptr;
		if (Job.Result.IsValid() && Job.Result->TryGetArrayField(TEXT("imported_paths"), Values))
		{
			for (const TSharedPtr<FJsonValue>& Value : *Values)
			{
				Paths.push_back(Utf8(Value->AsString()));
			}
		}
		return Paths;
	}

	// Their asset names, sorted.
	inline std::vector<std::string> NamesImported(const FTessaronAsyncJob& Job)
	{
		std::vector<std::string> Names;
		for (const std::string& Path : PathsImported(Job))
		{
			Names.push_back(Utf8(FPackageName::GetShortName(FPackageName::ObjectPathToPackageName(Str(Path)))));
		}
		return Sorted(Names);
	}
}
