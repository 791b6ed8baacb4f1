#include "VRoidHubOAuthRoutes.h"

#include "FakeServiceHost.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <ctime>
#include <map>
#include <set>

namespace fake_services
{
	namespace
	{
		using nlohmann::json;

		const char* const VrOobUri = "urn:ietf:wg:oauth:2.0:oob";

		struct VrIssuedCode
		{
			std::string redirect_uri;
			std::string challenge;
		};

		struct VrOAuthState
		{
			int next = 1;
			std::map<std::string, VrIssuedCode> codes;
			std::set<std::string> access_tokens;
			std::set<std::string> refresh_tokens;
			// The access token each live refresh token came with: a refresh retires it.
			std::map<std::string, std::string> access_of_refresh;
		};

		// One state per host, so two hosts in one test process never share codes or tokens.
		std::map<const FakeServiceHost*, VrOAuthState>& VrStates()
		{
			static std::map<const FakeServiceHost*, VrOAuthState> states;
			return states;
		}

		std::string VrBase64Url(const unsigned char* bytes, size_t count)
		{
			static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
			std::string out;
			for (size_t i = 0; i < count; i += 3)
			{
				const unsigned int chunk = (bytes[i] << 16) | (i + 1 < count ? bytes[i + 1] << 8 : 0) | (i + 2 < count ? bytes[i + 2] : 0);
				out += digits[(chunk >> 18) & 63];
				out += digits[(chunk >> 12) & 63];
				if (i + 1 < count)
				{
					out += digits[(chunk >> 6) & 63];
				}
				if (i + 2 < count)
				{
					out += digits[chunk & 63];
				}
			}
			return out;
		}

		std::string VrS256(const std::string& verifier)
		{
			unsigned char digest[32];
			unsigned int length = 0;
			EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
			return VrBase64Url(digest, length);
		}

		// The decoded fields of an application/x-www-form-urlencoded body; the last of a repeated name wins.
		std::map<std::string, std::string> VrParseForm(const std::string& body)
		{
			std::map<std::string, std::string> fields;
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
					const std::string name = eq == std::string::npos ? pair : pair.substr(0, eq);
					const std::string value = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
					fields[httplib::detail::decode_url(name, true)] = httplib::detail::decode_url(value, true);
				}
				start = end + 1;
			}
			return fields;
		}

		void VrReplyJson(httplib::Response& res, int status, const json& body)
		{
			res.status = status;
			res.set_content(body.dump(), "application/json");
		}

		void VrOAuthError(httplib::Response& res, int status, const std::string& error, const std::string& description)
		{
			VrReplyJson(res, status, {{"error", error}, {"error_description", description}});
		}

		std::string VrQueryEncode(const std::string& text)
		{
			return httplib::detail::encode_query_param(text);
		}

		// Checks the version header and the client; false after answering the refusal.
		bool VrCheckClient(const httplib::Request& req, httplib::Response& res, const std::map<std::string, std::string>& form)
		{
			if (req.get_header_value("X-Api-Version") != "11")
			{
				VrOAuthError(res, 400, "invalid_request", "X-Api-Version: 11 header is required");
				return false;
			}
			const auto id = form.find("client_id");
			const auto secret = form.find("client_secret");
			if (id == form.end() || secret == form.end() || id->second != vroidhub_fixture::ClientId || secret->second != vroidhub_fixture::ClientSecret)
			{
				VrOAuthError(res, 401, "invalid_client", "Client authentication failed");
				return false;
			}
			return true;
		}

		json VrIssueTokens(VrOAuthState& state)
		{
			const std::string n = std::to_string(state.next++);
			const std::string access = "vroid-access-" + n;
			const std::string refresh = "vroid-refresh-" + n;
			state.access_tokens.insert(access);
			state.refresh_tokens.insert(refresh);
			state.access_of_refresh[refresh] = access;
			return {{"access_token", access}, {"token_type", "Bearer"}, {"expires_in", vroidhub_fixture::AccessTokenSeconds}, {"refresh_token", refresh},
				{"scope", "default"}, {"created_at", static_cast<long long>(std::time(nullptr))}};
		}
	}

	namespace vroidhub_fixture
	{
		bool IsValidAccessToken(const FakeServiceHost& host, const std::string& token)
		{
			if (token == FixtureAccessToken)
			{
				return true;
			}
			std::lock_guard<std::mutex> lock(const_cast<FakeServiceHost&>(host).StateMutex());
			const auto found = VrStates().find(&host);
			return found != VrStates().end() && found->second.access_tokens.count(token) > 0;
		}
	}

	void InstallVRoidHubOAuthRoutes(FakeServiceHost& host, const std::string& prefix)
	{
		FakeServiceHost* self = &host;
		{
			std::lock_guard<std::mutex> lock(host.StateMutex());
			VrStates()[self] = VrOAuthState();
		}

		host.Get(prefix, "/oauth/authorize", [self](const httplib::Request& req, httplib::Response& res)
		{
			const std::string redirect = req.get_param_value("redirect_uri");
			if (req.get_param_value("client_id") != vroidhub_fixture::ClientId)
			{
				res.status = 400;
				res.set_content("<!doctype html><title>Unknown application</title><p>The client_id is not registered.</p>", "text/html; charset=utf-8");
				return;
			}
			const bool oob = redirect == VrOobUri;
			if (!oob && redirect.rfind("http://127.0.0.1:", 0) != 0)
			{
				res.status = 400;
				res.set_content("<!doctype html><title>Bad redirect</title><p>redirect_uri is not registered for this application.</p>", "text/html; charset=utf-8");
				return;
			}
			const std::string state = req.get_param_value("state");
			const std::string challenge = req.get_param_value("code_challenge");
			std::string error;
			if (req.get_param_value("response_type") != "code" || req.get_param_value("scope") != "default" || state.empty())
			{
				error = "invalid_request";
			}
			else if (req.get_param_value("code_challenge_method") != "S256" || challenge.size() != 43)
			{
				error = "invalid_request";
			}
			std::string code;
			if (error.empty())
			{
				std::lock_guard<std::mutex> lock(self->StateMutex());
				VrOAuthState& oauth = VrStates()[self];
				code = "vroid-code-" + std::to_string(oauth.next++);
				oauth.codes[code] = VrIssuedCode{redirect, challenge};
			}
			if (oob)
			{
				res.status = error.empty() ? 200 : 400;
				res.set_content("<!doctype html><title>Authorization code</title><p>Copy this code into the application: <code>" + (error.empty() ? code : error)
						+ "</code></p>",
					"text/html; charset=utf-8");
				return;
			}
			res.status = 302;
			res.set_header("Location",
				redirect + (error.empty() ? "?code=" + VrQueryEncode(code) + "&state=" + VrQueryEncode(state) : "?error=" + error + "&state=" + VrQueryEncode(state)));
		});

		host.Post(prefix, "/oauth/token", [self](const httplib::Request& req, httplib::Response& res)
		{
			const std::map<std::string, std::string> form = VrParseForm(req.body);
			if (!VrCheckClient(req, res, form))
			{
				return;
			}
			auto field = [&form](const char* name)
			{
				const auto found = form.find(name);
				return found == form.end() ? std::string() : found->second;
			};
			std::lock_guard<std::mutex> lock(self->StateMutex());
			VrOAuthState& oauth = VrStates()[self];
			const std::string grant = field("grant_type");
			if (grant == "authorization_code")
			{
				const auto issued = oauth.codes.find(field("code"));
				if (issued == oauth.codes.end())
				{
					VrOAuthError(res, 400, "invalid_grant", "The authorization code is invalid, expired or already used");
					return;
				}
				const VrIssuedCode code = issued->second;
				// Single use, whatever happens next.
				oauth.codes.erase(issued);
				if (field("redirect_uri") != code.redirect_uri)
				{
					VrOAuthError(res, 400, "invalid_grant", "redirect_uri does not match the authorization request");
					return;
				}
				if (VrS256(field("code_verifier")) != code.challenge)
				{
					VrOAuthError(res, 400, "invalid_grant", "code_verifier does not match the code_challenge");
					return;
				}
				VrReplyJson(res, 200, VrIssueTokens(oauth));
				return;
			}
			if (grant == "refresh_token")
			{
				const auto refresh = oauth.refresh_tokens.find(field("refresh_token"));
				if (refresh == oauth.refresh_tokens.end())
				{
					VrOAuthError(res, 400, "invalid_grant", "The refresh token is invalid");
					return;
				}
				const auto replaced = oauth.access_of_refresh.find(*refresh);
				if (replaced != oauth.access_of_refresh.end())
				{
					oauth.access_tokens.erase(replaced->second);
					oauth.access_of_refresh.erase(replaced);
				}
				oauth.refresh_tokens.erase(refresh);
				VrReplyJson(res, 200, VrIssueTokens(oauth));
				return;
			}
			VrOAuthError(res, 400, "unsupported_grant_type", "grant_type must be authorization_code or refresh_token");
		});

		host.Post(prefix, "/oauth/revoke", [self](const httplib::Request& req, httplib::Response& res)
		{
			const std::map<std::string, std::string> form = VrParseForm(req.body);
			if (!VrCheckClient(req, res, form))
			{
				return;
			}
			std::lock_guard<std::mutex> lock(self->StateMutex());
			VrStates()[self].access_tokens.erase(form.count("token") ? form.at("token") : std::string());
			VrReplyJson(res, 200, json::object());
		});
	}
}
