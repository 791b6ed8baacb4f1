#pragma once

#include "CoreMinimal.h"

// The few file operations the engine's portable layer lacks, one implementation per platform.
namespace TessaronPlatformFiles
{
	// Renames From over To in one step: a reader of To finds the old file or the new one, never none, and
	// a failed replace leaves the old file in place. (The engine's Move deletes the target first.)
	bool RenameReplacing(const FString& To, const FString& From);

	// Writes Text as UTF-8 to a temporary file beside Path (readable by its owner only on POSIX) and renames
	// it over Path. False leaves Path as it was and no temporary file behind.
	bool SaveOwnerOnlyReplacing(const FString& Path, const FString& Text);

	// A native handle (HANDLE on Windows, file descriptor elsewhere), or -1 when the file could not be
	// opened or created.
	intptr_t OpenLockFile(const FString& Path);
	// An exclusive lock on byte 0, without waiting. The lock belongs to the handle, so two handles exclude
	// each other within one process too.
	bool TryLockByte(intptr_t Handle);
	void UnlockByte(intptr_t Handle);
	void CloseLockFile(intptr_t Handle);
}
