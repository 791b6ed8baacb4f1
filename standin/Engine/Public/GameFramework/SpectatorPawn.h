// Stand-in for the engine's GameFramework/SpectatorPawn.h: the free-flying pawn of a spectating player.
#pragma once

#include "CoreMinimal.h"
#include "GameFramework/Pawn.h"

UCLASS()
class ENGINE_API ASpectatorPawn : public APawn
{
	GENERATED_BODY()
};
