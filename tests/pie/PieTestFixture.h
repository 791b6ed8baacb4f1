// A project of its own with a running editor, the input actions IA_Jump, IA_Move and Legacy/IA_Jump as
// assets, the `pie` actions registered with their end-of-session hook, and the virtual clock (the blocking
// sleeps of the keyboard actions move it instead of waiting). Tests start a play level session and call
// the actions through the tool registry, as a client's call would reach them.
#pragma once

#include "world_test_helpers.h"

#include "Engine/Engine.h"
#include "Engine/World.h"
#include "Framework/Application/SlateApplication.h"
#include "InputAction.h"
#include "PIE/TessaronPieInputActions.h"
#include "StandIn/Clock.h"
#include "StandIn/GameThread.h"
#include "StandIn/PieLevel.h"
#include "StandIn/SlateInput.h"
#include "TessaronScopedGuards.h"
#include "TessaronTestUtils.h"
#include "TessaronToolRegistry.h"

#include <string>
#include <vector>

namespace PieTest
{
	using TessaronTest::Json;
	using TessaronTest::Text;
	using TessaronTest::Utf8;

	inline const TCHAR* const JumpPath = TEXT("/Game/Input/IA_Jump.IA_Jump");
	inline const TCHAR* const LegacyJumpPath = TEXT("/Game/Input/Legacy/IA_Jump.IA_Jump");
	inline const TCHAR* const MovePath = TEXT("/Game/Input/IA_Move.IA_Move");

	// The demo level's layout: a 1280x720 viewport in a native window at (200, 100), StartButton at
	// (100, 100)-(300, 160), a focused text box, SpaceBar mapped to IA_Jump and W to IA_Move.
	inline StandIn::FPieLevel DemoLevel()
	{
		StandIn::FPieLevel Level;
		Level.ViewportSize = FIntPoint(1280, 720);
		Level.WindowPosition = FVector2D(200.0, 100.0);
		Level.PawnName = TEXT("BP_DemoCharacter");
		Level.JumpAction = JumpPath;
		Level.Mappings.Add({TEXT("SpaceBar"), JumpPath, FVector(1.0, 0.0, 0.0)});
		Level.Mappings.Add({TEXT("W"), MovePath, FVector(0.0, 1.0, 0.0)});
		Level.HudName = TEXT("WBP_DemoHUD");
		Level.Buttons.Add({TEXT("StartButton"), FVector2D(100.0, 100.0), FVector2D(200.0, 60.0)});
		Level.TextBox = {TEXT("NameBox"), FVector2D(100.0, 200.0), FVector2D(300.0, 40.0)};
		return Level;
	}

	// One recorded input event in a form tests compare: "route kind key [modifiers] @x,y".
	inline std::string Describe(const StandIn::FRecordedInputEvent& Event, bool bWithPosition = false)
	{
		std::string Out = Utf8(Event.Route) + " " + Utf8(Event.Kind);
		if (!Event.Key.IsEmpty())
		{
			Out += " " + Utf8(Event.Key);
		}
		if (!Event.Character.IsEmpty())
		{
			Out += " '" + Utf8(Event.Character) + "'";
		}
		for (const FString& Modifier : Event.Modifiers)
		{
			Out += " +" + Utf8(Modifier);
		}
		if (bWithPosition)
		{
			Out += " @" + std::to_string(int(Event.Position.X)) + "," + std::to_string(int(Event.Position.Y));
			if (Event.LastPosition != Event.Position)
			{
				Out += " from " + std::to_string(int(Event.LastPosition.X)) + "," + std::to_string(int(Event.LastPosition.Y));
			}
		}
		return Out;
	}

	inline std::vector<std::string> Events(bool bWithPosition = false)
	{
		std::vector<std::string> Out;
		for (const StandIn::FRecordedInputEvent& Event : StandIn::GetRecordedInputEvents())
		{
			Out.push_back(Describe(Event, bWithPosition));
		}
		return Out;
	}

	class FPieTest : public WorldTest::FWorldTest
	{
	protected:
		void SetUp() override
		{
			WorldTest::FWorldTest::SetUp();
			StandIn::UseVirtualClock();
			StandIn::SetSlateApplicationActive(false);
			StandIn::ResetSlateApplication();
			MakeInputActions();
			FTessaronPieInputActions::Register(FTessaronToolRegistry::Get());
			FTessaronPieInputActions::RegisterPieEndHook();
			StandIn::ClearRecordedInputEvents();
		}

		void TearDown() override
		{
			StandIn::EndPieLevelSession();
			FTessaronPieInputActions::UnregisterPieEndHook();
			StandIn::PumpGameThread();
			StandIn::ResetSlateApplication();
			StandIn::SetSlateApplicationActive(false);
			StandIn::ClearRecordedInputEvents();
			Tessaron::Diagnostics::FlushReimportPromptRestores();
			StandIn::UseRealClock();
			WorldTest::FWorldTest::TearDown();
		}

		static void MakeInputActions()
		{
			for (const TCHAR* Path : {TEXT("/Game/Input/IA_Jump"), TEXT("/Game/Input/Legacy/IA_Jump"), TEXT("/Game/Input/IA_Move")})
			{
				UPackage* Package = CreatePackage(Path);
				UInputAction* Action = NewObject<UInputAction>(Package, *FPackageName::GetShortName(Path), RF_Public | RF_Standalone);
				Action->ValueType = FString(Path).EndsWith(TEXT("Move")) ? EInputActionValueType::Axis2D : EInputActionValueType::Boolean;
				ASSERT_TRUE(Save(Package));
			}
		}

		static UWorld* Start(const StandIn::FPieLevel& Level = DemoLevel())
		{
			UWorld* World = StandIn::StartPieLevelSession(Level);
			// The editor's tick that a play request queues runs now, so later pumps count only the holds.
			StandIn::PumpGameThread();
			StandIn::ClearRecordedInputEvents();
			return World;
		}

		static FTessaronActionResult Call(const char* Action, const char* ParamsJson = "{}")
		{
			return FTessaronToolRegistry::Get().ExecuteAction(TEXT("pie"), StandIn::FromUtf8(Action), Json(ParamsJson));
		}

		// One frame of the game thread: the clock moves by a frame and the core ticker runs.
		static void Tick()
		{
			StandIn::AdvanceClock(1.0 / 60.0);
			StandIn::PumpGameThread();
		}

		// How many ticker callbacks the next frame runs (game-thread tasks that the asset registry or others
		// queued are not counted).
		// Only the action's own tickers count: every action call also arms the reimport-prompt restore
		// tickers, which would otherwise land in this frame whenever an earlier test's real-clock wait
		// happens to end here.
		static int32 TickersOfNextFrame()
		{
			Tessaron::Diagnostics::FlushReimportPromptRestores();
			const int32 QueuedTasks = StandIn::NumQueuedGameThreadTasks();
			StandIn::AdvanceClock(0.1);
			return StandIn::PumpGameThread() - QueuedTasks;
		}

		static std::string Message(const FTessaronActionResult& Result) { return Utf8(Result.ErrorMessage); }
	};
}
