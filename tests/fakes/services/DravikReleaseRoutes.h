// The plug-in maker's release and telemetry server: the release list, the release zips and the telemetry
// registration and batch endpoints.
#pragma once

#include <string>

namespace fake_services
{
	class FakeServiceHost;

	// Routes under `prefix` (the release server's base address):
	//   GET  /wp-json/dravik/v1/releases            the release list (hash_algo sha256, releases.Win64, changelogs)
	//   GET  /files/Dravik-<version>.zip            the release zip; its Dravik.uplugin (VersionName = version) sits
	//                                               at the scenario's depth (0: top, 1: Dravik/, 2: Release/Dravik/)
	//   POST /wp-json/dravik/v1/telemetry/register  {"data":{"token":"fake-telemetry-token-0001"}}
	//   POST /wp-json/dravik/v1/telemetry           {"ok":true}; the host records X-Dravik-Telemetry and the body
	//   POST /_scenario                             JSON overrides of the scenario: "version" (0.36.0), "engine"
	//                                               (5.8), "depth" (1), "digest" ("right", "wrong", "upper" or
	//                                               "empty"), "changelog" (true), "size" (true); GET shows it
	// 404, 500 and dropped connections come from the host's scripted faults.
	void InstallDravikReleaseRoutes(FakeServiceHost& host, const std::string& prefix);

	// The release zip the routes serve for a version at a depth (stored entries, no compression).
	std::string MakeDravikReleaseZip(const std::string& version, int depth);
}
