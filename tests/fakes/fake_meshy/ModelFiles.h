// Model files as the generation services return them: binary glTF (optionally skinned, animated, with
// embedded images and declared extensions) and ASCII FBX 7. Tests, the fake and the benchmark share them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace fake_meshy
{
	struct GlbImage
	{
		std::string mime_type;
		std::string bytes;
		std::string name;
	};

	struct GlbSpec
	{
		// Triangles of the one mesh (a strip of quads; 0 makes no mesh).
		int triangles = 12;
		bool skinned = false;
		std::vector<std::string> animations;
		std::vector<GlbImage> images;
		// Each image gets a texture; webp images are referenced through EXT_texture_webp.
		bool webp_required = false;
		bool webp_used = false;
		std::vector<std::string> extra_required;
		int materials = 0;
	};

	// A complete GLB file.
	std::string MakeGlb(const GlbSpec& spec);
	// A GLB container around any JSON and binary data (padded as glTF asks).
	std::string WrapGlb(const std::string& json, const std::string& bin);
	// The JSON and binary chunk of a GLB; false when it is none.
	bool SplitGlb(const std::string& glb, nlohmann::json& json, std::string& bin);

	// An ASCII FBX 7.4 file: one mesh of `triangles` triangles, a skin deformer and bones when skinned,
	// one animation stack per name.
	std::string MakeAsciiFbx(int triangles, bool skinned, const std::vector<std::string>& stacks);

	// Bytes that begin like a WebP file (RIFF....WEBP).
	std::string FakeWebp(size_t size, char fill);
	// A small valid RGBA PNG.
	std::string MakePng(int width, int height);
}
