#include "SketchfabRoutes.h"

#include "FakeServiceHost.h"
#include "ZipFixture.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace fake_services
{
	namespace sketchfab_fixture
	{
		std::string ChairUid(int index)
		{
			char buffer[40];
			std::snprintf(buffer, sizeof(buffer), "c4a1%028x", index);
			return buffer;
		}
	}

	namespace
	{
		using nlohmann::json;

		// One triangle, its buffer inline: small enough to read, real enough to import.
		const char* const SfTriangleGltf = R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}], "scene": 0, "nodes": [{"mesh": 0, "name": "Chair"}],
"meshes": [{"name": "Chair", "primitives": [{"attributes": {"POSITION": 0}}]}],
"accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]}],
"bufferViews": [{"buffer": 0, "byteLength": 36}],
"buffers": [{"byteLength": 36, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}]})";

		std::string SfLower(std::string text)
		{
			std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
			return text;
		}

		struct SfModel
		{
			std::string uid;
			std::string name;
			json license;
			bool rigged = false;
			int animations = 0;
			bool glb = false;
			std::vector<std::string> tags;
		};

		const std::vector<SfModel>& SfModels()
		{
			static const std::vector<SfModel> models = []
			{
				std::vector<SfModel> out;
				const json licenses[] = {
					{{"slug", "cc0"}, {"label", "CC0 Public Domain"}},
					{{"slug", "by"}, {"label", "CC Attribution"}},
					{{"slug", "by-nc"}, {"label", "CC Attribution-NonCommercial"}},
					{{"label", "CC Attribution-NonCommercial-ShareAlike"}},
				};
				for (int i = 0; i < sketchfab_fixture::ChairCount; ++i)
				{
					out.push_back({sketchfab_fixture::ChairUid(i), "Chair " + std::to_string(i + 1), licenses[i % 4], i % 5 == 0, i % 3 == 0 ? 2 : 0, i % 2 == 0,
						{"chair", "furniture"}});
				}
				out.push_back({"b0a7b0a7b0a7b0a7b0a7b0a7b0a7b0a7", "Rowing Boat", {{"slug", "st"}}, false, 0, false, {"boat", "vehicle"}});
				out.push_back({sketchfab_fixture::RestrictedUid, "Store Throne", {{"slug", "st"}}, true, 1, true, {"chair", "throne"}});
				return out;
			}();
			return models;
		}

		const SfModel* SfFindModel(const std::string& uid)
		{
			for (const SfModel& model : SfModels())
			{
				if (model.uid == uid)
				{
					return &model;
				}
			}
			return nullptr;
		}

		json SfModelJson(const SfModel& model, const std::string& host)
		{
			return {
				{"uid", model.uid},
				{"name", model.name},
				{"viewerUrl", "https://sketchfab.com/3d-models/" + SfLower(model.name) + "-" + model.uid},
				{"user", {{"username", "maker" + model.uid.substr(0, 4)}, {"displayName", model.uid[0] == 'b' ? "" : "Fake Maker"}}},
				{"license", model.license},
				{"vertexCount", 3},
				{"faceCount", 1},
				{"animationCount", model.animations},
				{"isRigged", model.rigged},
				{"isDownloadable", true},
				{"tags", [&] { json tags = json::array(); for (const auto& t : model.tags) tags.push_back({{"name", t}}); return tags; }()},
				{"thumbnails", {{"images", {
					{{"width", 1024}, {"height", 576}, {"url", "http://" + host + "/thumbs/" + model.uid + "_1024.jpeg"}},
					{{"width", 256}, {"height", 144}, {"url", "http://" + host + "/thumbs/" + model.uid + "_256.jpeg"}},
					{{"width", 480}, {"height", 270}, {"url", "http://" + host + "/thumbs/" + model.uid + "_480.jpeg"}},
				}}}},
			};
		}

		bool SfAuthorized(const httplib::Request& req, httplib::Response& res)
		{
			const std::string auth = req.get_header_value("Authorization");
			if (auth.rfind("Token ", 0) == 0 && auth.size() > 6)
			{
				return true;
			}
			res.status = 401;
			res.set_content(R"({"detail": "Authentication credentials were not provided."})", "application/json");
			return false;
		}

		// The model the path names, or null with the service's 401 or 404 already in res.
		const SfModel* SfAuthorizedModel(const httplib::Request& req, httplib::Response& res)
		{
			if (!SfAuthorized(req, res))
			{
				return nullptr;
			}
			const SfModel* model = SfFindModel(req.matches[1]);
			if (model == nullptr)
			{
				res.status = 404;
				res.set_content(R"({"detail": "Not found."})", "application/json");
			}
			return model;
		}

		bool SfMatches(const SfModel& model, const std::string& query)
		{
			if (query.empty() || SfLower(model.name).find(query) != std::string::npos)
			{
				return true;
			}
			return std::any_of(model.tags.begin(), model.tags.end(), [&](const std::string& tag) { return tag.find(query) != std::string::npos; });
		}

		int SfIntParam(const httplib::Request& req, const char* name, int fallback)
		{
			if (!req.has_param(name))
			{
				return fallback;
			}
			try
			{
				return std::stoi(req.get_param_value(name));
			}
			catch (...)
			{
				return fallback;
			}
		}
	}

	void InstallSketchfabRoutes(FakeServiceHost& host, const std::string& prefix)
	{
		host.Get(prefix, "/v3/search", [prefix](const httplib::Request& req, httplib::Response& res)
		{
			if (!SfAuthorized(req, res))
			{
				return;
			}
			const std::string query = SfLower(req.get_param_value("q"));
			const bool rigged = req.get_param_value("rigged") == "true";
			const bool animated = req.get_param_value("animated") == "true";
			const int count = std::clamp(SfIntParam(req, "count", 24), 1, 24);
			const int cursor = std::max(0, SfIntParam(req, "cursor", 0));
			std::vector<const SfModel*> found;
			for (const SfModel& model : SfModels())
			{
				if (SfMatches(model, query) && (!rigged || model.rigged) && (!animated || model.animations > 0))
				{
					found.push_back(&model);
				}
			}
			const std::string host_name = req.get_header_value("Host");
			json results = json::array();
			for (int i = cursor; i < static_cast<int>(found.size()) && i < cursor + count; ++i)
			{
				results.push_back(SfModelJson(*found[i], host_name + prefix));
			}
			json next = nullptr;
			if (cursor + count < static_cast<int>(found.size()))
			{
				std::string url = "http://" + host_name + prefix + "/v3/search?type=models&downloadable=true&count=" + std::to_string(count)
					+ "&cursor=" + std::to_string(cursor + count);
				if (!query.empty())
				{
					url += "&q=" + httplib::detail::encode_query_param(query);
				}
				url += rigged ? "&rigged=true" : "";
				url += animated ? "&animated=true" : "";
				next = url;
			}
			res.set_content(json{{"results", results}, {"next", next}, {"previous", nullptr}, {"cursors", {{"next", next.is_null() ? json(nullptr) : json(std::to_string(cursor + count))}}}}.dump(),
				"application/json");
		});

		host.Get(prefix, "/v3/models/([^/]+)", [prefix](const httplib::Request& req, httplib::Response& res)
		{
			const SfModel* model = SfAuthorizedModel(req, res);
			if (model == nullptr)
			{
				return;
			}
			res.set_content(SfModelJson(*model, req.get_header_value("Host") + prefix).dump(), "application/json");
		});

		host.Get(prefix, "/v3/models/([^/]+)/download", [prefix](const httplib::Request& req, httplib::Response& res)
		{
			const SfModel* model = SfAuthorizedModel(req, res);
			if (model == nullptr)
			{
				return;
			}
			if (model->uid == sketchfab_fixture::RestrictedUid)
			{
				res.status = 403;
				res.set_content(R"({"detail": "You do not have permission to perform this action."})", "application/json");
				return;
			}
			const std::string base = "http://" + req.get_header_value("Host") + prefix + "/dl/" + model->uid + "/";
			json links = {
				{"gltf", {{"url", base + "gltf.zip"}, {"size", 900}, {"expires", 300}}},
				{"source", {{"url", base + "source.zip"}, {"size", 200}, {"expires", 300}}},
				{"usdz", {{"url", base + "model.usdz"}, {"size", 100}, {"expires", 300}}},
			};
			if (model->glb)
			{
				links["glb"] = {{"url", base + "model.glb"}, {"size", 120}, {"expires", 300}};
			}
			res.set_content(links.dump(), "application/json");
		});

		// The archives lie on storage of their own: no token is asked for.
		host.Get(prefix, "/dl/([^/]+)/([^/]+)", [](const httplib::Request& req, httplib::Response& res)
		{
			const SfModel* model = SfFindModel(req.matches[1]);
			const std::string file = req.matches[2];
			if (model == nullptr)
			{
				res.status = 404;
				res.set_content("NoSuchKey", "application/xml");
				return;
			}
			if (file == "gltf.zip")
			{
				res.set_content(ZipFixture::Make({{"scene.gltf", SfTriangleGltf}, {"license.txt", model->name + " by Fake Maker"}}), "application/zip");
			}
			else if (file == "source.zip")
			{
				res.set_content(ZipFixture::Make({{"source/" + model->uid + ".fbx", "; FBX 7.4.0 project file (fake)\n"}}), "application/zip");
			}
			else if (file == "model.glb")
			{
				// The 12-byte glb header, the JSON chunk (its buffer is the BIN chunk) and the BIN chunk.
				nlohmann::json doc = nlohmann::json::parse(SfTriangleGltf);
				doc["buffers"][0].erase("uri");
				std::string chunk = doc.dump();
				while (chunk.size() % 4 != 0)
				{
					chunk += ' ';
				}
				// The triangle (0,0,0) (1,0,0) (0,1,0) as little-endian floats; 0x3F800000 is 1.0.
				std::string bin;
				for (const uint32_t bits : {0u, 0u, 0u, 0x3F800000u, 0u, 0u, 0u, 0x3F800000u, 0u})
				{
					ZipFixture::Put32(bin, bits);
				}
				std::string glb = "glTF";
				ZipFixture::Put32(glb, 2);
				ZipFixture::Put32(glb, static_cast<uint32_t>(12 + 8 + chunk.size() + 8 + bin.size()));
				ZipFixture::Put32(glb, static_cast<uint32_t>(chunk.size()));
				glb += "JSON";
				glb += chunk;
				ZipFixture::Put32(glb, static_cast<uint32_t>(bin.size()));
				glb += std::string("BIN\0", 4);
				glb += bin;
				res.set_content(glb, "model/gltf-binary");
			}
			else if (file == "model.usdz")
			{
				res.set_content(ZipFixture::Make({{"model.usdc", "PXR-USDC"}}), "model/vnd.usdz+zip");
			}
			else
			{
				res.status = 404;
				res.set_content("NoSuchKey", "application/xml");
			}
		});
	}
}
