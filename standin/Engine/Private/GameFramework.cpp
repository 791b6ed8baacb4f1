// Pawns, controllers, local players and the game viewport client of a play world. Their pointers to each
// other are transient and left out of the registrations (two classes that name each other cannot both
// register the member).
#include "Engine/GameViewportClient.h"
#include "Engine/LocalPlayer.h"
#include "Engine/World.h"
#include "EngineUtils.h"
#include "GameFramework/GameModeBase.h"
#include "GameFramework/Pawn.h"
#include "GameFramework/PlayerController.h"
#include "GameFramework/PlayerState.h"
#include "GameFramework/SpectatorPawn.h"
#include "Kismet/GameplayStatics.h"
#include "StandIn/Reflection.h"
#include "StandIn/SlateInput.h"
#include "Subsystems/LocalPlayerSubsystem.h"
#include "UObject/UObjectGlobals.h"

STANDIN_BEGIN_CLASS(APawn, AActor, "/Script/Engine")
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(ASpectatorPawn, APawn, "/Script/Engine")
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(AGameModeBase, AActor, "/Script/Engine")
	STANDIN_PROPERTY(SpectatorClass, CPF_Edit, "Category=Classes");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(AController, AActor, "/Script/Engine")
	STANDIN_PROPERTY(PlayerState, CPF_Transient);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(APlayerState, AActor, "/Script/Engine")
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(APlayerController, AController, "/Script/Engine")
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(ULocalPlayerSubsystem, UObject, "/Script/Engine")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(ULocalPlayer, UObject, "/Script/Engine")
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UGameplayStatics, UBlueprintFunctionLibrary, "/Script/Engine")
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UGameViewportClient, UObject, "/Script/Engine")
	STANDIN_CLASS_FLAGS(CLASS_Transient);
STANDIN_END_CLASS()

namespace StandInGameFramework
{
	const TCHAR* EventKind(EInputEvent Event)
	{
		switch (Event)
		{
		case IE_Pressed: return TEXT("pressed");
		case IE_Released: return TEXT("released");
		case IE_Repeat: return TEXT("repeat");
		case IE_DoubleClick: return TEXT("double_click");
		default: return TEXT("axis");
		}
	}
}

APawn* AController::GetPawn() const
{
	return IsValid(Pawn) ? Pawn : nullptr;
}

void AController::Possess(APawn* InPawn)
{
	if (!IsValid(InPawn))
	{
		return;
	}
	if (InPawn->Controller && InPawn->Controller != this)
	{
		InPawn->Controller->UnPossess();
	}
	if (GetPawn() && GetPawn() != InPawn)
	{
		UnPossess();
	}
	Pawn = InPawn;
	InPawn->Controller = this;
	ChangeState(NAME_Playing);
}

void AController::UnPossess()
{
	if (APawn* Current = GetPawn())
	{
		Current->Controller = nullptr;
	}
	Pawn = nullptr;
}

void AController::ChangeState(FName NewState)
{
	if (NewState == StateName)
	{
		return;
	}
	const FName Previous = StateName;
	EndState(NewState);
	StateName = NewState;
	BeginState(Previous);
}

ASpectatorPawn* APlayerController::GetSpectatorPawn() const
{
	return IsValid(SpectatorPawn) ? SpectatorPawn : nullptr;
}

void APlayerController::BeginState(FName PreviousStateName)
{
	if (StateName != NAME_Spectating)
	{
		return;
	}
	const APawn* Previous = GetPawn();
	const FVector Location = Previous ? Previous->GetActorLocation() : GetActorLocation();
	UnPossess();
	UWorld* World = GetWorld();
	for (TActorIterator<AGameModeBase> It(World); It; ++It)
	{
		if (UClass* SpectatorClass = It->SpectatorClass.Get())
		{
			const FRotator Rotation = GetControlRotation();
			FActorSpawnParameters Parameters;
			Parameters.NameMode = ESpawnActorNameMode::Requested;
			Parameters.ObjectFlags = RF_Transient;
			SpectatorPawn = Cast<ASpectatorPawn>(World->SpawnActor(SpectatorClass, &Location, &Rotation, Parameters));
		}
		break;
	}
}

void APlayerController::EndState(FName NewStateName)
{
	if (StateName == NAME_Spectating && NewStateName != NAME_Spectating)
	{
		if (ASpectatorPawn* Spectator = GetSpectatorPawn())
		{
			Spectator->Destroy();
		}
		SpectatorPawn = nullptr;
	}
}

bool APlayerController::InputKey(const FInputKeyEventArgs& Params)
{
	ULocalPlayer* LocalPlayer = GetLocalPlayer();
	if (!LocalPlayer)
	{
		return false;
	}
	bool bHandled = false;
	for (ULocalPlayerSubsystem* Subsystem : LocalPlayer->GetSubsystemsForStandIn())
	{
		bHandled |= Subsystem->InputKeyForStandIn(Params.Key, Params.Event);
	}
	return bHandled;
}

ULocalPlayer* ULocalPlayerSubsystem::GetLocalPlayer() const
{
	return Cast<ULocalPlayer>(GetOuter());
}

ULocalPlayerSubsystem* ULocalPlayer::GetSubsystemBase(UClass* SubsystemClass) const
{
	for (ULocalPlayerSubsystem* Subsystem : Subsystems)
	{
		if (Subsystem && Subsystem->IsA(SubsystemClass))
		{
			return Subsystem;
		}
	}
	return nullptr;
}

APlayerController* UGameplayStatics::GetPlayerController(const UObject* WorldContextObject, int32 PlayerIndex)
{
	UWorld* World = WorldContextObject ? WorldContextObject->GetWorld() : nullptr;
	int32 Index = 0;
	for (TActorIterator<APlayerController> It(World); It; ++It)
	{
		if (Index++ == PlayerIndex)
		{
			return *It;
		}
	}
	return nullptr;
}

bool UGameViewportClient::InputKey(const FInputKeyEventArgs& EventArgs)
{
	StandIn::FRecordedInputEvent Record;
	Record.Route = TEXT("game");
	Record.Kind = StandInGameFramework::EventKind(EventArgs.Event);
	Record.Key = EventArgs.Key.ToString();
	StandIn::RecordInputEvent(Record);
	APlayerController* Controller = IsValid(FirstPlayer) ? FirstPlayer->PlayerController : nullptr;
	return IsValid(Controller) && Controller->InputKey(EventArgs);
}

void UGameViewportClient::SetUpForStandIn(UWorld* InWorld, FViewport* InViewport, const TSharedPtr<SWindow>& InWindow,
	const TSharedPtr<SViewport>& InViewportWidget, ULocalPlayer* InFirstPlayer)
{
	World = InWorld;
	Viewport = InViewport;
	Window = InWindow;
	ViewportWidget = InViewportWidget;
	FirstPlayer = InFirstPlayer;
}

void ULocalPlayer::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	ULocalPlayer* This = static_cast<ULocalPlayer*>(InThis);
	Collector.AddReferencedObject(This->PlayerController, This);
	Collector.AddReferencedObjects(This->Subsystems, This);
	UObject::AddReferencedObjects(InThis, Collector);
}

void AController::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	AController* This = static_cast<AController*>(InThis);
	Collector.AddReferencedObject(This->Pawn, This);
	AActor::AddReferencedObjects(InThis, Collector);
}

void APawn::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	APawn* This = static_cast<APawn*>(InThis);
	Collector.AddReferencedObject(This->Controller, This);
	AActor::AddReferencedObjects(InThis, Collector);
}

void APlayerController::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	APlayerController* This = static_cast<APlayerController*>(InThis);
	Collector.AddReferencedObject(This->Player, This);
	Collector.AddReferencedObject(This->SpectatorPawn, This);
	AController::AddReferencedObjects(InThis, Collector);
}

void UGameViewportClient::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	UGameViewportClient* This = static_cast<UGameViewportClient*>(InThis);
	Collector.AddReferencedObject(This->World, This);
	Collector.AddReferencedObject(This->FirstPlayer, This);
	UObject::AddReferencedObjects(InThis, Collector);
}
