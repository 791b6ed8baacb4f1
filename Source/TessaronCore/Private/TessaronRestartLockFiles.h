#pragma once

#include "CoreMinimal.h"
#include "Templates/Tuple.h"

namespace TessaronRestartLock
{
	// Session id and its last activity in whole seconds since 1970-01-01 UTC, in file order.
	using FSessionList = TArray<TPair<FString, int64>>;

	// "restart-lock-<pid>.json" in the instance folder, for this process.
	FString GetActivityFilePath();
	// Empty when the file is missing, unreadable or holds no "sessions" object.
	FSessionList LoadSessions();
	// Replaces the activity file (temporary file and rename); failures are left for the next request.
	void SaveSessions(const FSessionList& Sessions);
}
