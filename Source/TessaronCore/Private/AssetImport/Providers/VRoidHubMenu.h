#pragma once

#include "CoreMinimal.h"

// Tools > Dravik > VRoid Hub: "Sign in" opens the authorization page in the browser (the loopback callback
// finishes the sign-in), "Sign out" forgets the tokens. Outcomes go to the log.
namespace TessaronAssetImport::VRoidHubMenu
{
	void Register();
	void Unregister();

	// What the entries run.
	void SignInFromMenu();
	void SignOutFromMenu();
}
