// The mouse actions: viewport-local positions mapped to the screen, the cursor and the held button kept
// across calls, clicks that reach the game or (widget_click only) the HUD's buttons, and their errors.
#include "PieTestFixture.h"

#include "Framework/Application/SlateApplication.h"
#include "Widgets/SWindow.h"

namespace PieTest
{
	class FPieMouseTest : public FPieTest
	{
	protected:
		// Puts the cursor at a viewport-local position and returns the screen position from the
		// reply. std::to_string writes six decimals, so 0.25 is sent as 0.250000, while anything
		// finer than a millionth would be lost. Many callers ignore the pair and only want the
		// cursor placed.
		static std::pair<double, double> MoveTo(double X, double Y)
		{
			const FTessaronActionResult Result = Call("mouse_move", (R"({"x":)" + std::to_string(X) + R"(,"y":)" + std::to_string(Y) + "}").c_str());
			EXPECT_TRUE(Result.bSuccess) << Message(Result);
			// EXPECT_TRUE records the failure but runs on, and ASSERT_TRUE can't be used in a
			// function that returns a value. This return keeps the lines below from reading fields
			// of a failed reply.
			if (!Result.bSuccess)
			{
				return {-1, -1};
			}
			return {Result.Result->GetNumberField(TEXT("screen_x")), Result.Result->GetNumberField(TEXT("screen_y"))};
		}
	};

	TEST_F(FPieMouseTest, ViewportPositionsMapToTheScreen)
	{
		struct FCase
		{
			const char* Name;
			FIntPoint ViewportSize;
			FVector2D ClientSize;
			bool bLaidOut;
			bool bClientHasWindow;
			FVector2D Local;
			FVector2D Screen;
		};
		// The expected values are window origin (200, 100) plus the local position times client
		// size over viewport size. With 1280 over 640 the factor is 2, so local (640, 360) gives
		// 200 + 1280 = 1480 and 100 + 720 = 820. Rows with a zero client size expect a factor of
		// 1, and the last row has no origin to add.
		const FCase Cases[] = {
			{"widget geometry at the window origin", {1280, 720}, {0, 0}, true, true, {10, 20}, {210, 120}},
			{"scaled window: viewport corners land on the widget's", {640, 360}, {1280, 720}, true, true, {640, 360}, {1480, 820}},
			{"scaled window, a point inside", {640, 360}, {1280, 720}, true, true, {0.5, 0.25}, {201, 100.5}},
			{"zero geometry: window origin and client scale", {640, 360}, {1280, 720}, false, true, {10, 20}, {220, 140}},
			{"zero geometry, unscaled", {1280, 720}, {0, 0}, false, true, {10, 20}, {210, 120}},
			{"no window and no geometry: the bare position", {1280, 720}, {0, 0}, false, false, {10, 20}, {10, 20}},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			StandIn::FPieLevel Level = DemoLevel();
			Level.ViewportSize = Case.ViewportSize;
			Level.WindowClientSize = Case.ClientSize;
			Level.bViewportWidgetLaidOut = Case.bLaidOut;
			Level.bViewportClientHasWindow = Case.bClientHasWindow;
			// The level's settings are handed over at Start, so every case needs a session of its
			// own, which is ended at the bottom of the loop.
			ASSERT_NE(Start(Level), nullptr);
			const std::pair<double, double> Screen = MoveTo(Case.Local.X, Case.Local.Y);
			EXPECT_DOUBLE_EQ(Screen.first, Case.Screen.X);
			EXPECT_DOUBLE_EQ(Screen.second, Case.Screen.Y);
			StandIn::EndPieLevelSession();
		}
	}

	TEST_F(FPieMouseTest, WithoutItsOwnWindowTheViewportUsesTheActiveWindowOrigin)
	{
		// Origin and size differ from the other tests' window, so the expected numbers can only
		// come from this one: 50 + 10 * 2 = 70 and 60 + 20 * 2 = 100.
		TSharedRef<SWindow> Other = SNew(SWindow).ScreenPosition(FVector2D(50.0, 60.0)).ClientSize(FVector2D(2560.0, 1440.0));
		FSlateApplication::Get().AddWindow(Other);
		StandIn::FPieLevel Level = DemoLevel();
		// Both sources that rank before the active window are taken away: the client's own window
		// and the widget's laid-out geometry.
		Level.bViewportClientHasWindow = false;
		Level.bViewportWidgetLaidOut = false;
		ASSERT_NE(Start(Level), nullptr);
		const std::pair<double, double> Screen = MoveTo(10, 20);
		EXPECT_DOUBLE_EQ(Screen.first, 70.0);
		EXPECT_DOUBLE_EQ(Screen.second, 100.0);
	}

	TEST_F(FPieMouseTest, ClickFamilySendsItsEventsInOrder)
	{
		struct FCase
		{
			const char* Action;
			const char* Params;
			std::vector<std::string> Events;
			// Null where the reply isn't compared, only its success and the events.
			const char* Result;
		};
		// Each case starts with the cursor at viewport (0, 0), screen (200, 100).
		const FCase Cases[] = {
			{"click", R"({"x":100,"y":50})", {"slate mouse_move @300,150 from 200,100", "game pressed LeftMouseButton @0,0", "game released LeftMouseButton @0,0"},
				R"({"success":true,"button":"LeftMouseButton","screen_x":300,"screen_y":150})"},
			{"click", R"({"x":100,"y":50,"button":"RIGHT","modifiers":["shift"]})",
				{"slate mouse_move +LeftShift @300,150 from 200,100", "game pressed RightMouseButton @0,0", "game released RightMouseButton @0,0"}, nullptr},
			{"double_click", R"({"x":1,"y":2,"button":"x1"})",
				{"slate mouse_move @201,102 from 200,100", "game pressed ThumbMouseButton @0,0", "game released ThumbMouseButton @0,0",
					"game double_click ThumbMouseButton @0,0", "game released ThumbMouseButton @0,0"},
				R"({"success":true,"button":"ThumbMouseButton"})"},
			{"mouse_down", R"({"x":3,"y":4,"button":"forward","modifiers":["ctrl"]})",
				{"slate mouse_move +LeftControl @203,104 from 200,100", "game pressed ThumbMouseButton2 @0,0"},
				R"({"success":true,"button":"ThumbMouseButton2"})"},
			{"widget_click", R"({"x":5,"y":6,"button":"middle","modifiers":["alt"]})",
				{"slate mouse_move +LeftAlt @205,106 from 200,100", "slate mouse_down MiddleMouseButton +LeftAlt @205,106",
					"slate mouse_up MiddleMouseButton +LeftAlt @205,106"},
				R"({"success":true,"button":"MiddleMouseButton","screen_x":205,"screen_y":106,"routed":"slate"})"},
			{"wheel", R"({"delta":-2.5,"x":7})", {"slate wheel @200,100"}, R"({"success":true,"delta":-2.5})"},
			{"wheel", R"({"delta":1,"x":7,"y":8,"modifiers":["shift"]})", {"slate wheel +LeftShift @207,108"}, nullptr},
			{"mouse_up", R"({})", {"slate mouse_move @200,100", "game released LeftMouseButton @0,0"}, R"({"success":true,"button":"LeftMouseButton"})"},
		};
		// One session serves all the cases, so each has to undo what the previous one left behind.
		// The wheel rows show that a position counts only when both x and y are given: with x
		// alone the event stays at (200, 100).
		ASSERT_NE(Start(), nullptr);
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(std::string(Case.Action) + " " + Case.Params);
			MoveTo(0, 0);
			// A release that names its button also forgets the held one. Without it the button
			// held by the mouse_down case would carry into later cases, and the last row, a
			// mouse_up without a button, could not count on the left default.
			Call("mouse_up", R"({"button":"left"})");
			// Comes after the two resetting calls, so that their own events aren't compared with
			// the case's.
			StandIn::ClearRecordedInputEvents();
			const FTessaronActionResult Result = Call(Case.Action, Case.Params);
			ASSERT_TRUE(Result.bSuccess) << Message(Result);
			if (Case.Result)
			{
				EXPECT_EQ(Text(Result.Result), Case.Result);
			}
			// Compares the whole list, so a missing, extra or reordered event fails the case.
			EXPECT_EQ(Events(true), Case.Events);
		}
	}

	TEST_F(FPieMouseTest, CursorAndHeldButtonCarryAcrossCalls)
	{
		ASSERT_NE(Start(), nullptr);
		MoveTo(0, 0);
		ASSERT_TRUE(Call("mouse_down", R"({"x":10,"y":10,"button":"right"})").bSuccess);
		// Moves away from where the button went down: the release must happen at the current
		// cursor, (250, 160), not at the press, (210, 110).
		MoveTo(50, 60);
		StandIn::ClearRecordedInputEvents();
		FTessaronActionResult Result = Call("mouse_up");
		ASSERT_TRUE(Result.bSuccess) << Message(Result);
		EXPECT_EQ(Utf8(Result.Result->GetStringField(TEXT("button"))), "RightMouseButton");
		EXPECT_EQ(Events(true), (std::vector<std::string>{"slate mouse_move @250,160", "game released RightMouseButton @0,0"}));

		// The release above used up the held button, so the same call now falls back to the left
		// one.
		Result = Call("mouse_up");
		EXPECT_EQ(Utf8(Result.Result->GetStringField(TEXT("button"))), "LeftMouseButton");

		// A named release forgets the held button too.
		ASSERT_TRUE(Call("mouse_down", R"({"x":1,"y":1,"button":"middle"})").bSuccess);
		ASSERT_TRUE(Call("mouse_up", R"({"button":"thumb"})").bSuccess);
		EXPECT_EQ(Utf8(Call("mouse_up").Result->GetStringField(TEXT("button"))), "LeftMouseButton");

		// The held button and the cursor outlive the session.
		ASSERT_TRUE(Call("mouse_down", R"({"x":30,"y":40,"button":"middle"})").bSuccess);
		StandIn::EndPieLevelSession();
		ASSERT_NE(Start(), nullptr);
		Result = Call("mouse_up");
		EXPECT_EQ(Utf8(Result.Result->GetStringField(TEXT("button"))), "MiddleMouseButton");
		// The log isn't cleared here after the earlier calls, so front() relies on the new session
		// starting with an empty one. The position is 200 + 30 and 100 + 40, from the mouse_down
		// of the session before.
		EXPECT_EQ(Events(true).front(), "slate mouse_move @230,140");
	}

	TEST_F(FPieMouseTest, OnlyWidgetClickReachesTheHudButtons)
	{
		ASSERT_NE(Start(), nullptr);
		// Reads the first button's click count afresh at each call, so the checks below see the
		// current number.
		auto Clicks = [] { return StandIn::GetPieLevelState().Clicks[0].Value; };
		ASSERT_TRUE(Call("click", R"({"x":200,"y":130})").bSuccess);
		ASSERT_TRUE(Call("double_click", R"({"x":200,"y":130})").bSuccess);
		EXPECT_EQ(Clicks(), 0);
		ASSERT_TRUE(Call("widget_click", R"({"x":200,"y":130})").bSuccess);
		EXPECT_EQ(Clicks(), 1);
		// Three clicks that must not count: the wrong mouse button, a point below the HUD button
		// and a point one unit left of it.
		ASSERT_TRUE(Call("widget_click", R"({"x":200,"y":130,"button":"right"})").bSuccess);
		ASSERT_TRUE(Call("widget_click", R"({"x":200,"y":170})").bSuccess);
		ASSERT_TRUE(Call("widget_click", R"({"x":99,"y":130})").bSuccess);
		EXPECT_EQ(Clicks(), 1);
		// The point (100, 100) still hits, which together with the miss at x = 99 pins down the
		// left edge.
		ASSERT_TRUE(Call("widget_click", R"({"x":100,"y":100})").bSuccess);
		EXPECT_EQ(Clicks(), 2);
	}

	TEST_F(FPieMouseTest, ErrorsSendNothingAndKeepTheCursor)
	{
		struct FCase
		{
			const char* Action;
			const char* Params;
			const char* Error;
			int32 Code;
		};
		// Button names match in any case elsewhere ("RIGHT"), but blanks aren't trimmed, so "Left
		// " is refused. Numbers given as strings or booleans count as missing, and a wheel delta
		// of a billionth counts as zero with either sign.
		const FCase Cases[] = {
			{"click", R"({"x":1,"y":2,"button":"x3"})", "Unknown mouse button 'x3'", -32602},
			{"mouse_down", R"({"x":1,"y":2,"button":"Left "})", "Unknown mouse button 'Left '", -32602},
			{"mouse_up", R"({"button":"pen"})", "Unknown mouse button 'pen'", -32602},
			{"mouse_move", R"({"x":"10","y":5})", "Missing required params: x, y", -32602},
			{"widget_click", R"({"x":1,"y":true})", "Missing required params: x, y", -32602},
			{"wheel", R"({"delta":0.000000001})", "Missing or zero required param: delta", -32602},
			{"wheel", R"({"delta":-0.000000001,"x":1,"y":1})", "Missing or zero required param: delta", -32602},
			{"wheel", R"({"delta":"3"})", "Missing or zero required param: delta", -32602},
		};
		ASSERT_NE(Start(), nullptr);
		MoveTo(4, 5);
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(std::string(Case.Action) + " " + Case.Params);
			StandIn::ClearRecordedInputEvents();
			const FTessaronActionResult Result = Call(Case.Action, Case.Params);
			EXPECT_FALSE(Result.bSuccess);
			EXPECT_EQ(Message(Result), Case.Error);
			EXPECT_EQ(Result.ErrorCode, Case.Code);
			EXPECT_TRUE(Events().empty());
		}
		StandIn::ClearRecordedInputEvents();
		ASSERT_TRUE(Call("mouse_up").bSuccess);
		// One check after the loop covers all the cases. Had a refused click at (1, 2) moved the
		// cursor, this would read 201,102 instead of 204,105.
		EXPECT_EQ(Events(true).front(), "slate mouse_move @204,105");
	}

	TEST_F(FPieMouseTest, WidgetClickNeedsANativeWindowButClickDoesNot)
	{
		StandIn::FPieLevel Level = DemoLevel();
		Level.bNativeWindow = false;
		ASSERT_NE(Start(Level), nullptr);
		MoveTo(4, 5);
		StandIn::ClearRecordedInputEvents();
		FTessaronActionResult Result = Call("widget_click", R"({"x":200,"y":130})");
		EXPECT_EQ(Message(Result), "No native OS window for the PIE viewport; widget_click requires a real PIE window (use pie.click for game input).");
		EXPECT_EQ(Result.ErrorCode, -32603);
		EXPECT_TRUE(Events().empty());
		// Shows that the refused widget_click left the cursor at (4, 5) rather than at its own
		// (200, 130).
		ASSERT_TRUE(Call("mouse_up").bSuccess);
		EXPECT_EQ(Events(true).front(), "slate mouse_move @204,105");

		Result = Call("click", R"({"x":200,"y":130})");
		EXPECT_TRUE(Result.bSuccess) << Message(Result);
	}
}
