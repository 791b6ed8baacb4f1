// The layout passes of widgets.
#include "Widgets/SWidget.h"

#include "Layout/ArrangedChildren.h"

void SWidget::SlatePrepass(float InLayoutScaleMultiplier)
{
	for (const TSharedRef<SWidget>& Child : GetChildWidgetsForStandIn())
	{
		if (Child->GetVisibility() != EVisibility::Collapsed)
		{
			Child->SlatePrepass(InLayoutScaleMultiplier);
		}
	}
	DesiredSize = ComputeDesiredSize(InLayoutScaleMultiplier);
}

void SWidget::ArrangeChildren(const FGeometry& AllottedGeometry, FArrangedChildren& ArrangedChildren, bool bUpdateAttributes) const
{
	OnArrangeChildren(AllottedGeometry, ArrangedChildren);
}
