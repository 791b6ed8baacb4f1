// Stand-in for the engine's Widgets/Text/STextBlock.h: a line of text, or a paragraph that wraps to its
// width. Its font and wrapping are kept for tests to read.
#pragma once

#include "CoreMinimal.h"
#include "Fonts/SlateFontInfo.h"
#include "Styling/CoreStyle.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/SWidget.h"

class STextBlock : public SWidget
{
public:
	SLATE_BEGIN_ARGS(STextBlock) : _AutoWrapText(false) {}
		SLATE_ATTRIBUTE(FText, Text)
		SLATE_ATTRIBUTE(FSlateFontInfo, Font)
		SLATE_ATTRIBUTE(bool, AutoWrapText)
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs)
	{
		BoundText = InArgs._Text;
		Font = InArgs._Font;
		AutoWrapText = InArgs._AutoWrapText;
	}

	const FText& GetText() const { return BoundText.Get(FText::GetEmpty()); }
	void SetText(const TAttribute<FText>& InText) { BoundText = InText; }
	// The font given, else the normal text style's ("Regular" 10; the engine's size is a guess).
	FSlateFontInfo GetFont() const { return Font.Get(FCoreStyle::GetDefaultFontStyle("Regular", 10.0f)); }
	void SetFont(const TAttribute<FSlateFontInfo>& InFont) { Font = InFont; }
	void SetAutoWrapText(const TAttribute<bool>& InAutoWrapText) { AutoWrapText = InAutoWrapText; }

	// Stand-in only: whether the text wraps to the width it is given.
	bool GetAutoWrapTextForStandIn() const { return AutoWrapText.Get(false); }

private:
	TAttribute<FText> BoundText;
	TAttribute<FSlateFontInfo> Font;
	TAttribute<bool> AutoWrapText;
};
