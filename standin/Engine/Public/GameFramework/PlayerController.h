// Stand-in for the engine's GameFramework/PlayerController.h: the controller of a local player. Key input
// that reaches it goes to its local player's subsystems (Enhanced Input maps keys to actions there).
// Entering the spectating state lets go of the pawn and spawns a spectator pawn from the game mode's
// SpectatorClass (none when the game mode names none); leaving it destroys that pawn.
#pragma once

#include "CoreMinimal.h"
#include "GameFramework/Controller.h"
#include "UnrealClient.h"

class ASpectatorPawn;
class ULocalPlayer;

UCLASS()
class ENGINE_API APlayerController : public AController
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	ULocalPlayer* GetLocalPlayer() const { return Player; }
	ASpectatorPawn* GetSpectatorPawn() const;
	virtual bool InputKey(const FInputKeyEventArgs& Params);

	// Stand-in only: ties the controller to its local player (the engine does it in SetPlayer).
	void SetPlayerForStandIn(ULocalPlayer* InPlayer) { Player = InPlayer; }

protected:
	void BeginState(FName PreviousStateName) override;
	void EndState(FName NewStateName) override;

	UPROPERTY(Transient)
	ULocalPlayer* Player = nullptr;

	UPROPERTY(Transient)
	ASpectatorPawn* SpectatorPawn = nullptr;
};
