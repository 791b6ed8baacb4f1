#include "Widgets/Input/SButton.h"

#include "Styling/CoreStyle.h"
#include "Widgets/Text/STextBlock.h"

void SButton::Construct(const FArguments& InArgs)
{
	Label = InArgs._Text;
	OnClicked = InArgs._OnClicked;
	SetButtonStyle(InArgs._ButtonStyle);
	if (InArgs._Content.IsValid())
	{
		ChildSlotWidget = InArgs._Content;
	}
	else if (Label.IsSet())
	{
		ChildSlotWidget = SNew(STextBlock).Text(Label);
	}
}

void SButton::SetButtonStyle(const FButtonStyle* InButtonStyle)
{
	Style = InButtonStyle != nullptr ? InButtonStyle : &FCoreStyle::Get().GetWidgetStyle<FButtonStyle>("Button");
}

FReply SButton::SimulateClick()
{
	if (!IsEnabled() || !OnClicked.IsBound())
	{
		return FReply::Unhandled();
	}
	return OnClicked.Execute();
}
