#include "VRoidHubRoutes.h"

#include "VRoidHubApiRoutes.h"
#include "VRoidHubOAuthRoutes.h"

namespace fake_services
{
	void InstallVRoidHubRoutes(FakeServiceHost& host, const std::string& prefix)
	{
		InstallVRoidHubOAuthRoutes(host, prefix);
		InstallVRoidHubApiRoutes(host, prefix);
	}
}
