#pragma once

#include "CoreMinimal.h"

// The OAuth applications of the signed-in sources come from the plug-in's Config/DefaultDravik.ini, section
// [OAuthClients], never from source code. The settings overrides replace them when not empty.
namespace TessaronOAuthClients
{
	inline constexpr const TCHAR* VRoidHubApplicationIdKey = TEXT("VRoidHubApplicationId");
	inline constexpr const TCHAR* VRoidHubApplicationSecretKey = TEXT("VRoidHubApplicationSecret");
	inline constexpr const TCHAR* EpicClientIdKey = TEXT("EpicClientId");
	inline constexpr const TCHAR* EpicClientSecretKey = TEXT("EpicClientSecret");

	// <plug-in>/Config/DefaultDravik.ini, absolute; empty when the plug-in is not mounted.
	FString GetPluginConfigPath();
	// The key's value, trimmed; empty when the plug-in, the file or the key is missing.
	FString ReadPluginValue(const TCHAR* Key);
	// Override when not empty (trimmed), else the plug-in's value.
	FString Effective(const FString& Override, const TCHAR* Key);
}
