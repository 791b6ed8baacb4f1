// Stand-in for the engine's AttributeSet.h: gameplay attributes (a float property of an attribute set, with a
// base and a current value) and the attribute sets that hold them.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"
#include "UObject/UnrealType.h"

#ifndef GAMEPLAYABILITIES_API
#define GAMEPLAYABILITIES_API
#endif

class UAbilitySystemComponent;

USTRUCT(BlueprintType)
struct GAMEPLAYABILITIES_API FGameplayAttributeData
{
	GENERATED_BODY()

	FGameplayAttributeData() = default;
	FGameplayAttributeData(float DefaultValue)
		: BaseValue(DefaultValue)
		, CurrentValue(DefaultValue)
	{
	}

	float GetCurrentValue() const { return CurrentValue; }
	void SetCurrentValue(float NewValue) { CurrentValue = NewValue; }
	float GetBaseValue() const { return BaseValue; }
	void SetBaseValue(float NewValue) { BaseValue = NewValue; }

protected:
	UPROPERTY(BlueprintReadOnly, Category = "Attribute")
	float BaseValue = 0.0f;

	UPROPERTY(BlueprintReadOnly, Category = "Attribute")
	float CurrentValue = 0.0f;
};

// A handle on one attribute: the property of an attribute set class that holds it.
USTRUCT(BlueprintType)
struct GAMEPLAYABILITIES_API FGameplayAttribute
{
	GENERATED_BODY()

	FGameplayAttribute() = default;
	explicit FGameplayAttribute(FProperty* NewProperty);

	bool IsValid() const { return Attribute != nullptr; }
	FProperty* GetUProperty() const { return Attribute; }
	FString GetName() const { return Attribute ? Attribute->GetName() : FString(); }
	// The attribute set class that declares the property.
	UClass* GetAttributeSetClass() const;
	// The value inside an attribute set: the current value of an FGameplayAttributeData, or a plain float.
	float GetNumericValue(const UObject* Src) const;
	void SetNumericValueChecked(float NewValue, UObject* Dest) const;

	bool operator==(const FGameplayAttribute& Other) const { return Attribute == Other.Attribute; }
	bool operator!=(const FGameplayAttribute& Other) const { return !(*this == Other); }
	friend uint32 GetTypeHash(const FGameplayAttribute& InAttribute) { return ::GetTypeHash(static_cast<const void*>(InAttribute.Attribute)); }

private:
	FProperty* Attribute = nullptr;
};

UCLASS(Abstract, DefaultToInstanced, Blueprintable)
class GAMEPLAYABILITIES_API UAttributeSet : public UObject
{
	GENERATED_BODY()

public:
	UAbilitySystemComponent* GetOwningAbilitySystemComponent() const;
};
