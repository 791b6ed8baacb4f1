// VRoid Hub's REST API, shaped like the real one: the keyword search (anonymous), the signed-in user's models
// and hearts, one model, download licences and the licensed VRM bytes. Listings are paged: a page holds at
// most PageCap models and links the next one with "_links" → "next" → "href", a path under the service root.
// Every /api route wants "X-Api-Version: 11" (else 400 "invalid_api_version"); all but the search want a bearer
// token the OAuth side issued (else 401 "unauthorized").
#pragma once

#include <string>

namespace fake_services
{
	class FakeServiceHost;

	void InstallVRoidHubApiRoutes(FakeServiceHost& host, const std::string& prefix);

	namespace vroidhub_api_fixture
	{
		// Models named "Maid Avatar NN"; every third (index 2, 5, ...) cannot be downloaded; even indexes are
		// VRM 1.0 models (licence URL VrmLicenseUrl), odd ones VRM 0.x (licence name "CC_BY").
		constexpr int MaidCount = 30;
		constexpr int PageCap = 12;
		constexpr const char* VrmLicenseUrl = "https://vrm.dev/licenses/1.0/";
		// The model id of maid number `index` (0-based): digits.
		std::string MaidId(int index);
		// The signed-in user's own models: three, the last not downloadable.
		constexpr int MineCount = 3;
		// The models the user hearted: five, listed as {"character_model": {...}} elements.
		constexpr int HeartCount = 5;
		// The keywords "locked loop" and "locked endless" page forever through models that cannot be downloaded
		// (the first links its second page to itself, the other a new page each time), whatever the filter
		// asks; only their first page holds one downloadable model, this one.
		constexpr const char* UnlockedId = "7600001";
	}
}
