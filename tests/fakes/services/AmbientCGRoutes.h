// ambientCG's public v3 assets API, shaped like the real one: /api/v3/assets (search by type and query, or
// one asset by id, with downloads and thumbnails) and /get?file=<name> (the zip archives: JPEG and PNG map
// sets of the materials, an HDRI with both .exr and .hdr).
#pragma once

#include <string>

namespace fake_services
{
	class FakeServiceHost;

	void InstallAmbientCGRoutes(FakeServiceHost& host, const std::string& prefix);
}
