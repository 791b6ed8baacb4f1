// Stand-in for the engine's Subsystems/LocalPlayerSubsystem.h: an object that lives as long as its local player.
#pragma once

#include "CoreMinimal.h"
#include "Engine/EngineBaseTypes.h"
#include "InputCoreTypes.h"
#include "UObject/Object.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

class ULocalPlayer;

UCLASS(Abstract)
class ENGINE_API ULocalPlayerSubsystem : public UObject
{
	GENERATED_BODY()

public:
	ULocalPlayer* GetLocalPlayer() const;

	// Stand-in only: a key event that reached the player's controller; true when the subsystem used it.
	virtual bool InputKeyForStandIn(const FKey& Key, EInputEvent Event) { return false; }
};
