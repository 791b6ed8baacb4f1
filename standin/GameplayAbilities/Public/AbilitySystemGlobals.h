// Stand-in for the engine's AbilitySystemGlobals.h: the global helpers of the ability system.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef GAMEPLAYABILITIES_API
#define GAMEPLAYABILITIES_API
#endif

class AActor;
class UAbilitySystemComponent;

UCLASS(config = Game)
class GAMEPLAYABILITIES_API UAbilitySystemGlobals : public UObject
{
	GENERATED_BODY()

public:
	// The component the actor names through IAbilitySystemInterface (possibly none); without the interface,
	// with LookForComponent, the first ability system component on the actor.
	static UAbilitySystemComponent* GetAbilitySystemComponentFromActor(const AActor* Actor, bool LookForComponent = true);
};
