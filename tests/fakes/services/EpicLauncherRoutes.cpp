#include "EpicRoutes.h"

#include "FakeServiceHost.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>

namespace fake_services
{
	namespace
	{
		using nlohmann::json;

		// The launcher vault: engine installs, the Marketplace-era copy of a library item and a vault-only kit.
		const json& LauncherVault()
		{
			static const json vault = json::parse(R"([
{"appName": "UE_5.8", "labelName": "Live-Windows", "buildVersion": "5.8.0-123+++UE5+Release-5.8", "catalogItemId": "ue58catalog00000000000000000000", "namespace": "ue", "assetId": "UE_5.8"},
{"appName": "UnrealEngine", "labelName": "Live-Windows", "buildVersion": "5.8.0", "catalogItemId": "uecatalog0000000000000000000000", "namespace": "legacy-engine", "assetId": "UnrealEngine"},
{"appName": "MarketStalls", "labelName": "Live-Windows", "buildVersion": "1.0.0-5.0", "catalogItemId": "0c0ffee1legacy00000000000000abcd", "namespace": "legacyns", "assetId": "MarketStalls"},
{"appName": "CastleKit", "labelName": "Live-Windows", "buildVersion": "2.1.0-5.8", "catalogItemId": "7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a", "namespace": "vaultns", "assetId": "CastleKit"}
])");
			return vault;
		}

		// Catalog items by namespace and id; ids "gen<n>" in any namespace answer a generated item.
		const json& CatalogItems()
		{
			static const json items = json::parse(R"({
"vaultns": {"7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a": {"id": "7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a", "title": "Castle Kit", "developer": "Old Stone Studio",
  "keyImages": [{"type": "OfferImageTall", "url": "https://cdn.example.invalid/castle-tall.png"}, {"type": "Thumbnail", "url": "https://cdn.example.invalid/castle-thumb.png"}],
  "categories": [{"path": "assets/environments"}, {"path": "assets"}]}},
"legacyns": {"0c0ffee1legacy00000000000000abcd": {"id": "0c0ffee1legacy00000000000000abcd", "title": "Old Market Stalls", "developer": "Bazaar Ltd",
  "keyImages": [{"type": "Screenshot", "url": "https://cdn.example.invalid/stalls-shot.png"}], "categories": []}}
})");
			return items;
		}

		void LauncherNotFound(httplib::Response& res, const std::string& what)
		{
			res.status = 404;
			res.set_content(json{{"errorCode", "errors.com.epicgames.launcher.not_found"}, {"errorMessage", what + " not found"}, {"numericErrorCode", 14001}}.dump(),
				"application/json");
		}
	}

	void InstallEpicLauncherRoutes(FakeServiceHost& host, const std::string& prefix)
	{
		host.HideHeader("Authorization");
		FakeServiceHost* owner = &host;
		host.Get(prefix, "/launcher/api/public/assets/Windows", [owner](const httplib::Request& req, httplib::Response& res)
		{
			if (epic_fixture::Authorized(*owner, req, res))
			{
				res.set_content(LauncherVault().dump(), "application/json");
			}
		});
		host.Get(prefix, "/launcher/api/public/assets/v2/platform/([^/]+)/namespace/([^/]+)/catalogItem/([^/]+)/app/([^/]+)/label/Live",
			[owner](const httplib::Request& req, httplib::Response& res)
		{
			if (!epic_fixture::Authorized(*owner, req, res))
			{
				return;
			}
			const std::string platform = req.matches[1];
			if (platform != "Windows" && platform != "Mac")
			{
				LauncherNotFound(res, "Platform " + platform);
				return;
			}
			for (const json& entry : LauncherVault())
			{
				if (entry["namespace"] == req.matches[2].str() && entry["catalogItemId"] == req.matches[3].str() && entry["appName"] == req.matches[4].str())
				{
					const std::string app = entry["appName"];
					const std::string uri = "http://" + req.get_header_value("Host") + "/fabcdn/manifests/" + app + ".manifest";
					res.set_content(json{{"elements", json::array({{
						{"appName", app}, {"labelName", "Live-" + platform}, {"buildVersion", entry["buildVersion"]}, {"hash", "0123abcd"},
						{"manifests", json::array({{{"uri", ""}}, {{"uri", uri}, {"queryParams", json::array({{{"name", "f_token"}, {"value", "t0k"}}, {{"name", ""}, {"value", "skipped"}}, {{"name", "sig"}, {"value", "a=b"}}})}}})},
					}})}}.dump(), "application/json");
					return;
				}
			}
			LauncherNotFound(res, "Item");
		});
	}

	void InstallEpicCatalogRoutes(FakeServiceHost& host, const std::string& prefix)
	{
		host.HideHeader("Authorization");
		FakeServiceHost* owner = &host;
		host.Get(prefix, "/catalog/api/shared/namespace/([^/]+)/bulk/items", [owner](const httplib::Request& req, httplib::Response& res)
		{
			if (!epic_fixture::Authorized(*owner, req, res))
			{
				return;
			}
			const size_t count = req.get_param_value_count("id");
			if (count == 0 || count > 40)
			{
				res.status = 400;
				res.set_content(json{{"errorCode", "errors.com.epicgames.catalog.too_many_ids"}, {"errorMessage", "Between 1 and 40 ids"}}.dump(), "application/json");
				return;
			}
			const std::string ns = req.matches[1];
			json out = json::object();
			for (size_t i = 0; i < count; ++i)
			{
				const std::string id = req.get_param_value("id", i);
				if (id.rfind("gen", 0) == 0)
				{
					out[id] = {{"id", id}, {"title", "Generated " + id.substr(3)}, {"developer", "Gen Co"}, {"keyImages", json::array()}};
				}
				else if (CatalogItems().contains(ns) && CatalogItems()[ns].contains(id))
				{
					out[id] = CatalogItems()[ns][id];
				}
			}
			res.set_content(out.dump(), "application/json");
		});
	}
}
