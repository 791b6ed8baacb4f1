// Stand-in for the engine's Components/Widget.h: the base of UMG widgets, with the render opacity and
// visibility setters that blueprints (and calls by name) reach.
#pragma once

#include "Components/SlateWrapperTypes.h"
#include "CoreMinimal.h"
#include "UObject/Object.h"

UCLASS(Abstract, BlueprintType)
class UMG_API UWidget : public UObject
{
	GENERATED_BODY()

public:
	UFUNCTION(BlueprintCallable, Category = "Widget")
	void SetRenderOpacity(float InOpacity) { RenderOpacity = InOpacity; }
	float GetRenderOpacity() const { return RenderOpacity; }

	UFUNCTION(BlueprintCallable, Category = "Widget")
	virtual void SetVisibility(ESlateVisibility InVisibility) { Visibility = InVisibility; }
	ESlateVisibility GetVisibility() const { return Visibility; }

	UPROPERTY(EditAnywhere, BlueprintReadOnly, Category = "Rendering")
	float RenderOpacity = 1.0f;

	UPROPERTY(EditAnywhere, BlueprintReadOnly, Category = "Behavior")
	ESlateVisibility Visibility = ESlateVisibility::Visible;
};
