// The editor UI stand-ins: widgets built with SNew, recorded notifications, scripted message boxes and the
// details panel's edit conditions.
#include "os_test_helpers.h"
#include "Framework/Application/SlateApplication.h"
#include "Framework/Notifications/NotificationManager.h"
#include "Misc/MessageDialog.h"
#include "StandIn/DetailsPanel.h"
#include "StandIn/MessageDialogs.h"
#include "StandIn/Notifications.h"
#include "StandIn/Objects.h"
#include "StandIn/StringInterop.h"
#include "UObject/UObjectGlobals.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Text/STextBlock.h"
#include "uobject_test_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using OsTest::U8;

namespace
{
}

TEST(SlateStandIn, SNewBuildsWidgetsWithTheirArguments)
{
	int32 Clicks = 0;
	TSharedRef<SButton> Button = SNew(SButton)
		.Text(FText::FromString(TEXT("Go")))
		.ToolTipText(FText::FromString(TEXT("Runs it")))
		.OnClicked_Lambda([&Clicks]() {
			++Clicks;
			return FReply::Handled();
		});
	EXPECT_EQ(U8(Button->GetType().ToString()), "SButton");
	EXPECT_EQ(U8(Button->GetTextForStandIn().ToString()), "Go");
	EXPECT_EQ(U8(Button->GetToolTipTextForStandIn().ToString()), "Runs it");
	const TArray<TSharedRef<SWidget>> Children = Button->GetChildWidgetsForStandIn();
	ASSERT_EQ(Children.Num(), 1);
	EXPECT_EQ(U8(StaticCastSharedRef<STextBlock>(Children[0])->GetText().ToString()), "Go") << "a text label becomes a text block";

	EXPECT_TRUE(Button->SimulateClick().IsEventHandled());
	EXPECT_EQ(Clicks, 1);
	Button->SetEnabled(false);
	EXPECT_FALSE(Button->SimulateClick().IsEventHandled()) << "a disabled button ignores clicks";
	EXPECT_EQ(Clicks, 1);

	TSharedRef<SButton> Unbound = SNew(SButton).Text(FText::FromString(TEXT("Nothing")));
	EXPECT_FALSE(Unbound->SimulateClick().IsEventHandled());

	int32 Value = 1;
	TSharedRef<STextBlock> Live = SNew(STextBlock).Text(TAttribute<FText>::CreateLambda([&Value]() { return FText::AsNumber(Value); }));
	Value = 7;
	EXPECT_EQ(U8(Live->GetText().ToString()), "7") << "bound attributes are read each time";
}

TEST(SlateStandIn, NotificationsAreRecordedWithButtonsByCompletionState)
{
	StandIn::ResetNotifications();
	int32 Restarts = 0;
	FNotificationInfo Info(FText::FromString(TEXT("Plugins enabled")));
	Info.ExpireDuration = 30.0f;
	Info.ButtonDetails.Add(FNotificationButtonInfo(FText::FromString(TEXT("Restart Editor")), FText::FromString(TEXT("Restart now")),
		FSimpleDelegate::CreateLambda([&Restarts]() { ++Restarts; }), SNotificationItem::CS_None));
	TSharedPtr<SNotificationItem> Item = FSlateNotificationManager::Get().AddNotification(Info);
	ASSERT_TRUE(Item.IsValid());

	TArray<StandIn::FRecordedNotification> Shown = StandIn::GetNotifications();
	ASSERT_EQ(Shown.Num(), 1);
	EXPECT_EQ(U8(Shown[0].GetText()), "Plugins enabled");
	EXPECT_FLOAT_EQ(Shown[0].Info.ExpireDuration, 30.0f);
	ASSERT_EQ(Shown[0].GetVisibleButtons().Num(), 1);
	EXPECT_TRUE(Shown[0].ClickButton(TEXT("Restart Editor")));
	EXPECT_EQ(Restarts, 1);
	EXPECT_FALSE(Shown[0].ClickButton(TEXT("No Such Button")));

	Item->SetCompletionState(SNotificationItem::CS_Success);
	EXPECT_TRUE(Shown[0].GetVisibleButtons().IsEmpty()) << "the button shows only without a completion state";
	EXPECT_FALSE(Shown[0].ClickButton(TEXT("Restart Editor")));
	EXPECT_EQ(Restarts, 1);
	Item->ExpireAndFadeout();
	EXPECT_TRUE(Shown[0].IsExpired());

	StandIn::SetSlateApplicationInitialized(false);
	EXPECT_FALSE(FSlateNotificationManager::Get().AddNotification(Info).IsValid()) << "no UI, no notification";
	StandIn::SetSlateApplicationInitialized(true);
	EXPECT_EQ(StandIn::GetNotifications().Num(), 1);
	StandIn::ResetNotifications();
	EXPECT_TRUE(StandIn::GetNotifications().IsEmpty());
}

TEST(MessageDialogStandIn, AnswersComeFromTheScriptThenFromTheSafeDefault)
{
	StandIn::ResetMessageDialogs();
	StandIn::PushMessageDialogAnswer(EAppReturnType::Yes);
	StandIn::PushMessageDialogAnswer(EAppReturnType::Cancel);
	EXPECT_EQ(FMessageDialog::Open(EAppMsgType::YesNo, FText::FromString(TEXT("First?")), FText::FromString(TEXT("Title"))), EAppReturnType::Yes);
	EXPECT_EQ(FMessageDialog::Open(EAppMsgType::YesNoCancel, FText::FromString(TEXT("Second?"))), EAppReturnType::Cancel);

	struct FCase
	{
		EAppMsgType::Type Type;
		EAppReturnType::Type Answer;
	};
	for (const FCase& Case : std::vector<FCase>{{EAppMsgType::Ok, EAppReturnType::Ok}, {EAppMsgType::YesNo, EAppReturnType::No},
			 {EAppMsgType::OkCancel, EAppReturnType::Cancel}, {EAppMsgType::YesNoCancel, EAppReturnType::Cancel}})
	{
		EXPECT_EQ(FMessageDialog::Open(Case.Type, FText::FromString(TEXT("Unscripted"))), Case.Answer) << (int)Case.Type;
	}
	const TArray<StandIn::FMessageDialogRecord> Records = StandIn::GetMessageDialogs();
	ASSERT_EQ(Records.Num(), 6);
	EXPECT_EQ(U8(Records[0].Message), "First?");
	EXPECT_EQ(U8(Records[0].Title), "Title");
	EXPECT_EQ(Records[0].Answer, EAppReturnType::Yes);
	EXPECT_EQ(Records[1].Type, EAppMsgType::YesNoCancel);
	StandIn::ResetMessageDialogs();
	EXPECT_TRUE(StandIn::GetMessageDialogs().IsEmpty());
}

TEST(DetailsPanelStandIn, EditConditionsEvaluateAgainstTheObject)
{
	UStandInTestSettings* Object = NewObject<UStandInTestSettings>(GetTransientPackage());
	Object->bFlag = true;
	Object->Count = 3;
	Object->Colour = EStandInTestColour::Blue;
	struct FCase
	{
		const char* Expression;
		bool bValid;
		bool bResult;
	};
	const std::vector<FCase> Cases = {
		{"bFlag", true, true},
		{"!bFlag", true, false},
		{"Count == 3", true, true},
		{"Count != 3", true, false},
		{"Colour==EStandInTestColour::Blue", true, true},
		{"Colour == EStandInTestColour::Red", true, false},
		{"bFlag && Count == 4", true, false},
		{"!bFlag || (Count == 3 && Colour != EStandInTestColour::Green)", true, true},
		{"  bFlag  ", true, true},
		{"Missing", false, false},
		{"Colour == EStandInTestColour::Purple", false, false},
		{"(bFlag", false, false},
		{"bFlag &&", false, false},
	};
	for (const FCase& Case : Cases)
	{
		bool bValid = false;
		const bool bResult = StandIn::EvaluateEditCondition(Object, StandIn::FromUtf8(Case.Expression), bValid);
		EXPECT_EQ(bValid, Case.bValid) << Case.Expression;
		EXPECT_EQ(bResult, Case.bResult) << Case.Expression;
	}
	StandIn::DestroyObject(Object);
}
