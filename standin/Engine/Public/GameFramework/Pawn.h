// Stand-in for the engine's GameFramework/Pawn.h: an actor a controller can possess.
#pragma once

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"

class AController;

UCLASS()
class ENGINE_API APawn : public AActor
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	AController* GetController() const { return Controller; }

	// Set by AController::Possess and UnPossess.
	UPROPERTY(Transient)
	AController* Controller = nullptr;
};
