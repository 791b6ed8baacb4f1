#include "EpicRoutes.h"

#include "FakeServiceHost.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace fake_services
{
	namespace
	{
		using nlohmann::json;

		// What one host has issued: codes wait for their one redemption, tokens stay live until revoked.
		struct EpicSignInState
		{
			int serial = 0;
			std::set<std::string> codes;
			std::set<std::string> access_tokens;
			std::set<std::string> refresh_tokens;
		};

		std::mutex& EpicStateMutex()
		{
			static std::mutex mutex;
			return mutex;
		}

		EpicSignInState& EpicStateOf(FakeServiceHost& host)
		{
			static std::map<const FakeServiceHost*, EpicSignInState> states;
			return states[&host];
		}

		std::string EpicNext(EpicSignInState& state, const char* kind)
		{
			return std::string(kind) + std::to_string(++state.serial) + "x" + std::to_string(static_cast<long long>(std::time(nullptr)) % 100000);
		}

		std::string EpicBase64(const std::string& text)
		{
			std::vector<unsigned char> out(4 * ((text.size() + 2) / 3) + 1);
			const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
			return std::string(reinterpret_cast<const char*>(out.data()), n);
		}

		void EpicError(httplib::Response& res, int status, const std::string& code, const std::string& message)
		{
			res.status = status;
			res.set_content(json{{"errorCode", code}, {"errorMessage", message}, {"numericErrorCode", status == 401 ? 1015 : 18031}, {"error", code.substr(code.rfind('.') + 1)}}.dump(),
				"application/json");
		}

		// The form's pairs in the order sent, decoded.
		std::vector<std::pair<std::string, std::string>> EpicFormPairs(const std::string& body)
		{
			std::vector<std::pair<std::string, std::string>> pairs;
			size_t start = 0;
			while (start <= body.size())
			{
				size_t end = body.find('&', start);
				if (end == std::string::npos)
				{
					end = body.size();
				}
				const std::string pair = body.substr(start, end - start);
				const size_t eq = pair.find('=');
				if (!pair.empty())
				{
					pairs.emplace_back(httplib::detail::decode_url(pair.substr(0, eq), true),
						eq == std::string::npos ? std::string() : httplib::detail::decode_url(pair.substr(eq + 1), true));
				}
				start = end + 1;
			}
			return pairs;
		}

		std::string EpicIso(std::chrono::system_clock::time_point when)
		{
			const std::time_t t = std::chrono::system_clock::to_time_t(when);
			std::tm utc {};
			gmtime_r(&t, &utc);
			char buffer[40];
			std::strftime(buffer, sizeof(buffer), "%Y-%m-%dT%H:%M:%S.000Z", &utc);
			return buffer;
		}
	}

	namespace epic_fixture
	{
		std::string IssueCode(FakeServiceHost& host)
		{
			std::lock_guard<std::mutex> lock(EpicStateMutex());
			EpicSignInState& state = EpicStateOf(host);
			const std::string code = EpicNext(state, "c0de");
			state.codes.insert(code);
			return code;
		}

		std::string IssueAccessToken(FakeServiceHost& host)
		{
			std::lock_guard<std::mutex> lock(EpicStateMutex());
			EpicSignInState& state = EpicStateOf(host);
			const std::string token = "eg1~" + EpicNext(state, "access");
			state.access_tokens.insert(token);
			return token;
		}

		void RevokeAll(FakeServiceHost& host)
		{
			std::lock_guard<std::mutex> lock(EpicStateMutex());
			EpicSignInState& state = EpicStateOf(host);
			state.access_tokens.clear();
			state.refresh_tokens.clear();
		}

		bool Authorized(FakeServiceHost& host, const httplib::Request& req, httplib::Response& res)
		{
			std::lock_guard<std::mutex> lock(EpicStateMutex());
			const std::string prefix = "Bearer ";
			const std::string authorization = req.get_header_value("Authorization");
			if (authorization.rfind(prefix, 0) == 0 && EpicStateOf(host).access_tokens.count(authorization.substr(prefix.size())) > 0)
			{
				return true;
			}
			res.status = 401;
			res.set_content(json{{"errorCode", "errors.com.epicgames.common.authentication.authentication_failed"},
				{"errorMessage", "Authentication failed for " + req.path}, {"numericErrorCode", 1032}}.dump(), "application/json");
			return false;
		}
	}

	void InstallEpicAccountRoutes(FakeServiceHost& host, const std::string& prefix)
	{
		host.HideHeader("Authorization");
		FakeServiceHost* owner = &host;
		host.Post(prefix, "/account/api/oauth/token", [owner](const httplib::Request& req, httplib::Response& res)
		{
			const std::string expected = "Basic " + EpicBase64(std::string(epic_fixture::ClientId) + ":" + epic_fixture::ClientSecret);
			if (req.get_header_value("Authorization") != expected)
			{
				EpicError(res, 401, "errors.com.epicgames.account.invalid_client_credentials",
					"Sorry the client credentials you are using are invalid");
				return;
			}
			if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0)
			{
				EpicError(res, 400, "errors.com.epicgames.common.oauth.invalid_request", "Unsupported content type");
				return;
			}
			const auto pairs = EpicFormPairs(req.body);
			// grant_type first, then the grant's one credential, then token_type=eg1: nothing else.
			if (pairs.size() != 3 || pairs[0].first != "grant_type" || pairs[2] != std::make_pair(std::string("token_type"), std::string("eg1")))
			{
				EpicError(res, 400, "errors.com.epicgames.common.oauth.invalid_request", "Fields must be grant_type, the grant's credential, token_type=eg1");
				return;
			}
			const std::string grant = pairs[0].second;
			std::lock_guard<std::mutex> lock(EpicStateMutex());
			EpicSignInState& state = EpicStateOf(*owner);
			if (grant == "authorization_code" && pairs[1].first == "code")
			{
				if (state.codes.erase(pairs[1].second) == 0)
				{
					EpicError(res, 400, "errors.com.epicgames.account.oauth.authorization_code_not_found",
						"Sorry the authorization code you supplied was not found. It is possible that it was no longer valid");
					return;
				}
			}
			else if (grant == "refresh_token" && pairs[1].first == "refresh_token")
			{
				if (state.refresh_tokens.erase(pairs[1].second) == 0)
				{
					EpicError(res, 400, "errors.com.epicgames.account.auth_token.invalid_refresh_token",
						"Sorry the refresh token '" + pairs[1].second.substr(0, 6) + "...' is invalid");
					return;
				}
			}
			else
			{
				EpicError(res, 400, "errors.com.epicgames.common.oauth.unsupported_grant_type", "Unsupported grant type: " + grant);
				return;
			}
			const std::string access = "eg1~" + EpicNext(state, "access");
			const std::string refresh = "eg1~" + EpicNext(state, "refresh");
			state.access_tokens.insert(access);
			state.refresh_tokens.insert(refresh);
			const auto now = std::chrono::system_clock::now();
			res.set_content(json{
				{"access_token", access},
				{"expires_in", epic_fixture::AccessSeconds},
				{"expires_at", EpicIso(now + std::chrono::seconds(epic_fixture::AccessSeconds))},
				{"token_type", "bearer"},
				{"refresh_token", refresh},
				{"refresh_expires", 28800},
				{"refresh_expires_at", EpicIso(now + std::chrono::seconds(28800))},
				{"account_id", epic_fixture::AccountId},
				{"client_id", epic_fixture::ClientId},
				{"internal_client", true},
				{"client_service", "launcher"},
				{"displayName", epic_fixture::DisplayName},
				{"app", "launcher"},
				{"in_app_id", epic_fixture::AccountId},
			}.dump(), "application/json");
		});
	}

	void InstallEpicWebRoutes(FakeServiceHost& host, const std::string& prefix)
	{
		FakeServiceHost* owner = &host;
		host.Get(prefix, "/id/login", [](const httplib::Request& req, httplib::Response& res)
		{
			const std::string redirect = req.get_param_value("redirectUrl");
			if (redirect.empty())
			{
				res.status = 400;
				res.set_content("<!doctype html><title>Epic Games</title><p>Missing redirectUrl</p>", "text/html");
				return;
			}
			// The page the user signs in on; after sign-in the browser goes to redirectUrl.
			res.set_content("<!doctype html><title>Sign in | Epic Games</title><form method=\"post\"><input name=\"email\"></form>", "text/html");
		});
		host.Get(prefix, "/id/api/redirect", [owner](const httplib::Request& req, httplib::Response& res)
		{
			if (req.get_param_value("clientId") != epic_fixture::ClientId || req.get_param_value("responseType") != "code")
			{
				res.status = 400;
				res.set_content(json{{"errorCode", "errors.com.epicgames.account.oauth.client_not_found"}, {"errorMessage", "Sorry the client could not be found"}}.dump(),
					"application/json");
				return;
			}
			const std::string code = epic_fixture::IssueCode(*owner);
			res.set_content(json{{"warning", "Do not share this code with any 3rd party service. It allows full access to your Epic account."},
				{"redirectUrl", "https://localhost/launcher/authorized?code=" + code}, {"authorizationCode", code}, {"exchangeCode", nullptr}, {"sid", nullptr}}.dump(),
				"application/json");
		});
	}
}
