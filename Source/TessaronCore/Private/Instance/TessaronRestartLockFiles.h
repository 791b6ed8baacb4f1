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
	enum class ESaveResult : uint8
	{
		Written,
		// FileBytes already were exactly the text: nothing was written.
		AlreadyThere,
		// The write failed; the file is as it was, and the next request tries again.
		Failed,
	};

	// Replaces the activity file at Path (temporary file and rename, making its folders first) with the
	// text of Sessions (OutText), unless FileBytes, the file as it was read, already is exactly that text.
	ESaveResult SaveSessions(const FSessionList& Sessions, const TOptional<TArray<uint8>>& FileBytes, const FString& Path, FString& OutText);
}
