#pragma once

#include "CoreMinimal.h"

// Tools > Dravik > VRoid Hub: "Sign in" opens the authorization page in the browser; the loopback callback
// finishes the sign-in, or, with the loopback redirect off, a window takes the code the page shows. "Sign
// out" forgets the tokens. Outcomes go to the log and to a notification.
namespace TessaronAssetImport::VRoidHubMenu
{
	void Register();
	void Unregister();

	// What the entries run.
	void SignInFromMenu();
	void SignOutFromMenu();

	// Logs a sign-in's outcome and tells the user.
	void ReportSignInResult(bool bSuccess, const FString& UserName, const FString& Error);
}
