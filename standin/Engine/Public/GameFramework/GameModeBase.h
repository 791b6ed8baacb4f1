// Stand-in for the engine's GameFramework/GameModeBase.h: the game's rules; here only the class of pawn a
// spectating player gets.
#pragma once

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"
#include "GameFramework/SpectatorPawn.h"
#include "Templates/SubclassOf.h"

UCLASS()
class ENGINE_API AGameModeBase : public AActor
{
	GENERATED_BODY()

public:
	// None: spectating players get no pawn.
	UPROPERTY(EditAnywhere, Category = Classes)
	TSubclassOf<ASpectatorPawn> SpectatorClass;
};
