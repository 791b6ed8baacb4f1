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

	// The file Path names once the symbolic links it passes through as its last part are followed (a relative
	// link is read from the folder that holds it), absolute; Path itself, made absolute, when it is no link. A
	// link to a file that does not exist yet gives that file. Empty for a loop of links.
	FString ResolveLinks(const FString& Path);

	// Path, which must exist, with every link on the way and at its end followed: the name the system itself gives
	// it (POSIX realpath; on Windows the final path of an opened handle). Empty when it cannot be found.
	FString RealPath(const FString& Path);

	// Writes Text as UTF-8 without a byte-order mark to TempPath, a new file that only its owner can read
	// (POSIX mode 0600; on Windows a protected access list for the owner), so that text taken from a protected
	// file is never open to others on its way back. A link at TempPath is not followed: the write fails.
	bool SaveOwnerOnly(const FString& TempPath, const FString& Text);

	// Renames From over To in one step, even over a read-only To. An existing To keeps its own access rights
	// and attributes: its POSIX mode and group (group bits are dropped when the group cannot be kept), on
	// Windows its security descriptor and file attributes (ReplaceFileW, then the attributes set again). A new
	// To keeps From's rights.
	bool ReplaceKeepingAccess(const FString& To, const FString& From);

	// Why Folder takes no new file of Bytes bytes now, in the system's own words for the error met (no space left on
	// the disk, a read-only file system, permission denied …); empty when such a file could be written there and
	// flushed to the disk. The file is removed again either way. For naming why a write that reports no reason of
	// its own (the engine's) failed.
	FString WhyFolderRefusesFile(const FString& Folder, int64 Bytes);

	// A native handle (HANDLE on Windows, file descriptor elsewhere), or -1 when the file could not be
	// opened or created.
	intptr_t OpenLockFile(const FString& Path);
	// An exclusive lock on byte 0, without waiting. The lock belongs to the handle, so two handles exclude
	// each other within one process too.
	bool TryLockByte(intptr_t Handle);
	void UnlockByte(intptr_t Handle);
	void CloseLockFile(intptr_t Handle);
}
