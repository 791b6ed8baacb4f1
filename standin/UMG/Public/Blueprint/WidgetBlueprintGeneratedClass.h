// Stand-in for the engine's Blueprint/WidgetBlueprintGeneratedClass.h: the class a widget blueprint compiles
// to, with its class extensions.
#pragma once

#include "Blueprint/WidgetBlueprintGeneratedClassExtension.h"
#include "CoreMinimal.h"
#include "Engine/BlueprintGeneratedClass.h"

UCLASS()
class UMG_API UWidgetBlueprintGeneratedClass : public UBlueprintGeneratedClass
{
	GENERATED_BODY()

public:
	void ForEachExtension(TFunctionRef<void(UWidgetBlueprintGeneratedClassExtension*)> InFunction) const;
	TArray<UWidgetBlueprintGeneratedClassExtension*> GetExtensions() const { return Extensions; }

	// Stand-in only: what the widget blueprint compiler adds.
	void AddExtensionForStandIn(UWidgetBlueprintGeneratedClassExtension* Extension) { Extensions.Add(Extension); }

private:
	UPROPERTY()
	TArray<UWidgetBlueprintGeneratedClassExtension*> Extensions;
};
