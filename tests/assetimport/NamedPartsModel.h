// Models as an asset pack's models are written: their materials and pictures carry names of their own inside the
// file ("Wood", "colormap"), shared between the models of one pack; and the stand-in importer set to name those
// assets after the names inside the file, as the engine's importers do.
#pragma once

#include "ModelFiles.h"
#include "StandIn/ModelImport.h"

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
