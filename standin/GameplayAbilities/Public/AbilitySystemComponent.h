// Stand-in for the engine's AbilitySystemComponent.h: the component that owns attribute sets and tells
// listeners when an attribute's value changes. Only attributes and their change events are modelled.
#pragma once

#include "AttributeSet.h"
#include "Components/ActorComponent.h"
#include "CoreMinimal.h"
#include "GameplayEffectTypes.h"

UCLASS(ClassGroup = AbilitySystem, meta = (BlueprintSpawnableComponent))
class GAMEPLAYABILITIES_API UAbilitySystemComponent : public UActorComponent
{
	GENERATED_BODY()

public:
	// The delegate that fires after the attribute's value changed.
	FOnGameplayAttributeValueChange& GetGameplayAttributeValueChangeDelegate(FGameplayAttribute Attribute);
	// The attribute's current value; bFound false (and 0) when no set of this component holds it.
	float GetGameplayAttributeValue(FGameplayAttribute Attribute, bool& bFound) const;
	float GetNumericAttribute(const FGameplayAttribute& Attribute) const;
	bool HasAttributeSetForAttribute(FGameplayAttribute Attribute) const;
	// Sets base and current value, then broadcasts the change (also when the value stays the same, as a
	// base-value write through a gameplay effect does).
	void SetNumericAttributeBase(const FGameplayAttribute& Attribute, float NewBaseValue);

	void AddSpawnedAttribute(UAttributeSet* Attribute);
	const TArray<UAttributeSet*>& GetSpawnedAttributes() const { return SpawnedAttributes; }
	template <typename T>
	const T* GetSet() const
	{
		for (UAttributeSet* Set : SpawnedAttributes)
		{
			if (Set && Set->IsA(T::StaticClass()))
			{
				return static_cast<const T*>(Set);
			}
		}
		return nullptr;
	}

private:
	UAttributeSet* FindSetFor(const FGameplayAttribute& Attribute) const;

	UPROPERTY()
	TArray<UAttributeSet*> SpawnedAttributes;

	TMap<FGameplayAttribute, FOnGameplayAttributeValueChange> ValueChangeDelegates;
};
