// VRoid Hub's OAuth 2.0 endpoints with PKCE: GET /oauth/authorize (checks the request, issues a single-use
// code bound to the client, redirect URI and S256 challenge, and redirects the browser to the redirect URI
// with code and state; for the out-of-band URI it shows the code in a page), POST /oauth/token (the
// authorization_code and refresh_token grants; recomputes S256 from code_verifier) and POST /oauth/revoke.
// Token and revoke requests need "X-Api-Version: 11" and the fixture's client id and secret as form fields.
#pragma once

#include <string>

namespace fake_services
{
	class FakeServiceHost;

	void InstallVRoidHubOAuthRoutes(FakeServiceHost& host, const std::string& prefix);

	namespace vroidhub_fixture
	{
		// The application the fake knows; the editor is configured with these under test.
		constexpr const char* ClientId = "dravik-fake-vroid-application-id-000000000";
		constexpr const char* ClientSecret = "dravik-fake-vroid-application-secret-000000";
		// Lifetime of the access tokens it issues.
		constexpr int AccessTokenSeconds = 3600;
		// An access token that is always valid, for API tests that skip the sign-in.
		constexpr const char* FixtureAccessToken = "vroid-fixture-access-token";

		// Whether the host issued this access token (or it is the fixture's) and it has not been revoked or
		// replaced by a refresh.
		bool IsValidAccessToken(const FakeServiceHost& host, const std::string& token);
	}
}
