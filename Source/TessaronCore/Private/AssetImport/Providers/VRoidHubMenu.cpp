#include "AssetImport/Providers/VRoidHubMenu.h"

#include "AssetImport/Providers/VRoidHubAuth.h"
#include "AssetImport/Providers/VRoidHubSignInWindow.h"
#include "Framework/Application/SlateApplication.h"
#include "Framework/Notifications/NotificationManager.h"
#include "HAL/PlatformProcess.h"
#include "TessaronLogCategories.h"
#include "TessaronSettings.h"
#include "ToolMenus.h"
#include "Widgets/Notifications/SNotificationList.h"

#define LOCTEXT_NAMESPACE "TessaronVRoidHub"

namespace TessaronAssetImport::VRoidHubMenu
{
	namespace VRoidHubMenuState
	{
		const TCHAR* const MenuOwnerName = TEXT("TessaronVRoidHub");

		FDelegateHandle& StartupHandle()
		{
			static FDelegateHandle Handle;
			return Handle;
		}

		FDelegateHandle& CompletionHandle()
		{
			static FDelegateHandle Handle;
			return Handle;
		}

		void Notify(const FText& Text, SNotificationItem::ECompletionState State, float Seconds)
		{
			if (!FSlateApplication::IsInitialized())
			{
				return;
			}
			FNotificationInfo Info(Text);
			Info.ExpireDuration = Seconds;
			Info.bUseSuccessFailIcons = State != SNotificationItem::CS_None;
			if (TSharedPtr<SNotificationItem> Item = FSlateNotificationManager::Get().AddNotification(Info))
			{
				Item->SetCompletionState(State);
			}
		}

		void OnSignInCompleted(bool bSuccess, const FString& UserName, const FString& Error)
		{
			ReportSignInResult(bSuccess, UserName, Error);
		}

		void FillVRoidHubMenu(UToolMenu* Menu)
		{
			if (!Menu)
			{
				return;
			}
			FToolMenuOwnerScoped OwnerScoped(MenuOwnerName);
			FToolMenuSection& Section = Menu->AddSection(TEXT("DravikVRoidHubAccount"), LOCTEXT("Account", "VRoid Hub account"));
			Section.AddMenuEntry(TEXT("DravikVRoidHubSignIn"), LOCTEXT("SignIn", "Sign in"),
				LOCTEXT("SignInTip", "Open the VRoid Hub authorization page in your browser; the editor finishes the sign-in when you allow it, or asks for the code the page shows when the loopback redirect is off."),
				FSlateIcon(), FUIAction(FExecuteAction::CreateStatic(&SignInFromMenu)));
			Section.AddMenuEntry(TEXT("DravikVRoidHubSignOut"), LOCTEXT("SignOut", "Sign out"),
				LOCTEXT("SignOutTip", "Forget the VRoid Hub tokens of this project and revoke the access token."), FSlateIcon(),
				FUIAction(FExecuteAction::CreateStatic(&SignOutFromMenu)));
		}

		void RegisterMenus()
		{
			FToolMenuOwnerScoped OwnerScoped(MenuOwnerName);
			UToolMenus* Menus = UToolMenus::Get();
			UToolMenu* Tools = Menus ? Menus->ExtendMenu(TEXT("LevelEditor.MainMenu.Tools")) : nullptr;
			if (!Tools)
			{
				return;
			}
			FToolMenuSection& Section = Tools->FindOrAddSection(TEXT("TessaronAssetImport"), LOCTEXT("DravikSection", "Dravik"));
			Section.AddSubMenu(TEXT("DravikVRoidHub"), LOCTEXT("VRoidHubMenu", "VRoid Hub"), LOCTEXT("VRoidHubMenuTip", "Sign in to VRoid Hub for import.search_vroid and your own models."),
				FNewToolMenuDelegate::CreateStatic(&FillVRoidHubMenu));
		}
	}

	using namespace VRoidHubMenuState;

	void ReportSignInResult(bool bSuccess, const FString& UserName, const FString& Error)
	{
		if (bSuccess)
		{
			UE_LOG(LogVRoidHubAuth, Display, TEXT("Signed in to VRoid Hub%s"), UserName.IsEmpty() ? TEXT("") : *FString::Printf(TEXT(" as %s"), *UserName));
			Notify(UserName.IsEmpty() ? LOCTEXT("SignedIn", "Signed in to VRoid Hub")
									  : FText::Format(LOCTEXT("SignedInAs", "Signed in to VRoid Hub as {0}"), FText::FromString(UserName)),
				SNotificationItem::CS_Success, 5.0f);
			return;
		}
		UE_LOG(LogVRoidHubAuth, Error, TEXT("VRoid Hub sign-in failed: %s"), *Error);
		Notify(FText::Format(LOCTEXT("SignInFailed", "VRoid Hub sign-in failed: {0}"), FText::FromString(Error)), SNotificationItem::CS_Fail, 10.0f);
	}

	void SignInFromMenu()
	{
		if (!VRoidHubAuth::HasClientCredentials())
		{
			ReportSignInResult(false, FString(), VRoidHubAuth::NotConfiguredError());
			return;
		}
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		const bool bPasteCode = Settings && !Settings->bVRoidHubUseLoopback;
		// A second choice of the entry while a code is awaited shows the window it is awaited in.
		if (bPasteCode && VRoidHubSignInWindow::BringToFront())
		{
			return;
		}
		const VRoidHubAuth::FSignInRequest Request = VRoidHubAuth::BeginSignIn();
		FString Error;
		FPlatformProcess::LaunchURL(*Request.AuthorizeUrl, nullptr, &Error);
		if (bPasteCode)
		{
			// The window shows the address too, so a browser that did not open is no dead end.
			VRoidHubSignInWindow::Open(Request, Error.IsEmpty());
			return;
		}
		if (!Error.IsEmpty())
		{
			// The address carries only the state and the challenge, never a secret.
			UE_LOG(LogVRoidHubAuth, Warning, TEXT("Could not open the browser (%s); open this address yourself: %s"), *Error, *Request.AuthorizeUrl);
			Notify(LOCTEXT("NoBrowser", "Could not open the browser for the VRoid Hub sign-in. Open the address in the Output Log yourself."),
				SNotificationItem::CS_Fail, 10.0f);
		}
	}

	void SignOutFromMenu()
	{
		VRoidHubAuth::SignOut();
		UE_LOG(LogVRoidHubAuth, Display, TEXT("Signed out of VRoid Hub"));
		Notify(LOCTEXT("SignedOut", "Signed out of VRoid Hub"), SNotificationItem::CS_None, 5.0f);
	}

	void Register()
	{
		if (!CompletionHandle().IsValid())
		{
			CompletionHandle() = VRoidHubAuth::OnSignInCompleted().AddStatic(&OnSignInCompleted);
		}
		if (!StartupHandle().IsValid())
		{
			StartupHandle() = UToolMenus::RegisterStartupCallback(FSimpleMulticastDelegate::FDelegate::CreateStatic(&RegisterMenus));
		}
	}

	void Unregister()
	{
		if (StartupHandle().IsValid())
		{
			UToolMenus::UnRegisterStartupCallback(StartupHandle());
			StartupHandle().Reset();
		}
		if (UToolMenus* Menus = UToolMenus::TryGet())
		{
			Menus->UnregisterOwner(MenuOwnerName);
		}
		VRoidHubAuth::OnSignInCompleted().Remove(CompletionHandle());
		CompletionHandle().Reset();
		VRoidHubSignInWindow::Close();
	}
}

#undef LOCTEXT_NAMESPACE
