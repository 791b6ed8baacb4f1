// Stand-in for the engine's Components/CheckBox.h.
#pragma once

#include "Components/Widget.h"
#include "Styling/SlateTypes.h"

UCLASS()
class UMG_API UCheckBox : public UWidget
{
	GENERATED_BODY()

public:
	UFUNCTION(BlueprintCallable, Category = "Widget")
	void SetCheckedState(ECheckBoxState InCheckedState) { CheckedState = InCheckedState; }
	ECheckBoxState GetCheckedState() const { return CheckedState; }

	UPROPERTY(EditAnywhere, BlueprintReadOnly, Category = "Appearance")
	ECheckBoxState CheckedState = ECheckBoxState::Unchecked;
};
