// Stand-in for the engine's Widgets/SBoxPanel.h: children stacked top to bottom (SVerticalBox) or left to
// right (SHorizontalBox). Each slot keeps its sizing rule, padding and alignment for tests to read; the
// stand-in lays nothing out.
#pragma once

#include "CoreMinimal.h"
#include "Layout/Margin.h"
#include "Types/SlateEnums.h"
#include "Types/SlateStructs.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/SWidget.h"

class SBoxPanel : public SWidget
{
public:
	class FSlot
	{
	public:
		const TSharedRef<SWidget>& GetWidget() const { return Widget; }
		const FMargin& GetPadding() const { return Padding; }
		FSizeParam::ESizeRule GetSizeRule() const { return SizeRule; }
		// The stretch share; 1 for an auto-sized slot.
		float GetSizeValue() const { return SizeValue; }
		EHorizontalAlignment GetHorizontalAlignment() const { return HAlignment; }
		EVerticalAlignment GetVerticalAlignment() const { return VAlignment; }

	private:
		friend class SBoxPanel;
		explicit FSlot(const TSharedRef<SWidget>& InWidget) : Widget(InWidget) {}

		TSharedRef<SWidget> Widget;
		FMargin Padding;
		FSizeParam::ESizeRule SizeRule = FSizeParam::SizeRule_Stretch;
		float SizeValue = 1.0f;
		EHorizontalAlignment HAlignment = HAlign_Fill;
		EVerticalAlignment VAlignment = VAlign_Fill;
	};

	// What AddSlot returns: the slot's settings, then its widget in [].
	class FScopedWidgetSlotArguments
	{
	public:
		explicit FScopedWidgetSlotArguments(SBoxPanel& InOwner) : Owner(InOwner) {}
		FScopedWidgetSlotArguments& AutoHeight() { return Auto(); }
		FScopedWidgetSlotArguments& AutoWidth() { return Auto(); }
		FScopedWidgetSlotArguments& FillHeight(float Value) { return Fill(Value); }
		FScopedWidgetSlotArguments& FillWidth(float Value) { return Fill(Value); }
		FScopedWidgetSlotArguments& Padding(const FMargin& InPadding)
		{
			SlotPadding = InPadding;
			return *this;
		}
		FScopedWidgetSlotArguments& Padding(float Uniform) { return Padding(FMargin(Uniform)); }
		FScopedWidgetSlotArguments& Padding(float Horizontal, float Vertical) { return Padding(FMargin(Horizontal, Vertical)); }
		FScopedWidgetSlotArguments& Padding(float Left, float Top, float Right, float Bottom) { return Padding(FMargin(Left, Top, Right, Bottom)); }
		FScopedWidgetSlotArguments& HAlign(EHorizontalAlignment InAlignment)
		{
			HAlignment = InAlignment;
			return *this;
		}
		FScopedWidgetSlotArguments& VAlign(EVerticalAlignment InAlignment)
		{
			VAlignment = InAlignment;
			return *this;
		}
		FScopedWidgetSlotArguments& operator[](TSharedRef<SWidget> InWidget)
		{
			FSlot Slot(InWidget);
			Slot.Padding = SlotPadding;
			Slot.SizeRule = SizeRule;
			Slot.SizeValue = SizeValue;
			Slot.HAlignment = HAlignment;
			Slot.VAlignment = VAlignment;
			Owner.Slots.Add(MoveTemp(Slot));
			return *this;
		}

	private:
		FScopedWidgetSlotArguments& Auto()
		{
			SizeRule = FSizeParam::SizeRule_Auto;
			SizeValue = 1.0f;
			return *this;
		}
		FScopedWidgetSlotArguments& Fill(float Value)
		{
			SizeRule = FSizeParam::SizeRule_Stretch;
			SizeValue = Value;
			return *this;
		}

		SBoxPanel& Owner;
		FMargin SlotPadding;
		FSizeParam::ESizeRule SizeRule = FSizeParam::SizeRule_Stretch;
		float SizeValue = 1.0f;
		EHorizontalAlignment HAlignment = HAlign_Fill;
		EVerticalAlignment VAlignment = VAlign_Fill;
	};

	FScopedWidgetSlotArguments AddSlot() { return FScopedWidgetSlotArguments(*this); }
	int32 NumSlots() const { return Slots.Num(); }
	const FSlot& GetSlot(int32 SlotIndex) const { return Slots[SlotIndex]; }

	TArray<TSharedRef<SWidget>> GetChildWidgetsForStandIn() const override
	{
		TArray<TSharedRef<SWidget>> Children;
		for (const FSlot& Slot : Slots)
		{
			Children.Add(Slot.GetWidget());
		}
		return Children;
	}

private:
	TArray<FSlot> Slots;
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
