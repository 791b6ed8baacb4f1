#include "PolyHavenRoutes.h"

#include "FakeServiceHost.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <algorithm>

#include <jpeglib.h>

namespace fake_services
{
	namespace polyhaven_fixture
	{
		namespace
		{
			void PutU32(std::vector<uint8_t>& out, uint32_t value)
			{
				for (int shift = 24; shift >= 0; shift -= 8)
				{
					out.push_back(static_cast<uint8_t>(value >> shift));
				}
			}

			void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
			{
				PutU32(out, static_cast<uint32_t>(data.size()));
				const size_t start = out.size();
				out.insert(out.end(), type, type + 4);
				out.insert(out.end(), data.begin(), data.end());
				PutU32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
			}

			std::vector<uint8_t> EncodePng(int width, int height, int channels, const std::vector<uint8_t>& pixels)
			{
				std::vector<uint8_t> raw;
				for (int y = 0; y < height; ++y)
				{
					raw.push_back(0);
					raw.insert(raw.end(), pixels.begin() + y * width * channels, pixels.begin() + (y + 1) * width * channels);
				}
				uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
				std::vector<uint8_t> packed(packed_size);
				compress(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()));
				packed.resize(packed_size);
				std::vector<uint8_t> out = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
				std::vector<uint8_t> header;
				PutU32(header, static_cast<uint32_t>(width));
				PutU32(header, static_cast<uint32_t>(height));
				header.insert(header.end(), { 8, static_cast<uint8_t>(channels == 4 ? 6 : (channels == 3 ? 2 : 0)), 0, 0, 0 });
				Chunk(out, "IHDR", header);
				Chunk(out, "IDAT", packed);
				Chunk(out, "IEND", {});
				return out;
			}

			struct JpegErrors
			{
				jpeg_error_mgr base;
				std::jmp_buf jump;
			};
		}

		std::vector<uint8_t> EncodePngRgba(int width, int height, const std::vector<uint8_t>& rgba) { return EncodePng(width, height, 4, rgba); }
		std::vector<uint8_t> EncodePngGrey(int width, int height, const std::vector<uint8_t>& grey) { return EncodePng(width, height, 1, grey); }

		std::vector<uint8_t> EncodeJpegRgb(int width, int height, const std::vector<uint8_t>& rgb)
		{
			jpeg_compress_struct info;
			JpegErrors errors;
			info.err = jpeg_std_error(&errors.base);
			errors.base.error_exit = [](j_common_ptr common) { std::longjmp(reinterpret_cast<JpegErrors*>(common->err)->jump, 1); };
			unsigned char* buffer = nullptr;
			unsigned long size = 0;
			if (setjmp(errors.jump))
			{
				jpeg_destroy_compress(&info);
				std::free(buffer);
				return {};
			}
			jpeg_create_compress(&info);
			jpeg_mem_dest(&info, &buffer, &size);
			info.image_width = static_cast<JDIMENSION>(width);
			info.image_height = static_cast<JDIMENSION>(height);
			info.input_components = 3;
			info.in_color_space = JCS_RGB;
			jpeg_set_defaults(&info);
			jpeg_set_quality(&info, 95, TRUE);
			jpeg_start_compress(&info, TRUE);
			while (info.next_scanline < info.image_height)
			{
				JSAMPROW row = const_cast<unsigned char*>(rgb.data()) + info.next_scanline * width * 3;
				jpeg_write_scanlines(&info, &row, 1);
			}
			jpeg_finish_compress(&info);
			jpeg_destroy_compress(&info);
			std::vector<uint8_t> out(buffer, buffer + size);
			std::free(buffer);
			return out;
		}
	}

	namespace
	{
		using nlohmann::json;

		// Poly Haven's type codes: 0 HDRI, 1 texture set, 2 model.
		const json& Catalog()
		{
			static const json catalog = json::parse(R"({
				"plant_01": {"type": 2, "name": "Potted Plant 01", "authors": {"Rico Cilliers": "All", "Jane Doe": "Textures"},
					"categories": ["plants", "indoor"], "tags": ["plant", "leaves", "pot"], "download_count": 300, "polycount": 5230,
					"thumbnail_url": "https://cdn.polyhaven.invalid/plant_01.png"},
				"rock_01": {"type": 2, "name": "Rock 01", "authors": {"Dario Barresi": "All"}, "categories": ["rocks"], "tags": ["stone"],
					"download_count": 100, "polycount": 812},
				"rock_moss": {"type": 2, "name": "Mossy Rock", "authors": {"Dario Barresi": "All"}, "categories": ["rocks"], "tags": ["moss"],
					"download_count": 500, "polycount": 1530},
				"boulder_02": {"type": 2, "name": "Boulder 02", "categories": ["rocks"], "tags": ["rock", "large"], "download_count": 900,
					"polycount": 2048},
				"chair_01": {"type": 2, "name": "Wooden Chair", "authors": {"Kirill Sannikov": "All"}, "categories": ["furniture"],
					"tags": ["seat"], "download_count": 250, "polycount": 3200},
				"rocky_ground": {"type": 1, "name": "Rocky Ground", "authors": {"Rob Tuytel": "All"}, "categories": ["terrain"],
					"tags": ["rock", "ground"], "download_count": 700},
				"red_brick_03": {"type": 1, "name": "Red Brick 03", "authors": {"Rob Tuytel": "All"}, "categories": ["brick", "man made"],
					"tags": ["brick", "wall", "red"], "download_count": 650},
				"brick_floor_01": {"type": 1, "name": "Brick Floor 01", "authors": {"Rob Tuytel": "All"}, "categories": ["brick", "floor"],
					"tags": ["brick", "pavement"], "download_count": 420},
				"sky_noon": {"type": 0, "name": "Noon Sky", "authors": {"Greg Zaal": "All"}, "categories": ["skies"], "tags": ["sky"],
					"download_count": 800}
			})");
			return catalog;
		}

		int TypeCode(const std::string& type)
		{
			if (type == "hdris")
			{
				return 0;
			}
			if (type == "textures")
			{
				return 1;
			}
			if (type == "models")
			{
				return 2;
			}
			return -2;
		}

		std::string Lower(std::string text)
		{
			std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
			return text;
		}

		void SendJson(httplib::Response& res, const json& body)
		{
			res.set_content(body.dump(), "application/json");
		}

		// The absolute address of this fake's file route, as the real API gives CDN URLs.
		std::string FileUrl(const httplib::Request& req, const std::string& prefix, const std::string& slug, const std::string& file)
		{
			return "http://" + req.get_header_value("Host") + prefix + "/dl/" + slug + "/" + file;
		}

		json FilesFor(const httplib::Request& req, const std::string& prefix, const std::string& slug)
		{
			const auto url = [&](const std::string& file) { return json{{"url", FileUrl(req, prefix, slug, file)}, {"size", 1}}; };
			// format -> tier -> format -> {url, include}, as the real API shapes models.
			const auto model = [&](const std::string& format, const std::string& tier, const std::string& file, const json& include)
			{
				json entry = url(file);
				entry["include"] = include;
				json node;
				node[tier][format] = entry;
				return node;
			};
			json files = json::object();
			if (slug == "plant_01")
			{
				json include = json::object();
				include["plant_01.bin"] = url("plant_01.bin");
				include["textures/plant_01_diff_2k.jpg"] = url("plant_01_diff_2k.jpg");
				include["textures/pot_diff_2k.jpg"] = url("pot_diff_2k.jpg");
				files["gltf"] = model("gltf", "2k", "plant_01_2k.gltf", include);
				files["gltf"]["1k"] = model("gltf", "1k", "plant_01_1k.gltf", json::object())["1k"];
				files["fbx"]["2k"]["fbx"] = url("plant_01_2k.fbx");
				files["Alpha"]["1k"]["png"] = url("plant_01_alpha_1k.png");
				files["Diffuse"]["2k"]["jpg"] = url("plant_01_diff_2k.jpg");
			}
			else if (slug == "chair_01")
			{
				files["fbx"]["2k"]["fbx"] = url("chair_01_2k.fbx");
				files["blend"]["2k"]["blend"] = url("chair_01_2k.blend");
				files["Alpha"]["2k"]["png"] = url("plant_01_alpha_1k.png");
			}
			else if (slug == "rocky_ground")
			{
				files["Diffuse"]["2k"]["jpg"] = url("rocky_ground_diff_2k.jpg");
				files["Diffuse"]["2k"]["png"] = url("rocky_ground_diff_2k.png");
				files["Diffuse"]["4k"]["jpg"] = url("rocky_ground_diff_4k.jpg");
				files["nor_gl"]["2k"]["jpg"] = url("rocky_ground_nor_gl_2k.jpg");
				files["nor_gl"]["2k"]["png"] = url("rocky_ground_nor_gl_2k.png");
				files["Rough"]["1k"]["png"] = url("rocky_ground_rough_1k.png");
				files["nor_dx"]["2k"]["png"] = url("rocky_ground_nor_dx_2k.png");
			}
			else if (slug == "red_brick_03" || slug == "brick_floor_01")
			{
				// A 1k texture set, as the Blender add-on downloads by default.
				files["Diffuse"]["1k"]["jpg"] = url(slug + "_diff_1k.jpg");
				files["nor_gl"]["1k"]["png"] = url(slug + "_nor_gl_1k.png");
				files["Rough"]["1k"]["png"] = url(slug + "_rough_1k.png");
			}
			else if (slug == "sky_noon")
			{
				files["hdri"]["1k"]["hdr"] = url("sky_noon_1k.hdr");
				files["hdri"]["1k"]["exr"] = url("sky_noon_1k.exr");
				files["hdri"]["4k"]["hdr"] = url("sky_noon_4k.hdr");
				files["tonemapped"] = url("sky_noon.jpg");
			}
			else
			{
				// A model in glTF without an Alpha map.
				files["gltf"] = model("gltf", "2k", slug + "_2k.gltf", json::object());
			}
			return files;
		}

		std::string PlantGltf()
		{
			const json gltf = {
				{"asset", {{"version", "2.0"}, {"generator", "fake Poly Haven"}}},
				// One triangle, so that an import makes a mesh.
				{"buffers", json::array({{{"uri", "plant_01.bin"}, {"byteLength", 36}}})},
				{"bufferViews", json::array({{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 36}}})},
				{"accessors", json::array({{{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"},
					{"min", {0, 0, 0}}, {"max", {1, 1, 0}}}})},
				{"meshes", json::array({{{"name", "plant_01"}, {"primitives", json::array({{{"attributes", {{"POSITION", 0}}}, {"material", 0}}})}}})},
				{"nodes", json::array({{{"name", "plant_01"}, {"mesh", 0}}})},
				{"scenes", json::array({{{"nodes", {0}}}})},
				{"scene", 0},
				{"materials", json::array({
					{{"name", "leaves"}, {"alphaMode", "MASK"}, {"alphaCutoff", 0.5}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}},
					{{"name", "pot"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 1}}}}}},
				})},
				{"textures", json::array({{{"source", 0}}, {{"source", 1}}})},
				{"images", json::array({
					{{"name", "plant_01_diff_2k"}, {"uri", "textures/plant_01_diff_2k.jpg"}, {"mimeType", "image/jpeg"}},
					{{"name", "pot_diff_2k"}, {"uri", "textures/pot_diff_2k.jpg"}, {"mimeType", "image/jpeg"}},
				})},
			};
			return gltf.dump(2);
		}

		std::string PlainGltf()
		{
			return json{{"asset", {{"version", "2.0"}}}, {"materials", json::array({{{"name", "solid"}}})}}.dump(2);
		}

		std::string ToString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

		bool EndsWith(const std::string& text, const std::string& tail)
		{
			return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
		}

		// The bytes of one published file, by name; empty when there is none.
		bool FileBody(const std::string& file, std::string& body, std::string& type)
		{
			using namespace polyhaven_fixture;
			if (EndsWith(file, ".gltf"))
			{
				body = file.rfind("plant_01_2k", 0) == 0 ? PlantGltf() : PlainGltf();
				type = "model/gltf+json";
				return true;
			}
			if (file.find("diff") != std::string::npos && EndsWith(file, ".jpg"))
			{
				std::vector<uint8_t> rgb;
				for (int i = 0; i < DiffuseSize * DiffuseSize; ++i)
				{
					rgb.insert(rgb.end(), { DiffuseR, DiffuseG, DiffuseB });
				}
				body = ToString(EncodeJpegRgb(DiffuseSize, DiffuseSize, rgb));
				type = "image/jpeg";
				return true;
			}
			if (file == "plant_01_alpha_1k.png")
			{
				body = ToString(EncodePngGrey(AlphaSize, AlphaSize, { 255, 255, 0, 0 }));
				type = "image/png";
				return true;
			}
			if (EndsWith(file, ".png"))
			{
				body = ToString(EncodePngRgba(1, 1, { 128, 128, 255, 255 }));
				type = "image/png";
				return true;
			}
			if (EndsWith(file, ".hdr"))
			{
				body = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n";
				body += std::string("\x80\x80\x80\x81", 4);
				type = "image/vnd.radiance";
				return true;
			}
			if (EndsWith(file, ".exr"))
			{
				// The smallest OpenEXR header an importer reads: magic, version, a 2x1 dataWindow, the end of the
				// header, then a stand-in pixel block.
				body = std::string("\x76\x2f\x31\x01\x02\x00\x00\x00", 8);
				body += std::string("dataWindow\0box2i\0", 17);
				body += std::string("\x10\x00\x00\x00", 4);
				body += std::string("\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00", 16);
				body += std::string("\0", 1) + "pixels";
				type = "image/x-exr";
				return true;
			}
			if (file == "plant_01.bin")
			{
				const float positions[9] = { 0, 0, 0, 1, 0, 0, 0, 1, 0 };
				body.assign(reinterpret_cast<const char*>(positions), sizeof(positions));
				type = "application/octet-stream";
				return true;
			}
			if (EndsWith(file, ".fbx") || EndsWith(file, ".blend"))
			{
				body = "Kaydara FBX Binary  fake";
				type = "application/octet-stream";
				return true;
			}
			return false;
		}

		// The API's own ranking: the name starting with the query beats the name containing it beats a tag.
		int Score(const std::string& query, const json& entry)
		{
			const std::string name = Lower(entry.value("name", std::string()));
			if (name.rfind(query, 0) == 0)
			{
				return 90;
			}
			if (name.find(query) != std::string::npos)
			{
				return 60;
			}
			for (const json& tag : entry.value("tags", json::array()))
			{
				if (tag.is_string() && Lower(tag.get<std::string>()).find(query) != std::string::npos)
				{
					return 30;
				}
			}
			return 0;
		}
	}

	void InstallPolyHavenRoutes(FakeServiceHost& host, const std::string& prefix)
	{
		host.Get(prefix, "/assets", [](const httplib::Request& req, httplib::Response& res)
		{
			const int type = req.has_param("t") ? TypeCode(Lower(req.get_param_value("t"))) : -1;
			const std::string category = Lower(req.get_param_value("c"));
			json out = json::object();
			for (const auto& [slug, entry] : Catalog().items())
			{
				if (type != -1 && entry["type"].get<int>() != type)
				{
					continue;
				}
				if (!category.empty())
				{
					const json& categories = entry["categories"];
					if (std::find(categories.begin(), categories.end(), category) == categories.end())
					{
						continue;
					}
				}
				json listed = entry;
				listed.erase("type");
				out[slug] = listed;
			}
			SendJson(res, out);
		});
		// Category names with the number of assets in each, for one type or all.
		host.Get(prefix, "/categories/([^/]+)", [](const httplib::Request& req, httplib::Response& res)
		{
			const std::string wanted = Lower(req.matches[1]);
			const int type = wanted == "all" ? -1 : TypeCode(wanted);
			if (type == -2)
			{
				res.status = 400;
				SendJson(res, {{"error", "Invalid type"}});
				return;
			}
			json counts = json::object();
			for (const auto& [slug, entry] : Catalog().items())
			{
				if (type != -1 && entry["type"].get<int>() != type)
				{
					continue;
				}
				counts["all"] = counts.value("all", 0) + 1;
				for (const json& category : entry["categories"])
				{
					counts[category.get<std::string>()] = counts.value(category.get<std::string>(), 0) + 1;
				}
			}
			SendJson(res, counts);
		});
		host.Get(prefix, "/search", [](const httplib::Request& req, httplib::Response& res)
		{
			const std::string query = Lower(req.get_param_value("q"));
			const int type = req.has_param("t") ? TypeCode(Lower(req.get_param_value("t"))) : -1;
			json results = json::array();
			for (const auto& [slug, entry] : Catalog().items())
			{
				const int score = Score(query, entry);
				if (score > 0 && (type == -1 || entry["type"].get<int>() == type))
				{
					results.push_back({{"slug", slug}, {"score", score}});
				}
			}
			SendJson(res, {{"query", query}, {"results", results}});
		});
		host.Get(prefix, "/info/([^/]+)", [prefix](const httplib::Request& req, httplib::Response& res)
		{
			const std::string slug = req.matches[1];
			if (!Catalog().contains(slug))
			{
				res.status = 404;
				SendJson(res, {{"error", "Not found"}});
				return;
			}
			json info = Catalog()[slug];
			// The brick textures' thumbnails are served here, for the Blender add-on's previews.
			if (slug == "red_brick_03" || slug == "brick_floor_01")
			{
				info["thumbnail_url"] = FileUrl(req, prefix, slug, slug + "_thumb.png");
			}
			SendJson(res, info);
		});
		host.Get(prefix, "/files/([^/]+)", [prefix](const httplib::Request& req, httplib::Response& res)
		{
			const std::string slug = req.matches[1];
			if (!Catalog().contains(slug))
			{
				res.status = 404;
				SendJson(res, {{"error", "Not found"}});
				return;
			}
			SendJson(res, FilesFor(req, prefix, slug));
		});
		host.Get(prefix, "/dl/([^/]+)/([^/]+)", [](const httplib::Request& req, httplib::Response& res)
		{
			std::string body;
			std::string type;
			if (!FileBody(req.matches[2], body, type))
			{
				res.status = 404;
				res.set_content("not found", "text/plain");
				return;
			}
			res.set_content(body, type);
		});
	}
}
