#include "PolyPizzaRoutes.h"

#include "BlenderAssetRouteSupport.h"
#include "FakeServiceHost.h"

#include <algorithm>
#include <cctype>

namespace fake_services
{
	namespace polypizza_routes
	{
		using blender_assets::ReplyJson;

		struct Model
		{
			const char* id;
			const char* title;
			const char* creator;
			int category;
			const char* category_name;
			const char* licence;
			bool animated;
			int triangles;
			const char* tags;
		};

		// Category ids follow the service: 4 Furniture & Decor, 6 Nature, 7 Animals.
		const Model Catalogue[] = {
			{"pp-chair-01", "Wooden Chair", "Quaternius", 4, "Furniture & Decor", "CC0", false, 12, "chair seat wood"},
			{"pp-tree-02", "Pine Tree", "Kenney", 6, "Nature", "CC0", false, 12, "tree pine forest"},
			{"pp-fox-03", "Running Fox", "Poly by Google", 7, "Animals", "CC-BY 3.0", true, 12, "fox animal animated"},
		};

		std::string Lower(std::string text)
		{
			std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
			return text;
		}

		nlohmann::json ToJson(const Model& model, const std::string& base)
		{
			const bool cc0 = std::string(model.licence) == "CC0";
			return {
				{"ID", model.id},
				{"Title", model.title},
				{"Attribution", std::string(model.title) + " by " + model.creator + (cc0 ? " [CC0]" : " [CC-BY]") + " via Poly Pizza"},
				{"Thumbnail", base + "/thumbs/" + model.id + ".png"},
				{"Download", base + "/files/" + model.id + ".glb"},
				{"Tri Count", model.triangles},
				{"Creator", {{"Username", model.creator}, {"DPURL", ""}}},
				{"Category", model.category_name},
				{"Tags", model.tags},
				{"Licence", model.licence},
				{"Animated", model.animated},
			};
		}

		bool Authorised(const httplib::Request& req, httplib::Response& res)
		{
			if (req.get_header_value("x-auth-token") == PolyPizzaKey)
			{
				return true;
			}
			ReplyJson(res, 401, {{"error", "Unauthorized"}, {"message", "A valid x-auth-token header is required"}});
			return false;
		}

		void Search(const httplib::Request& req, httplib::Response& res, const std::string& prefix, const std::string& keyword)
		{
			if (!Authorised(req, res))
			{
				return;
			}
			int limit = 32;
			if (req.has_param("Limit"))
			{
				limit = std::clamp(std::atoi(req.get_param_value("Limit").c_str()), 1, 32);
			}
			nlohmann::json results = nlohmann::json::array();
			for (const Model& model : Catalogue)
			{
				const std::string words = Lower(std::string(model.title) + " " + model.tags);
				if (!keyword.empty() && words.find(Lower(keyword)) == std::string::npos)
				{
					continue;
				}
				if (req.has_param("Category") && std::atoi(req.get_param_value("Category").c_str()) != model.category)
				{
					continue;
				}
				// License 0 is CC-BY, 1 is CC0.
				if (req.has_param("License") && (req.get_param_value("License") == "1") != (std::string(model.licence) == "CC0"))
				{
					continue;
				}
				if (req.has_param("Animated") && req.get_param_value("Animated") == "true" && !model.animated)
				{
					continue;
				}
				results.push_back(ToJson(model, blender_assets::ServiceBase(req, prefix)));
			}
			const size_t total = results.size();
			if (results.size() > static_cast<size_t>(limit))
			{
				results.erase(results.begin() + limit, results.end());
			}
			ReplyJson(res, 200, {{"total", total}, {"results", results}});
		}

		const Model* Find(const std::string& id)
		{
			for (const Model& model : Catalogue)
			{
				if (id == model.id)
				{
					return &model;
				}
			}
			return nullptr;
		}
	}

	void InstallPolyPizzaRoutes(FakeServiceHost& host, const std::string& prefix)
	{
		using namespace polypizza_routes;
		host.Get(prefix, "/v1\\.1/search/([^/]+)", [prefix](const httplib::Request& req, httplib::Response& res)
		{
			Search(req, res, prefix, req.matches[1].str());
		});
		host.Get(prefix, "/v1\\.1/search", [prefix](const httplib::Request& req, httplib::Response& res)
		{
			Search(req, res, prefix, std::string());
		});
		host.Get(prefix, "/v1\\.1/model/([^/]+)", [prefix](const httplib::Request& req, httplib::Response& res)
		{
			if (!Authorised(req, res))
			{
				return;
			}
			const Model* model = Find(req.matches[1].str());
			if (model == nullptr)
			{
				ReplyJson(res, 404, {{"error", "Model not found"}});
				return;
			}
			ReplyJson(res, 200, ToJson(*model, blender_assets::ServiceBase(req, prefix)));
		});
		host.Get(prefix, "/files/([^/]+)\\.glb", [](const httplib::Request& req, httplib::Response& res)
		{
			if (Find(req.matches[1].str()) == nullptr)
			{
				ReplyJson(res, 404, {{"error", "no such file"}});
				return;
			}
			res.set_content(blender_assets::ModelGlb(), "model/gltf-binary");
		});
		host.Get(prefix, "/thumbs/([^/]+)\\.png", [](const httplib::Request&, httplib::Response& res)
		{
			res.set_content(blender_assets::ThumbnailPng(), "image/png");
		});
	}
}
