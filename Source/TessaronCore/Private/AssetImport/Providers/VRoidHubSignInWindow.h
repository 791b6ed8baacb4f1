#pragma once

#include "AssetImport/Providers/VRoidHubAuth.h"
#include "CoreMinimal.h"

class SWindow;

// The window of the out-of-band VRoid Hub sign-in (loopback redirect off): the service shows the user an
// authorization code, the user pastes it here, and the window exchanges it with the verifier of the sign-in
// request it was opened for. The verifier stays in memory only.
namespace TessaronAssetImport::VRoidHubSignInWindow
{
	// Opens the window for Request; bBrowserOpened says whether the authorization page opened by itself.
	void Open(const VRoidHubAuth::FSignInRequest& Request, bool bBrowserOpened);
	// Brings an open window to the front; false when none is open.
	bool BringToFront();
	// The open window, if any.
	TSharedPtr<SWindow> GetOpenWindow();
	void Close();
}
