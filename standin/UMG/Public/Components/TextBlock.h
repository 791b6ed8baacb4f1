// Stand-in for the engine's Components/TextBlock.h.
#pragma once

#include "Components/Widget.h"

UCLASS()
class UMG_API UTextBlock : public UWidget
{
	GENERATED_BODY()

public:
	UFUNCTION(BlueprintCallable, Category = "Appearance")
	virtual void SetText(FText InText) { Text = InText; }
	FText GetText() const { return Text; }

	UPROPERTY(EditAnywhere, BlueprintReadOnly, Category = "Content")
	FText Text;
};
