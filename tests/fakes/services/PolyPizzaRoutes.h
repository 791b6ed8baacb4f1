// Poly Pizza's API (v1.1): keyword and filter search, model records with their attribution, and the GLB files
// they link to. Every API call needs the x-auth-token header with PolyPizzaKey.
#pragma once

#include <string>

namespace fake_services
{
	class FakeServiceHost;

	inline constexpr const char* PolyPizzaKey = "pp-test-key";

	void InstallPolyPizzaRoutes(FakeServiceHost& host, const std::string& prefix);
}
