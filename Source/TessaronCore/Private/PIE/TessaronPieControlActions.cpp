#include "PIE/TessaronPieInputActions.h"
#include "PIE/TessaronPieInputShared.h"

#include "AssetRegistry/AssetRegistryModule.h"
#include "Containers/Ticker.h"
#include "CoreGlobals.h"
#include "Editor.h"
#include "EnhancedInputSubsystems.h"
#include "Engine/LocalPlayer.h"
#include "Engine/World.h"
#include "GameFramework/Pawn.h"
#include "GameFramework/PlayerController.h"
#include "GameFramework/SpectatorPawn.h"
#include "InputAction.h"
#include "InputActionValue.h"
#include "Kismet/GameplayStatics.h"
#include "TessaronJsonUtils.h"
#include "TessaronLogCategories.h"
#include "TessaronPieWorld.h"
#include "UObject/UObjectGlobals.h"

using namespace TessaronPieInput;

namespace TessaronPieControl
{
	struct FRotationHold
	{
		int32 PlayerIndex = 0;
		FRotator Rotation;
		int32 FramesLeft = 0;
	};

	struct FInjectionHold
	{
		int32 PlayerIndex = 0;
		TWeakObjectPtr<UInputAction> Action;
		FInputActionValue Value;
		int32 FramesLeft = 0;
	};

	struct FPieHoldState
	{
		TArray<FRotationHold> RotationHolds;
		TArray<FInjectionHold> InjectionHolds;
		FTSTicker::FDelegateHandle TickerHandle;
	};

	struct FStoredPawn
	{
		int32 PlayerIndex = 0;
		TWeakObjectPtr<APawn> Pawn;
	};

	FPieHoldState& HoldState()
	{
		static FPieHoldState State;
		return State;
	}

	TArray<FStoredPawn>& StoredPawns()
	{
		static TArray<FStoredPawn> Pawns;
		return Pawns;
	}

	FDelegateHandle& PieEndHookHandle()
	{
		static FDelegateHandle Handle;
		return Handle;
	}

	void ClearPieHolds(bool /*bIsSimulating*/ = false)
	{
		DropTypedText();
		FPieHoldState& State = HoldState();
		State.RotationHolds.Reset();
		State.InjectionHolds.Reset();
		if (State.TickerHandle.IsValid())
		{
			FTSTicker::GetCoreTicker().RemoveTicker(State.TickerHandle);
		}
		State.TickerHandle.Reset();
		StoredPawns().Reset();
	}

	UEnhancedInputLocalPlayerSubsystem* FindInputSubsystem(UWorld* World, int32 PlayerIndex)
	{
		APlayerController* Controller = World ? UGameplayStatics::GetPlayerController(World, PlayerIndex) : nullptr;
		ULocalPlayer* LocalPlayer = Controller ? Controller->GetLocalPlayer() : nullptr;
		return LocalPlayer ? ULocalPlayer::GetSubsystem<UEnhancedInputLocalPlayerSubsystem>(LocalPlayer) : nullptr;
	}

	bool TickHolds(float /*DeltaTime*/)
	{
		FPieHoldState& State = HoldState();
		UWorld* World = Tessaron::GetPIEWorld();
		if (!World || World->bIsTearingDown)
		{
			State.RotationHolds.Reset();
			State.InjectionHolds.Reset();
			State.TickerHandle.Reset();
			return false;
		}
		for (int32 Index = State.RotationHolds.Num() - 1; Index >= 0; --Index)
		{
			FRotationHold& Hold = State.RotationHolds[Index];
			if (APlayerController* Controller = UGameplayStatics::GetPlayerController(World, Hold.PlayerIndex))
			{
				Controller->SetControlRotation(Hold.Rotation);
			}
			if (--Hold.FramesLeft <= 0)
			{
				State.RotationHolds.RemoveAt(Index);
			}
		}
		for (int32 Index = State.InjectionHolds.Num() - 1; Index >= 0; --Index)
		{
			FInjectionHold& Hold = State.InjectionHolds[Index];
			UInputAction* Action = Hold.Action.Get();
			UEnhancedInputLocalPlayerSubsystem* Subsystem = IsValid(Action) ? FindInputSubsystem(World, Hold.PlayerIndex) : nullptr;
			if (!Subsystem || Hold.FramesLeft <= 0)
			{
				State.InjectionHolds.RemoveAt(Index);
				continue;
			}
			Subsystem->InjectInputForAction(Action, Hold.Value, {}, {});
			if (--Hold.FramesLeft <= 0)
			{
				State.InjectionHolds.RemoveAt(Index);
			}
		}
		if (State.RotationHolds.Num() > 0 || State.InjectionHolds.Num() > 0)
		{
			return true;
		}
		State.TickerHandle.Reset();
		return false;
	}

	void EnsureHoldTicker()
	{
		FPieHoldState& State = HoldState();
		if (State.TickerHandle.IsValid())
		{
			return;
		}
		State.TickerHandle = FTSTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateStatic(&TickHolds), 0.0f);
	}

	// A whole number of at least LowerBound (truncated toward zero); Default when the parameter is no number.
	int32 GetIntParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, int32 Default, int32 LowerBound)
	{
		double Value = 0.0;
		if (!Params.IsValid() || !Params->HasTypedField<EJson::Number>(Name) || !Params->TryGetNumberField(Name, Value))
		{
			return Default;
		}
		if (FMath::IsNaN(Value))
		{
			return Default;
		}
		if (Value >= double(MAX_int32))
		{
			return MAX_int32;
		}
		return FMath::Max(Value <= double(MIN_int32) ? MIN_int32 : static_cast<int32>(Value), LowerBound);
	}

	bool ParseInputActionValue(const TSharedPtr<FJsonValue>& Json, FInputActionValue& OutValue, FString& OutReason)
	{
		if (!Json.IsValid())
		{
			OutReason = TEXT("value is missing");
			return false;
		}
		switch (Json->Type)
		{
		case EJson::Boolean:
			OutValue = FInputActionValue(Json->AsBool());
			return true;
		case EJson::Number:
			OutValue = FInputActionValue(static_cast<float>(Json->AsNumber()));
			return true;
		case EJson::Array:
		{
			const TArray<TSharedPtr<FJsonValue>>& Elements = Json->AsArray();
			auto Element = [&Elements](int32 Index) { return Elements[Index].IsValid() ? Elements[Index]->AsNumber() : 0.0; };
			if (Elements.Num() == 2)
			{
				OutValue = FInputActionValue(FVector2D(Element(0), Element(1)));
				return true;
			}
			if (Elements.Num() == 3)
			{
				OutValue = FInputActionValue(FVector(Element(0), Element(1), Element(2)));
				return true;
			}
			OutReason = FString::Printf(TEXT("value array must have 2 (Axis2D) or 3 (Axis3D) elements, got %d"), Elements.Num());
			return false;
		}
		default:
			OutReason = TEXT("value must be a bool, number, array[2], or array[3]");
			return false;
		}
	}

	// Removes the player's entry; its pawn when it still exists.
	APawn* TakeStoredPawn(int32 PlayerIndex)
	{
		TArray<FStoredPawn>& Pawns = StoredPawns();
		for (int32 Index = 0; Index < Pawns.Num(); ++Index)
		{
			if (Pawns[Index].PlayerIndex == PlayerIndex)
			{
				APawn* Pawn = Pawns[Index].Pawn.Get();
				Pawns.RemoveAt(Index);
				return IsValid(Pawn) ? Pawn : nullptr;
			}
		}
		return nullptr;
	}

	// The opening of every control action: a session, the game thread and a parameters object.
	bool CheckControlCall(const TSharedPtr<FJsonObject>& Params, FTessaronActionResult& OutError)
	{
		if (!CheckSessionAndGameThread(OutError))
		{
			return false;
		}
		if (!Params.IsValid())
		{
			OutError = MissingParamsError();
			return false;
		}
		return true;
	}

	APlayerController* FindController(int32 PlayerIndex, FTessaronActionResult& OutError)
	{
		UWorld* World = Tessaron::GetPIEWorld();
		APlayerController* Controller = World ? UGameplayStatics::GetPlayerController(World, PlayerIndex) : nullptr;
		if (!Controller)
		{
			OutError = FTessaronActionResult::Error(
				FString::Printf(TEXT("No player controller at player_index %d in the running PIE world"), PlayerIndex), FTessaronJsonUtils::ErrInternalError);
		}
		return Controller;
	}

	UInputAction* ResolveInputAction(const FString& NameOrPath, FTessaronActionResult& OutError)
	{
		if (NameOrPath.StartsWith(TEXT("/")))
		{
			UInputAction* Loaded = Cast<UInputAction>(StaticLoadObject(UInputAction::StaticClass(), nullptr, *NameOrPath));
			if (!Loaded)
			{
				OutError = FTessaronActionResult::Error(FString::Printf(TEXT("No UInputAction asset at path '%s'"), *NameOrPath), FTessaronJsonUtils::ErrInternalError);
			}
			return Loaded;
		}
		TArray<FAssetData> Assets;
		FAssetRegistryModule::GetRegistry().GetAssetsByClass(
			UInputAction::StaticClass()->GetClassPathName(), Assets, true);
		UInputAction* First = nullptr;
		int32 Matches = 0;
		for (const FAssetData& Asset : Assets)
		{
			if (!Asset.AssetName.ToString().Equals(NameOrPath, ESearchCase::IgnoreCase))
			{
				continue;
			}
			if (UInputAction* Action = Cast<UInputAction>(Asset.GetAsset()))
			{
				++Matches;
				First = First ? First : Action;
			}
		}
		if (Matches > 1)
		{
			UE_LOG(LogTessaronPieControl, Warning, TEXT("input_action '%s' matched %d assets \u2014 using the first. Pass a full /Game/... path to disambiguate."),
				*NameOrPath, Matches);
		}
		if (!First)
		{
			OutError = FTessaronActionResult::Error(
				FString::Printf(TEXT("No UInputAction asset named '%s' found (pass a /Game/... path to load directly)"), *NameOrPath),
				FTessaronJsonUtils::ErrInternalError);
		}
		return First;
	}
}

void FTessaronPieInputActions::RegisterPieEndHook()
{
	FDelegateHandle& Handle = TessaronPieControl::PieEndHookHandle();
	if (Handle.IsValid())
	{
		return;
	}
	Handle = FEditorDelegates::PrePIEEnded.AddStatic(&TessaronPieControl::ClearPieHolds);
}

void FTessaronPieInputActions::UnregisterPieEndHook()
{
	FDelegateHandle& Handle = TessaronPieControl::PieEndHookHandle();
	if (Handle.IsValid())
	{
		FEditorDelegates::PrePIEEnded.Remove(Handle);
		Handle.Reset();
	}
	TessaronPieControl::ClearPieHolds();
}

FTessaronActionResult FTessaronPieInputActions::HandleSetControlRotation(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronPieControl;
	FTessaronActionResult Error;
	if (!CheckControlCall(Params, Error))
	{
		return Error;
	}
	const int32 PlayerIndex = GetIntParam(Params, TEXT("player_index"), 0, 0);
	APlayerController* Controller = FindController(PlayerIndex, Error);
	if (!Controller)
	{
		return Error;
	}
	double Pitch = 0.0;
	double Yaw = 0.0;
	double Roll = 0.0;
	Params->TryGetNumberField(TEXT("pitch"), Pitch);
	Params->TryGetNumberField(TEXT("yaw"), Yaw);
	Params->TryGetNumberField(TEXT("roll"), Roll);
	const int32 HoldFrames = GetIntParam(Params, TEXT("hold_frames"), 0, 0);
	const FRotator Rotation(Pitch, Yaw, Roll);
	Controller->SetControlRotation(Rotation);

	if (HoldFrames > 0)
	{
		FPieHoldState& State = HoldState();
		FRotationHold* Existing = State.RotationHolds.FindByPredicate([PlayerIndex](const FRotationHold& Hold) { return Hold.PlayerIndex == PlayerIndex; });
		if (Existing)
		{
			Existing->Rotation = Rotation;
			Existing->FramesLeft = HoldFrames;
		}
		else
		{
			State.RotationHolds.Add({PlayerIndex, Rotation, HoldFrames});
		}
		EnsureHoldTicker();
	}

	TSharedPtr<FJsonObject> Result = MakeSuccessObject();
	Result->SetNumberField(TEXT("player_index"), PlayerIndex);
	Result->SetNumberField(TEXT("pitch"), Pitch);
	Result->SetNumberField(TEXT("yaw"), Yaw);
	Result->SetNumberField(TEXT("roll"), Roll);
	Result->SetNumberField(TEXT("hold_frames"), HoldFrames);
	Result->SetBoolField(TEXT("best_effort_hold"), HoldFrames > 0);
	return FTessaronActionResult::Success(Result);
}

FTessaronActionResult FTessaronPieInputActions::HandleInjectInputAction(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronPieControl;
	FTessaronActionResult Error;
	if (!CheckControlCall(Params, Error))
	{
		return Error;
	}
	FString NameOrPath;
	if (!Params->HasTypedField<EJson::String>(TEXT("input_action")) || !Params->TryGetStringField(TEXT("input_action"), NameOrPath) || NameOrPath.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("Missing required param: input_action (asset path or name)"), FTessaronJsonUtils::ErrInvalidParams);
	}
	UInputAction* Action = ResolveInputAction(NameOrPath, Error);
	if (!Action)
	{
		return Error;
	}
	FInputActionValue Value;
	FString Reason;
	if (!ParseInputActionValue(Params->TryGetField(TEXT("value")), Value, Reason))
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("Invalid param 'value': %s"), *Reason), FTessaronJsonUtils::ErrInvalidParams);
	}
	const int32 PlayerIndex = GetIntParam(Params, TEXT("player_index"), 0, 0);
	const int32 RepeatFrames = GetIntParam(Params, TEXT("repeat_frames"), 1, 1);
	APlayerController* Controller = FindController(PlayerIndex, Error);
	if (!Controller)
	{
		return Error;
	}
	ULocalPlayer* LocalPlayer = Controller->GetLocalPlayer();
	UEnhancedInputLocalPlayerSubsystem* Subsystem = LocalPlayer ? ULocalPlayer::GetSubsystem<UEnhancedInputLocalPlayerSubsystem>(LocalPlayer) : nullptr;
	if (!Subsystem)
	{
		return FTessaronActionResult::Error(
			FString::Printf(TEXT("Player %d has no UEnhancedInputLocalPlayerSubsystem (is Enhanced Input the active input system?)"), PlayerIndex),
			FTessaronJsonUtils::ErrInternalError);
	}
	Subsystem->InjectInputForAction(Action, Value, {}, {});
	if (RepeatFrames >= 2)
	{
		HoldState().InjectionHolds.Add({PlayerIndex, Action, Value, RepeatFrames - 1});
		EnsureHoldTicker();
	}

	TSharedPtr<FJsonObject> Result = MakeSuccessObject();
	Result->SetStringField(TEXT("input_action"), Action->GetPathName());
	Result->SetNumberField(TEXT("player_index"), PlayerIndex);
	Result->SetNumberField(TEXT("repeat_frames"), RepeatFrames);
	Result->SetBoolField(TEXT("injected"), true);
	return FTessaronActionResult::Success(Result);
}

FTessaronActionResult FTessaronPieInputActions::HandlePossessSpectatorFree(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronPieControl;
	FTessaronActionResult Error;
	if (!CheckControlCall(Params, Error))
	{
		return Error;
	}
	bool bEnable = false;
	if (!Params->HasTypedField<EJson::Boolean>(TEXT("enable")) || !Params->TryGetBoolField(TEXT("enable"), bEnable))
	{
		return FTessaronActionResult::Error(TEXT("Missing required param: enable (bool)"), FTessaronJsonUtils::ErrInvalidParams);
	}
	const int32 PlayerIndex = GetIntParam(Params, TEXT("player_index"), 0, 0);
	APlayerController* Controller = FindController(PlayerIndex, Error);
	if (!Controller)
	{
		return Error;
	}
	TSharedPtr<FJsonObject> Result = MakeSuccessObject();
	Result->SetNumberField(TEXT("player_index"), PlayerIndex);
	Result->SetBoolField(TEXT("enable"), bEnable);

	if (bEnable)
	{
		APawn* Original = Controller->GetPawn();
		TArray<FStoredPawn>& Pawns = StoredPawns();
		FStoredPawn* Stored = Pawns.FindByPredicate([PlayerIndex](const FStoredPawn& Entry) { return Entry.PlayerIndex == PlayerIndex; });
		if (Stored)
		{
			Stored->Pawn = Original;
		}
		else
		{
			Pawns.Add({PlayerIndex, Original});
		}
		Controller->ChangeState(NAME_Spectating);
		ASpectatorPawn* Spectator = Controller->GetSpectatorPawn();
		Result->SetStringField(TEXT("original_pawn"), Original ? Original->GetName() : TEXT("None"));
		Result->SetStringField(TEXT("spectator_pawn"), Spectator ? Spectator->GetName() : TEXT("None"));
		Result->SetBoolField(TEXT("spectating"), Controller->IsInState(NAME_Spectating));
		if (!Spectator)
		{
			Result->SetStringField(TEXT("note"),
				TEXT("Controller entered the Spectating state but no spectator pawn was spawned \u2014 the game mode likely has no SpectatorClass configured."));
		}
		return FTessaronActionResult::Success(Result);
	}

	APawn* Pawn = TakeStoredPawn(PlayerIndex);
	if (!Pawn)
	{
		return FTessaronActionResult::Error(
			FString::Printf(TEXT("No stored original pawn for player_index %d \u2014 was possess_spectator_free called with enable=true first? (the pawn may also have been destroyed)"),
				PlayerIndex),
			FTessaronJsonUtils::ErrInternalError);
	}
	Controller->ChangeState(NAME_Playing);
	Controller->Possess(Pawn);
	Result->SetStringField(TEXT("repossessed_pawn"), Pawn->GetName());
	Result->SetBoolField(TEXT("spectating"), Controller->IsInState(NAME_Spectating));
	return FTessaronActionResult::Success(Result);
}
