// Epic's account service, web site, launcher and catalog and Fab's web API, shaped like the real ones and
// sharing one sign-in state per host: codes from the web site's code page are redeemed once at the account
// service, whose access tokens the Fab, launcher and catalog routes accept as "Authorization: Bearer".
//   epicaccount  POST /account/api/oauth/token (Basic client auth, form fields in the order grant_type, the
//                grant's credential, token_type=eg1; single-use codes; refresh tokens rotate)
//   epicweb      GET /id/login?redirectUrl=... (an HTML page) and /id/api/redirect?clientId=..&responseType=code
//                (the JSON page with a fresh "authorizationCode")
//   fab          GET /e/accounts/<id>/ue/library?count=N[&cursor=C] (pages of 3 with "cursors.next") and
//                POST /e/artifacts/<id>/manifest (downloadInfo pointing at /fabcdn on this host)
//   epiclauncher GET /launcher/api/public/assets/Windows?label=Live (the vault) and
//                /launcher/api/public/assets/v2/platform/<p>/namespace/<ns>/catalogItem/<id>/app/<app>/label/Live
//   epiccatalog  GET /catalog/api/shared/namespace/<ns>/bulk/items?id=..&id=.. (at most 40 ids)
// Manifests and chunks live in the "fabcdn" set: http://<host>/fabcdn/manifests/<name>.manifest and the base
// http://<host>/fabcdn/chunks/<name>.
#pragma once

#include <string>

namespace httplib
{
	struct Request;
	struct Response;
}

namespace fake_services
{
	class FakeServiceHost;

	void InstallEpicAccountRoutes(FakeServiceHost& host, const std::string& prefix);
	void InstallEpicWebRoutes(FakeServiceHost& host, const std::string& prefix);
	void InstallFabWebRoutes(FakeServiceHost& host, const std::string& prefix);
	void InstallEpicLauncherRoutes(FakeServiceHost& host, const std::string& prefix);
	void InstallEpicCatalogRoutes(FakeServiceHost& host, const std::string& prefix);

	namespace epic_fixture
	{
		// The one client the fake account service knows (32 lowercase hex digits each, as Epic's are).
		constexpr const char* ClientId = "0123456789abcdef0123456789abcdef";
		constexpr const char* ClientSecret = "fedcba9876543210fedcba9876543210";
		constexpr const char* AccountId = "4f1c0ffee0000000000000000000cafe";
		constexpr const char* DisplayName = "Fake Fabber";
		// Lifetime the token replies give ("expires_in").
		constexpr int AccessSeconds = 7200;

		// Issues a fresh single-use authorization code on this host, as the code page does.
		std::string IssueCode(FakeServiceHost& host);
		// A live access token for AccountId on this host, for tests of the library client alone.
		std::string IssueAccessToken(FakeServiceHost& host);
		// Makes every token issued so far on this host invalid (the session was revoked).
		void RevokeAll(FakeServiceHost& host);
		// Whether the request carries "Bearer <live access token>"; otherwise res holds Epic's 401.
		bool Authorized(FakeServiceHost& host, const httplib::Request& req, httplib::Response& res);

		// Library items: the props pack (artifacts for UE_5.1/UE_5.3 and UE_5.8), a forest scene, an engine
		// install, a Marketplace-era item with a legacy id and more; 3 to a page.
		constexpr const char* PropsAssetId = "a1b2c3d4-0000-4000-8000-00000000f001";
		constexpr const char* PropsListingId = "9f8e7d6c-1111-4222-8333-444455556666";
		constexpr const char* PropsArtifact58 = "props-art-58";
		constexpr const char* PropsArtifact53 = "props-art-53";
		constexpr const char* LegacyAssetId = "b2c3d4e5-0000-4000-8000-00000000f002";
		constexpr const char* LegacyItemId = "0c0ffee1legacy00000000000000abcd";
		// A vault-only item (not in the library) and its catalog details.
		constexpr const char* VaultNamespace = "vaultns";
		constexpr const char* VaultCatalogItemId = "7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a";
		constexpr const char* VaultAppName = "CastleKit";
	}
}
