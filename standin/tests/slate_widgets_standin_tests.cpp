// The widget model windows are built and read with: style sets, borders, slots with their padding and sizing,
// fonts and wrapping of text, button styles, text boxes, attributes bound to lambdas, and a button whose
// handler closes the window that holds it.
#include "os_test_helpers.h"
#include "Framework/Application/SlateApplication.h"
#include "Framework/Notifications/NotificationManager.h"
#include "StandIn/Notifications.h"
#include "StandIn/WidgetTree.h"
#include "Styling/AppStyle.h"
#include "Styling/CoreStyle.h"
#include "Styling/SlateTypes.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Input/SEditableTextBox.h"
#include "Widgets/Layout/SBorder.h"
#include "Widgets/Layout/SScrollBox.h"
#include "Widgets/SBoxPanel.h"
#include "Widgets/SWindow.h"
#include "Widgets/Text/STextBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using OsTest::U8;

namespace
{
	// The converted characters live in a temporary that ends with the full expression, so the
	// FString has to be built from them within the same statement.
	FText SlateWidgetsText(const char* Text)
	{
		return FText::FromString(FString(UTF8_TO_TCHAR(Text)));
	}
}

TEST(SlateWidgetsStandIn, StyleEntriesRememberTheirSetAndName)
{
	// GetBrush returns the address of an entry, so the comparisons below test whether two lookups
	// reach the same object, not whether two brushes look alike.
	const FSlateBrush* Group = FAppStyle::Get().GetBrush("ToolPanel.GroupBorder");
	ASSERT_NE(Group, nullptr);
	EXPECT_EQ(U8(Group->GetStyleSetNameForStandIn().ToString()), "EditorStyle");
	EXPECT_EQ(U8(Group->GetStyleNameForStandIn().ToString()), "ToolPanel.GroupBorder");
	EXPECT_EQ(FAppStyle::GetBrush("toolpanel.groupborder"), Group) << "names ignore letter case, and one entry is one object";
	EXPECT_NE(FAppStyle::Get().GetBrush("ToolPanel.DarkGroupBorder"), Group);
	EXPECT_NE(FCoreStyle::Get().GetBrush("ToolPanel.GroupBorder"), Group) << "another style set, another brush";
	// The two parts are joined as they are: the dot comes from the specifier ".Help" and is not
	// added by the lookup.
	EXPECT_EQ(U8(FAppStyle::Get().GetBrush("Icons", ".Help")->GetStyleNameForStandIn().ToString()), "Icons.Help") << "the specifier is appended";

	const FButtonStyle& Primary = FAppStyle::Get().GetWidgetStyle<FButtonStyle>("PrimaryButton");
	EXPECT_EQ(U8(Primary.GetStyleNameForStandIn().ToString()), "PrimaryButton");
	// The static call and the call through Get() must read the same style set, so the addresses
	// are compared.
	EXPECT_EQ(&FAppStyle::GetWidgetStyle<FButtonStyle>("PrimaryButton"), &Primary);
	EXPECT_NE(&FAppStyle::Get().GetWidgetStyle<FButtonStyle>("Button"), &Primary);

	const FSlateFontInfo Bold = FCoreStyle::GetDefaultFontStyle("Bold", 14);
	EXPECT_EQ(U8(Bold.TypefaceFontName.ToString()), "Bold");
	EXPECT_FLOAT_EQ(Bold.Size, 14.0f);
}

TEST(SlateWidgetsStandIn, BoxPanelSlotsKeepPaddingSizingAndAlignment)
{
	TSharedRef<SVerticalBox> Box = SNew(SVerticalBox);
	TSharedRef<STextBlock> Child = SNew(STextBlock);
	Box->AddSlot()[Child];
	Box->AddSlot().AutoHeight().Padding(5.0f)[SNew(STextBlock)];
	// Two numbers mean horizontal, then vertical: 3 goes to left and right, 7 to top and bottom.
	Box->AddSlot().AutoHeight().Padding(3.0f, 7.0f)[SNew(STextBlock)];
	// FillHeight sets both the stretch rule and its weight, here 2.5. Four numbers run left, top,
	// right, bottom, so 12 is the bottom padding.
	Box->AddSlot().FillHeight(2.5f).Padding(0.0f, 0.0f, 0.0f, 12.0f)[SNew(STextBlock)];
	Box->AddSlot().Padding(FMargin(1.0f, 2.0f, 3.0f, 4.0f)).HAlign(HAlign_Right).VAlign(VAlign_Center)[SNew(STextBlock)];

	struct FCase
	{
		const char* Label;
		FMargin Padding;
		FSizeParam::ESizeRule Rule;
		float Value;
	};
	// Row n describes slot n in the order of the AddSlot calls above, so adding or moving a slot
	// means changing the rows too. Slots with AutoHeight still report a size value of 1.
	const std::vector<FCase> Cases = {
		{"a plain slot stretches by 1 without padding", FMargin(), FSizeParam::SizeRule_Stretch, 1.0f},
		{"uniform padding", FMargin(5.0f), FSizeParam::SizeRule_Auto, 1.0f},
		{"horizontal and vertical", FMargin(3.0f, 7.0f, 3.0f, 7.0f), FSizeParam::SizeRule_Auto, 1.0f},
		{"left, top, right, bottom", FMargin(0.0f, 0.0f, 0.0f, 12.0f), FSizeParam::SizeRule_Stretch, 2.5f},
		{"a margin", FMargin(1.0f, 2.0f, 3.0f, 4.0f), FSizeParam::SizeRule_Stretch, 1.0f},
	};
	// Stops the test if the counts differ, because the loop runs to NumSlots and would otherwise
	// index past the end of Cases.
	ASSERT_EQ(Box->NumSlots(), static_cast<int32>(Cases.size()));
	for (int32 Index = 0; Index < Box->NumSlots(); ++Index)
	{
		SCOPED_TRACE(Cases[Index].Label);
		const SBoxPanel::FSlot& Slot = Box->GetSlot(Index);
		EXPECT_EQ(Slot.GetPadding(), Cases[Index].Padding);
		EXPECT_EQ(Slot.GetSizeRule(), Cases[Index].Rule);
		EXPECT_FLOAT_EQ(Slot.GetSizeValue(), Cases[Index].Value);
	}
	// Compares addresses: the slot must hold the very widget given in brackets, not an equal one.
	EXPECT_EQ(&Box->GetSlot(0).GetWidget().Get(), &Child.Get());
	EXPECT_EQ(Box->GetSlot(4).GetHorizontalAlignment(), HAlign_Right);
	EXPECT_EQ(Box->GetSlot(4).GetVerticalAlignment(), VAlign_Center);
	EXPECT_EQ(Box->GetChildWidgetsForStandIn().Num(), 5);
}

TEST(SlateWidgetsStandIn, BordersTextAndButtonsKeepTheirLook)
{
	TSharedRef<STextBlock> Notes = SNew(STextBlock).Text(SlateWidgetsText("Notes")).Font(FCoreStyle::GetDefaultFontStyle("Regular", 10)).AutoWrapText(true);
	TSharedRef<SBorder> Border = SNew(SBorder).BorderImage(FAppStyle::Get().GetBrush("ToolPanel.GroupBorder")).Padding(16.0f)[Notes];
	EXPECT_EQ(Border->GetBorderImageForStandIn(), FAppStyle::GetBrush("ToolPanel.GroupBorder"));
	EXPECT_EQ(Border->GetPaddingForStandIn(), FMargin(16.0f));
	EXPECT_EQ(&Border->GetContent().Get(), &Notes.Get()) << "[] fills the border's one slot";
	// The font comes from a second call with the same arguments, so this compares fonts by value,
	// unlike the brush and style checks, which compare pointers.
	EXPECT_EQ(Notes->GetFont(), FCoreStyle::GetDefaultFontStyle("Regular", 10));
	EXPECT_TRUE(Notes->GetAutoWrapTextForStandIn());

	TSharedRef<SBorder> Plain = SNew(SBorder).Content()[SNew(STextBlock)];
	EXPECT_EQ(Plain->GetPaddingForStandIn(), FMargin(2.0f)) << "a border's own padding unless given one";
	EXPECT_EQ(U8(Plain->GetBorderImageForStandIn()->GetStyleNameForStandIn().ToString()), "Border");
	EXPECT_EQ(Plain->GetContent()->GetType(), FName(TEXT("STextBlock"))) << ".Content()[] fills it too";
	TSharedRef<STextBlock> Line = SNew(STextBlock).Text(SlateWidgetsText("Line"));
	EXPECT_FALSE(Line->GetAutoWrapTextForStandIn()) << "text does not wrap unless asked";

	TSharedRef<SButton> Primary = SNew(SButton).Text(SlateWidgetsText("Go")).ButtonStyle(&FAppStyle::Get().GetWidgetStyle<FButtonStyle>("PrimaryButton"));
	EXPECT_EQ(U8(Primary->GetButtonStyleForStandIn()->GetStyleNameForStandIn().ToString()), "PrimaryButton");
	// Naming the style set and the entry must lead to the same style object as passing its
	// address, which the next check confirms by comparing pointers.
	TSharedRef<SButton> ByName = SNew(SButton).ButtonStyle(&FAppStyle::Get(), "PrimaryButton");
	EXPECT_EQ(ByName->GetButtonStyleForStandIn(), Primary->GetButtonStyleForStandIn());
	TSharedRef<SButton> Ordinary = SNew(SButton).Text(SlateWidgetsText("Later"));
	// The fallback is the "Button" entry of the core style set. The pointer comparison would fail
	// for an equal style stored elsewhere.
	EXPECT_EQ(Ordinary->GetButtonStyleForStandIn(), &FCoreStyle::Get().GetWidgetStyle<FButtonStyle>("Button")) << "the default button style";
	// Content given in brackets becomes the button's single child directly, with no wrapper widget
	// in between.
	TSharedRef<SButton> WithContent = SNew(SButton)[SNew(STextBlock).Text(SlateWidgetsText("Inside"))];
	ASSERT_EQ(WithContent->GetChildWidgetsForStandIn().Num(), 1);
	EXPECT_EQ(WithContent->GetChildWidgetsForStandIn()[0]->GetType(), FName(TEXT("STextBlock")));
}

TEST(SlateWidgetsStandIn, LambdaAttributesAreReadEachTime)
{
	// The lambdas below hold references to these three locals. They are declared before the
	// widgets, so they are destroyed after them.
	bool bReady = false;
	FText Status = SlateWidgetsText("waiting");
	int32 Clicks = 0;
	TSharedRef<SButton> Button = SNew(SButton)
		.IsEnabled_Lambda([&bReady]() { return bReady; })
		.OnClicked_Lambda([&Clicks]() {
			++Clicks;
			return FReply::Handled();
		});
	TSharedRef<STextBlock> Text = SNew(STextBlock).Text_Lambda([&Status]() { return Status; });
	// While bReady is false the click comes back unhandled and the handler does not run; that is
	// why Clicks is 1, not 2, after both clicks.
	EXPECT_FALSE(Button->SimulateClick().IsEventHandled());
	bReady = true;
	EXPECT_TRUE(Button->SimulateClick().IsEventHandled());
	EXPECT_EQ(Clicks, 1);
	// Status is replaced after the text block was built, and no setter is called on the widget.
	// The new text can only come from running the lambda again.
	Status = SlateWidgetsText("done");
	EXPECT_EQ(U8(Text->GetText()), "done");
}

TEST(SlateWidgetsStandIn, ReadOnlyTextBoxTakesNoCharacters)
{
	TSharedRef<SEditableTextBox> Address = SNew(SEditableTextBox).Text(SlateWidgetsText("https://x.invalid/a")).IsReadOnly(true);
	TSharedRef<SEditableTextBox> Code = SNew(SEditableTextBox).HintText(SlateWidgetsText("Paste the code here"));
	// Both boxes get the same four characters: a, b, backspace, c. The editable one goes from "ab"
	// to "a" to "ac"; the read-only one must also ignore the backspace, or it would lose its last
	// character.
	for (TCHAR Character : FString(TEXT("ab\bc")))
	{
		Address->ReceiveCharacterForStandIn(Character);
		Code->ReceiveCharacterForStandIn(Character);
	}
	EXPECT_EQ(U8(Address->GetText()), "https://x.invalid/a");
	EXPECT_TRUE(Address->IsReadOnlyForStandIn());
	EXPECT_EQ(U8(Code->GetText()), "ac");
	EXPECT_EQ(U8(Code->GetHintText()), "Paste the code here");
	EXPECT_FALSE(Code->IsReadOnlyForStandIn());
}

// Only the application holds the window: a handler that closes it (a dialog's Cancel) runs to its end.
TEST(SlateWidgetsStandIn, HandlerMayCloseTheWindowThatHoldsItsButton)
{
	// The last check expects no open window at all, so windows left by earlier tests have to go
	// first.
	StandIn::ResetSlateApplication();
	const std::string Answer = "the handler's own state, read after the close";
	std::string Seen;
	// A plain pointer on purpose: a shared reference kept here would hold the button alive through
	// the close, and the test would no longer show that the click itself does so.
	SButton* Close = nullptr;
	{
		TSharedRef<SWindow> Window = SNew(SWindow).Title(SlateWidgetsText("Closing"));
		TWeakPtr<SWindow> WeakWindow = Window;
		// The window owns the button and the button owns this handler, so capturing a shared
		// pointer to the window would form a cycle that is never freed. Answer is captured by copy
		// and therefore lives inside the handler.
		TSharedRef<SButton> Button = SNew(SButton).Text(SlateWidgetsText("Close")).OnClicked_Lambda([WeakWindow, Answer, &Seen]() {
			// Pinned holds the window only to the end of this block. The line after it reads the
			// handler's own copy of Answer when the handler no longer keeps the window alive.
			if (TSharedPtr<SWindow> Pinned = WeakWindow.Pin())
			{
				FSlateApplication::Get().RequestDestroyWindow(Pinned.ToSharedRef());
			}
			Seen = Answer;
			return FReply::Handled();
		});
		Window->SetContent(Button);
		FSlateApplication::Get().AddWindow(Window);
		// The local references end with this scope. From here the application holds the window and
		// the window holds the button, which keeps Close valid until the click; it must not be
		// used after that.
		Close = &Button.Get();
	}
	EXPECT_TRUE(Close->SimulateClick().IsEventHandled());
	EXPECT_EQ(Seen, Answer);
	EXPECT_TRUE(StandIn::GetOpenSlateWindows().IsEmpty());
}

TEST(SlateWidgetsStandIn, WidgetTreeSearchFollowsSlots)
{
	TSharedRef<STextBlock> Deep = SNew(STextBlock).Text(SlateWidgetsText("deep"));
	TSharedRef<SScrollBox> Scroll = SNew(SScrollBox);
	// The text sits below four containers, so the search has to pass through border, box panel and
	// scroll box slots to find it.
	Scroll->AddSlot()[Deep];
	TSharedRef<SVerticalBox> Rows = SNew(SVerticalBox);
	Rows->AddSlot()[SNew(STextBlock).Text(SlateWidgetsText("first"))];
	Rows->AddSlot()[SNew(SBorder)[Scroll]];
	TSharedRef<SWidget> Root = SNew(SBorder)[Rows];

	const TArray<TSharedRef<SWidget>> Texts = StandIn::FindWidgetsOfType(Root, TEXT("STextBlock"));
	ASSERT_EQ(Texts.Num(), 2);
	EXPECT_EQ(U8(StaticCastSharedRef<STextBlock>(Texts[0])->GetText()), "first") << "depth first, in slot order";
	EXPECT_EQ(&Texts[1].Get(), &Deep.Get());

	// The path includes both ends: the root border first, then the rows, the inner border and the
	// scroll box, and Deep last. The sibling text "first" is not on it.
	const TArray<TSharedRef<SWidget>> Path = StandIn::FindWidgetPath(Root, Deep);
	std::vector<std::string> Types;
	for (const TSharedRef<SWidget>& Widget : Path)
	{
		Types.push_back(U8(Widget->GetTypeAsString()));
	}
	EXPECT_EQ(Types, (std::vector<std::string>{"SBorder", "SVerticalBox", "SBorder", "SScrollBox", "STextBlock"}));
	// This text block has the right type but is not in the tree, so the search goes by identity
	// and gives an empty path.
	EXPECT_TRUE(StandIn::FindWidgetPath(Root, SNew(STextBlock)).IsEmpty());
}

TEST(SlateWidgetsStandIn, NotificationsKeepTheFadeOutTheirCodeSets)
{
	// The checks read entry 0, which is this test's notification only if the list was empty
	// before.
	StandIn::ResetNotifications();
	FNotificationInfo Info(SlateWidgetsText("Fading"));
	Info.FadeOutDuration = 1.5f;
	TSharedPtr<SNotificationItem> Item = FSlateNotificationManager::Get().AddNotification(Info);
	ASSERT_TRUE(Item.IsValid());
	EXPECT_FLOAT_EQ(StandIn::GetNotifications()[0].GetFadeOutDuration(), 1.5f);
	// The change is made through the item, yet read from the notification list, so both have to
	// share the same state.
	Item->SetFadeOutDuration(0.3f);
	EXPECT_FLOAT_EQ(StandIn::GetNotifications()[0].GetFadeOutDuration(), 0.3f);
	StandIn::ResetNotifications();
}
