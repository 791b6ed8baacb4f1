// Stand-in for the engine's Components/Slider.h.
#pragma once

#include "Components/Widget.h"

UCLASS()
class UMG_API USlider : public UWidget
{
	GENERATED_BODY()

public:
	UFUNCTION(BlueprintCallable, Category = "Behavior")
	void SetValue(float InValue) { Value = InValue; }
	float GetValue() const { return Value; }

	UPROPERTY(EditAnywhere, BlueprintReadOnly, Category = "Appearance")
	float Value = 0.0f;
};
