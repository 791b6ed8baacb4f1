// The Epic distribution points that Fab and launcher builds download from: build manifests in the stand-in's
// JSON manifest format (standin/BuildPatchServices/Public/StandIn/BuildPatchInstalls.h) and their chunks.
//   GET <prefix>/builds/<build>/manifest.json      (also <prefix>/.../<build>.manifest)
//   GET <prefix>/<anything>/Chunks/<GUID>.chunk     chunk bytes (GUIDs are unique across builds)
// A build's base URL (its cloud directory) is <prefix>/builds/<build>. Builds:
//   props      Content/Props/SM_Chair.uasset (two chunks), Content/Props/SM_Table.uasset,
//              Content/Maps/PropsDemo.umap, Docs/README.txt
//   lowercase  Pack/content/Meshes/SM_Rock.uasset (a "content" folder in lower case), Pack/Notes.txt
//   maponly    Content/Maps/Only.umap
//   nocontent  Docs/Manual.txt, Source/Plugin.cpp (no Unreal content)
//   stalled    one chunk answered with 503 forever, so an installer never completes
//   shortchunk one chunk whose bytes are fewer than the manifest says
// The fake Fab web API's artifacts and launcher apps name builds too: props-art-58, props-art-53 and
// CastleKit install props, legacy-art-50 and MarketStalls lowercase, barrels-art-56 maponly, forest-art-57 nocontent
// (manifests at <prefix>/manifests/<name>.manifest, chunks below any base URL under <prefix>).
#pragma once

#include <string>
#include <vector>

namespace fake_services
{
	class FakeServiceHost;

	void InstallFabCdnRoutes(FakeServiceHost& host, const std::string& prefix);

	// The manifest bytes of a build ("" for an unknown build), for tests that feed an installer directly.
	std::string FabCdnManifest(const std::string& build);
	// The installed bytes of one of a build's files.
	std::string FabCdnFileBytes(const std::string& build, const std::string& path);
}
