#include "HunyuanRoutes.h"

#include "BlenderAssetRouteSupport.h"
#include "FakeServiceHost.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <regex>

namespace fake_services
{
	namespace hunyuan_routes
	{
		using blender_assets::ReplyJson;

		constexpr int64_t AllowedClockSkewSeconds = 300;

		std::string Hex(const unsigned char* data, size_t size)
		{
			static const char* Digits = "0123456789abcdef";
			std::string out;
			for (size_t i = 0; i < size; ++i)
			{
				out += Digits[data[i] >> 4];
				out += Digits[data[i] & 15];
			}
			return out;
		}

		std::string Sha256Hex(const std::string& text)
		{
			unsigned char digest[SHA256_DIGEST_LENGTH];
			SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
			return Hex(digest, sizeof(digest));
		}

		std::string HmacSha256(const std::string& key, const std::string& text)
		{
			unsigned char digest[EVP_MAX_MD_SIZE];
			unsigned int size = 0;
			HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
				digest, &size);
			return std::string(reinterpret_cast<const char*>(digest), size);
		}

		std::string UtcDate(int64_t timestamp)
		{
			const std::time_t seconds = static_cast<std::time_t>(timestamp);
			std::tm parts{};
			gmtime_r(&seconds, &parts);
			char text[16];
			std::strftime(text, sizeof(text), "%Y-%m-%d", &parts);
			return text;
		}

		std::string Base64(const std::string& data)
		{
			static const char* Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
			std::string out;
			size_t i = 0;
			for (; i + 2 < data.size(); i += 3)
			{
				const uint32_t n = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
				out += Alphabet[(n >> 18) & 63];
				out += Alphabet[(n >> 12) & 63];
				out += Alphabet[(n >> 6) & 63];
				out += Alphabet[n & 63];
			}
			if (i < data.size())
			{
				const bool two = i + 1 < data.size();
				const uint32_t n = (uint8_t(data[i]) << 16) | (two ? uint8_t(data[i + 1]) << 8 : 0);
				out += Alphabet[(n >> 18) & 63];
				out += Alphabet[(n >> 12) & 63];
				out += two ? Alphabet[(n >> 6) & 63] : '=';
				out += '=';
			}
			return out;
		}

		struct Jobs
		{
			int next = 1;
			std::map<std::string, int> polls;
		};

		void CloudError(httplib::Response& res, const std::string& code, const std::string& message)
		{
			// The cloud answers errors with HTTP 200 and an Error object inside Response.
			ReplyJson(res, 200, {{"Response", {{"Error", {{"Code", code}, {"Message", message}}}, {"RequestId", "req-fake"}}}});
		}

		// Empty when the request carries a valid signature; otherwise the error code to answer with.
		std::string CheckSignature(const httplib::Request& req, std::string& message)
		{
			static const std::regex Pattern(
				R"(TC3-HMAC-SHA256 Credential=([^/]+)/(\d{4}-\d{2}-\d{2})/([a-z0-9]+)/tc3_request, SignedHeaders=([a-z;-]+), Signature=([0-9a-f]{64}))");
			std::smatch match;
			const std::string authorization = req.get_header_value("Authorization");
			if (!std::regex_match(authorization, match, Pattern))
			{
				message = "The Authorization header is missing or malformed.";
				return "AuthFailure.SignatureFailure";
			}
			if (match[1].str() != HunyuanSecretId)
			{
				message = "The SecretId is not found.";
				return "AuthFailure.SecretIdNotFound";
			}
			const std::string stamp = req.get_header_value("X-TC-Timestamp");
			const int64_t timestamp = std::atoll(stamp.c_str());
			const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
			if (stamp.empty() || std::llabs(now - timestamp) > AllowedClockSkewSeconds)
			{
				message = "The signature has expired (X-TC-Timestamp too far from the server's time).";
				return "AuthFailure.SignatureExpire";
			}
			if (match[2].str() != UtcDate(timestamp) || match[3].str() != "ai3d" || match[4].str() != "content-type;host")
			{
				message = "The credential scope does not match the request.";
				return "AuthFailure.SignatureFailure";
			}
			const std::string expected = HunyuanCloudSignature(HunyuanSecretKey, req.get_header_value("Content-Type"),
				req.get_header_value("Host"), req.body, timestamp, "ai3d");
			if (expected != match[5].str())
			{
				message = "The provided credentials could not be validated. Please check your signature is correct.";
				return "AuthFailure.SignatureFailure";
			}
			return std::string();
		}
	}

	std::string HunyuanCloudSignature(const std::string& secret_key, const std::string& content_type, const std::string& host,
		const std::string& body, int64_t timestamp, const std::string& service)
	{
		using namespace hunyuan_routes;
		const std::string date = UtcDate(timestamp);
		const std::string canonical = "POST\n/\n\ncontent-type:" + content_type + "\nhost:" + host + "\n\ncontent-type;host\n" + Sha256Hex(body);
		const std::string scope = date + "/" + service + "/tc3_request";
		const std::string to_sign = "TC3-HMAC-SHA256\n" + std::to_string(timestamp) + "\n" + scope + "\n" + Sha256Hex(canonical);
		const std::string key = HmacSha256(HmacSha256(HmacSha256("TC3" + secret_key, date), service), "tc3_request");
		const std::string signature = HmacSha256(key, to_sign);
		return Hex(reinterpret_cast<const unsigned char*>(signature.data()), signature.size());
	}

	void InstallHunyuanLocalRoutes(FakeServiceHost& host, const std::string& prefix)
	{
		using namespace hunyuan_routes;
		auto jobs = std::make_shared<Jobs>();
		host.Post(prefix, "/send", [&host, jobs](const httplib::Request& req, httplib::Response& res)
		{
			const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
			const bool has_text = body.is_object() && body.contains("text") && body["text"].is_string();
			const bool has_image = body.is_object() && body.contains("image") && body["image"].is_string();
			if (!has_text && !has_image)
			{
				ReplyJson(res, 422, {{"detail", "text or image is required"}});
				return;
			}
			std::lock_guard<std::mutex> lock(host.StateMutex());
			const std::string uid = "local-" + std::to_string(jobs->next++);
			jobs->polls[uid] = 0;
			ReplyJson(res, 200, {{"uid", uid}});
		});
		host.Get(prefix, "/status/([^/]+)", [&host, jobs](const httplib::Request& req, httplib::Response& res)
		{
			std::lock_guard<std::mutex> lock(host.StateMutex());
			const auto found = jobs->polls.find(req.matches[1].str());
			if (found == jobs->polls.end())
			{
				ReplyJson(res, 404, {{"detail", "uid not found"}});
				return;
			}
			if (found->second++ == 0)
			{
				ReplyJson(res, 200, {{"status", "processing"}});
				return;
			}
			ReplyJson(res, 200, {{"status", "completed"}, {"model_base64", Base64(blender_assets::ModelGlb())}});
		});
	}

	void InstallHunyuanCloudRoutes(FakeServiceHost& host, const std::string& prefix)
	{
		using namespace hunyuan_routes;
		auto jobs = std::make_shared<Jobs>();
		host.Post(prefix, "/", [&host, jobs, prefix](const httplib::Request& req, httplib::Response& res)
		{
			std::string message;
			const std::string code = CheckSignature(req, message);
			if (!code.empty())
			{
				CloudError(res, code, message);
				return;
			}
			if (req.get_header_value("X-TC-Version") != "2025-05-13" || req.get_header_value("X-TC-Region").empty())
			{
				CloudError(res, "InvalidParameter", "X-TC-Version must be 2025-05-13 and X-TC-Region is required.");
				return;
			}
			const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
			const std::string action = req.get_header_value("X-TC-Action");
			if (!body.is_object())
			{
				CloudError(res, "InvalidParameter", "The request body is not a JSON object.");
				return;
			}
			std::lock_guard<std::mutex> lock(host.StateMutex());
			if (action == "SubmitHunyuanTo3DJob")
			{
				if (!body.contains("Prompt") && !body.contains("ImageUrl") && !body.contains("ImageBase64"))
				{
					CloudError(res, "MissingParameter", "One of Prompt, ImageUrl or ImageBase64 is required.");
					return;
				}
				const std::string job = std::to_string(1357000000000000000LL + jobs->next++);
				jobs->polls[job] = 0;
				ReplyJson(res, 200, {{"Response", {{"JobId", job}, {"RequestId", "req-" + job}}}});
				return;
			}
			if (action == "QueryHunyuanTo3DJob")
			{
				const std::string job = body.value("JobId", std::string());
				const auto found = jobs->polls.find(job);
				if (found == jobs->polls.end())
				{
					CloudError(res, "ResourceNotFound", "The job does not exist.");
					return;
				}
				if (found->second++ == 0)
				{
					ReplyJson(res, 200, {{"Response", {{"Status", "RUN"}, {"ResultFile3Ds", nlohmann::json::array()}, {"RequestId", "req-q"}}}});
					return;
				}
				const std::string base = blender_assets::ServiceBase(req, prefix);
				ReplyJson(res, 200, {{"Response", {{"Status", "DONE"}, {"ErrorCode", ""}, {"ErrorMessage", ""},
					{"ResultFile3Ds", {{{"Type", "OBJ"}, {"Url", base + "/files/" + job + ".zip"}, {"PreviewImageUrl", base + "/files/" + job + ".png"}}}},
					{"RequestId", "req-q"}}}});
				return;
			}
			CloudError(res, "InvalidAction", "The action " + action + " does not exist.");
		});
		host.Get(prefix, "/files/([0-9]+)\\.zip", [](const httplib::Request&, httplib::Response& res)
		{
			res.set_content(blender_assets::ObjZip(), "application/zip");
		});
		host.Get(prefix, "/files/([0-9]+)\\.png", [](const httplib::Request&, httplib::Response& res)
		{
			res.set_content(blender_assets::ThumbnailPng(), "image/png");
		});
	}
}
