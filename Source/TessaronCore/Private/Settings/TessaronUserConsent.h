#pragma once

#include "CoreMinimal.h"

// Consents that belong to the user, not to a project: each is kept in a small file of the user's own Dravik
// folder, so a project that arrives with a setting of its own cannot give a consent for someone who never
// gave it.
namespace TessaronUserConsent
{
	// Sending usage data.
	inline constexpr const TCHAR* TelemetryFile = TEXT("telemetry-consent.json");
	// The user's confirmation of the right to clone the voices they supply.
	inline constexpr const TCHAR* VoiceCloningFile = TEXT("voice-cloning-consent.json");

	// "<user folder>/<FileName>", holding {"enabled":true} or {"enabled":false}.
	FString GetFilePath(const TCHAR* FileName);

	// True only when the file says "enabled": true.
	bool IsGiven(const TCHAR* FileName);

	// Stores the choice (temporary file and rename); false when it could not be written.
	bool Store(const TCHAR* FileName, bool bGiven);
}
