#pragma once

#include "CoreMinimal.h"
#include "Templates/Function.h"

// Unpacking .zip archives with the tools Windows ships (tar.exe, then PowerShell's Expand-Archive), after
// the archive's central directory has been checked here: the tools themselves would follow whatever
// names the archive holds.

// Unpacks ZipPath into DestinationFolder (created when missing). False with OutError when the archive is
// refused by the directory check, every tool failed, or what the tool wrote is not what was checked: each
// checked name must be there as a regular file or folder (no link anywhere on its way) and nothing else
// may have appeared in the folder. OutError is left untouched on success.
TESSARONCORE_API bool ExtractZipArchive(const FString& ZipPath, const FString& DestinationFolder, FString& OutError);

// Every regular file at any depth under Folder (Folder joined with its path below). Symbolic links are neither
// listed nor entered, so a walk never leaves Folder; FIFOs, sockets and devices are not listed either, since
// opening one would hold the reader. A missing folder gives an empty list.
TESSARONCORE_API void CollectFilesRecursive(const FString& Folder, TArray<FString>& OutFiles);

// What a walk passed over at a name below Folder, neither entered nor opened.
enum class EFolderWalkPassedOver : uint8
{
	// A link to a file, or to nothing.
	Link,
	LinkToFolder,
	// A FIFO, socket or device.
	Special,
};

struct FFolderWalkPassedOver
{
	FString Path;
	EFolderWalkPassedOver Kind = EFolderWalkPassedOver::Link;
};

// CollectFilesRecursive, and what it passed over, in the order met.
TESSARONCORE_API void CollectFilesRecursive(const FString& Folder, TArray<FString>& OutFiles, TArray<FFolderWalkPassedOver>& OutPassedOver);

namespace TessaronZipDirectory
{
	// An archive with more entries, or more bytes once unpacked, is refused before anything is extracted.
	inline constexpr int32 MaxEntries = 100000;
	inline constexpr uint64 MaxUnpackedBytes = 8ull * 1024 * 1024 * 1024;

	struct FEntry
	{
		FString Name;
		uint64 UnpackedSize = 0;
		bool bIsDirectory = false;
		bool bIsLink = false;
		// A NUL byte would cut the name short for the tools.
		bool bNameHasNul = false;
		// The id of an extra field in the directory that the tools obey over the entry's name or type (a
		// Unicode path, a file mode, a link target); 0 when there is none.
		uint16 NameOrTypeField = 0;
		// What the entry's local header must repeat: a tool that reads local headers (or checks them
		// against the directory) must find the same entry the directory describes.
		TArray<uint8> RawName;
		uint64 PackedSize = 0;
		uint64 LocalHeaderOffset = 0;
		uint32 Crc32 = 0;
		uint16 Method = 0;
		uint16 Flags = 0;
	};

	// Reads Length bytes at Offset of the archive into Out; false when the archive is shorter.
	using FReadRange = TFunctionRef<bool(int64 Offset, int64 Length, TArray<uint8>& Out)>;

	// Lists the entries of an archive of ArchiveSize bytes from its end record and central directory
	// (ZIP64 included). False with OutError for an archive that is not a zip or whose directory is damaged.
	TESSARONCORE_API bool ReadEntries(int64 ArchiveSize, FReadRange ReadRange, TArray<FEntry>& OutEntries, FString& OutError);

	// Why an entry may not be unpacked (empty when it may): absolute names, drive letters, "..", links,
	// extra fields that rename it or change its type, and names holding a double quote or a NUL.
	TESSARONCORE_API FString CheckEntry(const FEntry& Entry);

	// ReadEntries plus CheckEntry on every entry and the caps above, and the local headers checked against
	// the directory: each listed entry's local header repeats its name, method, sizes and checksum, and the
	// entries follow one another from the start of the archive to the directory with nothing between them
	// (where a tool reading local headers would find entries the directory does not list), and no local
	// header carries an extra field that renames the entry or changes its type. OutError names the first
	// refused entry; OutCheckedEntries, when given, receives the entries of an accepted archive.
	TESSARONCORE_API bool CheckArchive(int64 ArchiveSize, FReadRange ReadRange, FString& OutError, TArray<FEntry>* OutCheckedEntries = nullptr);
	TESSARONCORE_API bool CheckArchiveFile(const FString& ZipPath, FString& OutError, TArray<FEntry>* OutCheckedEntries = nullptr);
	TESSARONCORE_API bool CheckArchiveBytes(TConstArrayView<uint8> Bytes, FString& OutError);
}
