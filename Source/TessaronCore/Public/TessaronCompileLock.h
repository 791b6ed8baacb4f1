#pragma once

#include "CoreMinimal.h"

// One build of a project's code at a time, across editors and proxies: a one-byte file lock serialises
// the read-decide-write of a holder record in the instance folder.
namespace TessaronCompileLock
{
	struct FDecision
	{
		// True: the lock was free or stale and now belongs to the caller.
		bool bAcquired = true;
		// Refused: seconds until the live record expires (at least 1). Granted: 0.
		int32 RetryAfterSeconds = 0;
		// Refused by a live holder: that holder's record. Otherwise empty / 0.
		FString Holder;
		int32 HolderPid = 0;
		FString HolderKind;
		FString Action;
	};

	// Takes the lock for Holder unless a live holder (running process, ttl not reached) has it; the
	// holder itself is refused too. Granted only once the holder record is on disk.
	TESSARONCORE_API FDecision TryAcquire(const FString& Holder, const FString& HolderKind, const FString& Action, int32 TtlSeconds, int32 HolderPid);

	// Deletes the holder record when its "holder" equals Holder ignoring case, live or not.
	TESSARONCORE_API void Release(const FString& Holder);
}
