// Stand-in for the engine's Widgets/Input/SButton.h: a clickable button with a text label or content.
#pragma once

#include "CoreMinimal.h"
#include "Input/Reply.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/SCompoundWidget.h"

DECLARE_DELEGATE_RetVal(FReply, FOnClicked)

class SButton : public SCompoundWidget
{
public:
	SLATE_BEGIN_ARGS(SButton) {}
		SLATE_ATTRIBUTE(FText, Text)
		SLATE_EVENT(FOnClicked, OnClicked)
		SLATE_ARGUMENT(TSharedPtr<SWidget>, Content)
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs);

	void SetOnClicked(FOnClicked InOnClicked) { OnClicked = InOnClicked; }

	// Clicks the button as the user would: nothing happens while it is disabled or unbound.
	FReply SimulateClick();

	// Stand-in only: the label given with Text(), and whether a click handler is bound.
	FText GetTextForStandIn() const { return Label.Get(FText::GetEmpty()); }
	bool HasClickHandlerForStandIn() const { return OnClicked.IsBound(); }

private:
	TAttribute<FText> Label;
	FOnClicked OnClicked;
};
