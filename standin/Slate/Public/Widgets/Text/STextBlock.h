// Stand-in for the engine's Widgets/Text/STextBlock.h: a line of text.
#pragma once

#include "CoreMinimal.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/SWidget.h"

class STextBlock : public SWidget
{
public:
	SLATE_BEGIN_ARGS(STextBlock) {}
		SLATE_ATTRIBUTE(FText, Text)
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs) { BoundText = InArgs._Text; }

	const FText& GetText() const { return BoundText.Get(FText::GetEmpty()); }
	void SetText(const TAttribute<FText>& InText) { BoundText = InText; }

private:
	TAttribute<FText> BoundText;
};
