#include "AmbientCGRoutes.h"

#include "FakeServiceHost.h"
#include "PolyHavenRoutes.h"
#include "ZipFixture.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace fake_services
{
	namespace
	{
		struct AcgAsset
		{
			const char* id;
			const char* title;
			const char* type;
			std::vector<std::string> tags;
			// The attributes it publishes, e.g. "1K-JPG", "2K-PNG" or "2K" for an HDRI.
			std::vector<std::string> attributes;
		};

		const std::vector<AcgAsset>& AcgCatalog()
		{
			static const std::vector<AcgAsset> assets = {
				{"Rock023", "Rock 023", "Material", {"rock", "stone", "cliff"}, {"1K-JPG", "2K-JPG", "4K-JPG", "1K-PNG", "2K-PNG"}},
				{"Rock051", "", "Material", {"rock", "pebbles"}, {"1K-PNG"}},
				{"Wood051", "Wood 051", "Material", {"wood", "planks"}, {"1K-JPG", "2K-JPG"}},
				{"Bricks076", "Bricks 076", "Material", {"bricks", "wall"}, {"2K-JPG", "2K-PNG"}},
				{"RockScan001", "Rock Scan 001", "3DModel", {"rock", "scan"}, {"1K-JPG"}},
				{"DaySkyHDRI021A", "Day Sky HDRI 021 A", "HDRI", {"sky", "day", "clouds"}, {"1K", "2K", "4K"}},
				{"EveningSkyHDRI015B", "Evening Sky HDRI 015 B", "HDRI", {"sky", "evening", "rock"}, {"2K"}},
			};
			return assets;
		}

		std::string AcgLower(std::string text)
		{
			std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
			return text;
		}

		nlohmann::json AcgAssetJson(const AcgAsset& asset, const std::string& base)
		{
			nlohmann::json downloads = nlohmann::json::array();
			for (const std::string& attributes : asset.attributes)
			{
				const std::string file = std::string(asset.id) + "_" + attributes + ".zip";
				downloads.push_back({{"attributes", attributes}, {"extension", "zip"}, {"size", 4096}, {"url", base + "/get?file=" + file},
					{"fullDownloadPath", base + "/get?file=" + file}});
			}
			// Published besides the archives; never a candidate.
			downloads.push_back({{"attributes", "2K-JPG"}, {"extension", "usdc"}, {"url", base + "/get?file=" + std::string(asset.id) + ".usdc"}});
			return {
				{"id", asset.id},
				{"title", asset.title},
				{"type", asset.type},
				{"url", std::string("https://ambientcg.com/view?id=") + asset.id},
				{"tags", asset.tags},
				{"thumbnails", {{"128-PNG", base + "/thumb/" + asset.id + "_128.png"}, {"512-PNG", base + "/thumb/" + asset.id + "_512.png"}}},
				{"downloads", downloads},
			};
		}

		bool AcgMatches(const AcgAsset& asset, const std::string& query)
		{
			if (query.empty() || AcgLower(asset.title).find(query) != std::string::npos || AcgLower(asset.id).find(query) != std::string::npos)
			{
				return true;
			}
			return std::any_of(asset.tags.begin(), asset.tags.end(), [&](const std::string& tag) { return tag.find(query) != std::string::npos; });
		}

		std::string AcgMapJpeg()
		{
			const std::vector<uint8_t> rgb(2 * 2 * 3, 128);
			const std::vector<uint8_t> jpeg = polyhaven_fixture::EncodeJpegRgb(2, 2, rgb);
			return std::string(jpeg.begin(), jpeg.end());
		}

		std::string AcgMapPng()
		{
			const std::vector<uint8_t> rgba(2 * 2 * 4, 200);
			const std::vector<uint8_t> png = polyhaven_fixture::EncodePngRgba(2, 2, rgba);
			return std::string(png.begin(), png.end());
		}

		// The archive "<id>_<attributes>.zip", or false when no asset publishes it.
		bool AcgArchive(const std::string& file, std::string& out)
		{
			for (const AcgAsset& asset : AcgCatalog())
			{
				for (const std::string& attributes : asset.attributes)
				{
					const std::string stem = std::string(asset.id) + "_" + attributes;
					if (file != stem + ".zip")
					{
						continue;
					}
					if (std::string(asset.type) == "HDRI")
					{
						out = ZipFixture::Make({{stem + ".hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n\x80\x80\x80\x81"}, {stem + ".exr", std::string("\x76\x2f\x31\x01", 4) + "fake exr"}});
						return true;
					}
					const bool jpg = attributes.find("JPG") != std::string::npos;
					const std::string ext = jpg ? ".jpg" : ".png";
					const std::string map = jpg ? AcgMapJpeg() : AcgMapPng();
					out = ZipFixture::Make({
						{stem + "_Color" + ext, map},
						{stem + "_NormalDX" + ext, map},
						{stem + "_NormalGL" + ext, map},
						{stem + "_Roughness" + ext, map},
						{stem + "_AmbientOcclusion" + ext, map},
						{std::string(asset.id) + ".png", AcgMapPng()},
						{stem + ".mtlx", "<materialx/>"},
					});
					return true;
				}
			}
			return false;
		}
	}

	void InstallAmbientCGRoutes(FakeServiceHost& host, const std::string& prefix)
	{
		host.Get(prefix, "/api/v3/assets", [prefix](const httplib::Request& req, httplib::Response& res)
		{
			const std::string base = "http://" + req.get_header_value("Host") + prefix;
			int limit = 100;
			try
			{
				limit = req.has_param("limit") ? std::stoi(req.get_param_value("limit")) : 100;
			}
			catch (...)
			{
			}
			nlohmann::json assets = nlohmann::json::array();
			const std::string id = req.get_param_value("id");
			const std::string type = AcgLower(req.get_param_value("type"));
			const std::string query = AcgLower(req.get_param_value("q"));
			for (const AcgAsset& asset : AcgCatalog())
			{
				if (static_cast<int>(assets.size()) >= limit)
				{
					break;
				}
				const bool wanted = !id.empty() ? id == asset.id
					: (type.empty() || type == AcgLower(asset.type)) && AcgMatches(asset, query);
				if (wanted)
				{
					assets.push_back(AcgAssetJson(asset, base));
				}
			}
			res.set_content(nlohmann::json{{"numberOfResults", assets.size()}, {"assets", assets}}.dump(), "application/json");
		});

		host.Get(prefix, "/get", [](const httplib::Request& req, httplib::Response& res)
		{
			std::string body;
			if (!AcgArchive(req.get_param_value("file"), body))
			{
				res.status = 404;
				res.set_content("File not found.", "text/plain");
				return;
			}
			res.set_header("Content-Disposition", "attachment; filename=\"" + req.get_param_value("file") + "\"");
			res.set_content(body, "application/zip");
		});
	}
}
