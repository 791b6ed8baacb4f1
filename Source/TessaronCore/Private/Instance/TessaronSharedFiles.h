#pragma once

// Instance/ holds the files that other editors and the proxy read too: their names, formats and locks are
// a contract between processes, so everything that writes them stays together here.

#include "CoreMinimal.h"

// Helpers for the small JSON files that editors and proxies share in the instance folder.
namespace TessaronSharedFiles
{
	// Writes Text (UTF-8 without a byte-order mark) to "<Path>.tmp.<pid>" and renames it over Path in one
	// step, so a reader sees the old file or the new one, never a part and never none. The rename is tried
	// up to MoveAttempts times, 50 ms apart (on Windows a reader that has the file open makes a replace
	// fail for a moment); when it never succeeds the temporary file is deleted and the old file stays.
	// False when Path was not replaced.
	bool SaveStringAtomically(const FString& Text, const FString& Path, int32 MoveAttempts = 10);

	// Reads a shared file. A writer that replaces by deleting first (the engine's Move) leaves a moment
	// with no file while its "<Path>.tmp.<pid>" is still there; the read then waits that moment out, a
	// few short tries at most. False when the file is missing or unreadable, is no regular file (a FIFO or a
	// device is never opened in a way that waits) or is larger than TessaronRegularFiles::SmallFileBytes.
	bool LoadSharedFileToArray(TArray<uint8>& OutBytes, const FString& Path);
	bool LoadSharedFileToString(FString& OutText, const FString& Path);

	// Whole seconds since 1970-01-01 00:00 UTC on the engine's UTC clock.
	int64 UnixSecondsNow();

	// A JSON number cut to a whole number; NaN and values outside the target range give 0.
	int32 TruncateToInt32(double Number);
	int64 TruncateToInt64(double Number);

	// A + B and A - B held at the int64 limits instead of overflowing: record times come from files.
	int64 SaturatingAdd(int64 A, int64 B);
	int64 SaturatingSub(int64 A, int64 B);
}
