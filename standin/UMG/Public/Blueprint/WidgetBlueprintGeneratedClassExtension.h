// Stand-in for the engine's Blueprint/WidgetBlueprintGeneratedClassExtension.h: per-class code that a widget
// blueprint's generated class runs for each of its instances.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef UMG_API
#define UMG_API
#endif

class UUserWidget;

UCLASS(Abstract)
class UMG_API UWidgetBlueprintGeneratedClassExtension : public UObject
{
	GENERATED_BODY()

public:
	virtual void Initialize(UUserWidget* UserWidget) {}
	virtual void PreConstruct(UUserWidget* UserWidget, bool IsDesignTime) {}
	virtual void Construct(UUserWidget* UserWidget) {}
	virtual void Destruct(UUserWidget* UserWidget) {}
};
