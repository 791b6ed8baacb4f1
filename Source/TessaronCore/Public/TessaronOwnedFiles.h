#pragma once

#include "CoreMinimal.h"
#include "Misc/DateTime.h"

// Writing, replacing and deleting files in the folders this plug-in owns inside a project (render output,
// Saved/Tessaron/*, the toolset folder, .mcp.json, the agent skill folders). The project's folders are the
// user's to lay out: Saved/, Intermediate/ or Content/ may be a link (a junction on Windows) to another disk, so a
// folder on the way from Root down is followed as the system follows it. What is written is a regular file at
// its own name: a file is created only where nothing is and replaced only when it is a regular file, so a link,
// FIFO or device at the written file's own name is never written through. Deletes remove regular files, and
// links as links: never what a link leads to, and a tree is never removed through a link inside it. Root itself
// (the project folder, an output root) is taken as it is.
namespace TessaronOwnedFiles
{
	enum class EKind : uint8
	{
		Missing,
		File,
		Folder,
		// A symbolic link, whatever it leads to; on Windows a name-surrogate reparse point (a symbolic link or a
		// junction). Other reparse points (cloud-file placeholders, deduplicated files) are files and folders.
		Link,
		// A FIFO, socket or device.
		Other,
	};

	struct FEntry
	{
		FString Name;
		EKind Kind = EKind::Missing;
		int64 Size = 0;
		FDateTime ModifiedTime;
	};

	enum class EWrite : uint8
	{
		// Only where nothing is: anything at the name (a file, a link, a link to nothing) fails the write.
		CreateNew,
		// Creates, or replaces a regular file; anything else at the name fails the write.
		CreateOrReplace,
		// As CreateOrReplace, and a link at the name is replaced as an entry (the link goes, what it names stays):
		// for names a project may arrive with a link at, where the file is the plug-in's own.
		CreateOrReplaceLink,
	};

	// The project folder, absolute: the root of the folders the plug-in owns.
	TESSARONCORE_API FString ProjectRoot();

	// Whether Path (made absolute) lies below the project folder.
	TESSARONCORE_API bool IsBelowProject(const FString& Path);

	// What Path is, not following a link at its last part (the folders on the way are followed). A missing
	// folder on the way gives Missing. False, with OutError naming the part, when Path is not below Root or a
	// part on the way is no folder (a file, or a link that leads to no folder).
	TESSARONCORE_API bool Inspect(const FString& Root, const FString& Path, EKind& OutKind, FString& OutError);

	// Makes Folder and every missing folder between Root and it; a link on the way is followed.
	TESSARONCORE_API bool MakeFolders(const FString& Root, const FString& Folder, FString& OutError);

	// Writes Bytes to a new temporary file in Path's folder (made as MakeFolders makes it) and puts it at Path's
	// name as Mode allows, in one step, so a reader sees the old file or the whole new one. A replaced file keeps
	// its access rights. False leaves whatever was at Path as it was and no temporary file behind; OutError names
	// the step that failed and the system's reason (no space left on the disk, a read-only file system, permission
	// denied), so a folder that could not be made is never reported as missing.
	// TemporaryName names the temporary file in that folder when a caller's format fixes it (a name of the
	// helper's own otherwise); a file or a link already at that name is removed first, as an entry, never followed.
	TESSARONCORE_API bool WriteFile(const FString& Root, const FString& Path, TArrayView<const uint8> Bytes, EWrite Mode, FString& OutError,
		const FString& TemporaryName = FString());

	// Text as UTF-8, with a byte-order mark when asked for.
	TESSARONCORE_API bool WriteText(const FString& Root, const FString& Path, const FString& Text, bool bByteOrderMark, EWrite Mode, FString& OutError,
		const FString& TemporaryName = FString());

	// Deletes Path when it is a regular file. Nothing there is success; a link, a folder or a device is left
	// alone and fails.
	TESSARONCORE_API bool DeleteRegularFile(const FString& Root, const FString& Path, FString& OutError);

	// Deletes Path and, when it is a folder, everything in it. Links inside (and a link at Path) are removed as
	// links: nothing they lead to is entered or deleted. Nothing there is success.
	TESSARONCORE_API bool DeleteTree(const FString& Root, const FString& Path, FString& OutError);

	// The entries directly in Folder, each looked at without following links, sorted by name. False when
	// Folder is missing or is no folder (Folder itself, and the folders on the way, may be links to folders).
	TESSARONCORE_API bool ListFolder(const FString& Root, const FString& Folder, TArray<FEntry>& OutEntries, FString& OutError);

	// Renames From to To (both below Root, To's folder existing), when nothing is at To or To is an empty folder.
	// From itself is moved as it is: a link stays a link.
	TESSARONCORE_API bool Rename(const FString& Root, const FString& From, const FString& To, FString& OutError);

	// Sets the modification time of the regular file at Path.
	TESSARONCORE_API bool SetModifiedTime(const FString& Root, const FString& Path, const FDateTime& Time, FString& OutError);

	// Reads Path when it is a regular file of at most MaxBytes bytes; a link at its name is not read through.
	// OutBytes is emptied on failure.
	TESSARONCORE_API bool LoadFile(const FString& Root, const FString& Path, int64 MaxBytes, TArray<uint8>& OutBytes, FString& OutError);

	// The steps of a write that reach the disk.
	enum class EWriteStep : uint8
	{
		// Making a missing folder on the way (MakeFolders, and WriteFile's folder).
		MakeFolder,
		// Creating the temporary file.
		CreateTemporary,
		// Putting the bytes into it.
		WriteBytes,
		// Giving it the file's own name.
		PlaceFile,
	};

	// For tests: every later Step fails as the system fails it with SystemError (errno on POSIX, a Win32 error code
	// on Windows), without reaching the disk; 0 lets Step reach the disk again. A full or read-only disk cannot be
	// had on demand, and the reason a failed write names is the system's own.
	TESSARONCORE_API void FailWriteStepForTests(EWriteStep Step, int32 SystemError);
}
