// The layout passes of widgets.
#include "Widgets/SWidget.h"

#include "Layout/ArrangedChildren.h"
#include "StandIn/WidgetTree.h"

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

namespace StandIn
{
	TArray<TSharedRef<SWidget>> FindWidgetsOfType(const TSharedRef<SWidget>& Root, FName TypeName)
	{
		TArray<TSharedRef<SWidget>> Found;
		if (Root->GetType() == TypeName)
		{
			Found.Add(Root);
		}
		for (const TSharedRef<SWidget>& Child : Root->GetChildWidgetsForStandIn())
		{
			Found.Append(FindWidgetsOfType(Child, TypeName));
		}
		return Found;
	}

	TArray<TSharedRef<SWidget>> FindWidgetPath(const TSharedRef<SWidget>& Root, const TSharedRef<SWidget>& Target)
	{
		if (&Root.Get() == &Target.Get())
		{
			return {Root};
		}
		for (const TSharedRef<SWidget>& Child : Root->GetChildWidgetsForStandIn())
		{
			TArray<TSharedRef<SWidget>> Path = FindWidgetPath(Child, Target);
			if (!Path.IsEmpty())
			{
				Path.Insert(Root, 0);
				return Path;
			}
		}
		return {};
	}
}
