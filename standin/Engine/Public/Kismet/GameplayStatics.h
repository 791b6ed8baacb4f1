// Stand-in for the engine's Kismet/GameplayStatics.h: finding the players of a world.
#pragma once

#include "CoreMinimal.h"
#include "Kismet/BlueprintFunctionLibrary.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

class APlayerController;

UCLASS()
class ENGINE_API UGameplayStatics : public UBlueprintFunctionLibrary
{
	GENERATED_BODY()

public:
	// The world's player controller at that index (in the order they were spawned); null when there is none.
	static APlayerController* GetPlayerController(const UObject* WorldContextObject, int32 PlayerIndex);
};
