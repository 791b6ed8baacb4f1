// The fourteen actions as the registry lists them: order, categories, the requires_pie flag, schemas
// and descriptions, and that every one refuses without a play session.
#include "PieTestFixture.h"

namespace PieTest
{
	// Adds nothing to the fixture; it gives these tests a suite name of their own. They read the
	// registry directly, and none of them starts a session.
	class FPieRegistrationTest : public FPieTest
	{
	};

	TEST_F(FPieRegistrationTest, FourteenActionsInOrderWithCategoriesAndRequiresPie)
	{
		const std::vector<std::pair<std::string, std::string>> Expected = {
			{"press_key", "keyboard"}, {"key_down", "keyboard"}, {"key_up", "keyboard"}, {"type_text", "keyboard"},
			{"mouse_move", "mouse"}, {"click", "mouse"}, {"widget_click", "mouse"}, {"double_click", "mouse"},
			{"mouse_down", "mouse"}, {"mouse_up", "mouse"}, {"wheel", "mouse"},
			{"set_control_rotation", "control"}, {"inject_input_action", "control"}, {"possess_spectator_free", "control"},
		};
		const TArray<FTessaronActionInfo> Actions = FTessaronToolRegistry::Get().GetActions(TEXT("pie"));
		// Stops here on a wrong count, so that an extra or lost action shows up as a number before
		// the lists are compared. The cast avoids comparing signed with unsigned.
		ASSERT_EQ(Actions.Num(), int32(Expected.size()));
		std::vector<std::pair<std::string, std::string>> Listed;
		for (const FTessaronActionInfo& Info : Actions)
		{
			Listed.emplace_back(Utf8(Info.Action), Utf8(Info.Category));
			EXPECT_TRUE(Info.bRequiresPIE) << Utf8(Info.Action);
			EXPECT_FALSE(Info.Description.IsEmpty());
		}
		// Comparing the vectors as a whole checks names, categories and order at once. Moving a
		// registration is enough to fail it.
		EXPECT_EQ(Listed, Expected);
	}

	TEST_F(FPieRegistrationTest, SchemasListParametersInOrderWithDefaults)
	{
		struct FCase
		{
			const char* Action;
			const char* Schema;
		};
		// The schema of the modifiers parameter, shared by several actions. The cases write MOD in
		// its place, and it is filled in just before the comparison.
		const char* Mod = R"({"type":"array","description":"Subset of ['Ctrl','Shift','Alt','Cmd'].","required":false})";
		// Adjacent raw strings join into one schema text. Defaults are expected as strings even
		// for number parameters, such as "50" for hold_ms, and mouse_up's button has no default
		// because it depends on what is held.
		const FCase Cases[] = {
			{"press_key",
				R"({"key":{"type":"string","description":"EKeys name, e.g. 'E', 'SpaceBar', 'F2', 'LeftShift'.","required":true},"modifiers":MOD,)"
				R"("hold_ms":{"type":"number","description":"Hold duration between Down and Up (clamped to 0–500).","required":false,"default":"50"},)"
				R"("repeats":{"type":"number","description":"Number of taps (clamped to 1–32).","required":false,"default":"1"},)"
				R"("route":{"type":"string","description":"'auto' (Slate when the PIE viewport has keyboard focus, else game), 'game' (viewport client -> player controller / Enhanced Input; no UMG), 'slate' (focus path; reaches UMG).","required":false,"default":"auto"}})"},
			{"key_up",
				R"({"key":{"type":"string","description":"EKeys name to release.","required":true},"modifiers":MOD,)"
				R"("route":{"type":"string","description":"'auto' (the route key_down used; else resolved like key_down), 'game', 'slate'.","required":false,"default":"auto"}})"},
			{"widget_click",
				R"({"x":{"type":"number","description":"Viewport-local X.","required":true},"y":{"type":"number","description":"Viewport-local Y.","required":true},)"
				R"("button":{"type":"string","description":"'left'|'right'|'middle'|'thumb'|'thumb2'.","required":false,"default":"left"},"modifiers":MOD})"},
			{"mouse_up",
				R"({"button":{"type":"string","description":"Button to release; defaults to the one held by mouse_down.","required":false},"modifiers":MOD})"},
			{"inject_input_action",
				R"({"input_action":{"type":"string","description":"UInputAction asset path (/Game/...) or short asset name.","required":true},)"
				R"("value":{"type":"any","description":"Value to inject: bool (Boolean), number (Axis1D), array[2] (Axis2D), or array[3] (Axis3D).","required":true},)"
				R"("player_index":{"type":"number","description":"Local player index.","required":false,"default":"0"},)"
				R"("repeat_frames":{"type":"number","description":"Inject the value each frame for this many frames (1 = single injection).","required":false,"default":"1"}})"},
			{"possess_spectator_free",
				R"({"enable":{"type":"bool","description":"true = detach to a free-fly spectator; false = re-possess the original pawn.","required":true},)"
				R"("player_index":{"type":"number","description":"Local player index.","required":false,"default":"0"}})"},
		};
		// Kept in a local because FindByPredicate returns a pointer into this array, which has to
		// stay alive while the loop uses it.
		const TArray<FTessaronActionInfo> Actions = FTessaronToolRegistry::Get().GetActions(TEXT("pie"));
		for (const FCase& Case : Cases)
		{
			const FTessaronActionInfo* Info = Actions.FindByPredicate([&Case](const FTessaronActionInfo& Each) { return Utf8(Each.Action) == Case.Action; });
			ASSERT_NE(Info, nullptr) << Case.Action;
			// Compares serialized text, not parsed objects, so the order of the parameters and of
			// the fields inside each one matters. A reworded description has to be changed here
			// too.
			EXPECT_EQ(Text(Info->ParamSchema), TessaronTest::Replace(Case.Schema, "MOD", Mod)) << Case.Action;
		}
	}

	TEST_F(FPieRegistrationTest, EveryActionRefusesWithoutAPlaySession)
	{
		// One object shared by all the calls, holding values for the parameters of many actions,
		// for instance key for press_key and enable for possess_spectator_free. For those, the
		// refusal can't be put down to a missing parameter.
		const char* Params = R"({"key":"E","text":"x","x":1,"y":1,"delta":1,"input_action":"IA_Jump","value":true,"enable":true})";
		for (const FTessaronActionInfo& Info : FTessaronToolRegistry::Get().GetActions(TEXT("pie")))
		{
			// Goes through the registry with each listed name, so an action added later is covered
			// without touching this test.
			const FTessaronActionResult Result = FTessaronToolRegistry::Get().ExecuteAction(TEXT("pie"), Info.Action, Json(Params));
			EXPECT_FALSE(Result.bSuccess) << Utf8(Info.Action);
			EXPECT_EQ(Result.ErrorCode, -32011) << Utf8(Info.Action);
			ASSERT_TRUE(Result.ErrorData.IsValid()) << Utf8(Info.Action);
			// The same code and data that MakePIERequiredError is tested for in the world tests,
			// so a client can recognise the condition whichever action it called.
			EXPECT_EQ(Text(Result.ErrorData->AsObject()), R"({"precondition":"pie_active","hint":"Start Play-In-Editor, then retry"})");
		}
	}
}
