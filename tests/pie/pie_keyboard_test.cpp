// The keyboard actions: parameters to errors or to the ordered events each route delivers, key aliases,
// modifier order, route resolution, the routes key_down leaves for key_up, and the blocking holds.
#include "PieTestFixture.h"

#include "Engine/GameViewportClient.h"
#include "Framework/Application/SlateApplication.h"
#include "UnrealClient.h"
#include "Widgets/SWindow.h"

#include <thread>

namespace PieTest
{
	namespace
	{
		// One row of the key action table. Error decides how it is read: null means success, with
		// Code unused and Result compared only if it is given; otherwise the message and code must
		// match and Result is ignored.
		struct FCallCase
		{
			const char* Name;
			const char* Action;
			const char* Params;
			// Empty for a success; else the expected message and code.
			const char* Error;
			int32 Code;
			// The exact events in order. They are compared for failing rows too, where the empty
			// list says that nothing may have been sent.
			std::vector<std::string> Events;
			// Fields the result must hold (serialised), for successes.
			const char* Result;
		};

		void RunCase(const FCallCase& Case, const FTessaronActionResult& Result)
		{
			SCOPED_TRACE(Case.Name);
			if (Case.Error)
			{
				EXPECT_FALSE(Result.bSuccess);
				EXPECT_EQ(Utf8(Result.ErrorMessage), Case.Error);
				EXPECT_EQ(Result.ErrorCode, Case.Code);
			}
			else
			{
				// A failure here leaves only this helper, so the caller's loop still goes on to
				// the next row.
				ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
				if (Case.Result)
				{
					EXPECT_EQ(Text(Result.Result), Case.Result);
				}
			}
			// Sits after both branches so that a refused call is also shown to have sent no event,
			// not even a modifier press.
			EXPECT_EQ(Events(), Case.Events);
		}
	}

	// Adds nothing to the shared fixture; it only gives the keyboard tests a suite name of their
	// own.
	class FPieKeyboardTest : public FPieTest
	{
	};

	// On the game route modifiers are key presses of their own, always in the order control,
	// shift, alt, command and released in reverse. On the slate route they travel inside the key
	// event, so no separate presses appear.
	TEST_F(FPieKeyboardTest, KeyActionsSendTheirEventsOrFailWithoutSendingAny)
	{
		const FCallCase Cases[] = {
			{"alias space", "press_key", R"({"key":"space"})", nullptr, 0, {"game pressed SpaceBar", "game released SpaceBar"},
				R"({"success":true,"key":"space","repeats":1,"route":"game"})"},
			{"alias in capitals", "press_key", R"({"key":"SPACE"})", nullptr, 0, {"game pressed SpaceBar", "game released SpaceBar"},
				R"({"success":true,"key":"SPACE","repeats":1,"route":"game"})"},
			// Engine key names compare without case; the key keeps the caller's spelling, as an editor's names do.
			{"engine name in lower case", "press_key", R"({"key":"spacebar"})", nullptr, 0, {"game pressed spacebar", "game released spacebar"}, nullptr},
			{"lower-case letter", "press_key", R"({"key":"e"})", nullptr, 0, {"game pressed e", "game released e"}, nullptr},
			{"win is the left command key", "press_key", R"({"key":"win"})", nullptr, 0, {"game pressed LeftCommand", "game released LeftCommand"}, nullptr},
			{"pgdn", "key_down", R"({"key":"pgdn"})", nullptr, 0, {"game pressed PageDown"}, R"({"success":true,"key":"pgdn","route":"game"})"},
			{"modifiers pressed in fixed order, released in reverse", "press_key", R"({"key":"E","modifiers":["alt","shift"]})", nullptr, 0,
				{"game pressed LeftShift", "game pressed LeftAlt", "game pressed E", "game released E", "game released LeftAlt", "game released LeftShift"},
				nullptr},
			{"one modifier named twice, unknown names ignored", "press_key", R"({"key":"E","modifiers":["ctrl","control","hyper",7,null]})", nullptr, 0,
				{"game pressed LeftControl", "game pressed E", "game released E", "game released LeftControl"}, nullptr},
			{"every modifier name", "key_down", R"({"key":"F2","modifiers":["META","option","Shift","control"]})", nullptr, 0,
				{"game pressed LeftControl", "game pressed LeftShift", "game pressed LeftAlt", "game pressed LeftCommand", "game pressed F2"}, nullptr},
			{"slate route in capitals carries modifiers in the event", "press_key", R"({"key":"E","route":"SLATE","modifiers":["ctrl","cmd"]})", nullptr, 0,
				{"slate key_down E +LeftControl +LeftCommand", "slate key_up E +LeftControl +LeftCommand"},
				R"({"success":true,"key":"E","repeats":1,"route":"slate"})"},
			{"unknown key in press_key", "press_key", R"({"key":"nope"})",
				"Unknown key 'nope'. Use a canonical EKeys name (e.g. 'E', 'SpaceBar', 'F2', 'LeftShift').", -32602, {}, nullptr},
			{"unknown key in key_down", "key_down", R"({"key":"nope"})", "Unknown key 'nope'", -32602, {}, nullptr},
			{"unknown key in key_up", "key_up", R"({"key":"nope"})", "Unknown key 'nope'", -32602, {}, nullptr},
			{"route outside the three", "press_key", R"({"key":"E","route":"Keyboard"})", "Invalid route 'keyboard' \u2014 valid: auto, game, slate", -32602, {},
				nullptr},
			{"route checked before the key", "key_down", R"({"key":"nope","route":"x"})", "Invalid route 'x' \u2014 valid: auto, game, slate", -32602, {}, nullptr},
			{"key that is no string", "press_key", R"({"key":5})", "Missing required param: key", -32602, {}, nullptr},
			{"text that is no string", "type_text", R"({"text":5})", "Missing required param: text", -32602, {}, nullptr},
		};
		// All rows share one session, so what one row leaves behind could change the next; the
		// loop clears up after each.
		ASSERT_NE(Start(), nullptr);
		for (const FCallCase& Case : Cases)
		{
			StandIn::ClearRecordedInputEvents();
			const FTessaronActionResult Result = Call(Case.Action, Case.Params);
			RunCase(Case, Result);
			StandIn::ClearRecordedInputEvents();
			// The pgdn and F2 rows press without releasing, which leaves a remembered route for
			// each key. These releases use it up. For the other rows they are merely extra, and
			// their events are wiped at the start of the next pass.
			Call("key_up", R"({"key":"pgdn"})");
			Call("key_up", R"({"key":"F2"})");
		}
	}

	// Hold time is limited to 0 to 500 ms and repeats to 1 to 32, with 50 ms and one repeat as
	// defaults. The call waits out the hold once per repeat before it answers.
	TEST_F(FPieKeyboardTest, RepeatsAndHoldAreClampedAndBlockOnTheClock)
	{
		struct FCase
		{
			const char* Params;
			int32 Repeats;
			// Repeats times hold after limiting. For hold_ms 10.9 and repeats 2.7 the fractions
			// are cut off, which leaves 2 times 10 ms, or 0.02 seconds. The row with 1e12 for both
			// expects the low ends, one repeat and no wait, not 32 and 500 ms.
			double BlockedSeconds;
		};
		const FCase Cases[] = {
			{R"({"key":"E"})", 1, 0.05},
			{R"({"key":"E","hold_ms":0,"repeats":3})", 3, 0.0},
			{R"({"key":"E","hold_ms":-40})", 1, 0.0},
			{R"({"key":"E","hold_ms":10000})", 1, 0.5},
			{R"({"key":"E","hold_ms":100,"repeats":3})", 3, 0.3},
			{R"({"key":"E","hold_ms":10.9,"repeats":2.7})", 2, 0.02},
			{R"({"key":"E","repeats":0})", 1, 0.05},
			{R"({"key":"E","repeats":100,"hold_ms":0})", 32, 0.0},
			{R"({"key":"E","repeats":-3})", 1, 0.05},
			{R"({"key":"E","repeats":1e12,"hold_ms":1e12})", 1, 0.0},
		};
		ASSERT_NE(Start(), nullptr);
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Params);
			StandIn::ClearRecordedInputEvents();
			const double Before = StandIn::ClockSeconds();
			const FTessaronActionResult Result = Call("press_key", Case.Params);
			ASSERT_TRUE(Result.bSuccess) << Message(Result);
			EXPECT_EQ(Result.Result->GetIntegerField(TEXT("repeats")), Case.Repeats);
			EXPECT_NEAR(StandIn::ClockSeconds() - Before, Case.BlockedSeconds, 1e-6);
			// Each repeat is a full press and release, so 32 repeats make 64 events.
			EXPECT_EQ(Events().size(), size_t(Case.Repeats) * 2);
		}
	}

	// Auto picks slate only if the application is active and the focus is on the viewport widget
	// or something inside it. All other cases go to the game, including a focused text box while
	// the editor is in the background.
	TEST_F(FPieKeyboardTest, AutoRouteFollowsSlateFocusOnlyWhileTheEditorIsInFront)
	{
		struct FCase
		{
			const char* Name;
			bool bActive;
			// "text box" (inside the viewport widget), "viewport", "window" (outside it) or "none".
			const char* Focus;
			const char* Route;
		};
		const FCase Cases[] = {
			{"background editor ignores focus", false, "text box", "game"},
			{"focused descendant of the viewport", true, "text box", "slate"},
			{"focus on the viewport widget itself", true, "viewport", "slate"},
			{"focus outside the viewport", true, "window", "game"},
			{"no focus", true, "none", "game"},
		};
		ASSERT_NE(Start(), nullptr);
		const TSharedPtr<SWindow> Window = FSlateApplication::Get().GetActiveTopLevelWindow();
		ASSERT_TRUE(Window.IsValid());
		// The window's content serves as the viewport widget, so focus on the window itself counts
		// as outside the viewport.
		const TSharedRef<SWidget> ViewportWidget = Window->GetContent();
		// Read before the loop moves the focus: a fresh session starts with the text box focused,
		// and this is the only handle the test has on it.
		const TSharedPtr<SWidget> TextBox = FSlateApplication::Get().GetUserFocusedWidget(0);
		ASSERT_TRUE(TextBox.IsValid());
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			StandIn::SetSlateApplicationActive(Case.bActive);
			const std::string Focus = Case.Focus;
			// The casts give all branches of the conditional one common pointer type. The null in
			// the last branch leaves the user with no focus.
			FSlateApplication::Get().SetUserFocus(0, Focus == "text box" ? TextBox
					: Focus == "viewport"                                 ? TSharedPtr<SWidget>(ViewportWidget)
					: Focus == "window"                                   ? TSharedPtr<SWidget>(Window)
																		  : nullptr);
			// No route is passed, so the default, auto, is what gets resolved. The zero hold only
			// keeps the clock still.
			const FTessaronActionResult Result = Call("press_key", R"({"key":"E","hold_ms":0})");
			ASSERT_TRUE(Result.bSuccess) << Message(Result);
			EXPECT_EQ(Utf8(Result.Result->GetStringField(TEXT("route"))), Case.Route);
		}
	}

	// key_down remembers its route per key, and the next key_up for that key takes it and forgets
	// it, so that a release goes where the press went.
	TEST_F(FPieKeyboardTest, KeyUpReusesTheRouteOfKeyDownOnce)
	{
		// The steps build on each other and must run in this order. W is pressed on game and
		// released as w, which matches without regard to case; the second release finds nothing
		// remembered and resolves afresh to slate.
		struct FStep
		{
			const char* Action;
			const char* Params;
			// For D an explicit slate overrides the remembered game and still uses it up, so the
			// release after it is slate again. For A the second key_down replaces the first one's
			// route, and asking for auto is the same as naming no route.
			const char* Route;
			const char* Event;
		};
		// The editor is in front with the text box focused, so a fresh "auto" resolves to slate.
		const FStep Steps[] = {
			{"key_down", R"({"key":"W","route":"game"})", "game", "game pressed W"},
			{"key_up", R"({"key":"w"})", "game", "game released w"},
			{"key_up", R"({"key":"W"})", "slate", "slate key_up W"},
			{"key_down", R"({"key":"D","route":"game"})", "game", "game pressed D"},
			{"key_up", R"({"key":"D","route":"slate"})", "slate", "slate key_up D"},
			{"key_up", R"({"key":"D"})", "slate", "slate key_up D"},
			{"key_down", R"({"key":"A","route":"slate"})", "slate", "slate key_down A"},
			{"key_down", R"({"key":"A","route":"game"})", "game", "game pressed A"},
			{"key_up", R"({"key":"A","route":"auto"})", "game", "game released A"},
			{"key_up", R"({"key":"Escape"})", "slate", "slate key_up Escape"},
		};
		ASSERT_NE(Start(), nullptr);
		// With the application in the background auto would give game as well, and a remembered
		// game could not be told from a fresh one.
		StandIn::SetSlateApplicationActive(true);
		for (const FStep& Step : Steps)
		{
			SCOPED_TRACE(std::string(Step.Action) + " " + Step.Params);
			StandIn::ClearRecordedInputEvents();
			const FTessaronActionResult Result = Call(Step.Action, Step.Params);
			ASSERT_TRUE(Result.bSuccess) << Message(Result);
			EXPECT_EQ(Utf8(Result.Result->GetStringField(TEXT("route"))), Step.Route);
			EXPECT_EQ(Events(), std::vector<std::string>{Step.Event});
		}
	}

	// Unlike rotation holds and stored pawns, remembered key routes are not cleared when a session
	// ends.
	TEST_F(FPieKeyboardTest, KeyRoutesOutliveThePlaySession)
	{
		ASSERT_NE(Start(), nullptr);
		ASSERT_TRUE(Call("key_down", R"({"key":"S","route":"game"})").bSuccess);
		StandIn::EndPieLevelSession();
		ASSERT_NE(Start(), nullptr);
		// Makes a fresh auto resolve to slate, so the answer game can only come from the key_down
		// in the earlier session.
		StandIn::SetSlateApplicationActive(true);
		const FTessaronActionResult Result = Call("key_up", R"({"key":"S"})");
		ASSERT_TRUE(Result.bSuccess) << Message(Result);
		EXPECT_EQ(Utf8(Result.Result->GetStringField(TEXT("route"))), "game");
	}

	// Each code unit is one character event to the focused box. Without a delay all of them go at once; with
	// one, the first goes at once and the call answers, the rest following one per delay on later ticks: the
	// game thread (and every request behind it) never waits for the typing.
	TEST_F(FPieKeyboardTest, TypeTextSendsOneCharacterEventPerCodeUnitToTheFocusedBox)
	{
		// When text is left over, pending_chars is one less than chars; when all of it went at
		// once the field is absent. The emoji counts as two characters because it takes two UTF-16
		// code units.
		struct FCase
		{
			const char* Params;
			const char* Answer;
			// What the box holds as soon as the call returns, before any frame has run. It equals
			// Typed when there is no delay, which is also how the delays of -1 and 1e12 are
			// treated.
			const char* TypedAtOnce;
			const char* Typed;
		};
		const FCase Cases[] = {
			{R"({"text":"Hi"})", R"({"success":true,"chars":2,"pending_chars":1})", "H", "Hi"},
			{R"({"text":""})", R"({"success":true,"chars":0})", "", ""},
			{R"({"text":"ab","delay_ms":600})", R"({"success":true,"chars":2,"pending_chars":1})", "a", "ab"},
			{R"({"text":"ab","delay_ms":-1})", R"({"success":true,"chars":2})", "ab", "ab"},
			{R"({"text":"ab","delay_ms":1e12})", R"({"success":true,"chars":2})", "ab", "ab"},
			{"{\"text\":\"\xF0\x9F\x98\x80\",\"delay_ms\":0}", R"({"success":true,"chars":2})", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
			{R"({"text":"twenty characters!!!","delay_ms":500})", R"({"success":true,"chars":20,"pending_chars":19})", "t", "twenty characters!!!"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Params);
			// Every row gets its own session, since the typed text adds up for as long as a
			// session lasts.
			ASSERT_NE(Start(), nullptr);
			const double Before = StandIn::ClockSeconds();
			const FTessaronActionResult Result = Call("type_text", Case.Params);
			ASSERT_TRUE(Result.bSuccess) << Message(Result);
			EXPECT_EQ(Text(Result.Result), Case.Answer);
			// Compared exactly, with no tolerance, because the clock must not move at all during
			// the call.
			EXPECT_EQ(StandIn::ClockSeconds(), Before) << "the call held the game thread";
			EXPECT_EQ(Utf8(StandIn::GetPieLevelState().Typed), Case.TypedAtOnce);
			// This is 620 frames, 31 for each of 20 characters. The longest row still has 19 to
			// come at 500 ms each, 9.5 seconds in all, so a longer text or delay needs more frames
			// here.
			for (int32 Frame = 0; Frame < 20 * 31; ++Frame)
			{
				Tick();
			}
			EXPECT_EQ(Utf8(StandIn::GetPieLevelState().Typed), Case.Typed);
			for (const std::string& Event : Events())
			{
				// rfind with position 0 tests for a prefix: typing must produce character events
				// only, never key presses.
				EXPECT_EQ(Event.rfind("slate char", 0), 0u) << Event;
			}
			// The ticker has to remove itself after the last character.
			EXPECT_EQ(TickersOfNextFrame(), 0) << "typing is over";
			StandIn::EndPieLevelSession();
		}
	}

	// The characters after the first go one per delay, not sooner.
	TEST_F(FPieKeyboardTest, TypedCharactersFollowOnePerDelay)
	{
		ASSERT_NE(Start(), nullptr);
		ASSERT_TRUE(Call("type_text", R"({"text":"abcd","delay_ms":250})").bSuccess);
		std::vector<std::string> Seen;
		// Each delay counts from the frame on which the last character really landed, not from a
		// fixed schedule. With a at 0, b lands at 0.3 s, c is due at 0.55 and lands at 0.6, and d
		// is due at 0.85 and lands at 0.9. A fixed 250 ms grid would put c at 0.5.
		for (int32 Step = 0; Step < 10; ++Step)
		{
			// Moves the clock and pumps by hand, because the expected steps depend on frames of
			// exactly 100 ms.
			StandIn::AdvanceClock(0.1);
			StandIn::PumpGameThread();
			Seen.push_back(Utf8(StandIn::GetPieLevelState().Typed));
		}
		// Frames every 100 ms: a character lands on the first frame at least 250 ms after the one before.
		EXPECT_EQ(Seen, (std::vector<std::string>{"a", "a", "ab", "ab", "ab", "abc", "abc", "abc", "abcd", "abcd"}));
	}

	// A keyboard or mouse call made while text is still being typed sends the rest of the text first, so the
	// events arrive in the order the calls were made; a second type_text likewise.
	TEST_F(FPieKeyboardTest, LaterInputWaitsBehindTheTextStillBeingTyped)
	{
		ASSERT_NE(Start(), nullptr);
		StandIn::SetSlateApplicationActive(true);
		ASSERT_TRUE(Call("type_text", R"({"text":"Hey","delay_ms":500})").bSuccess);
		// Only H has been sent so far. This call sends e and y first and then its own two events,
		// so Enter cannot overtake the text, and no ticker is left over.
		ASSERT_TRUE(Call("press_key", R"({"key":"Enter","route":"slate","hold_ms":0})").bSuccess);
		EXPECT_EQ(Events(), (std::vector<std::string>{"slate char 'H'", "slate char 'e'", "slate char 'y'", "slate key_down Enter", "slate key_up Enter"}));
		EXPECT_EQ(TickersOfNextFrame(), 0);

		StandIn::ClearRecordedInputEvents();
		ASSERT_TRUE(Call("type_text", R"({"text":"ab","delay_ms":500})").bSuccess);
		// The box still holds Hey and the first call has added a. This one sends the waiting b and
		// then its own first character c, which gives Heyabc; d follows after its delay of half a
		// second.
		ASSERT_TRUE(Call("type_text", R"({"text":"cd","delay_ms":500})").bSuccess);
		EXPECT_EQ(Utf8(StandIn::GetPieLevelState().Typed), "Heyabc");
		StandIn::AdvanceClock(0.5);
		StandIn::PumpGameThread();
		EXPECT_EQ(Utf8(StandIn::GetPieLevelState().Typed), "Heyabcd");
	}

	// The end of the play session drops what was not typed yet.
	TEST_F(FPieKeyboardTest, EndingThePlaySessionDropsTheRestOfTheText)
	{
		ASSERT_NE(Start(), nullptr);
		ASSERT_TRUE(Call("type_text", R"({"text":"abc","delay_ms":100})").bSuccess);
		StandIn::EndPieLevelSession();
		// Drops the event for a, which was sent at the call, so anything recorded from here on
		// would be text that should have been discarded.
		StandIn::ClearRecordedInputEvents();
		EXPECT_EQ(TickersOfNextFrame(), 0);
		EXPECT_TRUE(Events().empty());
		ASSERT_NE(Start(), nullptr);
		// A key press sends waiting text ahead of itself. If b and c had survived into this
		// session, they would show up before the two events for E.
		ASSERT_TRUE(Call("press_key", R"({"key":"E","route":"slate","hold_ms":0})").bSuccess);
		EXPECT_EQ(Events(), (std::vector<std::string>{"slate key_down E", "slate key_up E"}));
	}

	TEST_F(FPieKeyboardTest, GateRefusesWithoutSessionViewportOrGameThread)
	{
		// Nothing has been started yet. The refusal has its own code, -32011, and carries error
		// data besides the message.
		FTessaronActionResult Result = Call("press_key", R"({"key":"E"})");
		EXPECT_FALSE(Result.bSuccess);
		EXPECT_EQ(Result.ErrorCode, -32011);
		EXPECT_EQ(Message(Result), "This action requires Play-In-Editor (PIE) to be running. Start PIE, then retry.");
		ASSERT_TRUE(Result.ErrorData.IsValid());

		StandIn::FPieLevel NoViewport = DemoLevel();
		// The session runs but has no viewport, which is a different refusal: code -32603 and a
		// message of its own, the same for all four keyboard actions.
		NoViewport.bGameViewport = false;
		ASSERT_NE(Start(NoViewport), nullptr);
		for (const auto& [Action, Params] : {std::pair{"press_key", R"({"key":"E"})"}, std::pair{"key_down", R"({"key":"E"})"},
				 std::pair{"key_up", R"({"key":"E"})"}, std::pair{"type_text", R"({"text":"x"})"}})
		{
			Result = Call(Action, Params);
			EXPECT_EQ(Message(Result), "No active PIE viewport (game viewport not initialised yet?)") << Action;
			EXPECT_EQ(Result.ErrorCode, -32603) << Action;
		}
		StandIn::EndPieLevelSession();

		ASSERT_NE(Start(), nullptr);
		// A full session is running, so the thread is the only reason left to refuse. The lambda
		// writes Result by reference, and it may be read only after the join.
		std::thread Other([&Result] { Result = Call("press_key", R"({"key":"E"})"); });
		Other.join();
		EXPECT_EQ(Message(Result), "pie.* actions must be called on the game thread");
		EXPECT_EQ(Result.ErrorCode, -32603);
		EXPECT_TRUE(Events().empty());
	}

	// A viewport without a client has nowhere to deliver game keys. The action still reports
	// success, and the absence of events and jumps shows that the keys went nowhere.
	TEST_F(FPieKeyboardTest, GameRouteWithoutViewportClientSucceedsAndSendsNothing)
	{
		UWorld* World = Start();
		ASSERT_NE(World, nullptr);
		FWorldContext* Context = GEngine->GetWorldContextFromWorld(World);
		// Checks the whole chain of pointers at once, since the next line follows it without
		// further checks.
		ASSERT_TRUE(Context && Context->GameViewport && Context->GameViewport->Viewport);
		Context->GameViewport->Viewport->SetClientForStandIn(nullptr);
		const FTessaronActionResult Result = Call("press_key", R"({"key":"space","repeats":2})");
		ASSERT_TRUE(Result.bSuccess) << Message(Result);
		EXPECT_TRUE(Events().empty());
		EXPECT_EQ(StandIn::GetPieLevelState().Jumps, 0);
		// Gives the viewport its client back, so that the session ends in the state in which it
		// was started.
		Context->GameViewport->Viewport->SetClientForStandIn(Context->GameViewport);
	}

	// Keys on the game route pass through the level's input mappings and trigger actions, while
	// the same key sent to slate triggers none.
	TEST_F(FPieKeyboardTest, GameRouteKeysReachEnhancedInputThroughTheMappings)
	{
		ASSERT_NE(Start(), nullptr);
		ASSERT_TRUE(Call("press_key", R"({"key":"space","repeats":3})").bSuccess);
		ASSERT_TRUE(Call("press_key", R"({"key":"W"})").bSuccess);
		// Must add nothing: the jumps stay at 3 and the triggers at 4, three from space and one
		// from W.
		ASSERT_TRUE(Call("press_key", R"({"key":"space","route":"slate"})").bSuccess);
		const StandIn::FPieLevelState State = StandIn::GetPieLevelState();
		EXPECT_EQ(State.Jumps, 3);
		// Stops the test on a wrong count, because the lines below read index 3, the trigger from
		// W that follows the three jumps.
		ASSERT_EQ(State.Triggers.Num(), 4);
		EXPECT_EQ(Utf8(State.Triggers[3].Action), Utf8(MovePath));
		// The mapping turns the plain press of W into a full step on the second axis.
		EXPECT_EQ(State.Triggers[3].Value, FVector(0.0, 1.0, 0.0));
	}
}
