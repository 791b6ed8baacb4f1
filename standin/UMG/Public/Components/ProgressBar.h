// Stand-in for the engine's Components/ProgressBar.h.
#pragma once

#include "Components/Widget.h"

UCLASS()
class UMG_API UProgressBar : public UWidget
{
	GENERATED_BODY()

public:
	UFUNCTION(BlueprintCallable, Category = "Progress")
	void SetPercent(float InPercent) { Percent = InPercent; }
	float GetPercent() const { return Percent; }

	UPROPERTY(EditAnywhere, BlueprintReadOnly, Category = "Progress")
	float Percent = 0.0f;
};
