// Stand-in for the engine's Widgets/SCompoundWidget.h: a widget with one child slot.
#pragma once

#include "Layout/ArrangedChildren.h"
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
	// The child's desired size; zero without a child or with a collapsed one.
	FVector2D ComputeDesiredSize(float LayoutScaleMultiplier) const override
	{
		return ChildSlotWidget.IsValid() && ChildSlotWidget->GetVisibility() != EVisibility::Collapsed ? ChildSlotWidget->GetDesiredSize()
																										 : FVector2D(0.0, 0.0);
	}

	// The child fills the whole geometry.
	void OnArrangeChildren(const FGeometry& AllottedGeometry, FArrangedChildren& ArrangedChildren) const override
	{
		if (ChildSlotWidget.IsValid())
		{
			ArrangedChildren.AddWidget(FArrangedWidget(ChildSlotWidget.ToSharedRef(), AllottedGeometry.MakeChild(FVector2D(0.0, 0.0), AllottedGeometry.GetLocalSize())));
		}
	}

	TSharedPtr<SWidget> ChildSlotWidget;
};
