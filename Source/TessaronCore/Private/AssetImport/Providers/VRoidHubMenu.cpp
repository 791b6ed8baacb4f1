#include "AssetImport/Providers/VRoidHubMenu.h"

#include "AssetImport/Providers/VRoidHubAuth.h"
#include "HAL/PlatformProcess.h"
#include "TessaronLogCategories.h"
#include "TessaronSettings.h"
#include "ToolMenus.h"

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

		void OnSignInCompleted(bool bSuccess, const FString& UserName, const FString& Error)
		{
			if (bSuccess)
			{
				UE_LOG(LogVRoidHubAuth, Display, TEXT("Signed in to VRoid Hub%s"), UserName.IsEmpty() ? TEXT("") : *FString::Printf(TEXT(" as %s"), *UserName));
			}
			else
			{
				UE_LOG(LogVRoidHubAuth, Error, TEXT("VRoid Hub sign-in failed: %s"), *Error);
			}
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
				LOCTEXT("SignInTip", "Open the VRoid Hub authorization page in your browser; the editor finishes the sign-in when you allow it."),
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

	void SignInFromMenu()
	{
		if (!VRoidHubAuth::HasClientCredentials())
		{
			UE_LOG(LogVRoidHubAuth, Error, TEXT("%s"), *VRoidHubAuth::NotConfiguredError());
			return;
		}
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		if (Settings && !Settings->bVRoidHubUseLoopback)
		{
			UE_LOG(LogVRoidHubAuth, Error, TEXT("Pasting a VRoid Hub authorization code is not built yet: turn bVRoidHubUseLoopback on and sign in again."));
			return;
		}
		const VRoidHubAuth::FSignInRequest Request = VRoidHubAuth::BeginSignIn();
		FString Error;
		FPlatformProcess::LaunchURL(*Request.AuthorizeUrl, nullptr, &Error);
		if (!Error.IsEmpty())
		{
			// The address carries only the state and the challenge, never a secret.
			UE_LOG(LogVRoidHubAuth, Warning, TEXT("Could not open the browser (%s); open this address yourself: %s"), *Error, *Request.AuthorizeUrl);
		}
	}

	void SignOutFromMenu()
	{
		VRoidHubAuth::SignOut();
		UE_LOG(LogVRoidHubAuth, Display, TEXT("Signed out of VRoid Hub"));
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
	}
}

#undef LOCTEXT_NAMESPACE
