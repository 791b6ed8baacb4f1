#include "ModelFiles.h"

#include <zlib.h>

#include <cstring>

namespace fake_meshy
{
	namespace
	{
		void Put32(std::string& out, uint32_t value)
		{
			for (int shift = 0; shift < 32; shift += 8)
			{
				out.push_back(static_cast<char>((value >> shift) & 0xFF));
			}
		}

		uint32_t Get32(const std::string& in, size_t at)
		{
			return uint32_t(uint8_t(in[at])) | (uint32_t(uint8_t(in[at + 1])) << 8) | (uint32_t(uint8_t(in[at + 2])) << 16)
				| (uint32_t(uint8_t(in[at + 3])) << 24);
		}

		void PadTo4(std::string& data, char fill)
		{
			while (data.size() % 4 != 0)
			{
				data.push_back(fill);
			}
		}

		void PngChunk(std::string& out, const char* type, const std::string& data)
		{
			auto put_be = [&out](uint32_t v)
			{
				for (int shift = 24; shift >= 0; shift -= 8)
				{
					out.push_back(static_cast<char>((v >> shift) & 0xFF));
				}
			};
			put_be(static_cast<uint32_t>(data.size()));
			const std::string typed = std::string(type, 4) + data;
			out += typed;
			put_be(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
		}
	}

	std::string WrapGlb(const std::string& json, const std::string& bin)
	{
		std::string text = json;
		PadTo4(text, ' ');
		std::string data = bin;
		PadTo4(data, '\0');
		std::string out;
		Put32(out, 0x46546C67u);
		Put32(out, 2);
		Put32(out, static_cast<uint32_t>(12 + 8 + text.size() + (data.empty() ? 0 : 8 + data.size())));
		Put32(out, static_cast<uint32_t>(text.size()));
		Put32(out, 0x4E4F534Au);
		out += text;
		if (!data.empty())
		{
			Put32(out, static_cast<uint32_t>(data.size()));
			Put32(out, 0x004E4942u);
			out += data;
		}
		return out;
	}

	bool SplitGlb(const std::string& glb, nlohmann::json& json, std::string& bin)
	{
		if (glb.size() < 20 || Get32(glb, 0) != 0x46546C67u)
		{
			return false;
		}
		const size_t length = Get32(glb, 12);
		if (20 + length > glb.size())
		{
			return false;
		}
		json = nlohmann::json::parse(glb.substr(20, length), nullptr, false);
		const size_t header = 20 + length;
		bin.clear();
		if (header + 8 <= glb.size() && Get32(glb, header + 4) == 0x004E4942u)
		{
			bin = glb.substr(header + 8, std::min<size_t>(Get32(glb, header), glb.size() - header - 8));
		}
		return !json.is_discarded();
	}

	std::string MakeGlb(const GlbSpec& spec)
	{
		nlohmann::ordered_json gltf = {{"asset", {{"version", "2.0"}}}};
		std::string bin;
		nlohmann::json views = nlohmann::json::array();
		nlohmann::json accessors = nlohmann::json::array();
		if (spec.triangles > 0)
		{
			// A strip: vertex i at (i/2, i%2, 0); triangle t uses t, t+1, t+2.
			const int vertices = spec.triangles + 2;
			for (int i = 0; i < vertices; ++i)
			{
				const float xyz[3] = {float(i / 2), float(i % 2), 0.0f};
				bin.append(reinterpret_cast<const char*>(xyz), sizeof(xyz));
			}
			views.push_back({{"buffer", 0}, {"byteOffset", 0}, {"byteLength", vertices * 12}});
			const size_t index_offset = bin.size();
			for (int t = 0; t < spec.triangles; ++t)
			{
				for (uint32_t corner : {uint32_t(t), uint32_t(t + 1), uint32_t(t + 2)})
				{
					bin.append(reinterpret_cast<const char*>(&corner), 4);
				}
			}
			views.push_back({{"buffer", 0}, {"byteOffset", index_offset}, {"byteLength", spec.triangles * 12}});
			accessors.push_back({{"bufferView", 0}, {"componentType", 5126}, {"count", vertices}, {"type", "VEC3"},
				{"min", {0, 0, 0}}, {"max", {float((vertices - 1) / 2), 1, 0}}});
			accessors.push_back({{"bufferView", 1}, {"componentType", 5125}, {"count", spec.triangles * 3}, {"type", "SCALAR"}});
			nlohmann::json primitive = {{"attributes", {{"POSITION", 0}}}, {"indices", 1}};
			if (spec.materials > 0)
			{
				primitive["material"] = 0;
			}
			gltf["meshes"] = {{{"name", "Body"}, {"primitives", {primitive}}}};
			nlohmann::json mesh_node = {{"name", "Body"}, {"mesh", 0}};
			if (spec.skinned)
			{
				mesh_node["skin"] = 0;
				gltf["nodes"] = {mesh_node, {{"name", "Hips"}, {"children", {2}}}, {{"name", "Spine"}}};
				gltf["skins"] = {{{"joints", {1, 2}}}};
			}
			else
			{
				gltf["nodes"] = {mesh_node};
			}
			gltf["scenes"] = {{{"nodes", {0}}}};
			gltf["scene"] = 0;
		}
		if (!spec.animations.empty())
		{
			nlohmann::json animations = nlohmann::json::array();
			for (const std::string& name : spec.animations)
			{
				animations.push_back({{"name", name}, {"channels", nlohmann::json::array()}, {"samplers", nlohmann::json::array()}});
			}
			gltf["animations"] = animations;
		}
		if (!spec.images.empty())
		{
			nlohmann::json images = nlohmann::json::array();
			nlohmann::json textures = nlohmann::json::array();
			for (size_t i = 0; i < spec.images.size(); ++i)
			{
				PadTo4(bin, '\0');
				views.push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", spec.images[i].bytes.size()}});
				bin += spec.images[i].bytes;
				nlohmann::json image = {{"mimeType", spec.images[i].mime_type}, {"bufferView", views.size() - 1}};
				if (!spec.images[i].name.empty())
				{
					image["name"] = spec.images[i].name;
				}
				images.push_back(image);
				if (spec.images[i].mime_type == "image/webp")
				{
					textures.push_back({{"sampler", 0}, {"extensions", {{"EXT_texture_webp", {{"source", i}}}}}});
				}
				else
				{
					textures.push_back({{"sampler", 0}, {"source", i}});
				}
			}
			gltf["images"] = images;
			gltf["textures"] = textures;
			gltf["samplers"] = {{{"magFilter", 9729}}};
		}
		if (spec.materials > 0)
		{
			nlohmann::json materials = nlohmann::json::array();
			for (int m = 0; m < spec.materials; ++m)
			{
				nlohmann::json material = {{"name", "Material" + std::to_string(m)}};
				if (!spec.images.empty())
				{
					material["pbrMetallicRoughness"] = {{"baseColorTexture", {{"index", 0}}}, {"metallicRoughnessTexture", {{"index", 0}}}};
					material["normalTexture"] = {{"index", 0}};
				}
				materials.push_back(material);
			}
			gltf["materials"] = materials;
		}
		nlohmann::json required = spec.extra_required;
		nlohmann::json used = spec.extra_required;
		if (spec.webp_required)
		{
			required.push_back("EXT_texture_webp");
		}
		if (spec.webp_required || spec.webp_used)
		{
			used.push_back("EXT_texture_webp");
		}
		if (!used.empty())
		{
			gltf["extensionsUsed"] = used;
		}
		if (!required.empty())
		{
			gltf["extensionsRequired"] = required;
		}
		if (!views.empty())
		{
			gltf["bufferViews"] = views;
		}
		if (!accessors.empty())
		{
			gltf["accessors"] = accessors;
		}
		if (!bin.empty())
		{
			gltf["buffers"] = {{{"byteLength", bin.size()}}};
		}
		return WrapGlb(gltf.dump(), bin);
	}

	std::string MakeAsciiFbx(int triangles, bool skinned, const std::vector<std::string>& stacks)
	{
		std::string out = "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\nObjects:  {\n";
		out += "\tGeometry: 1000, \"Geometry::Body\", \"Mesh\" {\n\t\tVertices: *9 {\n\t\t\ta: 0,0,0,1,0,0,0,1,0\n\t\t}\n";
		out += "\t\tPolygonVertexIndex: *" + std::to_string(triangles * 3) + " {\n\t\t\ta: ";
		for (int t = 0; t < triangles; ++t)
		{
			out += (t ? "," : "") + std::string("0,1,-3");
		}
		out += "\n\t\t}\n\t}\n";
		out += "\tModel: 2000, \"Model::Body\", \"Mesh\" {\n\t}\n";
		if (skinned)
		{
			out += "\tModel: 2001, \"Model::Hips\", \"LimbNode\" {\n\t}\n\tModel: 2002, \"Model::Spine\", \"LimbNode\" {\n\t}\n";
			out += "\tDeformer: 3000, \"Deformer::Skin\", \"Skin\" {\n\t\tVersion: 101\n\t}\n";
		}
		int id = 4000;
		for (const std::string& stack : stacks)
		{
			out += "\tAnimationStack: " + std::to_string(id++) + ", \"AnimStack::" + stack + "\", \"\" {\n\t}\n";
		}
		out += "}\nConnections:  {\n}\n";
		return out;
	}

	std::string FakeWebp(size_t size, char fill)
	{
		std::string out = "RIFF";
		const uint32_t length = static_cast<uint32_t>(size < 12 ? 4 : size - 8);
		Put32(out, length);
		out += "WEBP";
		while (out.size() < size)
		{
			out.push_back(fill);
		}
		return out;
	}

	std::string MakePng(int width, int height)
	{
		std::string raw;
		for (int y = 0; y < height; ++y)
		{
			raw.push_back(0);
			for (int x = 0; x < width * 4; ++x)
			{
				raw.push_back(static_cast<char>((x + y) & 0xFF));
			}
		}
		uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
		std::string packed(packed_size, '\0');
		compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
		packed.resize(packed_size);
		std::string out = "\x89PNG\r\n\x1a\n";
		std::string header;
		for (uint32_t v : {uint32_t(width), uint32_t(height)})
		{
			for (int shift = 24; shift >= 0; shift -= 8)
			{
				header.push_back(static_cast<char>((v >> shift) & 0xFF));
			}
		}
		header += std::string("\x08\x06\x00\x00\x00", 5);
		PngChunk(out, "IHDR", header);
		PngChunk(out, "IDAT", packed);
		PngChunk(out, "IEND", "");
		return out;
	}
}
