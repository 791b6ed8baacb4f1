// Stand-in for the engine's Widgets/Input/SButton.h: a clickable button with a text label or content, drawn
// in a button style (kept for tests to read).
#pragma once

#include "CoreMinimal.h"
#include "Input/Reply.h"
#include "Styling/SlateTypes.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/SCompoundWidget.h"

DECLARE_DELEGATE_RetVal(FReply, FOnClicked)

class SButton : public SCompoundWidget
{
public:
	SLATE_BEGIN_ARGS(SButton) {}
		SLATE_ATTRIBUTE(FText, Text)
		SLATE_EVENT(FOnClicked, OnClicked)
		SLATE_STYLE_ARGUMENT(FButtonStyle, ButtonStyle)
		SLATE_DEFAULT_SLOT(FArguments, Content)
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs);

	void SetOnClicked(FOnClicked InOnClicked) { OnClicked = InOnClicked; }
	void SetButtonStyle(const FButtonStyle* InButtonStyle);

	// Clicks the button as the user would: nothing happens while it is disabled or unbound.
	FReply SimulateClick();

	// Stand-in only: the label given with Text(), whether a click handler is bound, and the style (the
	// core style's "Button" unless one was given).
	FText GetTextForStandIn() const { return Label.Get(FText::GetEmpty()); }
	bool HasClickHandlerForStandIn() const { return OnClicked.IsBound(); }
	const FButtonStyle* GetButtonStyleForStandIn() const { return Style; }

private:
	TAttribute<FText> Label;
	FOnClicked OnClicked;
	const FButtonStyle* Style = nullptr;
};
