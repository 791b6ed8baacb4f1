// The controller-level actions: control rotation with its per-frame hold, Enhanced Input injection with
// repeats, the free spectator and back, and what the end of a play session clears.
#include "PieTestFixture.h"

#include "EnhancedInputSubsystems.h"
#include "Engine/LocalPlayer.h"
#include "GameFramework/Pawn.h"
#include "GameFramework/PlayerController.h"
#include "Kismet/GameplayStatics.h"
#include "StandIn/LogCapture.h"
#include "TessaronPieWorld.h"

namespace PieTest
{
	class FPieControlTest : public FPieTest
	{
	protected:
		// Disturb and Rotation dereference this result unchecked, so a test must have a started
		// session with player 0 before it uses them.
		static APlayerController* Controller() { return UGameplayStatics::GetPlayerController(Tessaron::GetPIEWorld(), 0); }

		// Stands for a camera system that writes the control rotation every frame before the hold runs.
		static void Disturb() { Controller()->SetControlRotation(FRotator(-1.0, -1.0, -1.0)); }

		static FRotator Rotation() { return Controller()->GetControlRotation(); }

		// The count belongs to the running session. Tests that inject IA_Jump compare running
		// totals, so each expected number includes the jumps made earlier in the same test.
		static int32 Jumps() { return StandIn::GetPieLevelState().Jumps; }
	};

	// The call writes the rotation itself, and that write is not one of the three held frames. The
	// hold then writes on the next three ticks and is gone by the fourth.
	TEST_F(FPieControlTest, RotationHoldAppliesOncePerFrameForItsFramesThenTheTickerGoes)
	{
		ASSERT_NE(Start(), nullptr);
		FTessaronActionResult Result = Call("set_control_rotation", R"({"pitch":10,"yaw":20,"roll":30,"hold_frames":3})");
		ASSERT_TRUE(Result.bSuccess) << Message(Result);
		EXPECT_EQ(Text(Result.Result), R"({"success":true,"player_index":0,"pitch":10,"yaw":20,"roll":30,"hold_frames":3,"best_effort_hold":true})");
		EXPECT_EQ(Rotation(), FRotator(10.0, 20.0, 30.0));
		for (int32 Frame = 1; Frame <= 3; ++Frame)
		{
			// Without this the rotation set by the call would simply still be there, and the check
			// below would pass even if the hold never ran.
			Disturb();
			Tick();
			EXPECT_EQ(Rotation(), FRotator(10.0, 20.0, 30.0)) << "frame " << Frame;
		}
		Disturb();
		// On the fourth frame no ticker may be left, and the disturbed rotation has to stay as it
		// is.
		EXPECT_EQ(TickersOfNextFrame(), 0);
		EXPECT_EQ(Rotation(), FRotator(-1.0, -1.0, -1.0));
	}

	// At most one rotation hold is in force at a time: a call with hold_frames takes its place,
	// while a call without them writes once and leaves the hold alone.
	TEST_F(FPieControlTest, ASecondHoldReplacesAndRestartsAOneShotLeavesItRunning)
	{
		ASSERT_NE(Start(), nullptr);
		ASSERT_TRUE(Call("set_control_rotation", R"({"yaw":90,"hold_frames":2})").bSuccess);
		// Uses up one of the first hold's two frames, so the second call arrives with one still to
		// go. The loop then expects three full frames of yaw 45, so the new count neither adds to
		// the old one nor continues it.
		Tick();
		ASSERT_TRUE(Call("set_control_rotation", R"({"yaw":45,"hold_frames":3})").bSuccess);
		for (int32 Frame = 1; Frame <= 3; ++Frame)
		{
			Disturb();
			Tick();
			EXPECT_EQ(Rotation(), FRotator(0.0, 45.0, 0.0)) << "frame " << Frame;
		}
		// A fourth frame shows that nothing of either hold remains, neither the unused frame of
		// yaw 90 nor an extra one of yaw 45.
		Disturb();
		Tick();
		EXPECT_EQ(Rotation(), FRotator(-1.0, -1.0, -1.0));

		ASSERT_TRUE(Call("set_control_rotation", R"({"yaw":10,"hold_frames":2})").bSuccess);
		// With no hold_frames this is a single write. Yaw 70 shows until the next frame, when the
		// hold still running from the call before writes yaw 10 over it.
		FTessaronActionResult Result = Call("set_control_rotation", R"({"yaw":70})");
		ASSERT_TRUE(Result.bSuccess);
		EXPECT_FALSE(Result.Result->GetBoolField(TEXT("best_effort_hold")));
		EXPECT_EQ(Rotation(), FRotator(0.0, 70.0, 0.0));
		Tick();
		EXPECT_EQ(Rotation(), FRotator(0.0, 10.0, 0.0));
	}

	TEST_F(FPieControlTest, RotationDefaultsAndPlayerIndex)
	{
		ASSERT_NE(Start(), nullptr);
		// Starts away from zero, so the zeros expected later prove that omitted angles are written
		// as 0 and not left at their current value.
		Controller()->SetControlRotation(FRotator(5.0, 5.0, 5.0));
		// Negative numbers are raised to 0, and the answer reports the values used, not those
		// sent: player_index -3 becomes 0 and hold_frames -2 becomes a single write with no
		// ticker.
		FTessaronActionResult Result = Call("set_control_rotation", R"({"player_index":-3,"hold_frames":-2})");
		ASSERT_TRUE(Result.bSuccess) << Message(Result);
		EXPECT_EQ(Text(Result.Result), R"({"success":true,"player_index":0,"pitch":0,"yaw":0,"roll":0,"hold_frames":0,"best_effort_hold":false})");
		EXPECT_EQ(Rotation(), FRotator(0.0, 0.0, 0.0));
		EXPECT_EQ(TickersOfNextFrame(), 0);

		// A fraction is cut off, not rounded: 1.9 becomes index 1, as the message shows. The
		// session has no such player, which is reported as -32603 and not as a bad parameter.
		Result = Call("set_control_rotation", R"({"player_index":1.9})");
		EXPECT_EQ(Message(Result), "No player controller at player_index 1 in the running PIE world");
		EXPECT_EQ(Result.ErrorCode, -32603);
	}

	// The JSON type of the value alone picks the input value type: a bool gives Boolean, a number
	// Axis1D, and an array Axis2D or Axis3D by its length. Components the type lacks read back as
	// 0, so 0.5 is compared as (0.5, 0, 0).
	TEST_F(FPieControlTest, InjectedValuesFollowTheJsonShape)
	{
		struct FCase
		{
			const char* Value;
			// Null marks a row that must succeed. Type and Components are compared only for those
			// rows, which is why the failing ones leave them defaulted.
			const char* Error;
			EInputActionValueType Type;
			FVector Components;
		};
		const FCase Cases[] = {
			{"true", nullptr, EInputActionValueType::Boolean, FVector(1.0, 0.0, 0.0)},
			{"0.5", nullptr, EInputActionValueType::Axis1D, FVector(0.5, 0.0, 0.0)},
			{"[1, 0.25]", nullptr, EInputActionValueType::Axis2D, FVector(1.0, 0.25, 0.0)},
			{"[1, 0, -2]", nullptr, EInputActionValueType::Axis3D, FVector(1.0, 0.0, -2.0)},
			{"[1]", "Invalid param 'value': value array must have 2 (Axis2D) or 3 (Axis3D) elements, got 1", {}, {}},
			{"[1,2,3,4]", "Invalid param 'value': value array must have 2 (Axis2D) or 3 (Axis3D) elements, got 4", {}, {}},
			{"\"up\"", "Invalid param 'value': value must be a bool, number, array[2], or array[3]", {}, {}},
			{"{\"x\":1}", "Invalid param 'value': value must be a bool, number, array[2], or array[3]", {}, {}},
		};
		ASSERT_NE(Start(), nullptr);
		UEnhancedInputLocalPlayerSubsystem* Input = ULocalPlayer::GetSubsystem<UEnhancedInputLocalPlayerSubsystem>(Controller()->GetLocalPlayer());
		ASSERT_NE(Input, nullptr);
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Value);
			// Injections pile up over the loop, so each row is measured against the count just
			// before its own call.
			const int32 Before = Input->GetInjectionsForStandIn().Num();
			// The value is pasted in as raw JSON, so a row that means a string has to bring its
			// own quotes.
			const std::string Params = std::string(R"({"input_action":"/Game/Input/IA_Move.IA_Move","value":)") + Case.Value + "}";
			const FTessaronActionResult Result = Call("inject_input_action", Params.c_str());
			if (Case.Error)
			{
				EXPECT_EQ(Message(Result), Case.Error);
				EXPECT_EQ(Result.ErrorCode, -32602);
				// A refused value must leave the injection list untouched, not add a default
				// value.
				EXPECT_EQ(Input->GetInjectionsForStandIn().Num(), Before);
				continue;
			}
			ASSERT_TRUE(Result.bSuccess) << Message(Result);
			// Stops here unless exactly one entry was added, since the next line takes the last
			// entry to be the one from this call.
			ASSERT_EQ(Input->GetInjectionsForStandIn().Num(), Before + 1);
			const FInputActionValue& Value = Input->GetInjectionsForStandIn().Last().Value;
			EXPECT_EQ(Value.GetValueType(), Case.Type);
			EXPECT_EQ(Value.Get<FVector>(), Case.Components);
		}
	}

	// A name that starts with a slash is loaded as a path, with or without the object part after
	// the dot. Anything else is searched for by asset name without regard to case, as ia_move
	// shows.
	TEST_F(FPieControlTest, InputActionsResolveByPathOrShortName)
	{
		struct FCase
		{
			const char* Name;
			const char* Error;
			const char* Resolved;
			// How many times the ambiguity warning must be logged. Two assets are called IA_Jump,
			// so the bare name warns once and takes the first, while a full path to either one is
			// silent.
			int32 Warnings;
		};
		const FCase Cases[] = {
			{"IA_Jump", nullptr, "/Game/Input/IA_Jump.IA_Jump", 1},
			{"ia_move", nullptr, "/Game/Input/IA_Move.IA_Move", 0},
			{"/Game/Input/Legacy/IA_Jump.IA_Jump", nullptr, "/Game/Input/Legacy/IA_Jump.IA_Jump", 0},
			{"/Game/Input/Legacy/IA_Jump", nullptr, "/Game/Input/Legacy/IA_Jump.IA_Jump", 0},
			{"/IA_Jump", "No UInputAction asset at path '/IA_Jump'", nullptr, 0},
			{"/Game/Maps/Nothing.Nothing", "No UInputAction asset at path '/Game/Maps/Nothing.Nothing'", nullptr, 0},
			// Client text names a package, never a file outside the content folders.
			{"/Game/../../../../etc/passwd", "No UInputAction asset at path '/Game/../../../../etc/passwd'", nullptr, 0},
			{"IA_Fly", "No UInputAction asset named 'IA_Fly' found (pass a /Game/... path to load directly)", nullptr, 0},
		};
		ASSERT_NE(Start(), nullptr);
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			// Made anew for each row and before the call, so that the count below covers this
			// row's lines.
			StandIn::FLogCapture Log;
			const std::string Params = std::string(R"({"input_action":")") + Case.Name + R"(","value":true})";
			const FTessaronActionResult Result = Call("inject_input_action", Params.c_str());
			// Checked ahead of the error branch, so rows that fail to resolve are also held to
			// their expected count.
			EXPECT_EQ(Log.Count(TEXT("matched 2 assets \u2014 using the first. Pass a full /Game/... path to disambiguate.")), Case.Warnings);
			if (Case.Error)
			{
				EXPECT_EQ(Message(Result), Case.Error);
				// An asset that cannot be found gives -32603, unlike a malformed parameter, which
				// gives -32602.
				EXPECT_EQ(Result.ErrorCode, -32603);
				continue;
			}
			ASSERT_TRUE(Result.bSuccess) << Message(Result);
			EXPECT_EQ(Text(Result.Result),
				std::string(R"({"success":true,"input_action":")") + Case.Resolved + R"(","player_index":0,"repeat_frames":1,"injected":true})");
		}
		// Four rows succeed but only the first makes the character jump: the Legacy asset of the
		// same short name is a different action, and IA_Move is no jump.
		EXPECT_EQ(Jumps(), 1);
	}

	// The injection made during the call counts as the first repeat, so a call with N repeats
	// leaves N - 1 for the following frames.
	TEST_F(FPieControlTest, RepeatFramesInjectOncePerFrameAndHoldsNeverMerge)
	{
		ASSERT_NE(Start(), nullptr);
		// Zero repeats still inject once, at the call, and leave nothing for the next frame.
		ASSERT_TRUE(Call("inject_input_action", R"({"input_action":"IA_Jump","value":true,"repeat_frames":0})").bSuccess);
		EXPECT_EQ(Jumps(), 1);
		Tick();
		EXPECT_EQ(Jumps(), 1);

		// Traced from a total of 1: the call makes it 2, two ticks make it 4, and the third tick
		// adds nothing.
		FTessaronActionResult Result = Call("inject_input_action", R"({"input_action":"IA_Jump","value":true,"repeat_frames":3})");
		ASSERT_TRUE(Result.bSuccess) << Message(Result);
		EXPECT_EQ(Result.Result->GetIntegerField(TEXT("repeat_frames")), 3);
		EXPECT_EQ(Jumps(), 2);
		Tick();
		Tick();
		EXPECT_EQ(Jumps(), 4);
		Tick();
		EXPECT_EQ(Jumps(), 4);

		// Two identical calls keep separate counts. From 4, each injects at once for 6, both
		// inject on the next tick for 8, and then both are finished. Merged into one, they would
		// stop short of 8.
		ASSERT_TRUE(Call("inject_input_action", R"({"input_action":"IA_Jump","value":true,"repeat_frames":2})").bSuccess);
		ASSERT_TRUE(Call("inject_input_action", R"({"input_action":"IA_Jump","value":true,"repeat_frames":2})").bSuccess);
		EXPECT_EQ(Jumps(), 6);
		Tick();
		EXPECT_EQ(Jumps(), 8);
		Tick();
		EXPECT_EQ(Jumps(), 8);
	}

	TEST_F(FPieControlTest, InjectionNeedsEnhancedInputAndAController)
	{
		StandIn::FPieLevel Level = DemoLevel();
		// The player controller still exists in this level, so the first call gets past that
		// lookup and fails on the missing subsystem.
		Level.bEnhancedInput = false;
		Level.Mappings.Reset();
		ASSERT_NE(Start(Level), nullptr);
		FTessaronActionResult Result = Call("inject_input_action", R"({"input_action":"IA_Jump","value":true})");
		EXPECT_EQ(Message(Result), "Player 0 has no UEnhancedInputLocalPlayerSubsystem (is Enhanced Input the active input system?)");
		EXPECT_EQ(Result.ErrorCode, -32603);
		// Neither a controller nor the subsystem is there for index 2. The message names the
		// controller because it is looked up first.
		Result = Call("inject_input_action", R"({"input_action":"IA_Jump","value":true,"player_index":2})");
		EXPECT_EQ(Message(Result), "No player controller at player_index 2 in the running PIE world");
		// A number is not accepted as a name and is reported as a missing parameter. That check
		// comes before the player lookups, as this level would otherwise give the subsystem error.
		Result = Call("inject_input_action", R"({"input_action":7,"value":true})");
		EXPECT_EQ(Message(Result), "Missing required param: input_action (asset path or name)");
		EXPECT_EQ(Result.ErrorCode, -32602);
	}

	TEST_F(FPieControlTest, SpectatorAndBack)
	{
		ASSERT_NE(Start(), nullptr);
		// Going back before ever spectating is an error and not a silent success, because no pawn
		// has been stored for the player.
		FTessaronActionResult Result = Call("possess_spectator_free", R"({"enable":false})");
		EXPECT_EQ(Message(Result),
			"No stored original pawn for player_index 0 \u2014 was possess_spectator_free called with enable=true first? (the pawn may also have been destroyed)");
		EXPECT_EQ(Result.ErrorCode, -32603);

		Result = Call("possess_spectator_free", R"({"enable":true})");
		ASSERT_TRUE(Result.bSuccess) << Message(Result);
		EXPECT_EQ(Utf8(Result.Result->GetStringField(TEXT("original_pawn"))), "BP_DemoCharacter");
		EXPECT_NE(Utf8(Result.Result->GetStringField(TEXT("spectator_pawn"))), "None");
		EXPECT_TRUE(Result.Result->GetBoolField(TEXT("spectating")));
		// The note appears only when no spectator pawn could be spawned, which the next test
		// covers.
		EXPECT_FALSE(Result.Result->HasField(TEXT("note")));
		// While spectating the player possesses no pawn; the original is only remembered, ready
		// for the call with enable false.
		EXPECT_EQ(Utf8(StandIn::GetPieLevelState().Pawn), "None");

		Result = Call("possess_spectator_free", R"({"enable":false})");
		ASSERT_TRUE(Result.bSuccess) << Message(Result);
		EXPECT_EQ(Text(Result.Result), R"({"success":true,"player_index":0,"enable":false,"repossessed_pawn":"BP_DemoCharacter","spectating":false})");
		EXPECT_EQ(Utf8(StandIn::GetPieLevelState().Pawn), "BP_DemoCharacter");
		EXPECT_EQ(Utf8(StandIn::GetPieLevelState().SpectatorPawn), "None");

		// The string is not converted to a bool; a value of the wrong type is treated like an
		// absent one.
		Result = Call("possess_spectator_free", R"({"enable":"yes"})");
		EXPECT_EQ(Message(Result), "Missing required param: enable (bool)");
		EXPECT_EQ(Result.ErrorCode, -32602);
	}

	TEST_F(FPieControlTest, SpectatorWithoutSpectatorClassAndStoredPawnEdgeCases)
	{
		StandIn::FPieLevel Level = DemoLevel();
		// Without a spectator class the switch still succeeds: the controller is in the spectating
		// state, the pawn is reported as None, and a note explains why.
		Level.bSpectatorClass = false;
		ASSERT_NE(Start(Level), nullptr);
		FTessaronActionResult Result = Call("possess_spectator_free", R"({"enable":true})");
		ASSERT_TRUE(Result.bSuccess) << Message(Result);
		EXPECT_EQ(Text(Result.Result), R"({"success":true,"player_index":0,"enable":true,"original_pawn":"BP_DemoCharacter","spectator_pawn":"None","spectating":true,)"
									   R"("note":"Controller entered the Spectating state but no spectator pawn was spawned — the game mode likely has no SpectatorClass configured."})");

		// A second enable stores whatever the controller has now: no pawn.
		ASSERT_TRUE(Call("possess_spectator_free", R"({"enable":true})").bSuccess);
		EXPECT_FALSE(Call("possess_spectator_free", R"({"enable":false})").bSuccess);

		// A destroyed pawn cannot come back, and its entry is gone after the failed attempt.
		StandIn::EndPieLevelSession();
		ASSERT_NE(Start(Level), nullptr);
		ASSERT_TRUE(Call("possess_spectator_free", R"({"enable":true})").bSuccess);
		// The character stays in the world while the player spectates, so it can be found by name
		// and destroyed behind the action's back.
		AActor* Pawn = Tessaron::FindActorInPIE(TEXT("BP_DemoCharacter"));
		ASSERT_NE(Pawn, nullptr);
		ASSERT_TRUE(Pawn->Destroy());
		Result = Call("possess_spectator_free", R"({"enable":false})");
		EXPECT_EQ(Result.ErrorCode, -32603);
		EXPECT_EQ(Utf8(StandIn::GetPieLevelState().Pawn), "None");
	}

	// Ending a session must drop all three kinds of state kept between calls: the stored pawn, the
	// rotation hold and the repeating injection.
	TEST_F(FPieControlTest, EndOfSessionClearsHoldsAndStoredPawns)
	{
		ASSERT_NE(Start(), nullptr);
		ASSERT_TRUE(Call("possess_spectator_free", R"({"enable":true})").bSuccess);
		// A hundred frames are far more than the single tick below, so if no ticker is left
		// afterwards it was the session's end that removed it, not the count running out.
		ASSERT_TRUE(Call("set_control_rotation", R"({"yaw":30,"hold_frames":100})").bSuccess);
		ASSERT_TRUE(Call("inject_input_action", R"({"input_action":"IA_Jump","value":true,"repeat_frames":100})").bSuccess);
		Tick();
		StandIn::EndPieLevelSession();
		EXPECT_EQ(TickersOfNextFrame(), 0);

		// A second session shows that nothing carries over: no jump is injected, the rotation
		// stays at zero, and there is no pawn to return to.
		ASSERT_NE(Start(), nullptr);
		Tick();
		EXPECT_EQ(Jumps(), 0);
		EXPECT_EQ(Rotation(), FRotator(0.0, 0.0, 0.0));
		EXPECT_FALSE(Call("possess_spectator_free", R"({"enable":false})").bSuccess);
	}

	TEST_F(FPieControlTest, UnregisteringTheHookClearsEvenWithoutARegistration)
	{
		// Takes the registration away first, so the second call further down has none to remove
		// and must still clear the hold and the stored pawn.
		FTessaronPieInputActions::UnregisterPieEndHook();
		ASSERT_NE(Start(), nullptr);
		ASSERT_TRUE(Call("possess_spectator_free", R"({"enable":true})").bSuccess);
		ASSERT_TRUE(Call("set_control_rotation", R"({"yaw":30,"hold_frames":100})").bSuccess);
		FTessaronPieInputActions::UnregisterPieEndHook();
		EXPECT_EQ(TickersOfNextFrame(), 0);
		EXPECT_FALSE(Call("possess_spectator_free", R"({"enable":false})").bSuccess);

		// Without the hook a session's end leaves a hold behind, which stops by itself once the world is gone.
		ASSERT_TRUE(Call("set_control_rotation", R"({"yaw":30,"hold_frames":100})").bSuccess);
		StandIn::EndPieLevelSession();
		// The leftover ticker is still counted on the first frame. It finds no world there and
		// removes itself, so the second frame has none.
		EXPECT_EQ(TickersOfNextFrame(), 1);
		EXPECT_EQ(TickersOfNextFrame(), 0);
		// Puts the hook back for tests that run later in the same process, such as the one that
		// expects a session's end to clear the holds. The second call registers while a
		// registration is already in place.
		FTessaronPieInputActions::RegisterPieEndHook();
		FTessaronPieInputActions::RegisterPieEndHook();
	}

	// No session is started here. The one set of parameters covers the required fields of all
	// three actions, so the absent session is the only ground left for refusal.
	TEST_F(FPieControlTest, ControlActionsNeedASessionTheGameThreadAndParams)
	{
		for (const char* Action : {"set_control_rotation", "inject_input_action", "possess_spectator_free"})
		{
			const FTessaronActionResult Result = Call(Action, R"({"input_action":"IA_Jump","value":true,"enable":true})");
			EXPECT_EQ(Result.ErrorCode, -32011) << Action;
		}
	}
}
