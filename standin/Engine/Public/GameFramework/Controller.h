// Stand-in for the engine's GameFramework/Controller.h: what possesses a pawn, with its control rotation and
// its state (playing, spectating, inactive).
#pragma once

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"
#include "Math/Rotator.h"

class APawn;
class APlayerState;

// The engine's state names of controllers.
inline const FName NAME_Playing(TEXT("Playing"));
inline const FName NAME_Spectating(TEXT("Spectating"));
inline const FName NAME_Inactive(TEXT("Inactive"));

UCLASS()
class ENGINE_API AController : public AActor
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	APawn* GetPawn() const;
	virtual void Possess(APawn* InPawn);
	virtual void UnPossess();

	virtual void SetControlRotation(const FRotator& NewRotation) { ControlRotation = NewRotation; }
	FRotator GetControlRotation() const { return ControlRotation; }

	virtual void ChangeState(FName NewState);
	bool IsInState(FName InStateName) const { return StateName == InStateName; }
	FName GetStateName() const { return StateName; }

	template <class T = APlayerState>
	T* GetPlayerState() const
	{
		return Cast<T>(PlayerState);
	}

	// The player's state actor; the game sets it (the stand-in's play level makes one per player).
	UPROPERTY(Transient)
	APlayerState* PlayerState = nullptr;

protected:
	virtual void BeginState(FName PreviousStateName) {}
	virtual void EndState(FName NewStateName) {}

	UPROPERTY(Transient)
	APawn* Pawn = nullptr;

	FName StateName = NAME_Inactive;
	FRotator ControlRotation = FRotator(0.0, 0.0, 0.0);
};
