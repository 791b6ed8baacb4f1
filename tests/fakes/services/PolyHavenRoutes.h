// Poly Haven's public API, shaped like the real one: /assets (listing by type and category), /search (slugs
// with scores), /info/<slug>, /files/<slug> (file maps whose URLs point back at this fake) and /dl/<slug>/<file>
// (the files: a small glTF with a JPEG diffuse and a 1k PNG Alpha map, texture maps, an HDRI).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fake_services
{
	class FakeServiceHost;

	void InstallPolyHavenRoutes(FakeServiceHost& host, const std::string& prefix);

	// The images the fake serves, for tests that check merged pixels: solid BGRA diffuse, RGB alpha checker.
	namespace polyhaven_fixture
	{
		// Diffuse of plant_01: 4x4, every pixel R=200 G=120 B=40.
		constexpr int DiffuseSize = 4;
		constexpr uint8_t DiffuseR = 200, DiffuseG = 120, DiffuseB = 40;
		// Alpha map of plant_01 at 1k: 2x2 grey, top row 255, bottom row 0.
		constexpr int AlphaSize = 2;

		std::vector<uint8_t> EncodePngRgba(int width, int height, const std::vector<uint8_t>& rgba);
		std::vector<uint8_t> EncodePngGrey(int width, int height, const std::vector<uint8_t>& grey);
		std::vector<uint8_t> EncodeJpegRgb(int width, int height, const std::vector<uint8_t>& rgb);
	}
}
