// VRoid Hub, shaped like the real service: the OAuth endpoints (VRoidHubOAuthRoutes.cpp) and the REST API
// (VRoidHubApiRoutes.cpp) under one prefix, sharing the tokens the OAuth side issues.
#pragma once

#include <string>

namespace fake_services
{
	class FakeServiceHost;

	void InstallVRoidHubRoutes(FakeServiceHost& host, const std::string& prefix);
}
