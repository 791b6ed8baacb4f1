// Models as an asset pack's models are written: their materials and pictures carry names of their own inside the
// file ("Wood", "colormap"), shared between the models of one pack; the stand-in importer set to name those
// assets after the names inside the file, as the engine's importers do; and what an import then says of its names
// and leaves in its folder.
#pragma once

#include "Dom/JsonObject.h"
#include "Misc/PackageName.h"
#include "ModelFiles.h"
#include "StandIn/ModelImport.h"
#include "StandIn/StringInterop.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace ImportTest
{
	// A .glb of one mesh with a material of each name of Materials and a picture of each (name, PNG bytes) of Pictures.
	inline std::string ModelWithNamedParts(const std::vector<std::string>& Materials, const std::vector<std::pair<std::string, std::string>>& Pictures)
	{
		fake_meshy::GlbSpec Spec;
		Spec.materials = static_cast<int>(Materials.size());
		for (const auto& [Name, Bytes] : Pictures)
		{
			Spec.images.push_back({ "image/png", Bytes, Name });
		}
		nlohmann::json Json;
		std::string Bin;
		if (!fake_meshy::SplitGlb(fake_meshy::MakeGlb(Spec), Json, Bin))
		{
			return std::string();
		}
		for (size_t Index = 0; Index < Materials.size(); ++Index)
		{
			Json["materials"][Index]["name"] = Materials[Index];
		}
		return fake_meshy::WrapGlb(Json.dump(), Bin);
	}

	// What an import's renamed_assets says, each as "wanted -> given: reason" with asset names only, sorted; nothing
	// when it has none.
	inline std::vector<std::string> RenamesSaid(const TSharedPtr<FJsonObject>& Result)
	{
		std::vector<std::string> Said;
		const TArray<TSharedPtr<FJsonValue>>* Renamed = nullptr;
		if (Result.IsValid() && Result->TryGetArrayField(TEXT("renamed_assets"), Renamed))
		{
			for (const TSharedPtr<FJsonValue>& Entry : *Renamed)
			{
				const TSharedPtr<FJsonObject> Rename = Entry->AsObject();
				Said.push_back(StandIn::ToUtf8(FPackageName::GetShortName(Rename->GetStringField(TEXT("wanted")))) + " -> "
					+ StandIn::ToUtf8(FPackageName::GetShortName(Rename->GetStringField(TEXT("given")))) + ": "
					+ StandIn::ToUtf8(Rename->GetStringField(TEXT("reason"))));
			}
		}
		std::sort(Said.begin(), Said.end());
		return Said;
	}

	// Every package file directly in Folder, by file name, with its bytes; none when there is no such folder.
	inline std::map<std::string, std::string> PackageFilesIn(const std::filesystem::path& Folder)
	{
		std::map<std::string, std::string> Files;
		std::error_code Missing;
		for (const auto& Entry : std::filesystem::directory_iterator(Folder, Missing))
		{
			if (Entry.is_regular_file())
			{
				std::ifstream In(Entry.path(), std::ios::binary);
				std::ostringstream Bytes;
				Bytes << In.rdbuf();
				Files[Entry.path().filename().string()] = Bytes.str();
			}
		}
		return Files;
	}

	// The package files of Before and After (as PackageFilesIn reads them) that are not alike: "X.uasset changed",
	// "X.uasset is new", "X.uasset is gone"; those whose asset is one of Made may be new or changed.
	inline std::vector<std::string> FilesChangedBesides(const std::map<std::string, std::string>& Before, const std::map<std::string, std::string>& After,
		const std::vector<std::string>& Made)
	{
		auto IsMade = [&Made](const std::string& File) { return std::find(Made.begin(), Made.end(), File.substr(0, File.rfind('.'))) != Made.end(); };
		std::vector<std::string> Changes;
		for (const auto& [File, Bytes] : Before)
		{
			const auto Now = After.find(File);
			if (Now == After.end())
			{
				Changes.push_back(File + " is gone");
			}
			else if (Now->second != Bytes && !IsMade(File))
			{
				Changes.push_back(File + " changed");
			}
		}
		for (const auto& [File, Bytes] : After)
		{
			if (!Before.count(File) && !IsMade(File))
			{
				Changes.push_back(File + " is new");
			}
		}
		for (const std::string& Name : Made)
		{
			if (!After.count(Name + ".uasset"))
			{
				Changes.push_back(Name + ".uasset is not on disk");
			}
		}
		return Changes;
	}

	// While it lives, the stand-in importer names a model's materials and textures after their names inside the file.
	class FAssetNamesFromFile
	{
	public:
		explicit FAssetNamesFromFile(bool bFromFile)
			: bWas(StandIn::GetModelAssetNamesFromFile())
		{
			StandIn::SetModelAssetNamesFromFile(bFromFile);
		}
		~FAssetNamesFromFile() { StandIn::SetModelAssetNamesFromFile(bWas); }
		FAssetNamesFromFile(const FAssetNamesFromFile&) = delete;
		FAssetNamesFromFile& operator=(const FAssetNamesFromFile&) = delete;

	private:
		bool bWas;
	};
}
