// The release check: the releases URL, version comparison, every step of reading the release list, the
// schedule of automatic checks on the virtual clock, and the single update dialog.
#include "UpdateTestSupport.h"

#include "StandIn/HttpClientTesting.h"
#include "StandIn/WidgetTree.h"
#include "Styling/AppStyle.h"
#include "Styling/CoreStyle.h"
#include "Styling/SlateTypes.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Layout/SBorder.h"
#include "Widgets/SBoxPanel.h"
#include "Widgets/SWindow.h"
#include "Widgets/Text/STextBlock.h"

using namespace UpdateTest;

namespace
{
	// Sixty-four hex digits, the length of a SHA-256 digest. Tests derive bad digests from it:
	// substr(1) leaves 63 digits, and "g" + substr(1) keeps the length but adds a character that
	// is not hex.
	const std::string GoodDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

	// Builds one entry of a platform's array. Arguments are pasted in without JSON escaping, so
	// they must not contain bare quotes, and Extra must bring its own leading comma, as in
	// ",\"size\":1234".
	std::string Release(const std::string& Engine, const std::string& Version, const std::string& Digest = GoodDigest, const std::string& Extra = "")
	{
		return "{\"engine\":\"" + Engine + "\",\"version\":\"" + Version + "\",\"url\":\"http://127.0.0.1:1/Dravik.zip\",\"sha256\":\"" + Digest
			+ "\"" + Extra + "}";
	}

	// Wraps a platform array into a whole server answer. Win64 and HashAlgo are raw JSON, so the
	// algorithm carries its own quotes: "\"md5\"", not "md5".
	std::string List(const std::string& Win64, const std::string& HashAlgo = "\"sha256\"", const std::string& Changelogs = "")
	{
		// Changelogs lands after the closing brace of "releases", as its sibling inside "data". It
		// needs a leading comma; empty, it leaves no "changelogs" key at all.
		return "{\"data\":{\"hash_algo\":" + HashAlgo + ",\"releases\":{\"Win64\":" + Win64 + "}" + Changelogs + "}}";
	}

	// The dialog's rows: the window's group border holds a vertical box of header, separator, label, notes and
	// buttons. Null when the window is not built that way.
	TSharedPtr<SVerticalBox> DialogRows(const TSharedRef<SWindow>& Window)
	{
		// StaticCastSharedRef checks nothing at run time, so the type name has to be compared
		// before each cast here.
		if (Window->GetContent()->GetType() != FName(TEXT("SBorder")))
		{
			return nullptr;
		}
		const TSharedRef<SWidget> Inside = StaticCastSharedRef<SBorder>(Window->GetContent())->GetContent();
		return Inside->GetType() == FName(TEXT("SVerticalBox")) ? TSharedPtr<SVerticalBox>(StaticCastSharedRef<SVerticalBox>(Inside)) : nullptr;
	}

	// The notes' text block: inside the dark border and the scroll box of the fourth row; null unless it is
	// the one text there.
	TSharedPtr<STextBlock> DialogNotes(const TSharedRef<SWindow>& Window)
	{
		const TSharedPtr<SVerticalBox> Rows = DialogRows(Window);
		// GetSlot(3) below needs a fourth row; a dialog with fewer gives null instead of an index
		// out of range.
		if (!Rows.IsValid() || Rows->NumSlots() < 4)
		{
			return nullptr;
		}
		// Searches the whole subtree under the row, so the border and scroll box in between need
		// not be unpacked, and a second text anywhere in the panel makes the result null.
		const TArray<TSharedRef<SWidget>> Texts = StandIn::FindWidgetsOfType(Rows->GetSlot(3).GetWidget(), TEXT("STextBlock"));
		return Texts.Num() == 1 ? TSharedPtr<STextBlock>(StaticCastSharedRef<STextBlock>(Texts[0])) : nullptr;
	}

	// Fixture for the tests that run real checks: the subsystem is pointed at a loopback server,
	// whose answers each test sets with Serve() before checking.
	class ReleaseCheck : public FUpdateFixture
	{
	protected:
		void SetUp() override
		{
			FUpdateFixture::SetUp();
			SetEnv("DRAVIK_RELEASE_SERVER_URL", Server.Url(""));
			// Off by default, so that the only requests are the ones a test makes itself. The
			// schedule tests switch it on again before StartEditor().
			Settings->bAutoUpdateEnabled = false;
		}

		// Runs one user-initiated check against Body (or no server at all) and waits for Expected in the log.
		void RunCheck(UTessaronUpdateSubsystem& Updates, const StandIn::FLogCapture& Log, const std::string& Expected)
		{
			Updates.CheckForUpdate(true);
			// Contains() is given only part of a line in many cases. A missed line is reported but
			// does not end the test, so the caller's later expectations still run. Log must exist
			// before the check starts, or the line could be missed.
			EXPECT_TRUE(PumpUntil([&] { return Log.Contains(Str(Expected)); })) << "never logged: " << Expected;
		}

		// GoogleTest builds a new fixture for each test, so the request list starts empty there,
		// but it keeps growing within a test.
		ImportTest::FLoopbackFileServer Server;
	};
}

TEST(ReleasesUrl, BuiltFromTheBaseAddress)
{
	struct FCase
	{
		const char* Base;
		const char* Expected;
	};
	// Blank bases give an empty URL, which stands for no server. Otherwise surrounding spaces and
	// trailing slashes go and the API path is appended. A base that already holds that path, in
	// whatever case, is kept whole with its query, so the path is not added twice.
	const FCase Cases[] = {
		{ "", "" },
		{ "   ", "" },
		{ "https://example.test///", "https://example.test/wp-json/dravik/v1/releases" },
		{ "  https://example.test/site  ", "https://example.test/site/wp-json/dravik/v1/releases" },
		{ "https://example.test/WP-JSON/DRAVIK/V1/RELEASES?x=1", "https://example.test/WP-JSON/DRAVIK/V1/RELEASES?x=1" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Base);
		SetEnv("DRAVIK_RELEASE_SERVER_URL", Case.Base);
		EXPECT_EQ(Utf8(UTessaronUpdateSubsystem::BuildReleasesUrl()), Case.Expected);
	}
	// This test has no fixture to restore the environment, so it clears the variable itself for
	// the tests that follow in the same process.
	SetEnv("DRAVIK_RELEASE_SERVER_URL", "");
}

TEST(CompareVersions, PositiveWhenTheSecondIsNewer)
{
	struct FCase
	{
		const char* A;
		const char* B;
		int Sign;
	};
	const FCase Cases[] = {
		{ "0.35.0", "0.35.1", 1 },
		{ "0.35.0", "0.35", 0 },
		{ "1.0.0", "0.99.99", -1 },
		{ "0.35.0", "0.36.0-beta", 1 },
		{ "0.36.0-rc1", "0.36.0", 0 },
		{ "0.35.0", "0.35.0.9", 0 },
		{ "0.35..1", "0.35.1", 0 },
		{ "", "0.0.1", 1 },
		{ "x.y.z", "0.0.0", 0 },
		// A listed version far below the running one is not newer, however far apart the numbers are.
		{ "0.35.0", "0.-99999999999", -1 },
		{ "0.-99999999999", "0.99999999999", 1 },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(std::string(Case.A) + " vs " + Case.B);
		const int32 Result = UTessaronUpdateSubsystem::CompareVersions(Str(Case.A), Str(Case.B));
		// Reduces the result to its sign, so the table does not depend on its size.
		EXPECT_EQ(Result > 0 ? 1 : (Result < 0 ? -1 : 0), Case.Sign);
	}
	// Unlike the loop, this demands exactly -1, although the minor numbers differ by 99.
	EXPECT_EQ(UTessaronUpdateSubsystem::CompareVersions(TEXT("1.0.0"), TEXT("0.99.99")), -1);
}

TEST_F(ReleaseCheck, EachStepOfTheReleaseList)
{
	// Log is the text to wait for. An empty Toast means that no toast may appear at all, not that
	// its text is ignored.
	struct FCase
	{
		const char* Label;
		int Status;
		std::string Body;
		std::string Log;
		bool bDialog;
		std::string Toast;
	};
	// Shown when an answer came but cannot be used: bad status, bad JSON, a refusal, a missing
	// object, or a release with an unusable digest or version.
	const std::string ServerError = "The Dravik release server sent an unexpected answer. See Output Log.";
	// Shown when the answer is well formed but offers nothing for this platform and engine, which
	// is not treated as a server error.
	const std::string NoBuild = "The release server has no Dravik build for Win64 / UE 5.8.";
	// The rows follow the order in which an answer is read: each body passes the steps of the rows
	// before it and stops at its own. The engine must match exactly, so "5.8.1" does not serve
	// 5.8, and an entry without a url counts as no build. In the last row the string "junk" is
	// skipped and the first match wins: 0.36.0 is offered although 0.99.0 follows it.
	const std::vector<FCase> Cases = {
		{ "HTTP 500", 500, "{}", "Release server returned HTTP 500", false, ServerError },
		{ "not JSON", 200, "<html>", "Failed to parse the release server's JSON.", false, ServerError },
		{ "declined with a reason", 200, "{\"error\":true,\"errorMsg\":\"maintenance\"}", "Release server declined the update check: maintenance", false, ServerError },
		{ "declined without a reason", 200, "{\"error\":true,\"errorMsg\":\"\"}", "Release server declined the update check: (no reason given)", false, ServerError },
		{ "no data", 200, "{\"error\":false}", "Release server response has no 'data' object.", false, ServerError },
		{ "missing hash_algo", 200, "{\"data\":{\"releases\":{}}}", "Release server uses hash algorithm ''", false, ServerError },
		{ "md5", 200, List("[]", "\"md5\""), "Release server uses hash algorithm 'md5'", false, ServerError },
		{ "no releases", 200, "{\"data\":{\"hash_algo\":\"sha256\"}}", "Release server response has no 'releases' object.", false, ServerError },
		{ "no platform array", 200, "{\"data\":{\"hash_algo\":\"sha256\",\"releases\":{\"Linux\":[]}}}", "Release server lists no builds for Win64.", false, NoBuild },
		{ "only 5.8.1", 200, List("[" + Release("5.8.1", "0.36.0") + "]"), "Release server lists no Win64 build for UE 5.8.", false, NoBuild },
		{ "match without url", 200, List("[{\"engine\":\"5.8\",\"version\":\"0.36.0\"}]"), "Release server lists no Win64 build for UE 5.8.", false, NoBuild },
		{ "up to date", 200, List("[" + Release("5.8", "0.35.0") + "]"), "Dravik is up to date", false, "Dravik is up to date (0.35.0)." },
		{ "63-digit digest", 200, List("[" + Release("5.8", "0.36.0", GoodDigest.substr(1)) + "]"), "Release 0.36.0 has no usable sha256", false, ServerError },
		{ "digest with g", 200, List("[" + Release("5.8", "0.36.0", "g" + GoodDigest.substr(1)) + "]"), "Release 0.36.0 has no usable sha256", false, ServerError },
		{ "version with cmd syntax", 200, List("[" + Release("5.8", "0.36.0&calc") + "]"), "unusable version '0.36.0&calc'", false, ServerError },
		{ "offered, SHA256 in capitals, spaces round the digest", 200,
			List("[\"junk\"," + Release("5.8", "0.36.0", "  " + GoodDigest + "  ") + "," + Release("5.8", "0.99.0") + "]", "\"SHA256\""),
			"Update dialog shown for version 0.36.0", true, "" },
	};
	// One editor serves all rows, so whatever a check leaves behind has to be cleared at the top
	// of the loop.
	UTessaronUpdateSubsystem& Updates = StartEditor();
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Label);
		StandIn::ResetNotifications();
		StandIn::ResetSlateApplication();
		// Back to zero ticks, the "never checked" value; otherwise the expectation on LastCheckUtc
		// would pass on the time stored by the row before.
		FTessaronUpdateSubsystemTestAccess::Info(Updates).LastCheckUtc = FDateTime();
		FTessaronUpdateSubsystemTestAccess::Expected(Updates).Empty();
		Server.Serve("/wp-json/dravik/v1/releases", Case.Body, Case.Status, "application/json");
		// A new capture for each row: neighbouring rows expect the same line, such as the two
		// unusable digests, and an old one would end the wait too early.
		StandIn::FLogCapture Log;
		RunCheck(Updates, Log, Case.Log);
		EXPECT_NE(Updates.GetVersionInfo().LastCheckUtc.GetTicks(), 0) << "any answer advances the last check";
		EXPECT_EQ(Updates.GetUpdateWindow().IsValid(), Case.bDialog);
		// The offered row was served with two spaces on each side of the digest, so equality with
		// GoodDigest shows that it is stored trimmed. Refused answers must leave it empty.
		EXPECT_EQ(Utf8(Updates.GetExpectedSha256()), Case.bDialog ? GoodDigest : "");
		const std::vector<std::string> Toasts = NotificationTexts();
		if (Case.Toast.empty())
		{
			EXPECT_TRUE(Toasts.empty());
		}
		else
		{
			// Compares the whole list, so a second toast fails the row as well as a wrong text.
			EXPECT_EQ(Toasts, std::vector<std::string>{ Case.Toast });
		}
	}
	const std::vector<ImportTest::FLoopbackFileServer::FSeen> Seen = Server.Requests();
	ASSERT_FALSE(Seen.empty());
	EXPECT_EQ(Seen[0].Method, "GET");
	// The header carries the running version, the same 0.35.0 that the "up to date" row lists.
	EXPECT_EQ(Seen[0].Headers.find("User-Agent")->second, "Dravik-UE-Plugin/0.35.0");
	EXPECT_EQ(Seen[0].Headers.find("Accept")->second, "application/json");
	// The time of the last check must also reach the disk, since a later editor session reads it
	// from this file to decide whether a check is due.
	const std::string Version = ReadText(TessaronDir() / "version.json");
	EXPECT_NE(Version.find("\"last_check_utc\""), std::string::npos) << Version;
}

TEST_F(ReleaseCheck, NoConnectionKeepsTheLastCheckAndAutomaticChecksStaySilent)
{
	// A loopback port on which nothing is expected to listen, so the connection fails without
	// leaving the machine.
	SetEnv("DRAVIK_RELEASE_SERVER_URL", "http://127.0.0.1:1");
	UTessaronUpdateSubsystem& Updates = StartEditor();
	StandIn::FLogCapture Log;
	Updates.CheckForUpdate(false);
	ASSERT_TRUE(PumpUntil([&] { return Log.Contains(TEXT("Could not reach the Dravik release server.")); }));
	// Without an answer the check does not count as made, neither in memory nor in version.json,
	// so the next one is not put off by a whole interval.
	EXPECT_EQ(Updates.GetVersionInfo().LastCheckUtc.GetTicks(), 0);
	EXPECT_TRUE(NotificationTexts().empty()) << "an automatic check shows nothing";
	EXPECT_FALSE(std::filesystem::exists(TessaronDir() / "version.json"));

	Updates.CheckForUpdate(true);
	// Waits for a count of two because the capture still holds the first check's line; Contains()
	// would return at once.
	ASSERT_TRUE(PumpUntil([&] { return Log.Count(TEXT("Could not reach the Dravik release server.")) == 2; }));
	EXPECT_EQ(NotificationTexts(), std::vector<std::string>{ "Could not reach the Dravik release server." });
}

TEST_F(ReleaseCheck, ChangelogOrFallbackNotes)
{
	struct FCase
	{
		const char* Label;
		std::string Body;
		std::string Notes;
	};
	// The fallback notes quote the server's address, so the expected text is built from the
	// running server.
	const std::string Base = Server.Url("");
	// The doubled backslashes put the JSON escape \n into the body, and the parser turns it into
	// real line breaks. Changelogs are looked up by version. An empty one counts as none and gives
	// the fallback text, where the size appears in brackets only if the release has one.
	const std::vector<FCase> Cases = {
		{ "published notes", List("[" + Release("5.8", "0.36.0") + "]", "\"sha256\"", ",\"changelogs\":{\"0.36.0\":\"Faster.\\n\\nFixes.\"}"), "Faster.\n\nFixes." },
		{ "size as a number", List("[" + Release("5.8", "0.36.0", GoodDigest, ",\"size\":1234") + "]"),
			"Dravik 0.36.0 for Win64, Unreal Engine 5.8 (1234).\n\nNo release notes were published for this version. See " + Base + " for details." },
		{ "no size, empty changelog", List("[" + Release("5.8", "0.36.0") + "]", "\"sha256\"", ",\"changelogs\":{\"0.36.0\":\"\"}"),
			"Dravik 0.36.0 for Win64, Unreal Engine 5.8.\n\nNo release notes were published for this version. See " + Base + " for details." },
	};
	UTessaronUpdateSubsystem& Updates = StartEditor();
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Label);
		// Removes the dialog of the row before; while one is open, another check does not open a
		// second.
		StandIn::ResetSlateApplication();
		Server.Serve("/wp-json/dravik/v1/releases", Case.Body, 200, "application/json");
		StandIn::FLogCapture Log;
		RunCheck(Updates, Log, "Update dialog shown for version 0.36.0");
		const TSharedPtr<SWindow> Window = Updates.GetUpdateWindow();
		ASSERT_TRUE(Window.IsValid());
		EXPECT_EQ(Utf8(Window->GetTitle().ToString()), "Dravik 0.36.0 Available");
		const TSharedPtr<STextBlock> Notes = DialogNotes(Window.ToSharedRef());
		ASSERT_TRUE(Notes.IsValid());
		EXPECT_EQ(Utf8(Notes->GetText().ToString()), Case.Notes);
	}
}

TEST_F(ReleaseCheck, OneDialogAtATimeAndItsButtons)
{
	Server.Serve("/wp-json/dravik/v1/releases", List("[" + Release("5.8", "0.36.0") + "]"), 200, "application/json");
	UTessaronUpdateSubsystem& Updates = StartEditor();
	StandIn::FLogCapture Log;
	RunCheck(Updates, Log, "Update dialog shown for version 0.36.0");
	Updates.CheckForUpdate(false);
	// The second check logs no new dialog line to wait for, so the wait is for both requests to
	// have arrived and none to be in flight.
	ASSERT_TRUE(PumpUntil([&] { return Server.Requests().size() == 2 && StandIn::HttpClient::NumRequestsInFlight() == 0; }));
	// Runs what the answer may have queued for the game thread; without it the counts below could
	// be taken before the second offer is handled.
	StandIn::PumpGameThread();
	EXPECT_EQ(StandIn::GetOpenSlateWindows().Num(), 1);
	EXPECT_EQ(Log.Count(TEXT("Update dialog shown")), 1);
	TSharedPtr<SWindow> Window = Updates.GetUpdateWindow();
	ASSERT_TRUE(Window.IsValid());
	// Counted over both checks: the window that is already open comes to the front once, and no
	// second one is made.
	EXPECT_EQ(Window->GetBringToFrontCountForStandIn(), 1);
	EXPECT_EQ(Window->GetClientSizeInScreen(), FVector2D(640.0, 500.0));

	for (const char* Label : { "Remind Me Later", "Install on Next Restart", "Update & Restart Now" })
	{
		EXPECT_TRUE(StandIn::FindButtonInWindow(Window.ToSharedRef(), Str(Label)).IsValid()) << Label;
	}
	StandIn::FindButtonInWindow(Window.ToSharedRef(), TEXT("Remind Me Later"))->SimulateClick();
	EXPECT_EQ(StandIn::GetOpenSlateWindows().Num(), 0);
	// The test's own strong reference would keep the closed window alive, so it is dropped before
	// asking whether the subsystem still has one.
	Window.Reset();
	EXPECT_FALSE(Updates.GetUpdateWindow().IsValid());
	EXPECT_FALSE(Updates.IsUpdateInProgress()) << "remind me later downloads nothing";
}

// The dialog as the user sees it: a group panel with a 16 px margin, the bold 14 header, the bold 10 label,
// the notes in a dark panel, regular 10 and wrapped, and the primary button for the restart.
TEST_F(ReleaseCheck, DialogLayoutFontsAndStyles)
{
	// One unbroken word of 400 characters, far too long for a single line in a window 640 wide.
	const std::string LongNote(400, 'n');
	Server.Serve("/wp-json/dravik/v1/releases", List("[" + Release("5.8", "0.36.0") + "]", "\"sha256\"", ",\"changelogs\":{\"0.36.0\":\"" + LongNote + "\"}"),
		200, "application/json");
	UTessaronUpdateSubsystem& Updates = StartEditor();
	StandIn::FLogCapture Log;
	RunCheck(Updates, Log, "Update dialog shown for version 0.36.0");
	const TSharedPtr<SWindow> Window = Updates.GetUpdateWindow();
	ASSERT_TRUE(Window.IsValid());
	EXPECT_EQ(Window->GetSizingRule(), ESizingRule::UserSized);
	EXPECT_EQ(Window->GetClientSizeInScreen(), FVector2D(640.0, 500.0));

	ASSERT_EQ(Window->GetContent()->GetType(), FName(TEXT("SBorder")));
	const TSharedRef<SBorder> Group = StaticCastSharedRef<SBorder>(Window->GetContent());
	EXPECT_EQ(Group->GetBorderImageForStandIn(), FAppStyle::GetBrush("ToolPanel.GroupBorder"));
	EXPECT_EQ(Group->GetPaddingForStandIn(), FMargin(16.0f));
	const TSharedPtr<SVerticalBox> Rows = DialogRows(Window.ToSharedRef());
	ASSERT_TRUE(Rows.IsValid()) << "the group border holds the rows";
	// Must stop the test on a mismatch: the loop below runs to NumSlots() and indexes Expected,
	// which has exactly five rows.
	ASSERT_EQ(Rows->NumSlots(), 5);

	// A null Text marks a row that is not a text block; its Font is then not compared.
	struct FRow
	{
		const char* Label;
		const char* Type;
		FMargin Padding;
		FSizeParam::ESizeRule Rule;
		const char* Text;
		FSlateFontInfo Font;
	};
	// In order from top to bottom. Only the notes panel stretches, so it takes up the height
	// gained when the user enlarges the window while the other rows keep their own.
	const FRow Expected[] = {
		{ "header", "STextBlock", FMargin(0.0f, 0.0f, 0.0f, 8.0f), FSizeParam::SizeRule_Auto, "Dravik 0.36.0 is available (you have 0.35.0)",
			FCoreStyle::GetDefaultFontStyle("Bold", 14) },
		{ "separator", "SSeparator", FMargin(0.0f, 0.0f, 0.0f, 8.0f), FSizeParam::SizeRule_Auto, nullptr, FSlateFontInfo() },
		{ "label", "STextBlock", FMargin(0.0f, 0.0f, 0.0f, 4.0f), FSizeParam::SizeRule_Auto, "Release Notes:", FCoreStyle::GetDefaultFontStyle("Bold", 10) },
		{ "notes panel", "SBorder", FMargin(0.0f, 0.0f, 0.0f, 12.0f), FSizeParam::SizeRule_Stretch, nullptr, FSlateFontInfo() },
		{ "buttons", "SHorizontalBox", FMargin(), FSizeParam::SizeRule_Auto, nullptr, FSlateFontInfo() },
	};
	for (int32 Index = 0; Index < Rows->NumSlots(); ++Index)
	{
		const FRow& Row = Expected[Index];
		SCOPED_TRACE(Row.Label);
		const SBoxPanel::FSlot& Slot = Rows->GetSlot(Index);
		EXPECT_EQ(Slot.GetWidget()->GetType(), FName(Row.Type));
		EXPECT_EQ(Slot.GetPadding(), Row.Padding);
		EXPECT_EQ(Slot.GetSizeRule(), Row.Rule);
		// The cast is meant for text rows only; the separator, the panel and the button row have
		// no text or font to read.
		if (Row.Text != nullptr)
		{
			const TSharedRef<STextBlock> Text = StaticCastSharedRef<STextBlock>(Slot.GetWidget());
			EXPECT_EQ(Utf8(Text->GetText().ToString()), Row.Text);
			EXPECT_EQ(Text->GetFont(), Row.Font);
		}
	}

	const TSharedRef<SBorder> NotesPanel = StaticCastSharedRef<SBorder>(Rows->GetSlot(3).GetWidget());
	EXPECT_EQ(NotesPanel->GetBorderImageForStandIn(), FAppStyle::GetBrush("ToolPanel.DarkGroupBorder"));
	EXPECT_EQ(NotesPanel->GetContent()->GetType(), FName(TEXT("SScrollBox")));
	const TSharedPtr<STextBlock> Notes = DialogNotes(Window.ToSharedRef());
	ASSERT_TRUE(Notes.IsValid());
	EXPECT_EQ(Utf8(Notes->GetText().ToString()), LongNote);
	EXPECT_EQ(Notes->GetFont(), FCoreStyle::GetDefaultFontStyle("Regular", 10));
	EXPECT_TRUE(Notes->GetAutoWrapTextForStandIn()) << "long notes wrap instead of running off the window";

	struct FButtonCase
	{
		const char* Label;
		const char* ToolTip;
		const char* Style;
	};
	// Only the restart button has the primary style, and only "Remind Me Later" goes without a
	// tooltip.
	const FButtonCase Buttons[] = {
		{ "Remind Me Later", "", "Button" },
		{ "Install on Next Restart", "Download now; the update is installed when you close the editor.", "Button" },
		{ "Update & Restart Now", "Download, then close the editor (asking to save changes), install the update and start the editor again.", "PrimaryButton" },
	};
	for (const FButtonCase& Case : Buttons)
	{
		SCOPED_TRACE(Case.Label);
		const TSharedPtr<SButton> Button = StandIn::FindButtonInWindow(Window.ToSharedRef(), Str(Case.Label));
		ASSERT_TRUE(Button.IsValid());
		EXPECT_EQ(Utf8(Button->GetToolTipTextForStandIn().ToString()), Case.ToolTip);
		EXPECT_EQ(Utf8(Button->GetButtonStyleForStandIn()->GetStyleNameForStandIn().ToString()), Case.Style);
	}
}

TEST_F(ReleaseCheck, UserCheckWithAnArmedStagedUpdateAsksNothing)
{
	// An empty list lets the automatic check at the end finish at "no Win64 build" without a
	// dialog.
	Server.Serve("/wp-json/dravik/v1/releases", List("[]"), 200, "application/json");
	UTessaronUpdateSubsystem& Updates = StartEditor();
	// Sets the armed state directly, with no download: a pending version together with the root of
	// the staged files.
	FTessaronUpdateSubsystemTestAccess::Info(Updates).Pending = TEXT("0.36.0");
	FTessaronUpdateSubsystemTestAccess::StagedRoot(Updates) = TEXT("/somewhere/Staging/Dravik");
	Updates.CheckForUpdate(true);
	StandIn::PumpGameThread();
	// The user's check is answered from the staged state alone, so the server must not be asked.
	EXPECT_TRUE(Server.Requests().empty());
	const TArray<StandIn::FRecordedNotification> Shown = StandIn::GetNotifications();
	ASSERT_EQ(Shown.Num(), 1);
	EXPECT_EQ(Utf8(Shown[0].GetText()), "Dravik 0.36.0 is downloaded and ready to install");
	EXPECT_EQ(Utf8(Shown[0].Info.SubText.Get(FText::GetEmpty()).ToString()), "It installs when you close the editor, or restart now.");
	// A notice that waits for the user: 460 wide, in the normal font, without icons, expiring by no clock.
	EXPECT_FALSE(Shown[0].Info.bFireAndForget);
	EXPECT_FLOAT_EQ(Shown[0].Info.WidthOverride, 460.0f);
	EXPECT_FALSE(Shown[0].Info.bUseLargeFont);
	EXPECT_FALSE(Shown[0].Info.bUseSuccessFailIcons);
	// An hour on the virtual clock, so a notice with an expiry time would be gone by now.
	StandIn::AdvanceClock(3600.0);
	EXPECT_FALSE(Shown[0].IsExpired());
	EXPECT_TRUE(Shown[0].ClickButton(TEXT("Later")));
	EXPECT_TRUE(Shown[0].IsExpired()) << "a button dismisses the notification";
	EXPECT_FLOAT_EQ(Shown[0].GetFadeOutDuration(), 0.3f) << "in a short fade";

	// A second check in the same state, but not from the user, must go to the server. The single
	// request counted below is therefore this one.
	StandIn::FLogCapture Log;
	Updates.CheckForUpdate(false);
	ASSERT_TRUE(PumpUntil([&] { return Log.Contains(TEXT("Release server lists no Win64 build")); }));
	EXPECT_EQ(Server.Requests().size(), 1u) << "an automatic or tool check still asks";
}

TEST_F(ReleaseCheck, ScheduleOnTheVirtualClock)
{
	// A negative HoursSinceLastCheck means that no version.json is written, as on a first start.
	struct FCase
	{
		const char* Label;
		int32 IntervalHours;
		double HoursSinceLastCheck;
		bool bChecksAtStart;
	};
	// The rows lie on both sides of the limit: with 48 h, 30 is too early and 49 is due. An
	// interval of 1 h is raised to the minimum of 24 h, so 23 is still too early and 25 is due.
	const FCase Cases[] = {
		{ "never checked", 48, -1.0, true },
		{ "48 h interval, 30 h ago", 48, 30.0, false },
		{ "48 h interval, 49 h ago", 48, 49.0, true },
		{ "1 h is read as 24 h, 23 h ago", 1, 23.0, false },
		{ "1 h is read as 24 h, 25 h ago", 1, 25.0, true },
	};
	Server.Serve("/wp-json/dravik/v1/releases", List("[]"), 200, "application/json");
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Label);
		Settings->bAutoUpdateEnabled = true;
		Settings->UpdateCheckIntervalHours = Case.IntervalHours;
		// Also removes the version.json that the previous row's check may have written, which
		// would make this row look recently checked.
		std::filesystem::remove_all(TessaronDir());
		if (Case.HoursSinceLastCheck >= 0.0)
		{
			const FDateTime Last = FDateTime::UtcNow() - FTimespan::FromHours(Case.HoursSinceLastCheck);
			// Has to be in place before StartEditor(), because the decision is made from the
			// stored time.
			WriteText(TessaronDir() / "version.json", "{\"last_check_utc\":\"" + Utf8(Last.ToIso8601()) + "\"}");
		}
		// The server keeps its requests across rows, so each row compares with the count at its
		// own start.
		const size_t Before = Server.Requests().size();
		StartEditor();
		// 4.9 s and then 0.2 s make 5.1 s, so the first look falls just before the 5 s delay ends
		// and the second just after.
		StandIn::AdvanceClock(4.9);
		StandIn::PumpGameThread();
		EXPECT_EQ(Server.Requests().size(), Before) << "nothing before 5 s";
		StandIn::AdvanceClock(0.2);
		StandIn::PumpGameThread();
		// The result is not checked, since rows without a check have nothing to wait for and pass
		// at once; the request count decides.
		PumpUntil([&] { return StandIn::HttpClient::NumRequestsInFlight() == 0 && StandIn::NumQueuedGameThreadTasks() == 0; });
		EXPECT_EQ(Server.Requests().size(), Before + (Case.bChecksAtStart ? 1 : 0));
		// Ends this row's subsystem and its timers, so the next StartEditor() reads the settings
		// and version.json afresh.
		StandIn::StopEditorEngine();
	}
}

TEST_F(ReleaseCheck, UnreachableServerIsTriedAgainHourlyAndAnAnsweredOneWaitsForTheInterval)
{
	Settings->bAutoUpdateEnabled = true;
	Settings->UpdateCheckIntervalHours = 48;
	SetEnv("DRAVIK_RELEASE_SERVER_URL", "http://127.0.0.1:1");
	StandIn::FLogCapture Log;
	UTessaronUpdateSubsystem& Updates = StartEditor();
	StandIn::AdvanceClock(5.0);
	StandIn::PumpGameThread();
	ASSERT_TRUE(PumpUntil([&] { return Log.Count(TEXT("Could not reach")) == 1; }));
	// One hour is far below the 48 h interval, so this second attempt happens only because the
	// first left the last check unset.
	StandIn::AdvanceClock(3600.0);
	StandIn::PumpGameThread();
	ASSERT_TRUE(PumpUntil([&] { return Log.Count(TEXT("Could not reach")) == 2; })) << "tried again at the hourly tick";

	// Changed while the editor runs: the next hourly check picks up the new address without a
	// restart.
	SetEnv("DRAVIK_RELEASE_SERVER_URL", Server.Url(""));
	// Even an HTTP 500 is an answer, so it sets the last check and ends the hourly attempts.
	Server.Serve("/wp-json/dravik/v1/releases", "{}", 500, "application/json");
	StandIn::AdvanceClock(3600.0);
	StandIn::PumpGameThread();
	ASSERT_TRUE(PumpUntil([&] { return Log.Contains(TEXT("Release server returned HTTP 500")); }));
	EXPECT_NE(Updates.GetVersionInfo().LastCheckUtc.GetTicks(), 0);
	StandIn::AdvanceClock(3600.0);
	StandIn::PumpGameThread();
	StandIn::PumpGameThread();
	// The request answered with 500 is the only one this server saw: the two earlier attempts went
	// to the other address, and one more hour is short of 48.
	EXPECT_EQ(Server.Requests().size(), 1u) << "an answered check waits for the interval";
}

TEST_F(ReleaseCheck, NoServerGivesTheNoServerToastAndNoAutomaticCheck)
{
	SetEnv("DRAVIK_RELEASE_SERVER_URL", "");
	// Switched on so that the silence below comes from the missing server and not from the
	// setting.
	Settings->bAutoUpdateEnabled = true;
	StandIn::FLogCapture Log;
	UTessaronUpdateSubsystem& Updates = StartEditor();
	// Well past the 5 s after which an automatic check would have started.
	StandIn::AdvanceClock(10.0);
	StandIn::PumpGameThread();
	EXPECT_FALSE(Log.Contains(TEXT("Update check skipped"))) << "automatic checks never run without a server";
	Updates.CheckForUpdate(true);
	// No waiting here: without a server nothing is sent, and the line is logged before
	// CheckForUpdate() returns.
	EXPECT_TRUE(Log.Contains(TEXT("Update check skipped: this Dravik build was compiled without a release server.")));
	EXPECT_EQ(NotificationTexts().size(), 1u);
	ExpectLastToast("This Dravik build has no release server to check for updates.", 8.0f);
}
