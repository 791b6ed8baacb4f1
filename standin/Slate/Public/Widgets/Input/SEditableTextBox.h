// Stand-in for the engine's Widgets/Input/SEditableTextBox.h: a one-line text box. Characters that reach it
// while it holds a user's focus are added to its text (none while it is read-only); a backspace character
// removes the last one. Its hint and read-only state are kept for tests to read.
#pragma once

#include "CoreMinimal.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/SWidget.h"

class SEditableTextBox : public SWidget
{
public:
	SLATE_BEGIN_ARGS(SEditableTextBox) : _IsReadOnly(false) {}
		SLATE_ATTRIBUTE(FText, Text)
		SLATE_ATTRIBUTE(FText, HintText)
		SLATE_ATTRIBUTE(bool, IsReadOnly)
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs)
	{
		Text = InArgs._Text.Get(FText::GetEmpty()).ToString();
		HintText = InArgs._HintText;
		ReadOnly = InArgs._IsReadOnly;
	}

	FText GetText() const { return FText::FromString(Text); }
	void SetText(const TAttribute<FText>& InNewText) { Text = InNewText.Get(FText::GetEmpty()).ToString(); }
	FText GetHintText() const { return HintText.Get(FText::GetEmpty()); }
	void SetHintText(const TAttribute<FText>& InHintText) { HintText = InHintText; }
	void SetIsReadOnly(const TAttribute<bool>& InIsReadOnly) { ReadOnly = InIsReadOnly; }

	// Stand-in only.
	bool IsReadOnlyForStandIn() const { return ReadOnly.Get(false); }
	// What Slate does with a character event routed to the box.
	void ReceiveCharacterForStandIn(TCHAR Character)
	{
		if (IsReadOnlyForStandIn())
		{
			return;
		}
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
	TAttribute<FText> HintText;
	TAttribute<bool> ReadOnly;
};
