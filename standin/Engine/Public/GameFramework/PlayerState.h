// Stand-in for the engine's GameFramework/PlayerState.h: a player's replicated state, an actor of its own.
#pragma once

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"

UCLASS()
class ENGINE_API APlayerState : public AActor
{
	GENERATED_BODY()
};
