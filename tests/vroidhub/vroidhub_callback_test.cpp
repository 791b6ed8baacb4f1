// The loopback callback page on the editor's MCP port, over real sockets, and one whole sign-in: the menu
// entry, the fake's authorization page, the redirect to the editor, the page, the event and the account file.
#include "VRoidHubFixture.h"

#include "AssetImport/Providers/VRoidHubMenu.h"
#include "StandIn/Clock.h"
#include "StandIn/LogCapture.h"
#include "StandIn/Notifications.h"
#include "StandIn/ProcessLaunches.h"
#include "StandIn/RecordedToolMenus.h"
#include "ToolMenus.h"

using namespace VRoidHubTest;

namespace
{
	// Compared as a substring of the page body, so it has to match the page's wording exactly,
	// dash included. A state never issued, one already used and one too old all get this same
	// text.
	const std::string UnknownState = "unknown state — either the editor restarted between authorize and redirect, or this is a stale tab";
	const std::string CallbackPath = "/web/tessaron-vroid-callback";

	std::string PathAndQuery(const std::string& Url)
	{
		const size_t Scheme = Url.find("://");
		const size_t Slash = Url.find('/', Scheme == std::string::npos ? 0 : Scheme + 3);
		return Slash == std::string::npos ? "/" : Url.substr(Slash);
	}
}

// Checks in each row what the browser sees, whether the editor hears of it, and whether the
// sign-in can still be completed afterwards.
TEST_F(FVRoidHubTest, CallbackTable)
{
	ASSERT_NE(LoadCore(), nullptr);
	struct FCase
	{
		const char* Name;
		// Placeholders: {state} is a pending sign-in's state.
		std::string Query;
		int Status;
		// The text as it stands in the HTML, so characters special to markup are written here as
		// entities.
		std::string Shown;
		// Whether the event fires, and whether the pending sign-in is used up.
		bool bEvent;
		bool bConsumed;
	};
	// An error wins over a code sent along with it: the access_denied row carries a valid state
	// and a code, yet gets 400 and its sign-in stays pending. An empty error value counts as
	// absent, so the last row goes through as a normal sign-in.
	const FCase Cases[] = {
		{ "unknown state", "?state=x&code=y", 400, UnknownState, false, false },
		// An error that names no sign-in of this editor comes from any page the user visited: the page
		// answers as always, but nothing is announced in the editor.
		{ "error is escaped", "?error=%3Cb%3E", 400, "VRoid Hub returned error: &lt;b&gt;", false, false },
		{ "quotes and ampersands escaped", "?error=a%26b%22c%27", 400, "VRoid Hub returned error: a&amp;b&quot;c&#39;", false, false },
		{ "error with an unknown state", "?error=Re-authorize%20at%20https://evil.example/vroid&state=nope", 400,
			"VRoid Hub returned error: Re-authorize at https://evil.example/vroid", false, false },
		{ "error of a known sign-in is escaped", "?error=%3Cb%3E&state={state}", 400, "VRoid Hub returned error: &lt;b&gt;", true, false },
		{ "access_denied keeps the sign-in", "?error=access_denied&code=y&state={state}", 400, "VRoid Hub returned error: access_denied", true, false },
		{ "names ignore case", "?ERROR=access_denied&State={state}", 400, "VRoid Hub returned error: access_denied", true, false },
		{ "only a code", "?code=y", 400, "missing code or state query parameter", false, false },
		{ "empty state", "?code=y&state=", 400, "missing code or state query parameter", false, false },
		{ "empty error is no error", "?error=&code=y&state={state}", 200, "Signed in to VRoid Hub", true, true },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Begun even for rows that don't name its state, so the last check can show that such a
		// request left it pending.
		const Auth::FSignInRequest Request = Auth::BeginSignIn();
		std::string Query = Case.Query;
		const size_t Slot = Query.find("{state}");
		if (Slot != std::string::npos)
		{
			// 7 is the length of the placeholder. The state consists of base64url characters, so
			// it goes into the query without percent-encoding.
			Query.replace(Slot, 7, Utf8(Request.State));
		}
		// The fixture's handler adds to the same Event throughout the test, so without this reset
		// a row would count the events of earlier rows.
		Event = FSignInEvent();
		const EndpointTest::FRawResponse Page = EditorGet(CallbackPath + Query);
		EXPECT_EQ(Page.Status, Case.Status);
		EXPECT_EQ(Page.Header("content-type"), "text/html; charset=utf-8");
		EXPECT_NE(Page.Body.find(Case.Shown), std::string::npos) << Page.Body;
		EXPECT_EQ(Page.Body.find("<b>"), std::string::npos) << "no markup from the query reaches the page";
		if (Case.bEvent)
		{
			PumpUntil([this] { return Event.Calls > 0; });
		}
		else
		{
			// The condition holds at once, but PumpUntil still runs its five extra rounds, in
			// which an unwanted event would show up.
			PumpUntil([] { return true; });
		}
		EXPECT_EQ(Event.Calls, Case.bEvent ? 1 : 0);
		FString Verifier;
		// Taking the sign-in is both the probe and the clean-up: it succeeds only if the callback
		// left it pending, and it removes it before the next row.
		EXPECT_EQ(Auth::TakePendingSignIn(Request.State, Verifier), !Case.bConsumed);
	}
}

TEST_F(FVRoidHubTest, CallbackUsesEachSignInOnceAndForgetsThemAfterTenMinutes)
{
	ASSERT_NE(LoadCore(), nullptr);
	// Turned on before the first sign-in, so that start times and the later jump of 601 seconds
	// are measured on one clock and nobody has to wait.
	StandIn::UseVirtualClock();
	// The fake never issued this code: the exchange fails after the page, and the event says so.
	const Auth::FSignInRequest Request = Auth::BeginSignIn();
	const std::string Url = CallbackPath + "?code=never-issued&state=" + Utf8(Request.State);
	// The page answers 200 once the state is recognized; it can't know yet how the exchange will
	// end, so the failure shows up in the event alone.
	const EndpointTest::FRawResponse First = EditorGet(Url);
	EXPECT_EQ(First.Status, 200);
	EXPECT_NE(First.Body.find("Tessaron has received your authorization."), std::string::npos);
	PumpUntil([this] { return Event.Calls > 0; });
	EXPECT_FALSE(Event.bOk);
	EXPECT_NE(Event.Error.find("HTTP POST 400"), std::string::npos) << Event.Error;
	EXPECT_FALSE(fs::exists(AccountFile));

	// What a browser reload sends. The first request used the state up although its exchange
	// failed, so the same URL is now refused.
	const EndpointTest::FRawResponse Reload = EditorGet(Url);
	EXPECT_EQ(Reload.Status, 400);
	EXPECT_NE(Reload.Body.find(UnknownState), std::string::npos);

	const Auth::FSignInRequest Late = Auth::BeginSignIn();
	// One second past the ten-minute limit. The exact boundary is covered by
	// PendingSignInsLastTenMinutes.
	StandIn::AdvanceClock(601.0);
	const EndpointTest::FRawResponse Expired = EditorGet(CallbackPath + "?code=y&state=" + Utf8(Late.State));
	EXPECT_EQ(Expired.Status, 400);
	EXPECT_NE(Expired.Body.find(UnknownState), std::string::npos);
}

TEST_F(FVRoidHubTest, RouteLivesFromStartUpToShutDown)
{
	ASSERT_NE(LoadCore(), nullptr);
	StandIn::FLogCapture Log;
	// Loading the core module has already mounted the route, and the log capture began after that,
	// so a mount message here could only come from this call.
	Auth::InitializeWebRoutes();
	EXPECT_FALSE(Log.Contains(TEXT("Mounted web route"))) << "a second mount changes nothing";
	// A request without a state tells the two situations apart: a mounted route answers it with
	// 400, a missing one with 404.
	EXPECT_EQ(EditorGet(CallbackPath + "?code=y").Status, 400);

	// Left pending on purpose, so that the shut-down has something to forget.
	Auth::BeginSignIn();
	Auth::ShutdownWebRoutes();
	EXPECT_EQ(Auth::NumPendingSignIns(), 0) << "shut-down forgets pending sign-ins";
	EXPECT_EQ(EditorGet(CallbackPath + "?code=y").Status, 404);
	Auth::InitializeWebRoutes();
	EXPECT_EQ(EditorGet(CallbackPath + "?code=y").Status, 400);
}

TEST_F(FVRoidHubTest, SignInFromTheMenuEndToEnd)
{
	// Loaded ahead of the core module, so that the menus are there when the module starts.
	// TearDown unloads it again.
	FModuleManager::Get().LoadModule(TEXT("ToolMenus"));
	ASSERT_NE(LoadCore(), nullptr);
	// Drops URLs launched earlier, because the test counts exactly one below.
	StandIn::ResetLaunchedUrls();
	StandIn::FLogCapture Log;

	// Tools > Dravik > VRoid Hub > Sign in.
	UToolMenu* Tools = UToolMenus::Get()->FindMenu(TEXT("LevelEditor.MainMenu.Tools"));
	ASSERT_NE(Tools, nullptr);
	FToolMenuSection* Dravik = Tools->FindSection(TEXT("TessaronAssetImport"));
	ASSERT_NE(Dravik, nullptr);
	FToolMenuEntry* VRoidHub = Dravik->FindEntry(TEXT("DravikVRoidHub"));
	ASSERT_NE(VRoidHub, nullptr);
	EXPECT_EQ(Utf8(VRoidHub->Label.Get().ToString()), "VRoid Hub");
	UToolMenu* SubMenu = StandIn::OpenToolSubMenu(*VRoidHub);
	ASSERT_NE(SubMenu, nullptr);
	FToolMenuSection* Account = SubMenu->FindSection(TEXT("DravikVRoidHubAccount"));
	ASSERT_NE(Account, nullptr);
	FToolMenuEntry* SignIn = Account->FindEntry(TEXT("DravikVRoidHubSignIn"));
	ASSERT_NE(SignIn, nullptr);
	EXPECT_EQ(Utf8(SignIn->Label.Get().ToString()), "Sign in");
	ASSERT_TRUE(StandIn::ClickToolMenuEntry(*SignIn));

	const TArray<FString> Opened = StandIn::GetLaunchedUrls();
	ASSERT_EQ(Opened.Num(), 1);

	// The browser opens the authorization page, which sends it back to the editor.
	httplib::Result Authorize = OpenAuthorizePage(Utf8(Opened[0]));
	ASSERT_TRUE(Authorize);
	ASSERT_EQ(Authorize->status, 302) << Authorize->body;
	const std::string Location = Authorize->get_header_value("Location");
	const int Port = FTessaronCoreModule::Get().GetHttpServer()->GetPort();
	// A search limited to position 0 is a prefix test. The port is the one the server really
	// bound, which can differ from the configured one.
	ASSERT_EQ(Location.rfind("http://127.0.0.1:" + std::to_string(Port) + CallbackPath + "?code=", 0), 0u) << Location;

	// EditorGet supplies the host and port itself, so only the path and query of the redirect are
	// passed on.
	const EndpointTest::FRawResponse Page = EditorGet(PathAndQuery(Location));
	EXPECT_EQ(Page.Status, 200);
	EXPECT_NE(Page.Body.find("<title>Signed in to VRoid Hub</title>"), std::string::npos) << Page.Body;

	// The page came back before the code was exchanged, so the result has to be waited for
	// separately.
	PumpUntil([this] { return Event.Calls > 0; });
	EXPECT_TRUE(Event.bOk) << Event.Error;
	EXPECT_EQ(Event.UserName, "") << "a token reply names nobody";
	EXPECT_TRUE(Log.Contains(TEXT("Signed in to VRoid Hub")));

	// The exchange sent the verifier of this sign-in to the token endpoint, with the API version.
	const std::vector<fake_services::Recorded> Exchanges = Host.RequestsMatching("POST /vroidhub/oauth/token");
	ASSERT_EQ(Exchanges.size(), 1u);
	EXPECT_EQ(Exchanges[0].headers.at("X-Api-Version"), "11");
	EXPECT_NE(Exchanges[0].body.find("grant_type=authorization_code&code=vroid-code-"), std::string::npos) << Exchanges[0].body;

	ASSERT_TRUE(fs::exists(AccountFile));
	const std::string Stored = ReadFileBytes(AccountFile);
	EXPECT_NE(Stored.find("\"access_token\": \"vroid-access-"), std::string::npos) << Stored;
	EXPECT_NE(Stored.find("\"refresh_token\": \"vroid-refresh-"), std::string::npos) << Stored;
	EXPECT_TRUE(Auth::IsSignedIn());
	// The token request count below stays at one, so this token comes from the sign-in itself and
	// not from a refresh.
	const FEnsureOutcome Ready = Ensure();
	ASSERT_TRUE(Ready.bOk) << Ready.Error;
	EXPECT_TRUE(fake_services::vroidhub_fixture::IsValidAccessToken(Host, Ready.Token));
	EXPECT_TRUE(Host.RequestsMatching("POST /vroidhub/oauth/token").size() == 1u) << "a fresh token is not refreshed";

	// Tokens never reach the log.
	for (const StandIn::FLogCapture::FLine& Line : Log.GetLines())
	{
		EXPECT_FALSE(Line.Message.Contains(TEXT("vroid-access-")) || Line.Message.Contains(TEXT("vroid-refresh-"))) << Utf8(Line.Message);
	}

	// Sign out from the same menu.
	FToolMenuEntry* SignOut = StandIn::OpenToolSubMenu(*VRoidHub)->FindSection(TEXT("DravikVRoidHubAccount"))->FindEntry(TEXT("DravikVRoidHubSignOut"));
	ASSERT_NE(SignOut, nullptr);
	ASSERT_TRUE(StandIn::ClickToolMenuEntry(*SignOut));
	// The file is gone as soon as the click returns, while the revoke request is still on its way
	// and needs pumping.
	EXPECT_FALSE(fs::exists(AccountFile));
	ASSERT_FALSE(StandIn::GetNotifications().IsEmpty());
	EXPECT_EQ(Utf8(StandIn::GetNotifications().Last().GetText()), "Signed out of VRoid Hub");
	PumpUntil([this] { return !Host.RequestsMatching("/oauth/revoke").empty(); });
	EXPECT_FALSE(fake_services::vroidhub_fixture::IsValidAccessToken(Host, Ready.Token));
}

TEST_F(FVRoidHubTest, MenuSignInWithoutAClientSaysNotConfigured)
{
	ASSERT_NE(LoadCore(), nullptr);
	StandIn::ResetLaunchedUrls();
	// The secret stays configured; a missing id alone is enough to stop the sign-in before it
	// opens a browser or records a pending entry.
	GetMutableDefault<UTessaronSettings>()->VRoidHubApplicationIdOverride.Empty();
	StandIn::FLogCapture Log;
	TessaronAssetImport::VRoidHubMenu::SignInFromMenu();
	EXPECT_TRUE(Log.Contains(TEXT("VRoid Hub OAuth client is not configured")));
	EXPECT_EQ(StandIn::GetLaunchedUrls().Num(), 0);
	EXPECT_EQ(Auth::NumPendingSignIns(), 0);
}
