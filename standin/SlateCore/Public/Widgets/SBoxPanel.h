// Stand-in for the engine's Widgets/SBoxPanel.h: children stacked top to bottom (SVerticalBox) or left to
// right (SHorizontalBox). Slots take their sizing rule and padding; the stand-in keeps only the children.
#pragma once

#include "CoreMinimal.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/SWidget.h"

class SBoxPanel : public SWidget
{
public:
	class FScopedWidgetSlotArguments
	{
	public:
		explicit FScopedWidgetSlotArguments(SBoxPanel& InOwner) : Owner(InOwner) {}
		FScopedWidgetSlotArguments& AutoHeight() { return *this; }
		FScopedWidgetSlotArguments& AutoWidth() { return *this; }
		FScopedWidgetSlotArguments& FillHeight(float) { return *this; }
		FScopedWidgetSlotArguments& FillWidth(float) { return *this; }
		FScopedWidgetSlotArguments& Padding(float) { return *this; }
		FScopedWidgetSlotArguments& Padding(float, float) { return *this; }
		FScopedWidgetSlotArguments& Padding(float, float, float, float) { return *this; }
		FScopedWidgetSlotArguments& operator[](TSharedRef<SWidget> InWidget)
		{
			Owner.Children.Add(InWidget);
			return *this;
		}

	private:
		SBoxPanel& Owner;
	};

	FScopedWidgetSlotArguments AddSlot() { return FScopedWidgetSlotArguments(*this); }
	int32 NumSlots() const { return Children.Num(); }

	TArray<TSharedRef<SWidget>> GetChildWidgetsForStandIn() const override { return Children; }

private:
	TArray<TSharedRef<SWidget>> Children;
};

class SVerticalBox : public SBoxPanel
{
public:
	SLATE_BEGIN_ARGS(SVerticalBox) {}
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs) {}
};

class SHorizontalBox : public SBoxPanel
{
public:
	SLATE_BEGIN_ARGS(SHorizontalBox) {}
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs) {}
};
