// Stand-in for the engine's Blueprint/WidgetTree.h: the widgets of a user widget, found by name.
#pragma once

#include "Components/Widget.h"
#include "CoreMinimal.h"
#include "Templates/SubclassOf.h"

UCLASS()
class UMG_API UWidgetTree : public UObject
{
	GENERATED_BODY()

public:
	// The widget of this tree with that name (letter case ignored), or null.
	UWidget* FindWidget(const FName& Name) const;
	template <typename T>
	T* FindWidget(const FName& Name) const
	{
		return Cast<T>(FindWidget(Name));
	}

	// Makes a widget of the class inside this tree.
	template <typename T>
	T* ConstructWidget(TSubclassOf<UWidget> WidgetClass = T::StaticClass(), FName WidgetName = NAME_None)
	{
		T* Widget = NewObject<T>(this, WidgetClass, WidgetName, RF_Transactional);
		AllWidgetsForStandIn.Add(Widget);
		return Widget;
	}

	void GetAllWidgets(TArray<UWidget*>& Widgets) const { Widgets = AllWidgetsForStandIn; }

private:
	UPROPERTY(Transient)
	TArray<UWidget*> AllWidgetsForStandIn;
};
