// Stand-in for the engine's GameplayEffectTypes.h: what an attribute change event carries.
#pragma once

#include "AttributeSet.h"
#include "CoreMinimal.h"
#include "Delegates/Delegate.h"

struct FGameplayEffectModCallbackData;

struct FOnAttributeChangeData
{
	FGameplayAttribute Attribute;
	float NewValue = 0.0f;
	float OldValue = 0.0f;
	const FGameplayEffectModCallbackData* GEModData = nullptr;
};

DECLARE_MULTICAST_DELEGATE_OneParam(FOnGameplayAttributeValueChange, const FOnAttributeChangeData&);
