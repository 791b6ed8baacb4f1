// The services the fake-service program can host. Each route set installs its routes under the prefix it is
// given; the program mounts every set at "/<name>".
#pragma once

#include <string>
#include <vector>

namespace fake_services
{
	class FakeServiceHost;

	struct RouteSet
	{
		const char* name;
		void (*install)(FakeServiceHost& host, const std::string& prefix);
	};

	const std::vector<RouteSet>& AllRouteSets();
	const RouteSet* FindRouteSet(const std::string& name);
}
