#include "FabCdnRoutes.h"

#include "FakeServiceHost.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>

namespace fake_services
{
	namespace
	{
		struct CdnFile
		{
			std::string path;
			// Chunk sizes; each chunk's bytes are made from the build, file and chunk index.
			std::vector<int> chunks;
		};

		struct CdnBuild
		{
			const char* name;
			std::vector<CdnFile> files;
		};

		const std::vector<CdnBuild>& CdnBuilds()
		{
			static const std::vector<CdnBuild> builds = {
				{"props", {{"Content/Props/SM_Chair.uasset", {700, 300}}, {"Content/Props/SM_Table.uasset", {512}},
							  {"Content/Maps/PropsDemo.umap", {256}}, {"Docs/README.txt", {64}}}},
				{"lowercase", {{"Pack/content/Meshes/SM_Rock.uasset", {128}}, {"Pack/Notes.txt", {32}}}},
				{"maponly", {{"Content/Maps/Only.umap", {96}}}},
				{"nocontent", {{"Docs/Manual.txt", {80}}, {"Source/Plugin.cpp", {40}}}},
				{"stalled", {{"Content/Props/SM_Slow.uasset", {50}}}},
				{"shortchunk", {{"Content/Props/SM_Short.uasset", {90}}}},
			};
			return builds;
		}

		std::string CdnGuid(const std::string& build, size_t file, size_t chunk)
		{
			// FNV-1a over the chunk's name, stretched to 32 hexadecimal digits.
			std::string out;
			const std::string name = build + "/" + std::to_string(file) + "/" + std::to_string(chunk);
			for (unsigned seed = 0; seed < 4; ++seed)
			{
				unsigned hash = 2166136261u ^ seed;
				for (unsigned char c : name)
				{
					hash = (hash ^ c) * 16777619u;
				}
				char hex[9];
				std::snprintf(hex, sizeof(hex), "%08X", hash);
				out += hex;
			}
			return out;
		}

		std::string CdnChunkBytes(const std::string& build, size_t file, size_t chunk, int size)
		{
			const std::string pattern = "[" + build + " file " + std::to_string(file) + " chunk " + std::to_string(chunk) + "]";
			std::string bytes;
			while (static_cast<int>(bytes.size()) < size)
			{
				bytes += pattern;
			}
			bytes.resize(static_cast<size_t>(size));
			return bytes;
		}

		struct CdnChunk
		{
			std::string build;
			std::string bytes;
		};

		const std::map<std::string, CdnChunk>& CdnChunks()
		{
			static const std::map<std::string, CdnChunk> chunks = []
			{
				std::map<std::string, CdnChunk> all;
				for (const CdnBuild& build : CdnBuilds())
				{
					for (size_t f = 0; f < build.files.size(); ++f)
					{
						for (size_t c = 0; c < build.files[f].chunks.size(); ++c)
						{
							all[CdnGuid(build.name, f, c)] = {build.name, CdnChunkBytes(build.name, f, c, build.files[f].chunks[c])};
						}
					}
				}
				return all;
			}();
			return chunks;
		}

		// The fake Fab web API's artifacts and the fake launcher's app names, by the build they install.
		const std::map<std::string, std::string>& CdnAliases()
		{
			static const std::map<std::string, std::string> aliases = {
				{"props-art-58", "props"},
				{"props-art-53", "props"},
				{"legacy-art-50", "lowercase"},
				{"barrels-art-56", "maponly"},
				{"forest-art-57", "nocontent"},
				{"CastleKit", "props"},
				{"MarketStalls", "lowercase"},
			};
			return aliases;
		}

		const CdnBuild* FindCdnBuild(const std::string& name)
		{
			const auto alias = CdnAliases().find(name);
			const std::string& wanted = alias == CdnAliases().end() ? name : alias->second;
			for (const CdnBuild& build : CdnBuilds())
			{
				if (wanted == build.name)
				{
					return &build;
				}
			}
			return nullptr;
		}
	}

	std::string FabCdnManifest(const std::string& requested)
	{
		const CdnBuild* build = FindCdnBuild(requested);
		if (!build)
		{
			return "";
		}
		const std::string name = build->name;
		nlohmann::json chunks = nlohmann::json::array();
		nlohmann::json files = nlohmann::json::array();
		for (size_t f = 0; f < build->files.size(); ++f)
		{
			nlohmann::json ids = nlohmann::json::array();
			for (size_t c = 0; c < build->files[f].chunks.size(); ++c)
			{
				const std::string guid = CdnGuid(name, f, c);
				chunks.push_back({{"Guid", guid}, {"Size", build->files[f].chunks[c]}});
				ids.push_back(guid);
			}
			files.push_back({{"Path", build->files[f].path}, {"Chunks", ids}});
		}
		return nlohmann::json{{"ManifestFileVersion", 1}, {"AppName", name}, {"BuildVersion", "1.0.0-" + name}, {"Chunks", chunks}, {"Files", files}}.dump();
	}

	std::string FabCdnFileBytes(const std::string& requested, const std::string& path)
	{
		const CdnBuild* build = FindCdnBuild(requested);
		const std::string name = build ? build->name : requested;
		for (size_t f = 0; build && f < build->files.size(); ++f)
		{
			if (build->files[f].path == path)
			{
				std::string bytes;
				for (size_t c = 0; c < build->files[f].chunks.size(); ++c)
				{
					bytes += CdnChunkBytes(name, f, c, build->files[f].chunks[c]);
				}
				return bytes;
			}
		}
		return "";
	}

	void InstallFabCdnRoutes(FakeServiceHost& host, const std::string& prefix)
	{
		auto manifest = [](const httplib::Request& req, httplib::Response& res)
		{
			const std::string body = FabCdnManifest(req.matches[1]);
			if (body.empty())
			{
				res.status = 404;
				res.set_content("no such build", "text/plain");
				return;
			}
			res.set_content(body, "application/octet-stream");
		};
		host.Get(prefix, "/builds/([A-Za-z0-9_-]+)/manifest\\.json", manifest);
		host.Get(prefix, "/(?:.*/)?([A-Za-z0-9_-]+)\\.manifest", manifest);
		host.Get(prefix, "/(?:.*/)?Chunks/([0-9A-F]{32})\\.chunk", [](const httplib::Request& req, httplib::Response& res)
		{
			const auto found = CdnChunks().find(req.matches[1]);
			if (found == CdnChunks().end())
			{
				res.status = 404;
				res.set_content("no such chunk", "text/plain");
				return;
			}
			if (found->second.build == "stalled")
			{
				res.status = 503;
				res.set_content("distribution point busy", "text/plain");
				return;
			}
			const std::string& bytes = found->second.bytes;
			res.set_content(found->second.build == "shortchunk" ? bytes.substr(0, bytes.size() / 2) : bytes, "application/octet-stream");
		});
	}
}
