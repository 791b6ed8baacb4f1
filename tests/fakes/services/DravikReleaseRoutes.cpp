#include "DravikReleaseRoutes.h"

#include "FakeServiceHost.h"
#include "ZipFixture.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <cctype>

namespace fake_services
{
	namespace
	{
		struct ReleaseScenario
		{
			std::string version = "0.36.0";
			std::string engine = "5.8";
			int depth = 1;
			std::string digest = "right";
			bool changelog = true;
			bool size = true;
		};

		ReleaseScenario& Scenario()
		{
			static ReleaseScenario scenario;
			return scenario;
		}

		std::string Sha256Hex(const std::string& bytes)
		{
			unsigned char digest[32];
			unsigned int length = 0;
			EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
			static const char hex[] = "0123456789abcdef";
			std::string out;
			for (unsigned char byte : digest)
			{
				out += hex[byte >> 4];
				out += hex[byte & 15];
			}
			return out;
		}

		nlohmann::json ScenarioJson(const ReleaseScenario& s)
		{
			return {{"version", s.version}, {"engine", s.engine}, {"depth", s.depth}, {"digest", s.digest}, {"changelog", s.changelog}, {"size", s.size}};
		}
	}

	std::string MakeDravikReleaseZip(const std::string& version, int depth)
	{
		const std::string folder = depth <= 0 ? "" : (depth == 1 ? "Dravik/" : "Release/Dravik/");
		const std::vector<ZipFixture::FEntry> entries = {
			{folder + "Dravik.uplugin", "{\n\t\"FileVersion\": 3,\n\t\"VersionName\": \"" + version + "\",\n\t\"FriendlyName\": \"Dravik\"\n}\n"},
			{folder + "Binaries/Win64/UnrealEditor-TessaronCore.dll", "not a real library"},
			{folder + "Resources/Icon128.png", "png"},
		};
		return ZipFixture::Make(entries);
	}

	void InstallDravikReleaseRoutes(FakeServiceHost& host, const std::string& prefix)
	{
		host.Get(prefix, "/wp-json/dravik/v1/releases", [&host, prefix](const httplib::Request& req, httplib::Response& res)
		{
			ReleaseScenario s;
			{
				std::lock_guard<std::mutex> lock(host.StateMutex());
				s = Scenario();
			}
			const std::string zip = MakeDravikReleaseZip(s.version, s.depth);
			std::string digest = Sha256Hex(zip);
			if (s.digest == "wrong")
			{
				digest[0] = digest[0] == '0' ? '1' : '0';
			}
			else if (s.digest == "upper")
			{
				for (char& c : digest)
				{
					c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
				}
			}
			else if (s.digest == "empty")
			{
				digest.clear();
			}
			nlohmann::json release = {{"engine", s.engine}, {"version", s.version},
				{"url", "http://" + req.get_header_value("Host") + prefix + "/files/Dravik-" + s.version + ".zip"}, {"sha256", digest}};
			if (s.size)
			{
				release["size"] = zip.size();
			}
			nlohmann::json data = {{"hash_algo", "sha256"}, {"releases", {{"Win64", nlohmann::json::array({release})}}}};
			if (s.changelog)
			{
				data["changelogs"] = {{s.version, "Dravik " + s.version + "\n\n- Faster tool calls.\n- Fixes."}};
			}
			res.set_content(nlohmann::json({{"error", false}, {"data", data}}).dump(), "application/json");
		});
		host.Get(prefix, "/files/Dravik-([0-9A-Za-z.+-]+)\\.zip", [&host](const httplib::Request& req, httplib::Response& res)
		{
			int depth = 1;
			{
				std::lock_guard<std::mutex> lock(host.StateMutex());
				depth = Scenario().depth;
			}
			res.set_content(MakeDravikReleaseZip(req.matches[1].str(), depth), "application/zip");
		});
		host.Post(prefix, "/wp-json/dravik/v1/telemetry/register", [](const httplib::Request&, httplib::Response& res)
		{
			res.set_content(R"({"data":{"token":"fake-telemetry-token-0001"}})", "application/json");
		});
		host.Post(prefix, "/wp-json/dravik/v1/telemetry", [](const httplib::Request&, httplib::Response& res)
		{
			res.set_content(R"({"ok":true})", "application/json");
		});
		host.Post(prefix, "/_scenario", [&host](const httplib::Request& req, httplib::Response& res)
		{
			const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
			if (!body.is_object())
			{
				res.status = 400;
				res.set_content(R"({"error":"scenario must be a JSON object"})", "application/json");
				return;
			}
			std::lock_guard<std::mutex> lock(host.StateMutex());
			ReleaseScenario& s = Scenario();
			s.version = body.value("version", s.version);
			s.engine = body.value("engine", s.engine);
			s.depth = body.value("depth", s.depth);
			s.digest = body.value("digest", s.digest);
			s.changelog = body.value("changelog", s.changelog);
			s.size = body.value("size", s.size);
			res.set_content(ScenarioJson(s).dump(), "application/json");
		});
		host.Get(prefix, "/_scenario", [&host](const httplib::Request&, httplib::Response& res)
		{
			std::lock_guard<std::mutex> lock(host.StateMutex());
			res.set_content(ScenarioJson(Scenario()).dump(), "application/json");
		});
	}
}
