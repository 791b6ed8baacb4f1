// Stand-in for the engine's Widgets/SCompoundWidget.h: a widget with one child slot.
#pragma once

#include "Widgets/SWidget.h"

class SCompoundWidget : public SWidget
{
public:
	TArray<TSharedRef<SWidget>> GetChildWidgetsForStandIn() const override
	{
		TArray<TSharedRef<SWidget>> Children;
		if (ChildSlotWidget.IsValid())
		{
			Children.Add(ChildSlotWidget.ToSharedRef());
		}
		return Children;
	}

protected:
	TSharedPtr<SWidget> ChildSlotWidget;
};
