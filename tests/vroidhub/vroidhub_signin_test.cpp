// The VRoid Hub sign-in: PKCE values, the redirect URI, pending sign-ins, token replies and refresh, the
// account file, where bearer tokens may go, and the plug-in's OAuth client configuration.
#include "VRoidHubFixture.h"

#include "AssetImport/OAuthClientConfig.h"
#include "StandIn/Clock.h"
#include "StandIn/GameThread.h"
#include "StandIn/LogCapture.h"

#include <future>

using namespace VRoidHubTest;

namespace
{
	// The encoder takes a pointer and a length, so an empty list also exercises a length of zero,
	// which has to give an empty string.
	std::string Base64Url(std::initializer_list<uint8> Bytes)
	{
		const TArray<uint8> Array(Bytes);
		return Utf8(Auth::EncodeBase64Url(Array.GetData(), Array.Num()));
	}

	// Empty text passes, so callers check the length as well. A padding character "=" fails, since
	// base64url values here carry none.
	bool IsBase64UrlText(const FString& Text)
	{
		for (const TCHAR Char : Text)
		{
			if (!FChar::IsAlnum(Char) && Char != TEXT('-') && Char != TEXT('_'))
			{
				return false;
			}
		}
		return true;
	}
}

TEST(VRoidHubPkce, Base64UrlAndChallengeValues)
{
	// Padding goes, "+" and "/" become "-" and "_".
	EXPECT_EQ(Base64Url({ 0xfb }), "-w");
	// The 16 one-bits split into 111111, 111111 and 1111 filled up with two zeros: 63, 63 and 60,
	// which are "_", "_" and "8". The "=" that plain base64 would add is dropped.
	EXPECT_EQ(Base64Url({ 0xff, 0xff }), "__8");
	// Three bytes fill four characters exactly: 111110, 111111, 111110, 111111, so 62 and 63
	// alternate and no padding arises.
	EXPECT_EQ(Base64Url({ 0xfb, 0xff, 0xbf }), "-_-_");
	EXPECT_EQ(Base64Url({}), "");
	// RFC 7636, appendix B.
	EXPECT_EQ(Utf8(Auth::MakeCodeChallenge(TEXT("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"))), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// The current time is passed in as an argument, so the expected expiry values are fixed numbers
// and no clock is involved.
TEST(VRoidHubTokenReply, ReadsTheReplyTable)
{
	struct FCase
	{
		const char* Name;
		const char* Json;
		bool bAccepted;
		const char* Refresh;
		// A token_type in the reply is kept as written, lower case included; "Bearer" is filled in
		// only when the reply has none.
		const char* Type;
		int64 CreatedAt;
		// Expected to be created_at plus expires_in: 1700000000 + 3600 = 1700003600. The sum of
		// two 9000000000000000000 values exceeds what int64 holds, so it stops at MAX_int64, and
		// the negative pair stops at MIN_int64.
		int64 ExpiresAt;
	};
	// Differs from the created_at values in the table, so a row that falls back to the current
	// time can't be mistaken for one that read the reply.
	const int64 Now = 1'800'000'000;
	const FCase Cases[] = {
		{ "full reply", R"({"access_token":"a","refresh_token":"r","token_type":"bearer","created_at":1700000000,"expires_in":3600})", true, "r", "bearer", 1700000000, 1700003600 },
		{ "no expires_in expires at once", R"({"access_token":"a","created_at":1700000000})", true, "", "Bearer", 1700000000, 1700000000 },
		{ "no created_at takes now", R"({"access_token":"a","expires_in":60})", true, "", "Bearer", Now, Now + 60 },
		{ "empty access token", R"({"access_token":"","refresh_token":"r"})", false, "", "", 0, 0 },
		{ "no access token", R"({"refresh_token":"r"})", false, "", "", 0, 0 },
		// Whatever the numbers, the expiry is a number and not an overflow.
		{ "huge lifetime saturates", R"({"access_token":"a","created_at":9000000000000000000,"expires_in":9000000000000000000})", true, "", "Bearer",
			9'000'000'000'000'000'000, MAX_int64 },
		{ "huge negative numbers saturate", R"({"access_token":"a","created_at":-9000000000000000000,"expires_in":-9000000000000000000})", true, "", "Bearer",
			-9'000'000'000'000'000'000, MIN_int64 },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FVRoidHubAccount Account;
		ASSERT_EQ(Auth::ReadTokenResponse(FTessaronJsonUtils::Parse(Str(Case.Json)), Now, Account), Case.bAccepted);
		// For a refused reply the account's contents are not looked at; the zeros and empty
		// strings in those rows are only fillers.
		if (Case.bAccepted)
		{
			EXPECT_EQ(Utf8(Account.RefreshToken), Case.Refresh);
			EXPECT_EQ(Utf8(Account.TokenType), Case.Type);
			EXPECT_EQ(Account.CreatedAt, Case.CreatedAt);
			EXPECT_EQ(Account.ExpiresAt, Case.ExpiresAt);
			// The replies carry no user, so reading one must not invent an id.
			EXPECT_TRUE(Account.UserId.IsEmpty());
		}
	}
}

// Follows a sign-in from the values drawn for it, through the URL built from them, to the pending
// entry that the callback will take.
TEST_F(FVRoidHubTest, BeginSignInBuildsTheAuthorizationRequest)
{
	ASSERT_NE(LoadCore(), nullptr);
	const Auth::FSignInRequest First = Auth::BeginSignIn();
	const Auth::FSignInRequest Second = Auth::BeginSignIn();
	// Without padding, 43 characters are what 32 bytes encode to and 22 what 16 bytes encode to.
	// 43 is also the shortest verifier that RFC 7636 permits.
	EXPECT_EQ(First.CodeVerifier.Len(), 43);
	EXPECT_EQ(First.State.Len(), 22);
	EXPECT_TRUE(IsBase64UrlText(First.CodeVerifier));
	EXPECT_TRUE(IsBase64UrlText(First.State));
	EXPECT_NE(First.CodeVerifier, Second.CodeVerifier);
	EXPECT_NE(First.State, Second.State);

	const std::string Url = Utf8(First.AuthorizeUrl);
	// Matching from position 0 also fixes the order of the first parameters, not just their
	// presence.
	EXPECT_EQ(Url.rfind(Host.ServiceUrl("/vroidhub") + "/oauth/authorize?response_type=code&client_id=", 0), 0u) << Url;
	const std::map<std::string, std::string> Query = QueryOf(Url);
	EXPECT_EQ(Query.at("client_id"), fake_services::vroidhub_fixture::ClientId);
	// QueryOf doesn't decode, so the expected value is written percent-encoded. This also shows
	// that the redirect URI was escaped as a whole before it went into the URL.
	EXPECT_EQ(Query.at("redirect_uri"), "http%3A%2F%2F127.0.0.1%3A" + std::to_string(BasePort) + "%2Fweb%2Ftessaron-vroid-callback");
	EXPECT_EQ(Query.at("scope"), "default");
	EXPECT_EQ(Query.at("state"), Utf8(First.State));
	// The URL carries the hash and the verifier stays in the request, to be sent only with the
	// code exchange.
	EXPECT_EQ(Query.at("code_challenge"), Utf8(Auth::MakeCodeChallenge(First.CodeVerifier)));
	EXPECT_EQ(Query.at("code_challenge_method"), "S256");

	// Loopback sign-ins wait for their callback; each is taken once.
	EXPECT_EQ(Auth::NumPendingSignIns(), 2);
	FString Verifier;
	// The later sign-in is taken first, which shows that entries are found by their state and not
	// by the order in which they were begun.
	EXPECT_TRUE(Auth::TakePendingSignIn(Second.State, Verifier));
	EXPECT_EQ(Verifier, Second.CodeVerifier);
	EXPECT_FALSE(Auth::TakePendingSignIn(Second.State, Verifier));
	EXPECT_TRUE(Auth::TakePendingSignIn(First.State, Verifier));
	EXPECT_EQ(Auth::NumPendingSignIns(), 0);
}

// With loopback off no callback reaches the editor, so a pending entry would never be taken. The
// caller keeps the verifier in the returned request and hands it over with the pasted code.
TEST_F(FVRoidHubTest, OutOfBandRecordsNothingAndNamesTheOobUri)
{
	GetMutableDefault<UTessaronSettings>()->bVRoidHubUseLoopback = false;
	const Auth::FSignInRequest Request = Auth::BeginSignIn();
	EXPECT_EQ(QueryOf(Utf8(Request.AuthorizeUrl)).at("redirect_uri"), "urn%3Aietf%3Awg%3Aoauth%3A2.0%3Aoob");
	EXPECT_EQ(Auth::NumPendingSignIns(), 0);
}

TEST_F(FVRoidHubTest, PendingSignInsLastTenMinutes)
{
	StandIn::UseVirtualClock();
	struct FCase
	{
		const char* Name;
		double After;
		bool bTaken;
	};
	// The limit itself is already too late: 599 seconds pass, 600 do not. The clock keeps running
	// on from row to row, but each row begins its own sign-in, so only the time since then counts.
	for (const FCase& Case : { FCase { "599 s", 599.0, true }, FCase { "600 s", 600.0, false }, FCase { "an hour", 3600.0, false } })
	{
		SCOPED_TRACE(Case.Name);
		const Auth::FSignInRequest Request = Auth::BeginSignIn();
		StandIn::AdvanceClock(Case.After);
		FString Verifier;
		EXPECT_EQ(Auth::TakePendingSignIn(Request.State, Verifier), Case.bTaken);
		// Holds for both outcomes: a successful take removes the entry, and a failed one drops it
		// because it has expired.
		EXPECT_EQ(Auth::NumPendingSignIns(), 0) << "expired entries are purged";
	}
}

// The first half runs without the core module and so without a server; the second half loads it
// while the configured port is occupied.
TEST_F(FVRoidHubTest, RedirectPortTable)
{
	UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
	struct FCase
	{
		const char* Name;
		int32 ServerPort;
		int32 Expected;
	};
	// No server: the configured port, else the fallback.
	for (const FCase& Case : { FCase { "configured", 5555, 5555 }, FCase { "zero", 0, 9417 }, FCase { "negative", -3, 9417 } })
	{
		SCOPED_TRACE(Case.Name);
		// 0 and negative values can't be used as a port, so both lead to the fallback 9417.
		Settings->ServerPort = Case.ServerPort;
		EXPECT_EQ(Auth::GetRedirectPort(), Case.Expected);
	}

	// A running server names its bound port, and a port other than ServerPort is warned about.
	Settings->ServerPort = BasePort;
	// Occupying the configured port forces the server to choose another one when the module loads.
	// ServerPort had to be set back first, because the table above left it at -3.
	FPortHolder Taken(BasePort, true);
	ASSERT_TRUE(Taken.IsHeld());
	ASSERT_NE(LoadCore(), nullptr);
	const int32 Bound = FTessaronCoreModule::Get().GetHttpServer()->GetPort();
	ASSERT_NE(Bound, BasePort);
	EXPECT_EQ(Auth::GetRedirectPort(), Bound);
	// Starts after the module has loaded, so the warning checked below comes from beginning the
	// sign-in and not from the server's start.
	StandIn::FLogCapture Log;
	const Auth::FSignInRequest Request = Auth::BeginSignIn();
	// The encoded colon before the number and the encoded slash after it make sure that the whole
	// port matches and not just some of its digits.
	EXPECT_NE(Utf8(Request.AuthorizeUrl).find("127.0.0.1%3A" + std::to_string(Bound) + "%2Fweb"), std::string::npos);
	EXPECT_TRUE(Log.Contains(FString::Printf(TEXT("this editor bound port %d, not the configured ServerPort %d (bAutoSelectPort)"), Bound, BasePort)));
}

// A ServerPort out of range starts the server from the default port: the sign-in's advice names that port,
// never the unusable one, and says nothing when the default was bound.
TEST_F(FVRoidHubTest, PortAdviceNamesThePortTheServerStartedFrom)
{
	UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
	Settings->ServerPort = 0;
	ASSERT_NE(LoadCore(), nullptr);
	const int32 Bound = FTessaronCoreModule::Get().GetHttpServer()->GetPort();
	ASSERT_GT(Bound, 0);
	StandIn::FLogCapture Log;
	Auth::BeginSignIn();
	// The two phrases are the places in the advice where the unusable 0 could turn up.
	EXPECT_FALSE(Log.Contains(TEXT("not the configured ServerPort 0")));
	EXPECT_FALSE(Log.Contains(TEXT("so it always binds 0.")));
	// Another process may hold the default port; the advice is given only then, naming it.
	EXPECT_EQ(Log.Contains(TEXT("not the configured ServerPort 9417 (bAutoSelectPort)")), Bound != 9417);
}

TEST_F(FVRoidHubTest, AccountFileIsReplacedWholeAndOwnerOnly)
{
	// The Account helper sets the creation time 3600 seconds before the expiry, which gives the
	// 1700000000 expected in the file.
	ASSERT_TRUE(Auth::SavePersistedAccount(Account("at-SECRET", "rt-SECRET", 1700003600)));
	// The whole text is compared, so key order, tabs and the missing final line break are part of
	// the expectation.
	EXPECT_EQ(ReadFileBytes(AccountFile),
		"{\n\t\"access_token\": \"at-SECRET\",\n\t\"refresh_token\": \"rt-SECRET\",\n\t\"token_type\": \"Bearer\",\n\t\"created_at\": 1700000000,\n"
		"\t\"expires_in\": 3600,\n\t\"expires_at\": 1700003600,\n\t\"user_id\": \"77\",\n\t\"user_name\": \"Mika\"\n}");
	struct stat Info {};
	ASSERT_EQ(::stat(AccountFile.c_str(), &Info), 0);
	// The mask removes the file type bits, leaving the permissions: read and write for the owner,
	// nothing for group and others.
	EXPECT_EQ(Info.st_mode & 0777, 0600u) << "the tokens are readable by their owner only";
	for (const fs::directory_entry& Entry : fs::directory_iterator(fs::path(AccountFile).parent_path()))
	{
		EXPECT_EQ(Entry.path().filename(), "account.json") << "no temporary file is left behind";
	}
	FVRoidHubAccount Loaded;
	// Reads the file back, so the saved form and the reader are shown to agree.
	ASSERT_TRUE(Auth::LoadPersistedAccount(Loaded));
	EXPECT_EQ(Utf8(Loaded.RefreshToken), "rt-SECRET");
	EXPECT_EQ(Loaded.ExpiresAt, 1700003600);
	EXPECT_EQ(Utf8(Loaded.UserName), "Mika");
}

TEST_F(FVRoidHubTest, AccountFilesThatSignNobodyIn)
{
	struct FCase
	{
		const char* Name;
		const char* Text;
		// Only text that can't be parsed is worth a warning. Valid JSON without a usable token
		// simply means that nobody is signed in.
		bool bWarning;
	};
	const FCase Cases[] = {
		{ "not JSON", "{access_token", true },
		{ "empty access token", R"({"access_token":"","refresh_token":"r"})", false },
		{ "no access token", R"({"user_name":"Mika"})", false },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		WriteFileBytes(AccountFile, Case.Text);
		// Without this the answer could come from memory, left there by the previous row, and the
		// file just written would not be read.
		Auth::ResetCachedAccount();
		StandIn::FLogCapture Log;
		// This call is what loads the file, so the log capture has to be in place before it.
		EXPECT_FALSE(Auth::IsSignedIn());
		EXPECT_EQ(Log.Contains(TEXT("Failed to parse persisted VRoid Hub account at ")), Case.bWarning);
		EXPECT_EQ(Utf8(Auth::GetSignedInUserName()), "");
	}
}

// A token is used as it is while it has more than 60 seconds left; at 60 or fewer it is refreshed
// first.
TEST_F(FVRoidHubTest, ExpiryMarginTable)
{
	// The margin is tested to the second, so no real time may pass between computing Now and the
	// expiry check inside EnsureAuthenticated.
	StandIn::UseVirtualClock();
	const int64 Now = FDateTime::UtcNow().ToUnixTimestamp();
	struct FCase
	{
		const char* Name;
		int64 ExpiresAt;
		bool bRefreshed;
	};
	// An expiry of 0 stands for unknown, not for long past, so such a token is used without a
	// refresh.
	const FCase Cases[] = {
		{ "61 s ahead is used", Now + 61, false },
		{ "60 s ahead is refreshed", Now + 60, true },
		{ "already expired is refreshed", Now - 5, true },
		{ "no known expiry is used", 0, false },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Auth::ResetCachedAccount();
		// The fixture's refresh token is not one the fake issued: a refresh fails, and that tells it apart.
		ASSERT_TRUE(Auth::SavePersistedAccount(Account("at-old", "rt-unknown", Case.ExpiresAt)));
		// The fake keeps its record of requests over all rows, so each row compares against the
		// count before its own call.
		const size_t Before = Host.RequestsMatching("POST /vroidhub/oauth/token").size();
		const FEnsureOutcome Outcome = Ensure();
		EXPECT_EQ(Host.RequestsMatching("POST /vroidhub/oauth/token").size() - Before, Case.bRefreshed ? 1u : 0u);
		EXPECT_EQ(Outcome.bOk, !Case.bRefreshed);
		// After a failed refresh the caller gets no token at all, not the old one.
		EXPECT_EQ(Outcome.Token, Case.bRefreshed ? "" : "at-old");
	}
}

// Looks at what a refresh sends, what the caller is told, and what is left in the account file
// afterwards.
TEST_F(FVRoidHubTest, RefreshReplies)
{
	StandIn::UseVirtualClock();
	const int64 Now = FDateTime::UtcNow().ToUnixTimestamp();
	struct FCase
	{
		const char* Name;
		const char* Reply;
		bool bOk;
		const char* Error;
		const char* StoredRefresh;
	};
	const FCase Cases[] = {
		// The old refresh token stays: dropping it would sign the user out at the next expiry.
		{ "no refresh_token keeps the old one", R"({"access_token":"at-new","expires_in":3600})", true, "", "rt-old" },
		{ "a new refresh_token replaces it", R"({"access_token":"at-new","refresh_token":"rt-new","expires_in":3600})", true, "", "rt-new" },
		{ "no access_token fails", R"({"refresh_token":"rt-new"})", false, "refresh response missing access_token", "rt-old" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Auth::ResetCachedAccount();
		// Ten seconds are inside the 60-second margin, so the next Ensure has to refresh.
		ASSERT_TRUE(Auth::SavePersistedAccount(Account("at-old", "rt-old", Now + 10)));
		// The canned answer takes the place of the fake's own, which would refuse "rt-old" because
		// it never issued it.
		Host.AddFault({ "POST /vroidhub/oauth/token", 200, {}, Case.Reply });
		const FEnsureOutcome Outcome = Ensure();
		EXPECT_EQ(Outcome.bOk, Case.bOk);
		EXPECT_EQ(Outcome.Error, Case.Error);
		// The latest request is the one this row caused; earlier rows have left theirs in the same
		// list.
		const std::string Sent = Host.RequestsMatching("POST /vroidhub/oauth/token").back().body;
		EXPECT_NE(Sent.find("grant_type=refresh_token&refresh_token=rt-old"), std::string::npos) << Sent;
		// The checks that follow are about what reached the disk, which is what the next run of
		// the editor would find.
		Auth::ResetCachedAccount();
		FVRoidHubAccount Stored;
		ASSERT_TRUE(Auth::LoadPersistedAccount(Stored));
		EXPECT_EQ(Utf8(Stored.RefreshToken), Case.StoredRefresh);
		EXPECT_EQ(Utf8(Stored.UserName), "Mika") << "a refresh keeps who the user is";
		// A refresh that fails leaves the stored account as it was, so the user can try again with
		// the old refresh token.
		EXPECT_EQ(Utf8(Stored.AccessToken), Case.bOk ? "at-new" : "at-old");
	}
}

TEST_F(FVRoidHubTest, TokenlessStatesAnswerWithoutARequest)
{
	Auth::DeletePersistedAccount();
	EXPECT_EQ(Ensure().Error, "not signed in — use Tools > Dravik > VRoid Hub > Sign in");
	// An expiry of 1 is one second after the epoch and therefore long past. 0 would not do here,
	// because it means that no expiry is known and the token would be used.
	ASSERT_TRUE(Auth::SavePersistedAccount(Account("at-old", "", 1)));
	// The first Ensure found nobody signed in; this makes the second one look at the file again.
	Auth::ResetCachedAccount();
	EXPECT_EQ(Ensure().Error, "token expired and no refresh_token is available — sign in again");
	EXPECT_TRUE(Host.Requests().empty());
}

// These refusals need no answer from the service, so they are decided before a request is sent.
TEST_F(FVRoidHubTest, CodeExchangeRefusals)
{
	UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
	struct FCase
	{
		const char* Name;
		const char* Id;
		const char* Secret;
		const char* Code;
		const char* Verifier;
		std::string Error;
	};
	const FCase Cases[] = {
		{ "no client configured", "", "", "c", "v", Utf8(Auth::NotConfiguredError()) },
		{ "no secret configured", fake_services::vroidhub_fixture::ClientId, "", "c", "v", Utf8(Auth::NotConfiguredError()) },
		{ "no code", fake_services::vroidhub_fixture::ClientId, fake_services::vroidhub_fixture::ClientSecret, "", "v", "authorization code and code_verifier are both required" },
		{ "no verifier", fake_services::vroidhub_fixture::ClientId, fake_services::vroidhub_fixture::ClientSecret, "c", "", "authorization code and code_verifier are both required" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Settings->VRoidHubApplicationIdOverride = Str(Case.Id);
		Settings->VRoidHubApplicationSecretOverride = Str(Case.Secret);
		int Calls = 0;
		std::string Error;
		// Nothing is pumped after this call, so the callback has to run before it returns. Had the
		// answer been put off, Calls would still be 0 below.
		Auth::SubmitAuthorizationCode(Str(Case.Code), Str(Case.Verifier), [&](bool bOk, const FVRoidHubAccount&, const FString& Text)
		{
			++Calls;
			EXPECT_FALSE(bOk);
			Error = Utf8(Text);
		});
		EXPECT_EQ(Calls, 1) << "answered at once";
		EXPECT_EQ(Error, Case.Error);
	}
	// The table compares against the function's own result, so this line pins down that the
	// message really says what is wrong.
	EXPECT_NE(Utf8(Auth::NotConfiguredError()).find("not configured"), std::string::npos);
	EXPECT_TRUE(Host.Requests().empty());
}

// Walks through the sources of the client id and secret: the shipped file with empty values, a
// filled-in file, and then a setting that overrides it.
TEST_F(FVRoidHubTest, ClientComesFromThePluginConfigUnlessOverridden)
{
	UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
	Settings->VRoidHubApplicationIdOverride.Empty();
	Settings->VRoidHubApplicationSecretOverride.Empty();

	// The source tree ships the section with every value empty.
	fs::create_directories(PluginDir / "Config");
	fs::copy_file(fs::path(DRAVIK_SOURCE_DIR) / "Config" / "DefaultDravik.ini", PluginDir / "Config" / "DefaultDravik.ini");
	// Empty values in the file count as no client, the same as if the entries were missing.
	EXPECT_FALSE(Auth::HasClientCredentials());
	for (const TCHAR* Key : { TessaronOAuthClients::EpicClientIdKey, TessaronOAuthClients::EpicClientSecretKey, TessaronOAuthClients::VRoidHubApplicationIdKey })
	{
		EXPECT_EQ(Utf8(TessaronOAuthClients::ReadPluginValue(Key)), "") << Utf8(Key);
	}

	// The blanks around the id are deliberate: they must be trimmed off the value. Rewriting the
	// file in the middle of the test also shows that values read before are not held on to.
	WriteFileBytes(PluginDir / "Config" / "DefaultDravik.ini", "[OAuthClients]\nVRoidHubApplicationId= app-from-config \nVRoidHubApplicationSecret=secret-from-config\n");
	EXPECT_TRUE(Auth::HasClientCredentials());
	EXPECT_EQ(Utf8(Auth::GetEffectiveClientId()), "app-from-config");
	Settings->VRoidHubApplicationIdOverride = TEXT("app-from-settings");
	EXPECT_EQ(Utf8(Auth::GetEffectiveClientId()), "app-from-settings");
	// The id and the secret are looked up separately, so overriding the one leaves the other
	// coming from the plug-in's file.
	EXPECT_EQ(Utf8(Auth::GetEffectiveClientSecret()), "secret-from-config");
}

// The token may go to a URL only if scheme, host and port all equal those of the configured
// service; the path plays no part.
TEST_F(FVRoidHubTest, BearerTokensGoOnlyToTheConfiguredHost)
{
	const std::string Base = Host.ServiceUrl("/vroidhub");
	const std::string Port = std::to_string(Host.Port());
	struct FCase
	{
		std::string Url;
		bool bSent;
	};
	// Hosts are compared as written, so localhost is refused although it usually leads to the same
	// machine. In the last row everything before the "@" is user information and the host is what
	// follows it, so comparing only the start of the URL would accept it wrongly.
	const FCase Cases[] = {
		{ Base + "/api/account", true },
		{ "http://127.0.0.1:" + Port + "/elsewhere/on/the/same/origin", true },
		{ "http://127.0.0.1:" + std::to_string(Host.Port() + 1) + "/api/account", false },
		{ "http://localhost:" + Port + "/api/account", false },
		{ "https://127.0.0.1:" + Port + "/api/account", false },
		{ "https://cdn.example.com/model.vrm", false },
		{ "http://127.0.0.1:" + Port + "@evil.example/api", false },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Url);
		// A new map for each row, so that a header added in an earlier row can't make a later one
		// look sent.
		TMap<FString, FString> Headers;
		EXPECT_EQ(Auth::AddBearerHeader(Str(Case.Url), TEXT("at-1"), Headers), Case.bSent);
		EXPECT_EQ(Headers.Contains(TEXT("Authorization")), Case.bSent);
	}
}

TEST_F(FVRoidHubTest, SignOutRevokesOnlyALoadedToken)
{
	// Nothing loaded yet: the file goes, no revoke is sent.
	ASSERT_TRUE(Auth::SavePersistedAccount(Account("at-1", "rt-1", 0)));
	// Saving only writes the file; no call so far has read the account into memory, so SignOut
	// holds no token that it could revoke.
	Auth::SignOut();
	EXPECT_FALSE(fs::exists(AccountFile));
	// Gives a revoke request that should not exist five rounds in which to reach the fake.
	PumpUntil([] { return true; });
	EXPECT_TRUE(Host.RequestsMatching("/oauth/revoke").empty());

	ASSERT_TRUE(Auth::SavePersistedAccount(Account("at-2", "rt-2", 0)));
	// Not just a check: this call loads the account into memory, and that gives the SignOut below
	// a token to revoke.
	ASSERT_TRUE(Auth::IsSignedIn());
	EXPECT_EQ(Utf8(Auth::GetSignedInUserName()), "Mika");
	Auth::SignOut();
	// Signed out at once, without waiting for the service to answer the revoke.
	EXPECT_FALSE(Auth::IsSignedIn());
	PumpUntil([this] { return !Host.RequestsMatching("/oauth/revoke").empty(); });
	const fake_services::Recorded Revoke = Host.RequestsMatching("POST /vroidhub/oauth/revoke").at(0);
	EXPECT_EQ(Revoke.headers.at("X-Api-Version"), "11");
	// The access token is the one that is revoked, not the refresh token "rt-2".
	EXPECT_NE(Revoke.body.find("&token=at-2"), std::string::npos) << Revoke.body;
}

TEST_F(FVRoidHubTest, CallersDuringARefreshShareIt)
{
	// The service rotates refresh tokens: a second refresh with the old one would fail and sign the user out.
	StandIn::UseVirtualClock();
	// With ten seconds left the token is due for a refresh, so both calls below depend on one.
	ASSERT_TRUE(Auth::SavePersistedAccount(Account("at-old", "rt-old", FDateTime::UtcNow().ToUnixTimestamp() + 10)));
	Host.AddFault({ "POST /vroidhub/oauth/token", 200, {}, R"({"access_token":"at-new","refresh_token":"rt-new","expires_in":3600})" });
	// Created at its full size, because the callbacks hold references to the elements and a
	// growing vector would move them.
	std::vector<FEnsureOutcome> Outcomes(2);
	for (FEnsureOutcome& Outcome : Outcomes)
	{
		// Both calls are made before anything is pumped, so the second one arrives while the
		// refresh of the first is still out.
		Auth::EnsureAuthenticated([&Outcome](bool bOk, const FString& Token, const FVRoidHubAccount&, const FString& Error)
		{
			++Outcome.Calls;
			Outcome.bOk = bOk;
			Outcome.Token = Utf8(Token);
			Outcome.Error = Utf8(Error);
		});
	}
	PumpUntil([&Outcomes] { return Outcomes[0].Calls > 0 && Outcomes[1].Calls > 0; });
	EXPECT_EQ(Host.RequestsMatching("POST /vroidhub/oauth/token").size(), 1u);
	for (const FEnsureOutcome& Outcome : Outcomes)
	{
		// Sharing one refresh must neither forget a caller nor answer one twice.
		EXPECT_EQ(Outcome.Calls, 1);
		EXPECT_TRUE(Outcome.bOk) << Outcome.Error;
		EXPECT_EQ(Outcome.Token, "at-new");
	}
}

// Talks to the fake's token endpoint directly, without the client code, to show that the fake
// itself is strict.
TEST_F(FVRoidHubTest, FakeTokenEndpointRefusesWhatTheServiceRefuses)
{
	// The sign-in tests lean on these checks: a client that got PKCE or the headers wrong must fail here.
	ASSERT_NE(LoadCore(), nullptr);
	const Auth::FSignInRequest Request = Auth::BeginSignIn();
	httplib::Result Authorize = OpenAuthorizePage(Utf8(Request.AuthorizeUrl));
	ASSERT_TRUE(Authorize);
	ASSERT_EQ(Authorize->status, 302);
	const std::string Location = Authorize->get_header_value("Location");
	// Takes the text between "code=" and the first "&" of the redirect; 5 is the length of
	// "code=".
	const std::string Code = Location.substr(Location.find("code=") + 5, Location.find('&') - Location.find("code=") - 5);
	// Goes into a form body, so the URI has to be encoded just as a client would send it.
	const std::string Redirect = httplib::detail::encode_query_param(Utf8(Auth::GetEffectiveRedirectUri()));
	const std::string Client = std::string("client_id=") + fake_services::vroidhub_fixture::ClientId + "&client_secret=" + fake_services::vroidhub_fixture::ClientSecret;

	struct FCase
	{
		const char* Name;
		bool bVersion;
		std::string Body;
		int Status;
		const char* Error;
	};
	// The verifier is left out here, so that each row can add its own, right or wrong.
	const std::string Exchange = Client + "&redirect_uri=" + Redirect + "&grant_type=authorization_code&code=" + Code;
	// The order of the rows matters, since they share one code. The third presents it with a wrong
	// verifier; the fourth is right in every field, so it can fail only because the code is
	// already spent.
	const FCase Cases[] = {
		{ "no X-Api-Version", false, Exchange + "&code_verifier=" + Utf8(Request.CodeVerifier), 400, "invalid_request" },
		{ "wrong secret", true, std::string("client_id=") + fake_services::vroidhub_fixture::ClientId + "&client_secret=x&grant_type=authorization_code&code=" + Code, 401, "invalid_client" },
		{ "verifier of another sign-in", true, Exchange + "&code_verifier=" + Utf8(Auth::BeginSignIn().CodeVerifier), 400, "invalid_grant" },
		{ "a code is used once, even after a failure", true, Exchange + "&code_verifier=" + Utf8(Request.CodeVerifier), 400, "invalid_grant" },
	};
	httplib::Client Http(Host.BaseUrl());
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		httplib::Headers Headers;
		if (Case.bVersion)
		{
			Headers.emplace("X-Api-Version", "11");
		}
		// The status and the OAuth error name are checked together, because two different refusals
		// share the status 400.
		httplib::Result Reply = Http.Post("/vroidhub/oauth/token", Headers, Case.Body, "application/x-www-form-urlencoded");
		ASSERT_TRUE(Reply);
		EXPECT_EQ(Reply->status, Case.Status);
		EXPECT_NE(Reply->body.find(Case.Error), std::string::npos) << Reply->body;
	}
}

// A sign-out must win over a refresh that was started before it, even though the service answers
// that refresh with good tokens.
TEST_F(FVRoidHubTest, SignOutDuringARefreshStaysSignedOut)
{
	StandIn::UseVirtualClock();
	ASSERT_TRUE(Auth::SavePersistedAccount(Account("at-old", "rt-old", FDateTime::UtcNow().ToUnixTimestamp() + 10)));
	Host.AddFault({ "POST /vroidhub/oauth/token", 200, {}, R"({"access_token":"at-new","refresh_token":"rt-new","expires_in":3600})" });
	FEnsureOutcome Outcome;
	Auth::EnsureAuthenticated([&Outcome](bool bOk, const FString& Token, const FVRoidHubAccount&, const FString& Error)
	{
		++Outcome.Calls;
		Outcome.bOk = bOk;
		Outcome.Error = Utf8(Error);
	});
	// Called before anything is pumped, so the refresh's reply can't have been handled yet.
	Auth::SignOut();
	PumpUntil([&Outcome] { return Outcome.Calls > 0; });
	EXPECT_FALSE(Outcome.bOk);
	// The waiting caller is not forgotten: it is told the same as anyone who asks without being
	// signed in.
	EXPECT_EQ(Outcome.Error, "not signed in — use Tools > Dravik > VRoid Hub > Sign in");
	EXPECT_FALSE(fs::exists(AccountFile)) << "the late reply must not write the tokens back";
	EXPECT_FALSE(Auth::IsSignedIn());
}

TEST_F(FVRoidHubTest, SignInDuringARefreshKeepsTheNewAccount)
{
	// The old account's refresh and a new sign-in's code exchange are out at once, and either may answer
	// first. The fake holds one reply until the other has been handled, so each order is certain. Whatever
	// the order, the sign-in's account is the one that stays; a caller waiting on the refresh gets the account
	// signed in when the refresh's answer is handled.
	struct FCase
	{
		const char* Name;
		bool bHoldTheRefresh;
		std::string WaitingCallerGets; // empty: the new sign-in's token
	};
	const FCase Cases[] = {
		{ "the refresh answers after the sign-in", true, "" },
		{ "the refresh answers before the sign-in", false, "at-old-renewed" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Removes what the previous row set up, so that none of its canned replies can answer a
		// request of this row.
		Host.ClearFaults();
		const Auth::FSignInRequest Request = Auth::BeginSignIn();
		// A genuine code from the fake, needed in the first row, where the exchange is answered by
		// the fake itself and not by a canned reply.
		const std::string Code = IssueCode(Request);
		ASSERT_FALSE(Code.empty());
		ASSERT_TRUE(Auth::SavePersistedAccount(Account("at-old", "rt-old", FDateTime::UtcNow().ToUnixTimestamp() + 10)));
		// Makes EnsureAuthenticated read the old account from the file; otherwise the account
		// signed in by the previous row would still be in memory.
		Auth::ResetCachedAccount();

		std::promise<void> Release;
		// A failed assertion below must not leave the fake's reply waiting for ever.
		struct FReleaseOnExit
		{
			std::promise<void>& Promise;
			~FReleaseOnExit()
			{
				try
				{
					// On the normal path the promise has already been fulfilled, and setting it
					// again throws. The exception is swallowed, because one that leaves a
					// destructor ends the program.
					Promise.set_value();
				}
				catch (const std::future_error&)
				{
				}
			}
		} ReleaseOnExit { Release };
		fake_services::Fault Refreshed { "POST /vroidhub/oauth/token", 200, {}, R"({"access_token":"at-old-renewed","refresh_token":"rt-old-renewed","expires_in":3600})" };
		// The exchange and the refresh go to the same endpoint, so the grant type in the body
		// decides which of them this reply is for.
		Refreshed.body_contains = "grant_type=refresh_token";
		if (Case.bHoldTheRefresh)
		{
			// A promise gives out its future only once. Just one of the two branches runs in each
			// row, so this and the call below never meet.
			Refreshed.hold_until = Release.get_future().share();
		}
		else
		{
			// The token starts with "vroid-access-" like those the fake issues itself, so the
			// prefix check further down serves both rows.
			fake_services::Fault Exchanged { "POST /vroidhub/oauth/token", 200, {}, R"({"access_token":"vroid-access-held","refresh_token":"rt-held","expires_in":3600})" };
			Exchanged.body_contains = "grant_type=authorization_code";
			Exchanged.hold_until = Release.get_future().share();
			Host.AddFault(Exchanged);
		}
		Host.AddFault(Refreshed);
		const size_t TokenRequestsBefore = Host.RequestsMatching("POST /vroidhub/oauth/token").size();

		int ExchangeCalls = 0;
		FVRoidHubAccount SignedIn;
		Auth::SubmitAuthorizationCode(Str(Code), Request.CodeVerifier, [&](bool bOk, const FVRoidHubAccount& NewAccount, const FString& Error)
		{
			++ExchangeCalls;
			EXPECT_TRUE(bOk) << Utf8(Error);
			SignedIn = NewAccount;
		});
		// Nothing has been pumped, so the exchange is still out when the old account's refresh starts.
		FEnsureOutcome DuringRefresh;
		Auth::EnsureAuthenticated([&DuringRefresh](bool bOk, const FString& Token, const FVRoidHubAccount&, const FString& Error)
		{
			++DuringRefresh.Calls;
			DuringRefresh.bOk = bOk;
			DuringRefresh.Token = Utf8(Token);
			DuringRefresh.Error = Utf8(Error);
		});
		// Confirms that the caller is really waiting for a refresh and was not answered at once
		// from memory.
		ASSERT_EQ(DuringRefresh.Calls, 0);
		if (Case.bHoldTheRefresh)
		{
			// Besides waiting for the free reply, this pumps a few more rounds, in which the held
			// one would show itself if it were not held.
			PumpUntil([&] { return ExchangeCalls > 0; });
			EXPECT_EQ(DuringRefresh.Calls, 0) << "the refresh's reply is held";
		}
		else
		{
			PumpUntil([&] { return DuringRefresh.Calls > 0; });
			EXPECT_EQ(ExchangeCalls, 0) << "the exchange's reply is held";
		}
		Release.set_value();
		PumpUntil([&] { return ExchangeCalls > 0 && DuringRefresh.Calls > 0; });
		// Exactly two, so neither request was repeated when the other's answer changed the
		// account.
		ASSERT_EQ(Host.RequestsMatching("POST /vroidhub/oauth/token").size() - TokenRequestsBefore, 2u) << "the exchange and the old account's refresh";

		const std::string NewToken = Utf8(SignedIn.AccessToken);
		ASSERT_EQ(NewToken.rfind("vroid-access-", 0), 0u) << NewToken;
		EXPECT_TRUE(DuringRefresh.bOk) << DuringRefresh.Error;
		// If the sign-in finished first, the refresh's result is dropped and the caller gets the
		// new account's token. If the refresh finished first, the old account was still the
		// current one, so its renewed token is right.
		EXPECT_EQ(DuringRefresh.Token, Case.WaitingCallerGets.empty() ? NewToken : Case.WaitingCallerGets);
		// The new token has an hour left, so this call returns it without another refresh.
		EXPECT_EQ(Ensure().Token, NewToken) << "the sign-in's account stays";
		Auth::ResetCachedAccount();
		FVRoidHubAccount Stored;
		ASSERT_TRUE(Auth::LoadPersistedAccount(Stored));
		EXPECT_EQ(Utf8(Stored.AccessToken), NewToken);
		EXPECT_EQ(Utf8(Stored.UserName), "") << "the old account's name does not stick to the new one";
	}
}

// Uses tokens that the fake issued itself, so the refresh goes through its own rotation and not
// through a canned reply.
TEST_F(FVRoidHubTest, RefreshRetiresTheOldAccessToken)
{
	const Auth::FSignInRequest Request = Auth::BeginSignIn();
	FVRoidHubAccount SignedIn;
	int Calls = 0;
	Auth::SubmitAuthorizationCode(Str(IssueCode(Request)), Request.CodeVerifier, [&](bool bOk, const FVRoidHubAccount& NewAccount, const FString&)
	{
		++Calls;
		SignedIn = NewAccount;
	});
	PumpUntil([&Calls] { return Calls > 0; });
	ASSERT_FALSE(SignedIn.AccessToken.IsEmpty());

	// Due for renewal: the client refreshes against the fake, which retires the token it replaces.
	FVRoidHubAccount Due = SignedIn;
	// 30 seconds are inside the 60-second margin. Only the expiry is changed; the refresh token
	// stays the genuine one, which the fake will accept.
	Due.ExpiresAt = FDateTime::UtcNow().ToUnixTimestamp() + 30;
	ASSERT_TRUE(Auth::SavePersistedAccount(Due));
	// The copy in memory still has its full lifetime, so without this Ensure would return the old
	// token and no refresh would happen.
	Auth::ResetCachedAccount();
	const FEnsureOutcome Renewed = Ensure();
	ASSERT_TRUE(Renewed.bOk) << Renewed.Error;
	EXPECT_NE(Renewed.Token, Utf8(SignedIn.AccessToken));
	EXPECT_TRUE(fake_services::vroidhub_fixture::IsValidAccessToken(Host, Renewed.Token));
	EXPECT_FALSE(fake_services::vroidhub_fixture::IsValidAccessToken(Host, Utf8(SignedIn.AccessToken)));
}

TEST_F(FVRoidHubTest, SignInThatCannotBeSavedLastsThisRunOnly)
{
	// A file where the account folder belongs: the folder cannot be made, the sign-in still holds.
	fs::remove_all(fs::path(AccountFile).parent_path());
	// The folder above has to exist, so that the file in the next step can be written in the
	// account folder's place.
	fs::create_directories(fs::path(AccountFile).parent_path().parent_path());
	WriteFileBytes(fs::path(AccountFile).parent_path(), "not a folder");
	const Auth::FSignInRequest Request = Auth::BeginSignIn();
	StandIn::FLogCapture Log;
	int Calls = 0;
	bool bSignedIn = false;
	Auth::SubmitAuthorizationCode(Str(IssueCode(Request)), Request.CodeVerifier, [&](bool bOk, const FVRoidHubAccount&, const FString&)
	{
		++Calls;
		bSignedIn = bOk;
	});
	PumpUntil([&Calls] { return Calls > 0; });
	EXPECT_TRUE(bSignedIn);
	// Two messages are expected: one about the folder that could not be made, and one telling the
	// user what that means for the next session.
	EXPECT_TRUE(Log.Contains(TEXT("for persisted VRoid Hub account")));
	EXPECT_TRUE(Log.Contains(TEXT("Sign-in succeeded but persisting account.json failed; you'll have to re-auth next session.")));
	EXPECT_TRUE(Auth::IsSignedIn());
	EXPECT_TRUE(Ensure().bOk);
	// Forgetting the account in memory stands in for a restart of the editor.
	Auth::ResetCachedAccount();
	EXPECT_FALSE(Auth::IsSignedIn()) << "nothing was written for the next run";
	// Clears the blocking file away again, so that the account folder can be made at this path.
	fs::remove(fs::path(AccountFile).parent_path());
}

TEST_F(FVRoidHubTest, OutOfBandCodeIsExchangedWithTheOobRedirect)
{
	// The service shows the code; the user pastes it with the request's verifier.
	GetMutableDefault<UTessaronSettings>()->bVRoidHubUseLoopback = false;
	const Auth::FSignInRequest Request = Auth::BeginSignIn();
	httplib::Result Shown = OpenAuthorizePage(Utf8(Request.AuthorizeUrl));
	ASSERT_TRUE(Shown);
	// Without a redirect there is no Location header to read; the fake answers with a page that
	// contains the code.
	ASSERT_EQ(Shown->status, 200) << Shown->body;
	// 6 is the length of the opening tag, so the cut starts right behind it. The prefix check
	// below would catch a cut in the wrong place.
	const size_t Start = Shown->body.find("<code>") + 6;
	const std::string Code = Shown->body.substr(Start, Shown->body.find("</code>") - Start);
	ASSERT_EQ(Code.rfind("vroid-code-", 0), 0u) << Shown->body;

	int Calls = 0;
	bool bOk = false;
	std::string Error;
	Auth::SubmitAuthorizationCode(Str(Code), Request.CodeVerifier, [&](bool bResult, const FVRoidHubAccount&, const FString& Text)
	{
		++Calls;
		bOk = bResult;
		Error = Utf8(Text);
	});
	PumpUntil([&Calls] { return Calls > 0; });
	EXPECT_EQ(Calls, 1);
	EXPECT_TRUE(bOk) << Error;
	const std::string Sent = Host.RequestsMatching("POST /vroidhub/oauth/token").at(0).body;
	// OAuth requires the exchange to name the same redirect URI as the authorization request, so
	// the out-of-band one has to be repeated here and not the loopback address.
	EXPECT_NE(Sent.find("redirect_uri=urn%3Aietf%3Awg%3Aoauth%3A2.0%3Aoob&grant_type=authorization_code"), std::string::npos) << Sent;
	EXPECT_TRUE(Auth::IsSignedIn());
	EXPECT_TRUE(fs::exists(AccountFile));
}
