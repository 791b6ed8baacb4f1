// Stand-in for the engine's AbilitySystemInterface.h: actors that own an ability system component say so.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Interface.h"

#ifndef GAMEPLAYABILITIES_API
#define GAMEPLAYABILITIES_API
#endif

class UAbilitySystemComponent;

UINTERFACE(MinimalAPI, meta = (CannotImplementInterfaceInBlueprint))
class UAbilitySystemInterface : public UInterface
{
	GENERATED_BODY()
};

class GAMEPLAYABILITIES_API IAbilitySystemInterface
{
	GENERATED_BODY()

public:
	virtual ~IAbilitySystemInterface() = default;
	virtual UAbilitySystemComponent* GetAbilitySystemComponent() const = 0;
};
