#include "PieSession.h"

#include "Engine/World.h"
#include "StandIn/PieLevel.h"
#include "StandIn/SlateInput.h"
#include "TessaronJsonUtils.h"
#include "TessaronToolRegistry.h"

namespace StandInEditor
{
	namespace
	{
		FString GPieLevelFile;

		FTessaronActionResult StartPie(const TSharedPtr<FJsonObject>& Params)
		{
			StandIn::FPieLevel Level;
			FString Error;
			if (!StandIn::LoadPieLevel(GPieLevelFile, Level, Error))
			{
				return FTessaronActionResult::Error(Error, FTessaronJsonUtils::ErrInternalError);
			}
			if (StandIn::GetPieLevelState().bRunning)
			{
				return FTessaronActionResult::Error(TEXT("A play session is already running; stop it first."), FTessaronJsonUtils::ErrInternalError);
			}
			StandIn::ClearRecordedInputEvents();
			UWorld* World = StandIn::StartPieLevelSession(Level);
			if (!World)
			{
				return FTessaronActionResult::Error(TEXT("The play session could not start (see the editor log)."), FTessaronJsonUtils::ErrInternalError);
			}
			TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
			Result->SetBoolField(TEXT("success"), true);
			Result->SetStringField(TEXT("world"), World->GetPathName());
			return FTessaronActionResult::Success(Result);
		}

		FTessaronActionResult StopPie(const TSharedPtr<FJsonObject>& Params)
		{
			const bool bWasRunning = StandIn::GetPieLevelState().bRunning;
			StandIn::EndPieLevelSession();
			TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
			Result->SetBoolField(TEXT("success"), true);
			Result->SetBoolField(TEXT("stopped"), bWasRunning);
			return FTessaronActionResult::Success(Result);
		}

		TArray<TSharedPtr<FJsonValue>> StringArray(const TArray<FString>& Strings)
		{
			TArray<TSharedPtr<FJsonValue>> Values;
			for (const FString& String : Strings)
			{
				Values.Add(MakeShared<FJsonValueString>(String));
			}
			return Values;
		}

		FTessaronActionResult PieState(const TSharedPtr<FJsonObject>& Params)
		{
			const StandIn::FPieLevelState State = StandIn::GetPieLevelState();
			TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
			Result->SetBoolField(TEXT("success"), true);
			Result->SetBoolField(TEXT("running"), State.bRunning);

			TArray<TSharedPtr<FJsonValue>> Events;
			for (const StandIn::FRecordedInputEvent& Event : StandIn::GetRecordedInputEvents())
			{
				TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
				Entry->SetStringField(TEXT("route"), Event.Route);
				Entry->SetStringField(TEXT("kind"), Event.Kind);
				if (!Event.Key.IsEmpty())
				{
					Entry->SetStringField(TEXT("key"), Event.Key);
				}
				if (!Event.Character.IsEmpty())
				{
					Entry->SetStringField(TEXT("char"), Event.Character);
				}
				Entry->SetArrayField(TEXT("modifiers"), StringArray(Event.Modifiers));
				if (Event.Route == TEXT("slate") && Event.Kind != TEXT("key_down") && Event.Kind != TEXT("key_up") && Event.Kind != TEXT("char"))
				{
					Entry->SetNumberField(TEXT("x"), Event.Position.X);
					Entry->SetNumberField(TEXT("y"), Event.Position.Y);
				}
				if (Event.Kind == TEXT("wheel"))
				{
					Entry->SetNumberField(TEXT("wheel_delta"), Event.WheelDelta);
				}
				Events.Add(MakeShared<FJsonValueObject>(Entry));
			}
			Result->SetArrayField(TEXT("events"), Events);

			TSharedPtr<FJsonObject> Clicks = MakeShared<FJsonObject>();
			for (const TPair<FString, int32>& Click : State.Clicks)
			{
				Clicks->SetNumberField(Click.Key, Click.Value);
			}
			Result->SetObjectField(TEXT("clicks"), Clicks);
			Result->SetStringField(TEXT("typed"), State.Typed);
			Result->SetNumberField(TEXT("jumps"), State.Jumps);
			Result->SetStringField(TEXT("pawn"), State.Pawn);
			Result->SetStringField(TEXT("spectator_pawn"), State.SpectatorPawn);

			TArray<TSharedPtr<FJsonValue>> Triggers;
			for (const StandIn::FPieLevelState::FTrigger& Trigger : State.Triggers)
			{
				TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
				Entry->SetStringField(TEXT("action"), Trigger.Action);
				Entry->SetArrayField(TEXT("value"), {MakeShared<FJsonValueNumber>(Trigger.Value.X), MakeShared<FJsonValueNumber>(Trigger.Value.Y),
														MakeShared<FJsonValueNumber>(Trigger.Value.Z)});
				Entry->SetBoolField(TEXT("injected"), Trigger.bInjected);
				Triggers.Add(MakeShared<FJsonValueObject>(Entry));
			}
			Result->SetArrayField(TEXT("triggers"), Triggers);

			TSharedPtr<FJsonObject> Hud = MakeShared<FJsonObject>();
			for (const StandIn::FPieLevelState::FHudValue& Value : State.Hud)
			{
				if (Value.bNumber)
				{
					Hud->SetNumberField(Value.Widget, Value.Number);
				}
				else
				{
					Hud->SetStringField(Value.Widget, Value.Text);
				}
			}
			Result->SetObjectField(TEXT("hud"), Hud);
			return FTessaronActionResult::Success(Result);
		}
	}

	bool RegisterPieSession()
	{
		GPieLevelFile = StandIn::FindProjectPieLevel();
		if (GPieLevelFile.IsEmpty())
		{
			return false;
		}
		FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
		const TSharedPtr<FJsonObject> NoParams = MakeShared<FJsonObject>();
		Registry.RegisterAction(TEXT("editor"), TEXT("start_pie"),
			TEXT("Stand-in editor: starts Play-In-Editor with the project's stand-in play level."), FTessaronActionHandler::CreateStatic(&StartPie), NoParams,
			TEXT("pie"));
		Registry.RegisterAction(TEXT("editor"), TEXT("stop_pie"), TEXT("Stand-in editor: ends the running Play-In-Editor session."),
			FTessaronActionHandler::CreateStatic(&StopPie), NoParams, TEXT("pie"));
		Registry.RegisterAction(TEXT("standin"), TEXT("pie_state"),
			TEXT("Stand-in editor: what the play session's game has seen: input events in order with their route, clicks per HUD button, typed text, jumps, the possessed pawn and the HUD's UMG widget values by name."),
			FTessaronActionHandler::CreateStatic(&PieState), NoParams, TEXT("pie"));
		return true;
	}

	void UnregisterPieSession()
	{
		if (GPieLevelFile.IsEmpty())
		{
			return;
		}
		StandIn::EndPieLevelSession();
		FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("editor"));
		FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("standin"));
		GPieLevelFile.Reset();
	}
}
