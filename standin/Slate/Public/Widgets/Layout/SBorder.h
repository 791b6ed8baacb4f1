// Stand-in for the engine's Widgets/Layout/SBorder.h: one child drawn over a brush, inside a padding. The
// brush and the padding are kept for tests to read.
#pragma once

#include "CoreMinimal.h"
#include "Layout/Margin.h"
#include "Styling/CoreStyle.h"
#include "Styling/SlateBrush.h"
#include "Types/SlateEnums.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/SCompoundWidget.h"
#include "Widgets/SNullWidget.h"

class SBorder : public SCompoundWidget
{
public:
	SLATE_BEGIN_ARGS(SBorder)
		: _BorderImage(FCoreStyle::Get().GetBrush("Border"))
		, _Padding(FMargin(2.0f))
		, _HAlign(HAlign_Fill)
		, _VAlign(VAlign_Fill)
	{}
		SLATE_ATTRIBUTE(const FSlateBrush*, BorderImage)
		SLATE_ATTRIBUTE(FMargin, Padding)
		SLATE_ARGUMENT(EHorizontalAlignment, HAlign)
		SLATE_ARGUMENT(EVerticalAlignment, VAlign)
		SLATE_DEFAULT_SLOT(FArguments, Content)
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs)
	{
		BorderImage = InArgs._BorderImage;
		Padding = InArgs._Padding;
		ChildSlotWidget = InArgs._Content;
	}

	void SetContent(TSharedRef<SWidget> InContent) { ChildSlotWidget = InContent; }
	TSharedRef<SWidget> GetContent() const { return ChildSlotWidget.IsValid() ? ChildSlotWidget.ToSharedRef() : SNullWidget::NullWidget; }
	void SetBorderImage(const TAttribute<const FSlateBrush*>& InBorderImage) { BorderImage = InBorderImage; }
	void SetPadding(const TAttribute<FMargin>& InPadding) { Padding = InPadding; }

	// Stand-in only: what the border was given.
	const FSlateBrush* GetBorderImageForStandIn() const { return BorderImage.Get(nullptr); }
	FMargin GetPaddingForStandIn() const { return Padding.Get(FMargin()); }

private:
	TAttribute<const FSlateBrush*> BorderImage;
	TAttribute<FMargin> Padding;
};
