// Stand-in for the engine's Widgets/Input/SEditableTextBox.h: a one-line text box. Characters that reach it
// while it holds a user's focus are added to its text; a backspace character removes the last one.
#pragma once

#include "CoreMinimal.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/SWidget.h"

class SEditableTextBox : public SWidget
{
public:
	SLATE_BEGIN_ARGS(SEditableTextBox) {}
		SLATE_ATTRIBUTE(FText, Text)
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs) { Text = InArgs._Text.Get(FText::GetEmpty()).ToString(); }

	FText GetText() const { return FText::FromString(Text); }
	void SetText(const TAttribute<FText>& InNewText) { Text = InNewText.Get(FText::GetEmpty()).ToString(); }

	// Stand-in only: what Slate does with a character event routed to the box.
	void ReceiveCharacterForStandIn(TCHAR Character)
	{
		if (Character == TCHAR(8))
		{
			Text = Text.LeftChop(1);
		}
		else if (Character >= TCHAR(32))
		{
			Text.AppendChar(Character);
		}
	}

private:
	FString Text;
};
