// Sketchfab's data API, shaped like the real one: /v3/search (paged by "cursor", with an absolute "next"),
// /v3/models/<uid> (the model record), /v3/models/<uid>/download (links per format, pointing back at this
// fake) and /dl/<uid>/<file> (the archives: a one-triangle glTF zip, a glb, a source zip with an .fbx).
// Every /v3 route wants "Authorization: Token <something>".
#pragma once

#include <string>

namespace fake_services
{
	class FakeServiceHost;

	void InstallSketchfabRoutes(FakeServiceHost& host, const std::string& prefix);

	namespace sketchfab_fixture
	{
		// 40 models match the query "chair": enough for a search of 30 to take two pages of 24.
		constexpr int ChairCount = 40;
		// A model whose download the service refuses (403 with a "detail").
		constexpr const char* RestrictedUid = "5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e";
		// The uid of chair number `index` (0-based): 32 hex digits.
		std::string ChairUid(int index);
	}
}
