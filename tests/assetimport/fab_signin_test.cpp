// Signing in to Epic for the Fab library, against the fake account service and web site: the login URL, the
// code exchange (Basic client auth, field order, single-use codes), token replies, refreshes and the 300 s
// margin, and the refusals (no client configured, a refresh reply without a token, the game thread).
#include "AssetImport/TessaronAssetImportHandlers.h"
#include "AssetImportHttp.h"
#include "FabFakeServices.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "TessaronAssetImportActions.h"
#include "TessaronAsyncJobRegistry.h"
#include "StandIn/Plugins.h"
#include "TessaronToolRegistry.h"

#include <httplib.h>
#include <unistd.h>

using namespace ImportTest;
namespace epic = fake_services::epic_fixture;

namespace
{
	FFabAccount Stored(const char* Access, const char* Refresh, FDateTime Expiry)
	{
		FFabAccount Account;
		Account.AccessToken = Str(Access);
		Account.RefreshToken = Str(Refresh);
		Account.AccountId = TEXT("acc-1");
		Account.DisplayName = TEXT("Kept Name");
		Account.AccessExpiresUtc = Expiry;
		return Account;
	}
}

class FabSignInTest : public FabFakeServicesTest
{
protected:
	// A refresh token the fake account service knows, stored with the given expiry.
	FFabAccount SignInThroughTheFake()
	{
		FFabAccount Account;
		FString Error;
		bool bOk = false;
		const std::string Code = epic::IssueCode(Host);
		OffGameThread([&] { bOk = TessaronFabAuth::ExchangeAuthCode(Str(Code), Account, Error); });
		EXPECT_TRUE(bOk) << Utf8(Error);
		return Account;
	}

	size_t TokenRequests() const { return Host.RequestsMatching("POST /epicaccount/account/api/oauth/token").size(); }
};

TEST_F(FabSignInTest, LoginUrlCarriesTheFullyEncodedCodePageOnTheWebHost)
{
	const std::string Web = Url("/epicweb");
	const std::string Expected = Web + "/id/api/redirect?clientId=" + epic::ClientId + "&responseType=code";
	const std::string LoginUrl = Utf8(TessaronFabAuth::GetLoginUrl());
	const std::string Prefix = Web + "/id/login?redirectUrl=";
	ASSERT_EQ(LoginUrl.rfind(Prefix, 0), 0u) << LoginUrl;
	const std::string Encoded = LoginUrl.substr(Prefix.size());
	EXPECT_EQ(Encoded.find_first_of(":/?=&"), std::string::npos) << "every reserved character of the inner URL is escaped: " << Encoded;
	EXPECT_EQ(httplib::detail::decode_url(Encoded, false), Expected);

	// The override wins over the plug-in's default; a different client gives a different page.
	SetClient("abcdef0123456789abcdef0123456789", "s");
	EXPECT_NE(Utf8(TessaronFabAuth::GetLoginUrl()).find("clientId%3Dabcdef0123456789abcdef0123456789%26responseType%3Dcode"), std::string::npos);

	// The code page the login leads to hands out a code for the fake's client only.
	httplib::Client Web2("127.0.0.1", Host.Port());
	const auto Page = Web2.Get("/epicweb/id/api/redirect?clientId=" + std::string(epic::ClientId) + "&responseType=code");
	ASSERT_TRUE(Page);
	EXPECT_EQ(Page->status, 200);
	EXPECT_NE(Page->body.find("\"authorizationCode\""), std::string::npos);
}

TEST_F(FabSignInTest, WithoutAClientNothingIsSentAndTheActionsSayWhatIsMissing)
{
	FTessaronAssetImportActions::Register(FTessaronToolRegistry::Get());
	GetMutableDefault<UTessaronSettings>()->bAssetImportEnabled = true;
	GetMutableDefault<UTessaronSettings>()->bFabEnabled = true;
	struct FCase
	{
		const char* Id;
		const char* Secret;
		const char* Missing;
	};
	for (const FCase& Case : { FCase { "", "", "id" }, FCase { "", "secret", "id" }, FCase { epic::ClientId, "", "secret" } })
	{
		SCOPED_TRACE(Case.Missing);
		SetClient(Case.Id, Case.Secret);
		EXPECT_EQ(Utf8(TessaronFabAuth::GetLoginUrl()), "");
		const FTessaronActionResult Login = TessaronAssetImport::Handlers::HandleFabLogin(MakeShared<FJsonObject>());
		ASSERT_FALSE(Login.bSuccess);
		EXPECT_EQ(Login.ErrorCode, -32603);
		EXPECT_EQ(Utf8(Login.ErrorMessage).rfind(std::string("Epic sign-in is not configured: no Epic OAuth client ") + Case.Missing + ".", 0), 0u)
			<< Utf8(Login.ErrorMessage);
		FFabAccount Account;
		FString Error;
		bool bOk = true;
		OffGameThread([&] { bOk = TessaronFabAuth::ExchangeAuthCode(TEXT("c0de"), Account, Error); });
		EXPECT_FALSE(bOk);
		EXPECT_NE(Utf8(Error).find("not configured"), std::string::npos) << Utf8(Error);
	}
	EXPECT_EQ(TokenRequests(), 0u);
}

TEST_F(FabSignInTest, ACodeSignsInOnceAndIsSpentAfterwards)
{
	const std::string Code = epic::IssueCode(Host);
	FFabAccount Account;
	FString Error;
	bool bOk = false;
	OffGameThread([&] { bOk = TessaronFabAuth::ExchangeAuthCode(Str(Code), Account, Error); });
	ASSERT_TRUE(bOk) << Utf8(Error);
	EXPECT_EQ(Utf8(Account.AccountId), epic::AccountId);
	EXPECT_EQ(Utf8(Account.DisplayName), epic::DisplayName);
	const double Lifetime = (Account.AccessExpiresUtc - FDateTime::UtcNow()).GetTotalSeconds();
	EXPECT_GT(Lifetime, epic::AccessSeconds - 60);
	EXPECT_LE(Lifetime, epic::AccessSeconds + 1);
	FFabAccount Saved;
	ASSERT_TRUE(TessaronFabAuth::LoadAccount(Saved));
	EXPECT_EQ(Saved.RefreshToken, Account.RefreshToken);

	const auto Sent = Host.RequestsMatching("POST /epicaccount/account/api/oauth/token");
	ASSERT_EQ(Sent.size(), 1u);
	EXPECT_EQ(Sent[0].body, "grant_type=authorization_code&code=" + Code + "&token_type=eg1");
	EXPECT_EQ(Sent[0].headers.at("Authorization"), Utf8(TessaronFabAuth::MakeBasicAuthorization(Str(epic::ClientId), Str(epic::ClientSecret))));
	EXPECT_EQ(Sent[0].headers.at("Content-Type"), "application/x-www-form-urlencoded");

	// The same code again: the service refuses it and the stored sign-in stays as it was.
	FFabAccount Again;
	OffGameThread([&] { bOk = TessaronFabAuth::ExchangeAuthCode(Str(Code), Again, Error); });
	EXPECT_FALSE(bOk);
	EXPECT_EQ(Utf8(Error).rfind("HTTP POST 400: ", 0), 0u) << Utf8(Error);
	EXPECT_NE(Utf8(Error).find("authorization_code_not_found"), std::string::npos);
	ASSERT_TRUE(TessaronFabAuth::LoadAccount(Saved));
	EXPECT_EQ(Saved.RefreshToken, Account.RefreshToken);
}

TEST_F(FabSignInTest, ExchangeFailures)
{
	struct FCase
	{
		const char* Name;
		const char* Code;
		fake_services::Fault Fault;
		const char* Error;
	};
	const FCase Cases[] = {
		{ "empty code", "", {}, "Empty authorization_code." },
		{ "a reply without a refresh token", "x", { "oauth/token", 200, {}, R"({"access_token":"a","account_id":"id"})" },
			"Token response missing access_token/refresh_token (authorization_code may be expired — codes are single-use and short-lived; fetch a fresh one)." },
		{ "an HTML error page", "x", { "oauth/token", 503, {}, "<html>down</html>", "text/html" }, "HTTP POST 503: <html>down</html>" },
		{ "a 200 that is no JSON", "x", { "oauth/token", 200, {}, "ok", "text/plain" }, "HTTP POST returned non-JSON: ok" },
		{ "no connection", "x", { "oauth/token", 200, {}, "", "application/json", 1, true }, "HTTP POST failed (no connection)" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Host.ClearFaults();
		if (!Case.Fault.match.empty())
		{
			Host.AddFault(Case.Fault);
		}
		FFabAccount Account;
		FString Error;
		bool bOk = true;
		OffGameThread([&] { bOk = TessaronFabAuth::ExchangeAuthCode(Str(Case.Code), Account, Error); });
		EXPECT_FALSE(bOk);
		EXPECT_EQ(Utf8(Error), Case.Error);
		EXPECT_FALSE(std::filesystem::exists(AccountFile)) << "no account file for a failed sign-in";
	}
}

TEST_F(FabSignInTest, TokenRepliesOverTheAccount)
{
	StandIn::UseVirtualClock();
	const FDateTime Now = FDateTime::UtcNow();
	struct FCase
	{
		const char* Name;
		const char* Reply;
		FDateTime Expiry;
		const char* Access;
		const char* DisplayName;
	};
	const FDateTime Earlier(2026, 5, 6);
	const FCase Cases[] = {
		{ "expires_in only", R"({"access_token":"n","expires_in":3600})", Now + FTimespan::FromHours(1), "n", "Kept Name" },
		{ "fractional seconds", R"({"expires_in":0.5})", Now + FTimespan(5000000), "old", "Kept Name" },
		{ "expires_at wins", R"({"expires_at":"2030-01-02T03:04:05.678Z","expires_in":60})", FDateTime(2030, 1, 2, 3, 4, 5, 678), "old", "Kept Name" },
		{ "an unreadable expires_at leaves the expiry", R"({"expires_at":"soon","expires_in":60})", Earlier, "old", "Kept Name" },
		{ "an empty expires_at falls back", R"({"expires_at":"","expires_in":60})", Now + FTimespan::FromSeconds(60), "old", "Kept Name" },
		{ "zero or negative lifetimes are ignored", R"({"expires_in":-5})", Earlier, "old", "Kept Name" },
		{ "displayName, not display_name", R"({"display_name":"No","displayName":"Yes"})", Earlier, "old", "Yes" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FFabAccount Account = Stored("old", "r", Earlier);
		TessaronFabAuth::ApplyTokenReply(*ParseFabJson(Case.Reply), Account);
		EXPECT_EQ(Account.AccessExpiresUtc, Case.Expiry);
		EXPECT_EQ(Utf8(Account.AccessToken), Case.Access);
		EXPECT_EQ(Utf8(Account.DisplayName), Case.DisplayName);
		EXPECT_EQ(Utf8(Account.RefreshToken), "r");
		EXPECT_EQ(Utf8(Account.AccountId), "acc-1");
	}
}

TEST_F(FabSignInTest, RefreshReplies)
{
	struct FCase
	{
		const char* Name;
		fake_services::Fault Fault;
		bool bOk;
		const char* Error;
		const char* Access;
		const char* Refresh;
	};
	const FCase Cases[] = {
		{ "only a new access token keeps the rest", { "oauth/token", 200, {}, R"({"access_token":"new-a","expires_in":7200})" }, true, "", "new-a", "old-r" },
		{ "a reply without an access token fails", { "oauth/token", 200, {}, R"({"refresh_token":"new-r","expires_in":7200})" }, false,
			"Refresh response missing access_token. The session may have been revoked — sign in again with import.fab_login.", "old-a", "old-r" },
		{ "an empty access token fails", { "oauth/token", 200, {}, R"({"access_token":""})" }, false,
			"Refresh response missing access_token. The session may have been revoked — sign in again with import.fab_login.", "old-a", "old-r" },
		{ "a revoked session", { "oauth/token", 400, {}, R"({"errorCode":"invalid_refresh_token"})" }, false,
			R"(HTTP POST 400: {"errorCode":"invalid_refresh_token"})", "old-a", "old-r" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Host.ClearFaults();
		Host.AddFault(Case.Fault);
		const FFabAccount Before = Stored("old-a", "old-r", FDateTime(2026, 1, 1));
		ASSERT_TRUE(TessaronFabAuth::SaveAccount(Before));
		FFabAccount Account = Before;
		FString Error;
		bool bOk = !Case.bOk;
		OffGameThread([&] { bOk = TessaronFabAuth::Refresh(Account, Error); });
		EXPECT_EQ(bOk, Case.bOk);
		EXPECT_EQ(Utf8(Error), Case.Error);
		EXPECT_EQ(Utf8(Account.AccessToken), Case.Access);
		EXPECT_EQ(Utf8(Account.RefreshToken), Case.Refresh);
		EXPECT_EQ(Utf8(Account.AccountId), "acc-1");
		EXPECT_EQ(Utf8(Account.DisplayName), "Kept Name");
		FFabAccount File;
		ASSERT_TRUE(TessaronFabAuth::LoadAccount(File));
		EXPECT_EQ(Utf8(File.AccessToken), Case.Access) << "the file follows a successful refresh only";
	}
	const auto Sent = Host.RequestsMatching("POST /epicaccount/account/api/oauth/token");
	ASSERT_FALSE(Sent.empty());
	EXPECT_EQ(Sent[0].body, "grant_type=refresh_token&refresh_token=old-r&token_type=eg1");

	// No refresh token: nothing is sent.
	FFabAccount Empty;
	FString Error;
	EXPECT_FALSE(TessaronFabAuth::Refresh(Empty, Error));
	EXPECT_EQ(Utf8(Error), "No refresh token — sign in with import.fab_login first.");
	EXPECT_EQ(Host.RequestsMatching("POST /epicaccount").size(), Sent.size());
}

TEST_F(FabSignInTest, ARefreshWhoseSaveFailsStillHandsOverTheNewToken)
{
	FFabAccount Account = SignInThroughTheFake();
	const FString OldAccess = Account.AccessToken;
	std::filesystem::remove(AccountFile);
	std::filesystem::create_directories(AccountFile);
	FString Error;
	bool bOk = false;
	OffGameThread([&] { bOk = TessaronFabAuth::Refresh(Account, Error); });
	EXPECT_TRUE(bOk) << Utf8(Error);
	EXPECT_NE(Account.AccessToken, OldAccess);
	EXPECT_TRUE(std::filesystem::is_directory(AccountFile));
}

TEST_F(FabSignInTest, EnsureValidTokenRefreshesInsideTheMargin)
{
	StandIn::UseVirtualClock();
	FFabAccount Live = SignInThroughTheFake();
	struct FCase
	{
		double SecondsLeft;
		const char* Access;
		bool bRefresh;
	};
	for (const FCase& Case : { FCase { 301, "a", false }, FCase { 299, "a", true }, FCase { 300, "a", true }, FCase { 3600, "", true }, FCase { -10, "a", true } })
	{
		SCOPED_TRACE(Case.SecondsLeft);
		FFabAccount File = Live;
		File.AccessToken = Str(Case.Access);
		File.AccessExpiresUtc = FDateTime::UtcNow() + FTimespan::FromSeconds(Case.SecondsLeft);
		ASSERT_TRUE(TessaronFabAuth::SaveAccount(File));
		const size_t Before = TokenRequests();
		FString Token;
		FFabAccount Account;
		FString Error;
		bool bOk = false;
		OffGameThread([&] { bOk = TessaronFabAuth::EnsureValidToken(Token, Account, Error); });
		ASSERT_TRUE(bOk) << Utf8(Error);
		EXPECT_EQ(TokenRequests() - Before, Case.bRefresh ? 1u : 0u);
		EXPECT_EQ(Token == Str(Case.Access), !Case.bRefresh);
		EXPECT_EQ(Token, Account.AccessToken);
		FFabAccount Reloaded;
		ASSERT_TRUE(TessaronFabAuth::LoadAccount(Reloaded));
		EXPECT_EQ(Reloaded.AccessToken, Token);
		// The service rotates refresh tokens: keep the new one for the next round.
		Live.RefreshToken = Reloaded.RefreshToken;
	}
}

TEST_F(FabSignInTest, EnsureValidTokenRefusals)
{
	FString Token;
	FFabAccount Account;
	FString Error;
	bool bOk = true;
	OffGameThread([&] { bOk = TessaronFabAuth::EnsureValidToken(Token, Account, Error); });
	EXPECT_FALSE(bOk);
	EXPECT_EQ(Utf8(Error), "Not signed in to Epic/Fab. Run import.fab_login (call it with no args first for the login URL).");

	// On the game thread a fresh token is handed over, but a refresh would wait forever: it is refused.
	ASSERT_TRUE(TessaronFabAuth::SaveAccount(Stored("fresh", "r", FDateTime::UtcNow() + FTimespan::FromHours(1))));
	EXPECT_TRUE(TessaronFabAuth::EnsureValidToken(Token, Account, Error));
	EXPECT_EQ(Utf8(Token), "fresh");
	ASSERT_TRUE(TessaronFabAuth::SaveAccount(Stored("stale", "r", FDateTime::UtcNow())));
	Token.Reset();
	EXPECT_FALSE(TessaronFabAuth::EnsureValidToken(Token, Account, Error));
	EXPECT_EQ(Utf8(Error), "The Epic token request cannot wait on the game thread; it runs on a background worker.");
	EXPECT_EQ(TokenRequests(), 0u);
}

TEST_F(FabSignInTest, FabLoginJobCompletesWithTheAccount)
{
	FTessaronAssetImportActions::Register(FTessaronToolRegistry::Get());
	GetMutableDefault<UTessaronSettings>()->bAssetImportEnabled = true;
	GetMutableDefault<UTessaronSettings>()->bFabEnabled = true;
	auto Params = MakeShared<FJsonObject>();
	Params->SetStringField(TEXT("authorization_code"), Str(epic::IssueCode(Host)));
	const FTessaronActionResult Reply = FTessaronToolRegistry::Get().ExecuteAction(TEXT("import"), TEXT("fab_login"), Params);
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	const FTessaronAsyncJob Job = WaitForJob(Reply.Result->GetStringField(TEXT("job_id")));
	ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
	EXPECT_EQ(Utf8(Job.Result->GetStringField(TEXT("account_id"))), epic::AccountId);
	EXPECT_EQ(Utf8(Job.Result->GetStringField(TEXT("display_name"))), epic::DisplayName);
	EXPECT_TRUE(Job.Result->GetBoolField(TEXT("logged_in")));
	EXPECT_TRUE(TessaronFabAuth::IsLoggedIn());
}

// The fake token endpoint is as strict as the real one, so the tests above would see a sloppy request.
TEST_F(FabSignInTest, TheFakeTokenEndpointRefusesWhatEpicRefuses)
{
	const std::string Basic = Utf8(TessaronFabAuth::MakeBasicAuthorization(Str(epic::ClientId), Str(epic::ClientSecret)));
	const std::string Form = "application/x-www-form-urlencoded";
	struct FCase
	{
		const char* Name;
		std::string Authorization;
		std::string ContentType;
		std::string Body;
		int Status;
	};
	const std::string Code = epic::IssueCode(Host);
	const FCase Cases[] = {
		{ "wrong secret", Utf8(TessaronFabAuth::MakeBasicAuthorization(Str(epic::ClientId), TEXT("nope"))), Form,
			"grant_type=authorization_code&code=" + Code + "&token_type=eg1", 401 },
		{ "fields out of order", Basic, Form, "code=" + Code + "&grant_type=authorization_code&token_type=eg1", 400 },
		{ "no eg1", Basic, Form, "grant_type=authorization_code&code=" + Code, 400 },
		{ "JSON body", Basic, "application/json", R"({"grant_type":"authorization_code"})", 400 },
		{ "unknown code", Basic, Form, "grant_type=authorization_code&code=made-up&token_type=eg1", 400 },
		{ "the real code at last", Basic, Form, "grant_type=authorization_code&code=" + Code + "&token_type=eg1", 200 },
	};
	httplib::Client Client("127.0.0.1", Host.Port());
	for (const FCase& Case : Cases)
	{
		const auto Reply = Client.Post("/epicaccount/account/api/oauth/token", { { "Authorization", Case.Authorization } }, Case.Body, Case.ContentType);
		ASSERT_TRUE(Reply) << Case.Name;
		EXPECT_EQ(Reply->status, Case.Status) << Case.Name << ": " << Reply->body;
	}
	// The library wants a live token.
	const auto Library = Client.Get("/fab/e/accounts/" + std::string(epic::AccountId) + "/ue/library?count=100", { { "Authorization", "Bearer eg1~forged" } });
	ASSERT_TRUE(Library);
	EXPECT_EQ(Library->status, 401);
}

TEST_F(FabSignInTest, TheClientComesFromThePluginConfigUnlessOverridden)
{
	const std::filesystem::path PluginDir = std::filesystem::temp_directory_path() / ("dravik-fab-plugin-" + std::to_string(::getpid()));
	std::filesystem::create_directories(PluginDir / "Config");
	WriteText(PluginDir / "Config" / "DefaultDravik.ini", "[OAuthClients]\nEpicClientId= id-from-config \nEpicClientSecret=secret-from-config\n");
	StandIn::FPluginEntry Plugin;
	Plugin.Name = TEXT("Dravik");
	Plugin.BaseDir = Str(PluginDir.string());
	StandIn::AddPlugin(Plugin);
	SetClient("", "");
	FString Id;
	FString Secret;
	FString Error;
	ASSERT_TRUE(TessaronFabAuth::GetClientCredentials(Id, Secret, Error)) << Utf8(Error);
	EXPECT_EQ(Utf8(Id), "id-from-config");
	EXPECT_EQ(Utf8(Secret), "secret-from-config");
	EXPECT_NE(Utf8(TessaronFabAuth::GetLoginUrl()).find("clientId%3Did-from-config%26"), std::string::npos);
	// Each override replaces its own value only.
	GetMutableDefault<UTessaronSettings>()->FabEpicClientIdOverride = TEXT("id-from-settings");
	ASSERT_TRUE(TessaronFabAuth::GetClientCredentials(Id, Secret, Error));
	EXPECT_EQ(Utf8(Id), "id-from-settings");
	EXPECT_EQ(Utf8(Secret), "secret-from-config");
	StandIn::RemovePlugin(TEXT("Dravik"));
	std::filesystem::remove_all(PluginDir);
}
