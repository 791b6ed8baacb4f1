#pragma once

#include "CoreMinimal.h"

// Helpers for the small JSON files that editors and proxies share in the instance folder.
namespace TessaronSharedFiles
{
	// Writes Text (UTF-8 without a byte-order mark) to "<Path>.tmp.<pid>" and moves it over Path, so a
	// reader sees the old file or the new one, never a part. The move is tried up to MoveAttempts times,
	// 50 ms apart (on Windows a reader that has the file open makes a replace fail for a moment); when it
	// never succeeds the temporary file is deleted. False when Path was not replaced.
	bool SaveStringAtomically(const FString& Text, const FString& Path, int32 MoveAttempts = 10);

	// Whole seconds since 1970-01-01 00:00 UTC on the engine's UTC clock.
	int64 UnixSecondsNow();

	// A JSON number cut to a whole number; NaN and values outside the target range give 0.
	int32 TruncateToInt32(double Number);
	int64 TruncateToInt64(double Number);
}
