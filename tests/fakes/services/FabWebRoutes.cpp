#include "EpicRoutes.h"

#include "FakeServiceHost.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace fake_services
{
	namespace
	{
		using nlohmann::json;

		constexpr size_t FabPageSize = 3;
		// Cursors with characters a client must encode: sent raw, "+" arrives as a space and "&" splits the query.
		const char* const FabCursors[] = {"", "p2+a/b=&c", "p3+x/y=="};

		// The owned library, in feed order; placeholders {host} become this fake's "http://<host>".
		const json& FabLibraryItems()
		{
			static const json items = json::parse(R"([
{"assetId": "a1b2c3d4-0000-4000-8000-00000000f001", "assetNamespace": "fabns1", "legacyItemId": "", "title": "Stylized Props Pack",
 "url": "https://www.fab.com/listings/9f8e7d6c-1111-4222-8333-444455556666", "distributionMethod": "ASSET_PACK", "listingType": "3d-model",
 "seller": "Fake Studio", "customAttributes": [{"Other": "x"}, {"ListingIdentifier": "9f8e7d6c-1111-4222-8333-444455556666"}],
 "images": [{"url": "{host}/fab/img/props.png"}],
 "projectVersions": [{"artifactId": "props-art-53", "engineVersions": ["UE_5.1", "UE_5.3"]}, {"artifactId": "props-art-58", "engineVersions": ["UE_5.8"]}]},
{"assetId": "c3d4e5f6-0000-4000-8000-00000000f003", "assetNamespace": "fabns1", "title": "Forest Scene", "url": "",
 "distributionMethod": "COMPLETE_PROJECT", "listingType": "environment", "seller": "Green Makers", "images": ["not an object"],
 "projectVersions": [{"artifactId": "", "engineVersions": ["UE_5.8"]}, {"artifactId": "forest-art-57", "engineVersions": ["UE_5.7"]}]},
{"assetId": "", "title": "Dropped: no asset id", "distributionMethod": "ASSET_PACK"},
{"assetId": "d4e5f6a7-0000-4000-8000-00000000f004", "assetNamespace": "fabns2", "title": "Medieval Barrels", "url": "https://www.fab.com/listings/0a0b0c0d-2222-4333-8444-555566667777",
 "distributionMethod": "ASSET_PACK", "listingType": "game-props", "seller": "Cooper & Co",
 "projectVersions": [{"artifactId": "barrels-art-56", "engineVersions": ["UE_5.6"]}]},
42,
{"assetId": "e5f6a7b8-0000-4000-8000-00000000f005", "assetNamespace": "ue", "title": "Unreal Engine", "distributionMethod": "ENGINE",
 "listingType": "engine", "seller": "Epic Games", "projectVersions": []},
{"assetId": "b2c3d4e5-0000-4000-8000-00000000f002", "assetNamespace": "legacyns", "legacyItemId": "0c0ffee1legacy00000000000000abcd",
 "title": "Old Market Stalls", "url": "https://www.fab.com/listings/1a2b3c4d-3333-4444-8555-666677778888", "distributionMethod": "ASSET_PACK",
 "listingType": "3d-model", "seller": "Bazaar Ltd", "projectVersions": [{"artifactId": "legacy-art-50", "engineVersions": ["UE_5.0"]}]}
])");
			return items;
		}

		std::string FabHostUrl(const httplib::Request& req)
		{
			return "http://" + req.get_header_value("Host");
		}

		json FabWithHost(const json& item, const std::string& host)
		{
			std::string text = item.dump();
			for (size_t at = text.find("{host}"); at != std::string::npos; at = text.find("{host}", at + host.size()))
			{
				text.replace(at, 6, host);
			}
			return json::parse(text);
		}

		// The library item that owns an artifact, or null.
		const json* FabArtifactOwner(const std::string& artifact)
		{
			for (const json& item : FabLibraryItems())
			{
				if (!item.is_object() || !item.contains("projectVersions"))
				{
					continue;
				}
				for (const json& version : item["projectVersions"])
				{
					if (version.value("artifactId", "") == artifact && !artifact.empty())
					{
						return &item;
					}
				}
			}
			return nullptr;
		}
	}

	void InstallFabWebRoutes(FakeServiceHost& host, const std::string& prefix)
	{
		host.HideHeader("Authorization");
		FakeServiceHost* owner = &host;
		host.Get(prefix, "/e/accounts/([^/]+)/ue/library", [owner](const httplib::Request& req, httplib::Response& res)
		{
			if (!epic_fixture::Authorized(*owner, req, res))
			{
				return;
			}
			if (req.matches[1] != epic_fixture::AccountId)
			{
				res.status = 403;
				res.set_content(R"({"detail": "You do not have permission to perform this action."})", "application/json");
				return;
			}
			size_t page = 0;
			const std::string cursor = req.get_param_value("cursor");
			while (page < std::size(FabCursors) && cursor != FabCursors[page])
			{
				++page;
			}
			if (page == std::size(FabCursors))
			{
				res.status = 400;
				res.set_content(R"({"detail": "Invalid cursor"})", "application/json");
				return;
			}
			const json& items = FabLibraryItems();
			json results = json::array();
			for (size_t i = page * FabPageSize; i < items.size() && i < (page + 1) * FabPageSize; ++i)
			{
				results.push_back(FabWithHost(items[i], FabHostUrl(req)));
			}
			json cursors = {{"previous", page == 0 ? json(nullptr) : json(FabCursors[page - 1])}};
			if (page + 1 < std::size(FabCursors))
			{
				cursors["next"] = FabCursors[page + 1];
			}
			res.set_content(json{{"cursors", cursors}, {"results", results}}.dump(), "application/json");
		});

		host.Post(prefix, "/e/artifacts/([^/]+)/manifest", [owner](const httplib::Request& req, httplib::Response& res)
		{
			if (!epic_fixture::Authorized(*owner, req, res))
			{
				return;
			}
			const std::string artifact = req.matches[1];
			const json body = json::parse(req.body, nullptr, false);
			const json* item = FabArtifactOwner(artifact);
			if (!body.is_object() || item == nullptr || body.value("item_id", "") != item->value("assetId", "")
				|| body.value("namespace", "") != item->value("assetNamespace", ""))
			{
				res.status = 404;
				res.set_content(R"({"detail": "Not found."})", "application/json");
				return;
			}
			const std::string platform = body.value("platform", "");
			if (platform != "Windows" && platform != "Mac")
			{
				res.status = 400;
				res.set_content(R"({"detail": "Unknown platform"})", "application/json");
				return;
			}
			const std::string cdn = FabHostUrl(req) + "/fabcdn";
			res.set_content(json{{"downloadInfo", json::array({{
				{"type", "BuildPatchServices"},
				{"distributionPointBaseUrls", {cdn + "/chunks/" + artifact}},
				{"distributionPoints", json::array({{{"manifestUrl", ""}}, {{"manifestUrl", cdn + "/manifests/" + artifact + ".manifest"}, {"signatureExpiration", "2099-01-01T00:00:00Z"}}})},
				{"platform", platform},
			}})}}.dump(), "application/json");
		});
	}
}
