#include "Widgets/Input/SButton.h"

#include "Widgets/Text/STextBlock.h"

void SButton::Construct(const FArguments& InArgs)
{
	Label = InArgs._Text;
	OnClicked = InArgs._OnClicked;
	if (InArgs._Content.IsValid())
	{
		ChildSlotWidget = InArgs._Content;
	}
	else if (Label.IsSet())
	{
		ChildSlotWidget = SNew(STextBlock).Text(Label);
	}
}

FReply SButton::SimulateClick()
{
	if (!IsEnabled() || !OnClicked.IsBound())
	{
		return FReply::Unhandled();
	}
	return OnClicked.Execute();
}
