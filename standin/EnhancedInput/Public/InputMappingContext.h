// Stand-in for the engine's InputMappingContext.h: which keys drive which input actions.
#pragma once

#include "CoreMinimal.h"
#include "InputAction.h"
#include "InputCoreTypes.h"
#include "UObject/Object.h"

struct FEnhancedActionKeyMapping
{
	const UInputAction* Action = nullptr;
	FKey Key;
	// Stand-in only: the value a press of the key gives the action (the engine gets it from the mapping's
	// modifiers, such as a swizzle or a negate on a movement key).
	FVector ValueForStandIn = FVector(1.0, 0.0, 0.0);
};

UCLASS(BlueprintType)
class ENHANCEDINPUT_API UInputMappingContext : public UObject
{
	GENERATED_BODY()

public:
	FEnhancedActionKeyMapping& MapKey(const UInputAction* Action, FKey ToKey);
	const TArray<FEnhancedActionKeyMapping>& GetMappings() const { return Mappings; }

private:
	TArray<FEnhancedActionKeyMapping> Mappings;
};
