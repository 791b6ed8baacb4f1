#include "TessaronUpdateSubsystem.h"

#include "Framework/Application/SlateApplication.h"
#include "Styling/AppStyle.h"
#include "Styling/CoreStyle.h"
#include "Styling/SlateTypes.h"
#include "TessaronLog.h"
#include "UObject/WeakObjectPtrTemplates.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Layout/SBorder.h"
#include "Widgets/Layout/SScrollBox.h"
#include "Widgets/Layout/SSeparator.h"
#include "Widgets/SBoxPanel.h"
#include "Widgets/SWindow.h"
#include "Widgets/Text/STextBlock.h"

#define LOCTEXT_NAMESPACE "Tessaron"

void UTessaronUpdateSubsystem::ShowUpdateDialog(const FString& Version, const FString& Url, const FString& Notes)
{
	if (TSharedPtr<SWindow> Open = UpdateWindow.Pin())
	{
		Open->BringToFront();
		return;
	}

	TSharedRef<SWindow> Window = SNew(SWindow)
		.Title(FText::Format(LOCTEXT("UpdateDialogTitle", "Dravik {0} Available"), FText::FromString(Version)))
		.ClientSize(FVector2D(640.0, 500.0))
		.SizingRule(ESizingRule::UserSized);
	TWeakPtr<SWindow> WeakWindow = Window;
	TWeakObjectPtr<UTessaronUpdateSubsystem> WeakThis(this);
	auto CloseWindow = [WeakWindow]()
	{
		if (TSharedPtr<SWindow> Pinned = WeakWindow.Pin())
		{
			FSlateApplication::Get().RequestDestroyWindow(Pinned.ToSharedRef());
		}
	};
	auto Download = [WeakThis, Url, Version, CloseWindow](bool bRestart)
	{
		if (UTessaronUpdateSubsystem* Self = WeakThis.Get())
		{
			Self->DownloadUpdate(Url, Version, bRestart);
		}
		CloseWindow();
		return FReply::Handled();
	};

	TSharedRef<SScrollBox> NotesBox = SNew(SScrollBox);
	NotesBox->AddSlot()[SNew(STextBlock)
		.Text(Notes.IsEmpty() ? LOCTEXT("NoReleaseNotes", "No release notes provided.") : FText::FromString(Notes))
		.Font(FCoreStyle::GetDefaultFontStyle("Regular", 10))
		.AutoWrapText(true)];

	TSharedRef<SHorizontalBox> Buttons = SNew(SHorizontalBox);
	Buttons->AddSlot().AutoWidth()[SNew(SButton)
		.Text(LOCTEXT("RemindLater", "Remind Me Later"))
		.OnClicked_Lambda([CloseWindow]()
		{
			CloseWindow();
			return FReply::Handled();
		})];
	Buttons->AddSlot().AutoWidth().Padding(8.0f, 0.0f, 0.0f, 0.0f)[SNew(SButton)
		.Text(LOCTEXT("InstallOnRestart", "Install on Next Restart"))
		.ToolTipText(LOCTEXT("InstallOnRestartTip", "Download now; the update is installed when you close the editor."))
		.OnClicked_Lambda([Download]() { return Download(false); })];
	Buttons->AddSlot().AutoWidth().Padding(8.0f, 0.0f, 0.0f, 0.0f)[SNew(SButton)
		.Text(LOCTEXT("UpdateAndRestart", "Update & Restart Now"))
		.ToolTipText(LOCTEXT("UpdateAndRestartTip", "Download, then close the editor (asking to save changes), install the update and start the editor again."))
		.ButtonStyle(&FAppStyle::Get().GetWidgetStyle<FButtonStyle>("PrimaryButton"))
		.OnClicked_Lambda([Download]() { return Download(true); })];

	TSharedRef<SVerticalBox> Content = SNew(SVerticalBox);
	Content->AddSlot().AutoHeight().Padding(0.0f, 0.0f, 0.0f, 8.0f)[SNew(STextBlock)
		.Text(FText::Format(LOCTEXT("UpdateHeader", "Dravik {0} is available (you have {1})"), FText::FromString(Version), FText::FromString(VersionInfo.Current)))
		.Font(FCoreStyle::GetDefaultFontStyle("Bold", 14))];
	Content->AddSlot().AutoHeight().Padding(0.0f, 0.0f, 0.0f, 8.0f)[SNew(SSeparator)];
	Content->AddSlot().AutoHeight().Padding(0.0f, 0.0f, 0.0f, 4.0f)[SNew(STextBlock)
		.Text(LOCTEXT("ReleaseNotesLabel", "Release Notes:"))
		.Font(FCoreStyle::GetDefaultFontStyle("Bold", 10))];
	Content->AddSlot().FillHeight(1.0f).Padding(0.0f, 0.0f, 0.0f, 12.0f)[SNew(SBorder)
		.BorderImage(FAppStyle::Get().GetBrush("ToolPanel.DarkGroupBorder"))[NotesBox]];
	Content->AddSlot().AutoHeight()[Buttons];
	Window->SetContent(SNew(SBorder)
		.BorderImage(FAppStyle::Get().GetBrush("ToolPanel.GroupBorder"))
		.Padding(16.0f)[Content]);

	FSlateApplication::Get().AddWindow(Window);
	UpdateWindow = Window;
	UE_LOG(LogTessaron, Log, TEXT("Update dialog shown for version %s"), *Version);
}

#undef LOCTEXT_NAMESPACE
