// Stand-in for the engine's InputAction.h: an input action asset (what a player can do, and its value type).
#pragma once

#include "CoreMinimal.h"
#include "InputActionValue.h"
#include "UObject/Object.h"

#ifndef ENHANCEDINPUT_API
#define ENHANCEDINPUT_API
#endif

UCLASS(BlueprintType)
class ENHANCEDINPUT_API UInputAction : public UObject
{
	GENERATED_BODY()

public:
	UPROPERTY(EditAnywhere, BlueprintReadOnly, Category = Action)
	EInputActionValueType ValueType = EInputActionValueType::Boolean;
};
