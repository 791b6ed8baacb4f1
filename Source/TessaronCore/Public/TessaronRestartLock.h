#pragma once

#include "CoreMinimal.h"

// Keeps one agent from restarting the editor under another: every MCP request stamps its session's
// activity in this editor's activity file, and a restart is refused while another session was active
// within a window.
namespace TessaronRestartLock
{
	struct FDecision
	{
		bool bAllowed = true;
		// Refused: seconds until the blocking session leaves the window (at least 1). Allowed: 0.
		int32 RetryAfterSeconds = 0;
		// Refused: the other session with the most recent activity.
		FString OtherSession;
	};

	// Stamps SessionId ("anonymous" when empty) with the current time and drops entries older than a day.
	TESSARONCORE_API void RecordActivity(const FString& SessionId);

	// Whether SessionId may restart the editor: refused while another session was active less than
	// WindowSeconds (at least 1) ago. Reads the activity file only.
	TESSARONCORE_API FDecision CheckRestart(const FString& SessionId, int32 WindowSeconds);
}
