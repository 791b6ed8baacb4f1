#include "AssetImport/Providers/VRoidHubSignInWindow.h"

#include "AssetImport/Providers/VRoidHubMenu.h"
#include "Framework/Application/SlateApplication.h"
#include "HAL/PlatformProcess.h"
#include "Styling/AppStyle.h"
#include "Styling/CoreStyle.h"
#include "Styling/SlateTypes.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Input/SEditableTextBox.h"
#include "Widgets/Layout/SBorder.h"
#include "Widgets/SBoxPanel.h"
#include "Widgets/SWindow.h"
#include "Widgets/Text/STextBlock.h"

#define LOCTEXT_NAMESPACE "TessaronVRoidHub"

namespace TessaronAssetImport::VRoidHubSignInWindow
{
	namespace SignInWindowState
	{
		// One sign-in request and what the window shows about it.
		struct FPasteSignIn
		{
			FString AuthorizeUrl;
			FString CodeVerifier;
			TSharedPtr<SEditableTextBox> CodeBox;
			TWeakPtr<SWindow> Window;
			bool bExchanging = false;
			FText Status;
		};

		TWeakPtr<SWindow>& OpenWindow()
		{
			static TWeakPtr<SWindow> Window;
			return Window;
		}

		FString PastedCode(const FPasteSignIn& SignIn)
		{
			return SignIn.CodeBox.IsValid() ? SignIn.CodeBox->GetText().ToString().TrimStartAndEnd() : FString();
		}

		void CloseWindow(const TWeakPtr<SWindow>& Window)
		{
			if (TSharedPtr<SWindow> Pinned = Window.Pin())
			{
				// Another sign-in may open its window while this one's widgets still finish their work.
				if (OpenWindow().Pin() == Pinned)
				{
					OpenWindow().Reset();
				}
				FSlateApplication::Get().RequestDestroyWindow(Pinned.ToSharedRef());
			}
		}

		FReply Submit(const TSharedRef<FPasteSignIn>& SignIn)
		{
			const FString Code = PastedCode(*SignIn);
			if (Code.IsEmpty() || SignIn->bExchanging)
			{
				return FReply::Handled();
			}
			SignIn->bExchanging = true;
			SignIn->Status = LOCTEXT("Exchanging", "Signing in...");
			// The window may be closed before the service answers: the outcome is still reported.
			TWeakPtr<FPasteSignIn> WeakSignIn = SignIn;
			VRoidHubAuth::SubmitAuthorizationCode(Code, SignIn->CodeVerifier, [WeakSignIn](bool bOk, const FVRoidHubAccount& Account, const FString& Error)
			{
				VRoidHubMenu::ReportSignInResult(bOk, bOk ? Account.UserName : FString(), Error);
				const TSharedPtr<FPasteSignIn> Pinned = WeakSignIn.Pin();
				if (!Pinned.IsValid())
				{
					return;
				}
				Pinned->bExchanging = false;
				if (bOk)
				{
					CloseWindow(Pinned->Window);
					return;
				}
				// A code is good for one exchange: the user pastes a new one, or starts over.
				Pinned->Status = FText::Format(LOCTEXT("ExchangeFailed", "Sign-in failed: {0}"), FText::FromString(Error));
			});
			return FReply::Handled();
		}

		TSharedRef<SWidget> MakeContent(const TSharedRef<FPasteSignIn>& SignIn, bool bBrowserOpened)
		{
			const FSlateFontInfo BodyFont = FCoreStyle::GetDefaultFontStyle("Regular", 10);
			TSharedRef<SVerticalBox> Rows = SNew(SVerticalBox);
			Rows->AddSlot().AutoHeight().Padding(0.0f, 0.0f, 0.0f, 8.0f)[SNew(STextBlock)
				.Text(LOCTEXT("PasteHeader", "Paste your VRoid Hub authorization code"))
				.Font(FCoreStyle::GetDefaultFontStyle("Bold", 14))];
			Rows->AddSlot().AutoHeight().Padding(0.0f, 0.0f, 0.0f, 12.0f)[SNew(STextBlock)
				.Text(bBrowserOpened
					? LOCTEXT("PasteHowBrowser", "Your browser shows the VRoid Hub authorization page. Allow access there, then copy the code the page shows and paste it below.")
					: LOCTEXT("PasteHowNoBrowser", "The browser could not be opened. Open the address below yourself, allow access there, then copy the code the page shows and paste it below."))
				.Font(BodyFont)
				.AutoWrapText(true)];
			Rows->AddSlot().AutoHeight().Padding(0.0f, 0.0f, 0.0f, 4.0f)[SNew(STextBlock)
				.Text(LOCTEXT("PageLabel", "Authorization page:"))
				.Font(FCoreStyle::GetDefaultFontStyle("Bold", 10))];
			TSharedRef<SHorizontalBox> PageRow = SNew(SHorizontalBox);
			PageRow->AddSlot().FillWidth(1.0f)[SNew(SEditableTextBox).Text(FText::FromString(SignIn->AuthorizeUrl)).IsReadOnly(true)];
			PageRow->AddSlot().AutoWidth().Padding(8.0f, 0.0f, 0.0f, 0.0f)[SNew(SButton)
				.Text(LOCTEXT("OpenPage", "Open in Browser"))
				.OnClicked_Lambda([Url = SignIn->AuthorizeUrl]()
				{
					FPlatformProcess::LaunchURL(*Url, nullptr, nullptr);
					return FReply::Handled();
				})];
			Rows->AddSlot().AutoHeight().Padding(0.0f, 0.0f, 0.0f, 12.0f)[PageRow];
			Rows->AddSlot().AutoHeight().Padding(0.0f, 0.0f, 0.0f, 4.0f)[SNew(STextBlock)
				.Text(LOCTEXT("CodeLabel", "Authorization code:"))
				.Font(FCoreStyle::GetDefaultFontStyle("Bold", 10))];
			SignIn->CodeBox = SNew(SEditableTextBox).HintText(LOCTEXT("CodeHint", "Paste the code here"));
			Rows->AddSlot().AutoHeight().Padding(0.0f, 0.0f, 0.0f, 8.0f)[SignIn->CodeBox.ToSharedRef()];
			TWeakPtr<FPasteSignIn> WeakSignIn = SignIn;
			Rows->AddSlot().FillHeight(1.0f).Padding(0.0f, 0.0f, 0.0f, 12.0f)[SNew(STextBlock)
				.Text_Lambda([WeakSignIn]()
				{
					const TSharedPtr<FPasteSignIn> Pinned = WeakSignIn.Pin();
					return Pinned.IsValid() ? Pinned->Status : FText::GetEmpty();
				})
				.Font(BodyFont)
				.AutoWrapText(true)];

			TSharedRef<SHorizontalBox> Buttons = SNew(SHorizontalBox);
			Buttons->AddSlot().FillWidth(1.0f)[SNullWidget::NullWidget];
			Buttons->AddSlot().AutoWidth()[SNew(SButton)
				.Text(LOCTEXT("PasteSignIn", "Sign In"))
				.ToolTipText(LOCTEXT("PasteSignInTip", "Exchange the pasted code for a VRoid Hub sign-in."))
				.ButtonStyle(&FAppStyle::Get().GetWidgetStyle<FButtonStyle>("PrimaryButton"))
				.IsEnabled_Lambda([WeakSignIn]()
				{
					const TSharedPtr<FPasteSignIn> Pinned = WeakSignIn.Pin();
					return Pinned.IsValid() && !Pinned->bExchanging && !PastedCode(*Pinned).IsEmpty();
				})
				// The one strong hold on the sign-in: it lives as long as the window's widgets do.
				.OnClicked_Lambda([SignIn]() { return Submit(SignIn); })];
			Buttons->AddSlot().AutoWidth().Padding(8.0f, 0.0f, 0.0f, 0.0f)[SNew(SButton)
				.Text(LOCTEXT("PasteCancel", "Cancel"))
				.OnClicked_Lambda([WeakSignIn]()
				{
					if (const TSharedPtr<FPasteSignIn> Pinned = WeakSignIn.Pin())
					{
						CloseWindow(Pinned->Window);
					}
					return FReply::Handled();
				})];
			Rows->AddSlot().AutoHeight()[Buttons];

			return SNew(SBorder)
				.BorderImage(FAppStyle::Get().GetBrush("ToolPanel.GroupBorder"))
				.Padding(16.0f)[Rows];
		}
	}

	using namespace SignInWindowState;

	void Open(const VRoidHubAuth::FSignInRequest& Request, bool bBrowserOpened)
	{
		Close();
		TSharedRef<FPasteSignIn> SignIn = MakeShared<FPasteSignIn>();
		SignIn->AuthorizeUrl = Request.AuthorizeUrl;
		SignIn->CodeVerifier = Request.CodeVerifier;
		TSharedRef<SWindow> Window = SNew(SWindow)
			.Title(LOCTEXT("WindowTitle", "Sign in to VRoid Hub"))
			.ClientSize(FVector2D(560.0, 340.0))
			.SizingRule(ESizingRule::UserSized)
			.SupportsMaximize(false)
			.SupportsMinimize(false);
		SignIn->Window = Window;
		Window->SetContent(MakeContent(SignIn, bBrowserOpened));
		FSlateApplication::Get().AddWindow(Window);
		OpenWindow() = Window;
	}

	bool BringToFront()
	{
		if (TSharedPtr<SWindow> Window = OpenWindow().Pin())
		{
			Window->BringToFront();
			return true;
		}
		return false;
	}

	TSharedPtr<SWindow> GetOpenWindow()
	{
		return OpenWindow().Pin();
	}

	void Close()
	{
		CloseWindow(TWeakPtr<SWindow>(OpenWindow()));
		OpenWindow().Reset();
	}
}

#undef LOCTEXT_NAMESPACE
