#pragma once

#include "CoreMinimal.h"
#include "Misc/Optional.h"
#include "Templates/Tuple.h"

namespace TessaronRestartLock
{
	// Session id and its last activity in whole seconds since 1970-01-01 UTC, in file order.
	using FSessionList = TArray<TPair<FString, int64>>;

	// "restart-lock-<pid>.json" in the instance folder, for this process.
	FString GetActivityFilePath();
	// Empty when the file is missing, unreadable or holds no "sessions" object. FileBytes, when given,
	// receives the file as read (unset when there was none).
	FSessionList LoadSessions(TOptional<TArray<uint8>>* FileBytes = nullptr);
	// Replaces the activity file (temporary file and rename) unless FileBytes, the file as LoadSessions
	// read it, already is exactly the text it would write; failures are left for the next request.
	void SaveSessions(const FSessionList& Sessions, const TOptional<TArray<uint8>>& FileBytes = {});
}
