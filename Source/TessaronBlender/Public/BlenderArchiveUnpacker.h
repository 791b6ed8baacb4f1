// Turning a downloaded Blender archive into an install: its SHA-256 digest, a listing of its entries by the tool
// that will unpack it (checked before anything is written), the unpacking itself by outside programs, and a
// walk over what was written.
#pragma once

#include "BlenderDownloader.h"
#include "CoreMinimal.h"
#include "Templates/Function.h"

class TESSARONBLENDER_API FBlenderArchiveUnpacker
{
public:
	// How an entry listing ("tar -tv") is laid out: libarchive's bsdtar (Windows' tar.exe) or GNU tar.
	enum class EListingStyle : uint8
	{
		Bsd,
		Gnu,
	};

	struct FLimits
	{
		int32 MaxEntries = 0;
		uint64 MaxUnpackedBytes = 0;
	};

	static constexpr int64 ReadChunkBytes = 1048576;
	// How much of a failed tool's output enters the error text.
	static constexpr int32 ToolOutputChars = 800;

	static FLimits GetLimits();
	// Tests lower the caps so a small archive shows what a large one would do; ResetLimits restores them.
	static void SetLimits(const FLimits& Limits);
	static void ResetLimits();

	static bool ComputeFileSha256(const FString& Path, FString& OutHexDigest, FString& OutError);
	// Creates Destination and unpacks the archive into it, once the tool's listing has passed CheckListing.
	static bool UnpackArchive(const FBlenderPinnedBuild& Row, const FString& ArchivePath, const FString& Destination, FString& OutError);
	static bool RunArchiveTool(const FString& Executable, const FString& Arguments, FString& OutError);
	// As above, keeping the tool's standard output.
	static bool RunArchiveTool(const FString& Executable, const FString& Arguments, FString& OutStdOut, FString& OutError);

	// Refuses absolute names, drive letters, "..", links, device files, FIFOs and sockets, and more entries or
	// unpacked bytes than the limits allow. OutError names the first refused entry.
	static bool CheckListing(const FString& Listing, EListingStyle Style, FString& OutError);
	// Every path written below Folder must stay inside it, and none may be a link.
	static bool CheckUnpackedTree(const FString& Folder, FString& OutError);

	static FString GetWindowsTarPath();
	// A path inside a PowerShell '...' literal: each single quote (' and the typographic U+2018 to U+201B) doubled.
	static FString QuoteForPowerShell(const FString& Path);

	// Verification of a version counts from the end of its download until its thread is done, whether or not
	// its install job was withdrawn meanwhile.
	static void BeginVerifying(const FString& Version);
	static void EndVerifying(const FString& Version);
	static bool IsVerifying(const FString& Version);

	// Runs between deleting the old install folder and moving the new one into place (tests only).
	static void SetBeforePlacementHook(TFunction<void()> Hook);
};
