// What the user sees of a VRoid Hub sign-in: the notifications of its outcome, and, with the loopback redirect
// off, the window that takes the code the authorization page shows, against the fake service.
#include "VRoidHubFixture.h"

#include "AssetImport/Providers/VRoidHubMenu.h"
#include "AssetImport/Providers/VRoidHubSignInWindow.h"
#include "Framework/Application/SlateApplication.h"
#include "StandIn/LogCapture.h"
#include "StandIn/Notifications.h"
#include "StandIn/ProcessLaunches.h"
#include "StandIn/RecordedToolMenus.h"
#include "StandIn/WidgetTree.h"
#include "Styling/AppStyle.h"
#include "Styling/CoreStyle.h"
#include "Styling/SlateTypes.h"
#include "ToolMenus.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Input/SEditableTextBox.h"
#include "Widgets/Layout/SBorder.h"
#include "Widgets/SWindow.h"
#include "Widgets/Text/STextBlock.h"

using namespace VRoidHubTest;

namespace
{
	// A plain copy of one notification, so a list taken earlier in a test does not change when
	// more notices arrive.
	struct FShownNotice
	{
		std::string Text;
		SNotificationItem::ECompletionState State;
	};

	// Keeps the order in which the recorder lists the notifications; tests that expect two read
	// index 0 as the earlier outcome and index 1 as the later. The state is read from the item at
	// the moment of the call, so it is the current one.
	std::vector<FShownNotice> ShownNotices()
	{
		std::vector<FShownNotice> Shown;
		for (const StandIn::FRecordedNotification& Notification : StandIn::GetNotifications())
		{
			Shown.push_back({ Utf8(Notification.GetText()), Notification.Item->GetCompletionState() });
		}
		return Shown;
	}

	class FVRoidHubWindowTest : public FVRoidHubTest
	{
	protected:
		// The recorders are cleared after the base set-up because the tests compare exact counts,
		// such as one launched address or one notice, and anything left over would shift them.
		void SetUp() override
		{
			FVRoidHubTest::SetUp();
			StandIn::ResetNotifications();
			StandIn::ResetSlateApplication();
			StandIn::ResetLaunchedUrls();
		}

		void TearDown() override
		{
			// A test may end with its window still open, as WindowLooksLikeTheEditorsDialogs does,
			// and GetOpenWindow would hand that window to the next test. Close also runs after
			// tests that have already closed theirs, so it has to accept that none is open.
			TessaronAssetImport::VRoidHubSignInWindow::Close();
			StandIn::ResetSlateApplication();
			StandIn::ResetNotifications();
			FVRoidHubTest::TearDown();
		}

		// Loads the menus and the core module, then chooses Tools > Dravik > VRoid Hub > Sign in.
		void ChooseSignIn()
		{
			// Some tests choose the entry several times. Only a choice that finds the modules
			// unloaded loads them; later ones go straight to the menu.
			if (!FModuleManager::Get().IsModuleLoaded(TEXT("ToolMenus")))
			{
				FModuleManager::Get().LoadModule(TEXT("ToolMenus"));
			}
			if (!FModuleManager::Get().IsModuleLoaded(TEXT("TessaronCore")))
			{
				// A failed ASSERT leaves only this helper, not the test that called it, so the
				// test's own checks still run afterwards. It is also why the helper returns void.
				ASSERT_NE(LoadCore(), nullptr);
				// The start-up's own notices (this project has no proxy binary) are not the sign-in's.
				StandIn::ResetNotifications();
			}
			UToolMenu* Tools = UToolMenus::Get()->FindMenu(TEXT("LevelEditor.MainMenu.Tools"));
			ASSERT_NE(Tools, nullptr);
			FToolMenuEntry* VRoidHub = Tools->FindSection(TEXT("TessaronAssetImport"))->FindEntry(TEXT("DravikVRoidHub"));
			ASSERT_NE(VRoidHub, nullptr);
			// The sign-in entry sits in a submenu, so it is looked up in the menu that
			// OpenToolSubMenu returns and not in Tools itself.
			FToolMenuEntry* SignIn = StandIn::OpenToolSubMenu(*VRoidHub)->FindSection(TEXT("DravikVRoidHubAccount"))->FindEntry(TEXT("DravikVRoidHubSignIn"));
			ASSERT_NE(SignIn, nullptr);
			ASSERT_TRUE(StandIn::ClickToolMenuEntry(*SignIn));
		}

		// The code the fake's authorization page shows for an out-of-band sign-in.
		std::string ShownCode(const FString& AuthorizeUrl)
		{
			httplib::Result Page = OpenAuthorizePage(Utf8(AuthorizeUrl));
			// An EXPECT, because ASSERT cannot be used in a function that returns a value. The
			// test goes on after a failure, so the null check below has to come before the body is
			// read.
			EXPECT_TRUE(Page && Page->status == 200);
			if (!Page)
			{
				return std::string();
			}
			const size_t Start = Page->body.find("<code>");
			// The 6 is the length of the opening tag. With that tag at position 1 and the closing
			// one at 9, the code starts at 7 and has 9 - 1 - 6 = 2 characters. A page without the
			// tag gives an empty string.
			return Start == std::string::npos ? std::string() : Page->body.substr(Start + 6, Page->body.find("</code>") - Start - 6);
		}

		// Invalid when no window is open. The result shares ownership, so a test that keeps it
		// also keeps the widgets alive after the window has closed.
		static TSharedPtr<SWindow> PasteWindow() { return TessaronAssetImport::VRoidHubSignInWindow::GetOpenWindow(); }

		// The window's text boxes: the read-only address, then the code.
		static TArray<TSharedRef<SEditableTextBox>> TextBoxes(const TSharedRef<SWindow>& Window)
		{
			TArray<TSharedRef<SEditableTextBox>> Boxes;
			for (const TSharedRef<SWidget>& Widget : StandIn::FindWidgetsOfType(Window, TEXT("SEditableTextBox")))
			{
				// The static cast checks nothing at run time; it relies on the search above having
				// matched the type name.
				Boxes.Add(StaticCastSharedRef<SEditableTextBox>(Widget));
			}
			return Boxes;
		}

		// Reads the text blocks afresh on each call, so a message that appears after the window
		// opened is included. It also serves as the printed detail when a check fails.
		static std::vector<std::string> Texts(const TSharedRef<SWindow>& Window)
		{
			std::vector<std::string> Out;
			for (const TSharedRef<SWidget>& Widget : StandIn::FindWidgetsOfType(Window, TEXT("STextBlock")))
			{
				Out.push_back(Utf8(StaticCastSharedRef<STextBlock>(Widget)->GetText().ToString()));
			}
			return Out;
		}

		// Matches a part within one text block; a phrase spread over two blocks is not found.
		static bool ShowsText(const TSharedRef<SWindow>& Window, const std::string& Part)
		{
			for (const std::string& Text : Texts(Window))
			{
				if (Text.find(Part) != std::string::npos)
				{
					return true;
				}
			}
			return false;
		}

		// Changes the settings' default object, which the whole process shares. The tests call it
		// before ChooseSignIn, so the sign-in starts with the loopback redirect already off.
		void UsePastedCode()
		{
			GetMutableDefault<UTessaronSettings>()->bVRoidHubUseLoopback = false;
		}
	};
}

// The loopback sign-in tells the user how it ended: an access the user denied in the browser, then a sign-in
// that went through.
TEST_F(FVRoidHubWindowTest, LoopbackOutcomesAreNotified)
{
	ChooseSignIn();
	const TArray<FString> Opened = StandIn::GetLaunchedUrls();
	ASSERT_EQ(Opened.Num(), 1);
	EXPECT_TRUE(ShownNotices().empty()) << "nothing to say until the browser comes back";

	// The callback has to carry the state from the launched address to be matched with this
	// sign-in, so the test stops here if there is none.
	const std::string State = QueryOf(Utf8(Opened[0]))["state"];
	ASSERT_FALSE(State.empty());
	EXPECT_EQ(EditorGet("/web/tessaron-vroid-callback?error=access_denied&state=" + State).Status, 400);
	// The 400 above is only the browser's answer. The outcome reaches the editor as an event,
	// which is waited for before the notices are read.
	PumpUntil([this] { return Event.Calls > 0; });
	std::vector<FShownNotice> Shown = ShownNotices();
	ASSERT_EQ(Shown.size(), 1u);
	EXPECT_EQ(Shown[0].Text, "VRoid Hub sign-in failed: VRoid Hub returned error: access_denied");
	EXPECT_EQ(Shown[0].State, SNotificationItem::CS_Fail);

	// The same address is opened again without a second ChooseSignIn: a denied access is expected
	// to leave the sign-in waiting, so that the user can still allow it.
	httplib::Result Authorize = OpenAuthorizePage(Utf8(Opened[0]));
	ASSERT_TRUE(Authorize && Authorize->status == 302);
	const std::string Location = Authorize->get_header_value("Location");
	// The redirect's address is cut down to its path and query, starting at /web/, which is the
	// form EditorGet takes.
	EXPECT_EQ(EditorGet(Location.substr(Location.find("/web/"))).Status, 200);
	// The denied attempt already counted as call 1, so the successful one is call 2. Waiting for
	// more than 0 would return at once.
	PumpUntil([this] { return Event.Calls > 1; });
	Shown = ShownNotices();
	ASSERT_EQ(Shown.size(), 2u);
	EXPECT_EQ(Shown[1].Text, "Signed in to VRoid Hub");
	EXPECT_EQ(Shown[1].State, SNotificationItem::CS_Success);
	EXPECT_TRUE(Auth::IsSignedIn());
}

// Both ways of signing in have to stop at the missing client before anything opens, and say so in
// a notice.
TEST_F(FVRoidHubWindowTest, SignInWithoutAClientIsNotified)
{
	GetMutableDefault<UTessaronSettings>()->VRoidHubApplicationIdOverride.Empty();
	for (const bool bLoopback : { true, false })
	{
		SCOPED_TRACE(bLoopback ? "loopback" : "pasted code");
		// In the second round the modules are already loaded, so ChooseSignIn clears nothing and
		// only this reset keeps the first round's notice out of the count.
		StandIn::ResetNotifications();
		GetMutableDefault<UTessaronSettings>()->bVRoidHubUseLoopback = bLoopback;
		ChooseSignIn();
		// Read without pumping: the failure has to be reported within the click itself.
		const std::vector<FShownNotice> Shown = ShownNotices();
		ASSERT_EQ(Shown.size(), 1u);
		EXPECT_NE(Shown[0].Text.find("VRoid Hub sign-in failed: VRoid Hub OAuth client is not configured"), std::string::npos) << Shown[0].Text;
		EXPECT_EQ(Shown[0].State, SNotificationItem::CS_Fail);
		EXPECT_FALSE(PasteWindow().IsValid());
		// The launched addresses are not cleared between rounds, so the 0 in the second round
		// covers both.
		EXPECT_EQ(StandIn::GetLaunchedUrls().Num(), 0);
	}
}

// With the loopback redirect off, the menu opens the authorization page and a window for the code it shows;
// the pasted code is exchanged with the verifier of that sign-in, and the window closes once signed in.
TEST_F(FVRoidHubWindowTest, PastedCodeSignsIn)
{
	UsePastedCode();
	// Starts before the menu is used, so the check of the log at the end covers the whole sign-in.
	StandIn::FLogCapture Log;
	ChooseSignIn();
	EXPECT_FALSE(Log.Contains(TEXT("not built yet")));
	const TArray<FString> Opened = StandIn::GetLaunchedUrls();
	ASSERT_EQ(Opened.Num(), 1);
	// QueryOf leaves values percent-encoded, hence %3A where the redirect address has a colon.
	EXPECT_EQ(QueryOf(Utf8(Opened[0])).at("redirect_uri"), "urn%3Aietf%3Awg%3Aoauth%3A2.0%3Aoob");
	EXPECT_EQ(Auth::NumPendingSignIns(), 0) << "a pasted code needs no callback";

	const TSharedPtr<SWindow> Window = PasteWindow();
	ASSERT_TRUE(Window.IsValid());
	EXPECT_EQ(StandIn::GetOpenSlateWindows().Num(), 1);
	EXPECT_EQ(Utf8(Window->GetTitle().ToString()), "Sign in to VRoid Hub");
	const TArray<TSharedRef<SEditableTextBox>> Boxes = TextBoxes(Window.ToSharedRef());
	ASSERT_EQ(Boxes.Num(), 2);
	EXPECT_EQ(Utf8(Boxes[0]->GetText().ToString()), Utf8(Opened[0])) << "the address, for a browser that did not open";
	EXPECT_TRUE(Boxes[0]->IsReadOnlyForStandIn());
	const TSharedRef<SEditableTextBox> CodeBox = Boxes[1];
	EXPECT_FALSE(CodeBox->IsReadOnlyForStandIn());
	EXPECT_EQ(Utf8(CodeBox->GetHintText().ToString()), "Paste the code here");

	const TSharedPtr<SButton> SignIn = StandIn::FindButtonInWindow(Window.ToSharedRef(), TEXT("Sign In"));
	ASSERT_TRUE(SignIn.IsValid());
	EXPECT_FALSE(SignIn->IsEnabled()) << "nothing pasted yet";
	CodeBox->SetText(FText::FromString(TEXT("   ")));
	EXPECT_FALSE(SignIn->IsEnabled()) << "blanks are no code";

	const std::string Code = ShownCode(Opened[0]);
	// Searching backwards from position 0 can match only at the start, so this is a prefix test.
	// It also stops the test when ShownCode came back empty.
	ASSERT_EQ(Code.rfind("vroid-code-", 0), 0u) << Code;
	// Pasted with the line end a copy from the page often brings along.
	CodeBox->SetText(FText::FromString(Str(" " + Code + "\n")));
	ASSERT_TRUE(SignIn->IsEnabled());
	EXPECT_TRUE(SignIn->SimulateClick().IsEventHandled());
	// Checked before pumping, while the exchange is still under way.
	EXPECT_FALSE(SignIn->IsEnabled()) << "one exchange at a time";
	// Asks for the open window instead of testing the local pointer, which stays valid until the
	// test ends.
	PumpUntil([] { return !PasteWindow().IsValid(); });

	EXPECT_TRUE(StandIn::GetOpenSlateWindows().IsEmpty()) << "the window closes once signed in";
	const std::vector<FShownNotice> Shown = ShownNotices();
	ASSERT_EQ(Shown.size(), 1u);
	EXPECT_EQ(Shown[0].Text, "Signed in to VRoid Hub");
	EXPECT_EQ(Shown[0].State, SNotificationItem::CS_Success);
	EXPECT_TRUE(Auth::IsSignedIn());
	EXPECT_TRUE(fs::exists(AccountFile));
	const std::vector<fake_services::Recorded> Exchanges = Host.RequestsMatching("POST /vroidhub/oauth/token");
	ASSERT_EQ(Exchanges.size(), 1u);
	// The verifier has to follow the code directly, which shows that the blank and the line end
	// pasted around it were trimmed before sending.
	EXPECT_NE(Exchanges[0].body.find("&code=" + Code + "&code_verifier="), std::string::npos) << "the code as the page showed it";
	for (const StandIn::FLogCapture::FLine& Line : Log.GetLines())
	{
		EXPECT_FALSE(Line.Message.Contains(TEXT("vroid-access-")) || Line.Message.Contains(TEXT("code_verifier"))) << Utf8(Line.Message);
	}
}

// A code the service refuses keeps the window open with the reason; a good code pasted next signs in.
TEST_F(FVRoidHubWindowTest, RefusedCodeKeepsTheWindowAndSaysWhy)
{
	UsePastedCode();
	ChooseSignIn();
	const TSharedPtr<SWindow> Window = PasteWindow();
	ASSERT_TRUE(Window.IsValid());
	const TSharedRef<SEditableTextBox> CodeBox = TextBoxes(Window.ToSharedRef()).Last();
	const TSharedPtr<SButton> SignIn = StandIn::FindButtonInWindow(Window.ToSharedRef(), TEXT("Sign In"));
	ASSERT_TRUE(SignIn.IsValid());

	CodeBox->SetText(FText::FromString(TEXT("vroid-code-made-up")));
	SignIn->SimulateClick();
	// Waits for the notice, since after a refusal the window does not close and could not mark the
	// end of the exchange.
	PumpUntil([] { return StandIn::GetNotifications().Num() > 0; });
	EXPECT_TRUE(PasteWindow().IsValid()) << "the user may paste again";
	EXPECT_TRUE(ShowsText(Window.ToSharedRef(), "Sign-in failed: HTTP POST 400: ")) << ::testing::PrintToString(Texts(Window.ToSharedRef()));
	EXPECT_TRUE(ShowsText(Window.ToSharedRef(), "invalid_grant"));
	std::vector<FShownNotice> Shown = ShownNotices();
	ASSERT_EQ(Shown.size(), 1u);
	// Only the start is compared, because the rest comes from the service's reply. The window
	// shows the same reason behind a shorter opening.
	EXPECT_EQ(Shown[0].Text.rfind("VRoid Hub sign-in failed: HTTP POST 400: ", 0), 0u) << Shown[0].Text;
	EXPECT_EQ(Shown[0].State, SNotificationItem::CS_Fail);
	EXPECT_FALSE(Auth::IsSignedIn());
	// The refused code is still in the box; the button has to come back without the user editing
	// it.
	EXPECT_TRUE(SignIn->IsEnabled());

	// The new code comes from the address launched first, so it belongs to the same verifier: the
	// window has to keep that verifier after a refusal.
	CodeBox->SetText(FText::FromString(Str(ShownCode(StandIn::GetLaunchedUrls()[0]))));
	SignIn->SimulateClick();
	PumpUntil([] { return !PasteWindow().IsValid(); });
	EXPECT_TRUE(Auth::IsSignedIn());
	Shown = ShownNotices();
	ASSERT_EQ(Shown.size(), 2u);
	EXPECT_EQ(Shown[1].Text, "Signed in to VRoid Hub");
}

// Follows one window through a repeated menu choice, a cancel, a fresh start and the unloading of
// its module.
TEST_F(FVRoidHubWindowTest, OneWindowAtATimeCancelAndShutDown)
{
	UsePastedCode();
	ChooseSignIn();
	const TSharedPtr<SWindow> First = PasteWindow();
	ASSERT_TRUE(First.IsValid());
	ChooseSignIn();
	// Compares the addresses of the two windows, so a new window that merely looked the same would
	// fail.
	EXPECT_EQ(PasteWindow().Get(), First.Get()) << "the window that waits for the code comes to the front";
	EXPECT_EQ(First->GetBringToFrontCountForStandIn(), 1);
	EXPECT_EQ(StandIn::GetLaunchedUrls().Num(), 1) << "no second authorization page";
	EXPECT_EQ(StandIn::GetOpenSlateWindows().Num(), 1);

	ASSERT_TRUE(StandIn::FindButtonInWindow(First.ToSharedRef(), TEXT("Cancel")).IsValid());
	StandIn::FindButtonInWindow(First.ToSharedRef(), TEXT("Cancel"))->SimulateClick();
	EXPECT_FALSE(PasteWindow().IsValid());
	EXPECT_TRUE(StandIn::GetOpenSlateWindows().IsEmpty());
	EXPECT_TRUE(ShownNotices().empty()) << "a cancelled sign-in is no failure";

	ChooseSignIn();
	// The count runs on from the first sign-in: 1 before the cancel and 1 after it.
	EXPECT_EQ(StandIn::GetLaunchedUrls().Num(), 2) << "a new sign-in after a cancel";
	ASSERT_TRUE(PasteWindow().IsValid());
	FModuleManager::Get().UnloadModule(TEXT("TessaronCore"));
	EXPECT_FALSE(PasteWindow().IsValid()) << "the module takes its window with it";
	EXPECT_TRUE(StandIn::GetOpenSlateWindows().IsEmpty());
}

// Closing the window while the code is exchanged still tells the user how the sign-in ended.
TEST_F(FVRoidHubWindowTest, OutcomeIsNotifiedAfterTheWindowClosed)
{
	UsePastedCode();
	ChooseSignIn();
	TSharedPtr<SWindow> Window = PasteWindow();
	ASSERT_TRUE(Window.IsValid());
	TextBoxes(Window.ToSharedRef()).Last()->SetText(FText::FromString(Str(ShownCode(StandIn::GetLaunchedUrls()[0]))));
	StandIn::FindButtonInWindow(Window.ToSharedRef(), TEXT("Sign In"))->SimulateClick();
	// Cancel comes straight after Sign In with no pumping between them, so the reply is handled
	// when the window has gone. Unlike a cancel before any code was sent, this one does not stop
	// the sign-in.
	StandIn::FindButtonInWindow(Window.ToSharedRef(), TEXT("Cancel"))->SimulateClick();
	// Nothing holds the window's widgets any more.
	Window.Reset();
	EXPECT_FALSE(PasteWindow().IsValid());
	PumpUntil([] { return StandIn::GetNotifications().Num() > 0; });
	const std::vector<FShownNotice> Shown = ShownNotices();
	ASSERT_EQ(Shown.size(), 1u);
	EXPECT_EQ(Shown[0].Text, "Signed in to VRoid Hub");
	EXPECT_TRUE(Auth::IsSignedIn());
}

// Pins the look to the editor's own style set, so a change of brush, font or button style shows up
// here.
TEST_F(FVRoidHubWindowTest, WindowLooksLikeTheEditorsDialogs)
{
	UsePastedCode();
	ChooseSignIn();
	const TSharedPtr<SWindow> Window = PasteWindow();
	ASSERT_TRUE(Window.IsValid());
	EXPECT_EQ(Window->GetSizingRule(), ESizingRule::UserSized);
	// Stops the test on any other root widget, because the cast below is unchecked.
	ASSERT_EQ(Window->GetContent()->GetType(), FName(TEXT("SBorder")));
	const TSharedRef<SBorder> Group = StaticCastSharedRef<SBorder>(Window->GetContent());
	EXPECT_EQ(Group->GetBorderImageForStandIn(), FAppStyle::GetBrush("ToolPanel.GroupBorder"));
	EXPECT_EQ(Group->GetPaddingForStandIn(), FMargin(16.0f));

	const TArray<TSharedRef<SWidget>> TextBlocks = StandIn::FindWidgetsOfType(Window.ToSharedRef(), TEXT("STextBlock"));
	ASSERT_FALSE(TextBlocks.IsEmpty());
	const TSharedRef<STextBlock> Header = StaticCastSharedRef<STextBlock>(TextBlocks[0]);
	EXPECT_EQ(Utf8(Header->GetText().ToString()), "Paste your VRoid Hub authorization code");
	EXPECT_EQ(Header->GetFont(), FCoreStyle::GetDefaultFontStyle("Bold", 14));
	const TSharedRef<STextBlock> How = StaticCastSharedRef<STextBlock>(TextBlocks[1]);
	EXPECT_NE(Utf8(How->GetText().ToString()).find("copy the code the page shows"), std::string::npos);
	EXPECT_TRUE(How->GetAutoWrapTextForStandIn());

	const TSharedPtr<SButton> SignIn = StandIn::FindButtonInWindow(Window.ToSharedRef(), TEXT("Sign In"));
	const TSharedPtr<SButton> Cancel = StandIn::FindButtonInWindow(Window.ToSharedRef(), TEXT("Cancel"));
	ASSERT_TRUE(SignIn.IsValid() && Cancel.IsValid());
	// The style set returns a reference to its stored style, so equal addresses mean the button
	// uses that very style and not a copy.
	EXPECT_EQ(SignIn->GetButtonStyleForStandIn(), &FAppStyle::Get().GetWidgetStyle<FButtonStyle>("PrimaryButton"));
	EXPECT_NE(Cancel->GetButtonStyleForStandIn(), SignIn->GetButtonStyleForStandIn());
	EXPECT_TRUE(StandIn::FindButtonInWindow(Window.ToSharedRef(), TEXT("Open in Browser")).IsValid());
}
