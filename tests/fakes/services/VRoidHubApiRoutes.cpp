#include "VRoidHubApiRoutes.h"

#include "FakeServiceHost.h"
#include "VRoidHubOAuthRoutes.h"
#include "ZipFixture.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace fake_services
{
	namespace vroidhub_api_fixture
	{
		std::string MaidId(int index)
		{
			return std::to_string(7300000 + index);
		}
	}

	namespace
	{
		using nlohmann::json;

		struct VhModel
		{
			std::string id;
			std::string name;
			bool downloadable = true;
			bool vrm1 = true;
			bool portrait = true;
			std::string author_id;
			std::string author_name;
		};

		struct VhState
		{
			std::mutex mutex;
			int next_license = 5000;
			// Licence id → model id.
			std::map<std::string, std::string> licenses;
		};

		std::string VhLower(std::string text)
		{
			std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
			return text;
		}

		std::vector<VhModel> VhMaids()
		{
			std::vector<VhModel> out;
			for (int i = 0; i < vroidhub_api_fixture::MaidCount; ++i)
			{
				char name[32];
				std::snprintf(name, sizeof(name), "Maid Avatar %02d", i + 1);
				out.push_back({vroidhub_api_fixture::MaidId(i), name, i % 3 != 2, i % 2 == 0, i % 4 != 3, "4100" + std::to_string(i % 5), "Maker " + std::to_string(i % 5)});
			}
			return out;
		}

		const std::vector<VhModel>& VhCatalog()
		{
			static const std::vector<VhModel> models = []
			{
				std::vector<VhModel> out = VhMaids();
				out.push_back({"7400001", "Knight Avatar", true, true, true, "41009", "Maker 9"});
				out.push_back({"7400002", "Robot Boy", true, false, true, "41009", "Maker 9"});
				return out;
			}();
			return models;
		}

		std::vector<VhModel> VhMine()
		{
			std::vector<VhModel> out;
			for (int i = 0; i < vroidhub_api_fixture::MineCount; ++i)
			{
				out.push_back({std::to_string(7500001 + i), "My Avatar " + std::to_string(i + 1), i + 1 < vroidhub_api_fixture::MineCount, true, true, "42000", "Fake VRoid User"});
			}
			return out;
		}

		std::vector<VhModel> VhHearts()
		{
			std::vector<VhModel> out;
			for (int i = 0; i < vroidhub_api_fixture::HeartCount; ++i)
			{
				out.push_back(VhCatalog()[i * 2]);
			}
			return out;
		}

		const VhModel* VhFind(const std::string& id)
		{
			static const std::vector<VhModel> mine = VhMine();
			for (const std::vector<VhModel>* list : {&VhCatalog(), &mine})
			{
				for (const VhModel& model : *list)
				{
					if (model.id == id)
					{
						return &model;
					}
				}
			}
			return nullptr;
		}

		json VhModelJson(const VhModel& model, const std::string& images)
		{
			json version = {{"id", "9" + model.id}, {"vrm_meta", json::object()}};
			if (model.vrm1)
			{
				version["vrm_meta"] = {{"avatar_permission", "everyone"}, {"commercial_use", "personalNonProfit"}, {"corporate_commercial_use", false},
					{"credit", "required"}, {"modification", "allowModification"}, {"redistribution", false}, {"license_url", vroidhub_api_fixture::VrmLicenseUrl}};
			}
			return {
				{"id", model.id},
				{"name", model.name},
				{"is_downloadable", model.downloadable},
				{"character", {{"id", "c" + model.id}, {"name", model.name}, {"user", {{"id", model.author_id}, {"name", model.author_name}}}}},
				{"portrait_image", {{"sq300", {{"url", model.portrait ? images + model.id + "/portrait_sq300.png" : ""}}}}},
				{"full_body_image", {{"sq300", {{"url", images + model.id + "/full_body_sq300.png"}}}}},
				{"latest_character_model_version", version},
				{"license", {{"license_name", "CC_BY"}, {"modification", "allow"}, {"redistribution", "disallow"}, {"credit", "necessary"},
					{"characterization_allowed_user", "everyone"}, {"sexual_expression", "disallow"}, {"violent_expression", "disallow"},
					{"corporate_commercial_use", "disallow"}, {"personal_commercial_use", "nonprofit"}}},
			};
		}

		void VhError(httplib::Response& res, int status, const char* code, const std::string& message)
		{
			res.status = status;
			res.set_content(json{{"error", {{"code", code}, {"message", message}}}}.dump(), "application/json");
		}

		bool VhApiVersion(const httplib::Request& req, httplib::Response& res)
		{
			if (req.get_header_value("X-Api-Version") == "11")
			{
				return true;
			}
			VhError(res, 400, "invalid_api_version", "X-Api-Version: 11 is required");
			return false;
		}

		bool VhSignedIn(const FakeServiceHost& host, const httplib::Request& req, httplib::Response& res)
		{
			if (!VhApiVersion(req, res))
			{
				return false;
			}
			const std::string auth = req.get_header_value("Authorization");
			if (auth.rfind("Bearer ", 0) == 0 && vroidhub_fixture::IsValidAccessToken(host, auth.substr(7)))
			{
				return true;
			}
			VhError(res, 401, "unauthorized", "the access token is missing, expired or revoked");
			return false;
		}

		int VhIntParam(const httplib::Request& req, const char* name, int fallback)
		{
			try
			{
				return req.has_param(name) ? std::stoi(req.get_param_value(name)) : fallback;
			}
			catch (...)
			{
				return fallback;
			}
		}

		// One page of `models` from the "cursor" parameter on; `query` is the rest of the next link's query.
		void VhPage(const httplib::Request& req, httplib::Response& res, const std::vector<VhModel>& models, const std::string& path,
			const std::string& query, bool wrapped, const std::string& images)
		{
			const int count = std::clamp(VhIntParam(req, "count", 24), 1, 100);
			const int size = std::min(count, vroidhub_api_fixture::PageCap);
			const int cursor = std::max(0, VhIntParam(req, "cursor", 0));
			json data = json::array();
			for (int i = cursor; i < static_cast<int>(models.size()) && i < cursor + size; ++i)
			{
				json model = VhModelJson(models[i], images);
				data.push_back(wrapped ? json{{"character_model", model}, {"hearted_at", "2026-12-01T00:00:00+09:00"}} : model);
			}
			json links = {{"self", {{"href", req.target.substr(req.target.find("/api/"))}}}};
			if (cursor + size < static_cast<int>(models.size()))
			{
				links["next"] = {{"href", path + "?" + query + (query.empty() ? "" : "&") + "count=" + std::to_string(count) + "&cursor=" + std::to_string(cursor + size)}};
			}
			res.set_content(json{{"data", data}, {"_links", links}}.dump(), "application/json");
		}

		// A listing that never ends, every page full of models nobody may download: "locked loop" links its second
		// page to itself, "locked endless" links a fresh page each time. Only the first page holds a model that
		// can be downloaded (UnlockedId).
		void VhLockedPage(const httplib::Request& req, httplib::Response& res, bool loops, const std::string& images)
		{
			const int cursor = std::max(0, VhIntParam(req, "cursor", 0));
			json data = json::array();
			if (cursor == 0)
			{
				data.push_back(VhModelJson({vroidhub_api_fixture::UnlockedId, "Unlocked Avatar", true, true, true, "41010", "Maker 10"}, images));
			}
			for (int i = 0; i < vroidhub_api_fixture::PageCap - 1; ++i)
			{
				data.push_back(VhModelJson({std::to_string(7600100 + cursor * 100 + i), "Locked Avatar", false, true, true, "41010", "Maker 10"}, images));
			}
			const std::string self = req.target.substr(req.target.find("/api/"));
			const std::string keyword = httplib::detail::encode_query_param(req.get_param_value("keyword"));
			const std::string next = loops && cursor > 0 ? self : "/api/search/character_models?keyword=" + keyword + "&cursor=" + std::to_string(cursor + 1);
			res.set_content(json{{"data", data}, {"_links", {{"self", {{"href", self}}}, {"next", {{"href", next}}}}}}.dump(), "application/json");
		}

		// A VRM 1.0 file in the shape importers look for: a glb whose JSON names the VRMC_vrm extension.
		std::string VhVrmBytes(const VhModel& model)
		{
			std::string chunk = json{{"asset", {{"version", "2.0"}, {"generator", "fake VRoid Hub"}}}, {"extensionsUsed", {"VRMC_vrm"}},
				{"extensions", {{"VRMC_vrm", {{"specVersion", "1.0"}, {"meta", {{"name", model.name}, {"authors", {model.author_name}}, {"licenseUrl", vroidhub_api_fixture::VrmLicenseUrl}}}}}}},
				{"scenes", {{{"nodes", json::array()}}}}, {"scene", 0}}.dump();
			while (chunk.size() % 4 != 0)
			{
				chunk += ' ';
			}
			std::string glb = "glTF";
			ZipFixture::Put32(glb, 2);
			ZipFixture::Put32(glb, static_cast<uint32_t>(12 + 8 + chunk.size()));
			ZipFixture::Put32(glb, static_cast<uint32_t>(chunk.size()));
			glb += "JSON";
			glb += chunk;
			return glb;
		}

		std::string VhImages(const httplib::Request& req, const std::string& prefix)
		{
			return "http://" + req.get_header_value("Host") + prefix + "/images/";
		}
	}

	void InstallVRoidHubApiRoutes(FakeServiceHost& host, const std::string& prefix)
	{
		auto state = std::make_shared<VhState>();

		// Public models: no sign-in needed.
		host.Get(prefix, "/api/search/character_models", [prefix](const httplib::Request& req, httplib::Response& res)
		{
			if (!VhApiVersion(req, res))
			{
				return;
			}
			const std::string keyword = req.get_param_value("keyword");
			if (keyword.empty())
			{
				VhError(res, 400, "invalid_parameter", "keyword is required");
				return;
			}
			if (VhLower(keyword) == "locked loop" || VhLower(keyword) == "locked endless")
			{
				VhLockedPage(req, res, VhLower(keyword) == "locked loop", VhImages(req, prefix));
				return;
			}
			const bool downloadable_only = req.get_param_value("is_downloadable") == "true";
			std::vector<VhModel> found;
			for (const VhModel& model : VhCatalog())
			{
				if (VhLower(model.name).find(VhLower(keyword)) != std::string::npos && (!downloadable_only || model.downloadable))
				{
					found.push_back(model);
				}
			}
			std::string query = "keyword=" + httplib::detail::encode_query_param(keyword) + (downloadable_only ? "&is_downloadable=true" : "");
			VhPage(req, res, found, "/api/search/character_models", query, false, VhImages(req, prefix));
		});

		host.Get(prefix, "/api/account/character_models", [&host, prefix](const httplib::Request& req, httplib::Response& res)
		{
			if (VhSignedIn(host, req, res))
			{
				VhPage(req, res, VhMine(), "/api/account/character_models", "", false, VhImages(req, prefix));
			}
		});

		host.Get(prefix, "/api/hearts", [&host, prefix](const httplib::Request& req, httplib::Response& res)
		{
			if (VhSignedIn(host, req, res))
			{
				VhPage(req, res, VhHearts(), "/api/hearts", "", true, VhImages(req, prefix));
			}
		});

		host.Get(prefix, "/api/character_models/([^/]+)", [&host, prefix](const httplib::Request& req, httplib::Response& res)
		{
			if (!VhSignedIn(host, req, res))
			{
				return;
			}
			const VhModel* model = VhFind(req.matches[1]);
			if (model == nullptr)
			{
				VhError(res, 404, "not_found", "no such character model");
				return;
			}
			res.set_content(json{{"data", {{"character_model", VhModelJson(*model, VhImages(req, prefix))}}}}.dump(), "application/json");
		});

		host.Post(prefix, "/api/download_licenses", [&host, state](const httplib::Request& req, httplib::Response& res)
		{
			if (!VhSignedIn(host, req, res))
			{
				return;
			}
			const std::string model_id = req.get_param_value("character_model_id");
			const VhModel* model = VhFind(model_id);
			if (model == nullptr)
			{
				VhError(res, 404, "not_found", "no such character model");
				return;
			}
			if (!model->downloadable)
			{
				VhError(res, 403, "forbidden", "the author does not allow downloads of this model");
				return;
			}
			std::string license_id;
			{
				std::lock_guard<std::mutex> guard(state->mutex);
				license_id = std::to_string(state->next_license++);
				state->licenses[license_id] = model->id;
			}
			res.set_content(json{{"data", {{"id", license_id}, {"character_model_id", model->id},
				{"character_model_version_id", req.has_param("character_model_version_id") ? req.get_param_value("character_model_version_id") : "9" + model->id},
				{"expires_at", "2026-12-16T00:00:00.000+09:00"}, {"is_public_visibility", true}, {"is_private_visibility", false}}}}.dump(),
				"application/json");
		});

		host.Get(prefix, "/api/download_licenses/([^/]+)/download", [&host, state](const httplib::Request& req, httplib::Response& res)
		{
			if (!VhSignedIn(host, req, res))
			{
				return;
			}
			std::string model_id;
			{
				std::lock_guard<std::mutex> guard(state->mutex);
				auto found = state->licenses.find(req.matches[1]);
				model_id = found == state->licenses.end() ? "" : found->second;
			}
			const VhModel* model = VhFind(model_id);
			if (model == nullptr)
			{
				VhError(res, 404, "not_found", "no such download license");
				return;
			}
			res.set_content(VhVrmBytes(*model), "model/gltf-binary");
		});
	}
}
