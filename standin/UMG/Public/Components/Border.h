// Stand-in for the engine's Components/Border.h.
#pragma once

#include "Components/Widget.h"
#include "Math/Color.h"

UCLASS()
class UMG_API UBorder : public UWidget
{
	GENERATED_BODY()

public:
	UFUNCTION(BlueprintCallable, Category = "Appearance")
	void SetBrushColor(FLinearColor Color) { BrushColor = Color; }

	UPROPERTY(EditAnywhere, BlueprintReadOnly, Category = "Appearance")
	FLinearColor BrushColor = FLinearColor(1.0f, 1.0f, 1.0f, 1.0f);
};
