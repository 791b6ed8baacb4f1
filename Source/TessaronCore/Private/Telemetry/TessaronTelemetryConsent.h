#pragma once

#include "CoreMinimal.h"

// Whether this user opted in to usage telemetry. The choice belongs to the user, not to a project: it is
// kept in the user's own Dravik folder, so a project that arrives with a setting of its own cannot turn
// sending on for someone who never chose it.
namespace TessaronTelemetryConsent
{
	// "<user folder>/telemetry-consent.json", holding {"enabled":true} or {"enabled":false}.
	FString GetConsentFilePath();

	// True only when the file says "enabled": true.
	bool IsOptedIn();

	// Stores the choice (temporary file and rename); false when it could not be written.
	bool SetOptedIn(bool bEnabled);
}
