// Carried by a widget blueprint's generated class: binds each constructed instance's widgets to gameplay
// attributes of an ability system component and rewrites them whenever an attribute changes.
#pragma once

#include "AttributeSet.h"
#include "Blueprint/WidgetBlueprintGeneratedClassExtension.h"
#include "CoreMinimal.h"
#include "GameplayEffectTypes.h"
#include "TessaronGASUIBindingTypes.h"
#include "TessaronGASAttributeBindingClassExtension.generated.h"

class UAbilitySystemComponent;
class UUserWidget;
class UWidget;

UCLASS()
class TESSARONGASRUNTIME_API UTessaronGASAttributeBindingClassExtension : public UWidgetBlueprintGeneratedClassExtension
{
	GENERATED_BODY()

public:
	virtual void Construct(UUserWidget* UserWidget) override;
	virtual void Destruct(UUserWidget* UserWidget) override;

	// Written by the widget blueprint compiler, in the order the rows were authored.
	UPROPERTY()
	TArray<FTessaronGASAttributeBindingSpec> Bindings;

	struct FRuntimeRow
	{
		TWeakObjectPtr<UAbilitySystemComponent> OwnerComponent;
		FGameplayAttribute Attribute;
		FGameplayAttribute MaxAttribute;
		FDelegateHandle ValueRegistration;
		FDelegateHandle MaxRegistration;
		TWeakObjectPtr<UWidget> Target;
		float ShownValue = 0.0f;
		float CurrentValue = 0.0f;
		float MaxValue = 1.0f;
		bool bValueFound = false;
		double FirstOwnerAttempt = 0.0;
		bool bOwnerWarned = false;
	};

private:
	void BindRow(UUserWidget* UserWidget, int32 Index, FRuntimeRow& Row);
	void HandleAttributeChanged(const FOnAttributeChangeData& Change, TWeakObjectPtr<UUserWidget> WeakWidget, int32 Index);
	void ApplyValue(const FTessaronGASAttributeBindingSpec& Spec, const FRuntimeRow& Row) const;

	TMap<TWeakObjectPtr<UUserWidget>, TArray<FRuntimeRow>> RowsByWidget;
};
