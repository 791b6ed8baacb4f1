/*
 * Recognises generated files by their leading bytes and puts them on disk without exposing a
 * half-written result. Saves, folder creation and deletes first ask whether the path lies below
 * the project: there the owned-files helpers do the work, elsewhere the engine's file manager
 * does. Saving under a new name claims the name with an empty file and then replaces that file, so
 * claim and fill must stay in this order. The naming helpers turn free text into a package name
 * and step past packages that already exist. Nothing is remembered between calls.
 */
#include "AssetGen/TessaronAssetGenFiles.h"

#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "Misc/FileHelper.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"
#include "TessaronOutputPath.h"
#include "TessaronOwnedFiles.h"
#include "Instance/TessaronPlatformFiles.h"

namespace TessaronAssetGenFilesLocal
{
	// Checks the length before reading, so a short buffer answers false instead of being read past
	// its end. A four-byte prefix at offset 8 needs at least 12 bytes.
	bool StartsWithBytes(const TArray<uint8>& Bytes, std::initializer_list<uint8> Prefix, int32 Offset = 0)
	{
		if (Bytes.Num() < Offset + static_cast<int32>(Prefix.size()))
		{
			return false;
		}
		int32 Index = Offset;
		for (uint8 Byte : Prefix)
		{
			if (Bytes[Index++] != Byte)
			{
				return false;
			}
		}
		return true;
	}
}

FString TessaronAssetGen::DetectImageExtension(const TArray<uint8>& Bytes)
{
	using TessaronAssetGenFilesLocal::StartsWithBytes;
	// The BMP mark is only two bytes long and the JPEG one three; this floor keeps such a tiny
	// buffer from being called an image.
	if (Bytes.Num() < 4)
	{
		return FString();
	}
	if (StartsWithBytes(Bytes, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}))
	{
		return TEXT("png");
	}
	if (StartsWithBytes(Bytes, {0xFF, 0xD8, 0xFF}))
	{
		return TEXT("jpg");
	}
	// RIFF is a container that WAV files use too, so the four bytes at offset 8 have to name WebP
	// as well.
	if (StartsWithBytes(Bytes, {0x52, 0x49, 0x46, 0x46}) && StartsWithBytes(Bytes, {0x57, 0x45, 0x42, 0x50}, 8))
	{
		return TEXT("webp");
	}
	if (StartsWithBytes(Bytes, {0x42, 0x4D}))
	{
		return TEXT("bmp");
	}
	if (StartsWithBytes(Bytes, {0x47, 0x49, 0x46, 0x38}))
	{
		return TEXT("gif");
	}
	// TIFF exists in both byte orders, so the little-endian (II) and big-endian (MM) marks both
	// count.
	if (StartsWithBytes(Bytes, {0x49, 0x49, 0x2A, 0x00}) || StartsWithBytes(Bytes, {0x4D, 0x4D, 0x00, 0x2A}))
	{
		return TEXT("tiff");
	}
	if (StartsWithBytes(Bytes, {0x44, 0x44, 0x53, 0x20}))
	{
		return TEXT("dds");
	}
	if (StartsWithBytes(Bytes, {0x76, 0x2F, 0x31, 0x01}))
	{
		return TEXT("exr");
	}
	return FString();
}

FString TessaronAssetGen::SniffAudioFormat(const TArray<uint8>& Bytes)
{
	const int32 Num = Bytes.Num();
	if (Num >= 4 && Bytes[0] == 0x66 && Bytes[1] == 0x4C && Bytes[2] == 0x61 && Bytes[3] == 0x43)
	{
		return TEXT("flac");
	}
	// An MP3 starts either with an ID3 tag or straight with a frame, whose sync is eleven set
	// bits: the whole first byte and the top three of the second. 0xFB & 0xE0 gives 0xE0 and
	// passes; 0xD8 & 0xE0 gives 0xC0 and does not.
	if ((Num >= 3 && Bytes[0] == 0x49 && Bytes[1] == 0x44 && Bytes[2] == 0x33) || (Num >= 2 && Bytes[0] == 0xFF && (Bytes[1] & 0xE0) == 0xE0))
	{
		return TEXT("mp3");
	}
	if (Num >= 4 && Bytes[0] == 0x4F && Bytes[1] == 0x67 && Bytes[2] == 0x67 && Bytes[3] == 0x53)
	{
		return TEXT("ogg");
	}
	// Also the answer for empty or unknown bytes, so "wav" is a default and no proof.
	// DescribeWrongResult is the check that demands the WAV marks.
	return TEXT("wav");
}

// Twelve leading bytes are enough for every kind tested here, since the RIFF checks read bytes 8
// to 11; up to 40 are quoted in the message, so a longer head makes a more useful error.
FString TessaronAssetGen::DescribeWrongResult(EGenResultKind Kind, const TArray<uint8>& Head, const FString& ContentType)
{
	using TessaronAssetGenFilesLocal::StartsWithBytes;
	bool bRight = false;
	const TCHAR* KindName = TEXT("");
	switch (Kind)
	{
	case EGenResultKind::Image:
	{
		const FString Extension = DetectImageExtension(Head);
		// Narrower than DetectImageExtension: a GIF, BMP, TIFF, DDS or EXR is recognised there but
		// still counts as a wrong result here.
		bRight = Extension == TEXT("png") || Extension == TEXT("jpg") || Extension == TEXT("webp");
		KindName = TEXT("an image (PNG, JPEG or WebP)");
		break;
	}
	case EGenResultKind::Audio:
		bRight = (StartsWithBytes(Head, {'R', 'I', 'F', 'F'}) && StartsWithBytes(Head, {'W', 'A', 'V', 'E'}, 8))
			|| StartsWithBytes(Head, {'I', 'D', '3'}) || (Head.Num() >= 2 && Head[0] == 0xFF && (Head[1] & 0xE0) == 0xE0)
			|| StartsWithBytes(Head, {'O', 'g', 'g', 'S'}) || StartsWithBytes(Head, {'f', 'L', 'a', 'C'});
		KindName = TEXT("audio (WAV, MP3, Ogg or FLAC)");
		break;
	case EGenResultKind::Video:
		// An MP4 opens with a four-byte box size, so its type mark is looked for at offset 4; the
		// WebM mark stands at the very start.
		bRight = StartsWithBytes(Head, {'f', 't', 'y', 'p'}, 4) || StartsWithBytes(Head, {0x1A, 0x45, 0xDF, 0xA3});
		KindName = TEXT("a video (MP4 or WebM)");
		break;
	case EGenResultKind::Model:
		bRight = StartsWithBytes(Head, {'g', 'l', 'T', 'F'}) || StartsWithBytes(Head, {'K', 'a', 'y', 'd', 'a', 'r', 'a', ' ', 'F', 'B', 'X'})
			|| StartsWithBytes(Head, {';', ' ', 'F', 'B', 'X'});
		KindName = TEXT("a model (GLB or FBX)");
		break;
	}
	if (bRight)
	{
		return FString();
	}
	if (Head.Num() == 0)
	{
		return FString::Printf(TEXT("the result is empty, not %s (content type '%s')"), KindName, *ContentType);
	}
	FString Start;
	for (int32 Index = 0; Index < FMath::Min(Head.Num(), 40); ++Index)
	{
		const uint8 Byte = Head[Index];
		// Bytes outside printable ASCII become dots, so line breaks and binary data cannot garble
		// the message while a JSON or HTML answer stays readable.
		Start.AppendChar(Byte >= 0x20 && Byte < 0x7F ? TCHAR(Byte) : TEXT('.'));
	}
	return FString::Printf(TEXT("the result is not %s: content type '%s', starting '%s'"), KindName, *ContentType, *Start);
}

TArray<uint8> TessaronAssetGen::ReadFileHead(const FString& Path, int32 Count)
{
	TArray<uint8> Head;
	TUniquePtr<FArchive> Reader(IFileManager::Get().CreateFileReader(*Path));
	if (!Reader || Count <= 0)
	{
		return Head;
	}
	// Clamped to the file's size, so a 10-byte file asked for 40 bytes gives an array of 10 and no
	// unfilled tail. Count is an int32, so the result fits the cast below.
	const int64 Size = FMath::Min<int64>(Reader->TotalSize(), Count);
	if (Size > 0)
	{
		Head.SetNumUninitialized(static_cast<int32>(Size));
		Reader->Serialize(Head.GetData(), Size);
	}
	return Head;
}

bool TessaronAssetGen::ResolveProjectFile(const FString& Path, FString& OutFullPath, FString& OutError)
{
	return Tessaron::OutputPath::ResolveInsideProject(Path, OutFullPath, OutError, [&Path](const FString& ProjectRoot)
	{
		return FString::Printf(TEXT("'%s' is not a file inside the project folder '%s'; local files sent to fal must lie there"),
			*Path, *ProjectRoot);
	});
}

bool TessaronAssetGen::SaveBytesReplacing(const TArray<uint8>& Bytes, const FString& Path)
{
	// Generated and downloaded files land in the project's own folders, which the user may have linked elsewhere
	// (followed): only a regular file is replaced, and a link at the file's own name is never written through.
	if (TessaronOwnedFiles::IsBelowProject(Path))
	{
		FString Error;
		return TessaronOwnedFiles::WriteFile(TessaronOwnedFiles::ProjectRoot(), Path, Bytes, TessaronOwnedFiles::EWrite::CreateOrReplace, Error);
	}
	// The temporary file sits in the same folder as Path, so the rename need not cross volumes.
	// The process id keeps two editors saving the same Path apart, as in "a.png.4242.tmp".
	const FString TempPath = FString::Printf(TEXT("%s.%u.tmp"), *Path, FPlatformProcess::GetCurrentProcessId());
	if (FFileHelper::SaveArrayToFile(Bytes, *TempPath) && TessaronPlatformFiles::RenameReplacing(Path, TempPath))
	{
		return true;
	}
	// Reached when either the write or the rename failed. The flags accept a missing file and
	// remove a read-only one, quietly, so no leftover stays beside Path.
	IFileManager::Get().Delete(*TempPath, false, true, true);
	return false;
}

void TessaronAssetGen::MakeJobFolder(const FString& Folder)
{
	if (TessaronOwnedFiles::IsBelowProject(Folder))
	{
		FString Error;
		TessaronOwnedFiles::MakeFolders(TessaronOwnedFiles::ProjectRoot(), Folder, Error);
		return;
	}
	IFileManager::Get().MakeDirectory(*Folder, true);
}

void TessaronAssetGen::DeleteWrittenFile(const FString& Path)
{
	if (TessaronOwnedFiles::IsBelowProject(Path))
	{
		FString Error;
		TessaronOwnedFiles::DeleteRegularFile(TessaronOwnedFiles::ProjectRoot(), Path, Error);
		return;
	}
	IFileManager::Get().Delete(*Path, false, true, true);
}

namespace TessaronAssetGenNewFiles
{
	// An empty file made at Path where nothing is. bOutTaken: something (a file, a folder, a link) holds the name.
	// Inside the project a link at the name counts as taken (a linked folder on the way is followed).
	bool ClaimEmptyFile(const FString& Path, bool& bOutTaken)
	{
		bOutTaken = false;
		if (TessaronOwnedFiles::IsBelowProject(Path))
		{
			const FString ProjectRoot = TessaronOwnedFiles::ProjectRoot();
			FString Error;
			if (TessaronOwnedFiles::WriteFile(ProjectRoot, Path, TArrayView<const uint8>(), TessaronOwnedFiles::EWrite::CreateNew, Error))
			{
				return true;
			}
			TessaronOwnedFiles::EKind Kind = TessaronOwnedFiles::EKind::Missing;
			// Tells an occupied name from a place that cannot be written. Kind starts as Missing
			// and a failed inspection counts as not taken, so the caller stops there instead of
			// trying thousands of further names.
			bOutTaken = TessaronOwnedFiles::Inspect(ProjectRoot, Path, Kind, Error) && Kind != TessaronOwnedFiles::EKind::Missing;
			return false;
		}
		// The no-replace flag makes the save fail on an existing file, so testing the name and
		// claiming it are one step.
		if (FFileHelper::SaveArrayToFile(TArrayView<const uint8>(), *Path, &IFileManager::Get(), FILEWRITE_NoReplaceExisting))
		{
			return true;
		}
		bOutTaken = IFileManager::Get().FileExists(*Path) || IFileManager::Get().DirectoryExists(*Path);
		return false;
	}

	// Claims the first free of Path, "<stem>_1<ext>", "<stem>_2<ext>" … by an exclusive create and lets Fill
	// replace the claimed empty file whole: a file that appears between a look and a write (the user's,
	// another job's) is never the one replaced.
	bool ClaimFreeNameAndFill(const FString& Path, TFunctionRef<bool(const FString&)> Fill, FString& OutPath)
	{
		constexpr int32 MaxSuffix = 9999;
		// "/A/hit.wav" splits into "/A/hit" and ".wav", which makes the second candidate
		// "/A/hit_1.wav". Without an extension the number simply ends the name.
		const FString Stem = FPaths::Combine(FPaths::GetPath(Path), FPaths::GetBaseFilename(Path));
		const FString Extension = FPaths::GetExtension(Path, /*bIncludeDot*/ true);
		for (int32 Suffix = 0; Suffix <= MaxSuffix; ++Suffix)
		{
			const FString Candidate = Suffix == 0 ? Path : FString::Printf(TEXT("%s_%d%s"), *Stem, Suffix, *Extension);
			bool bTaken = false;
			if (!ClaimEmptyFile(Candidate, bTaken))
			{
				// A link to nothing holds the name as well: it is stepped over, never written through.
				if (bTaken || IFileManager::Get().IsSymlink(*Candidate))
				{
					continue;
				}
				// The name is free and still could not be created, for example in a folder that
				// cannot be written. Another suffix would meet the same obstacle.
				return false;
			}
			if (!Fill(Candidate))
			{
				// Removes the empty claim, so a failed fill leaves no zero-byte file and the name
				// is free again.
				TessaronAssetGen::DeleteWrittenFile(Candidate);
				return false;
			}
			OutPath = Candidate;
			return true;
		}
		// All 10000 names, the plain one and suffixes 1 to 9999, were taken; OutPath is left
		// untouched.
		return false;
	}
}

bool TessaronAssetGen::SaveBytesAsNewFile(const TArray<uint8>& Bytes, const FString& Path, FString& OutPath)
{
	return TessaronAssetGenNewFiles::ClaimFreeNameAndFill(Path, [&Bytes](const FString& Claimed) { return SaveBytesReplacing(Bytes, Claimed); }, OutPath);
}

bool TessaronAssetGen::MoveFileAsNewFile(const FString& From, const FString& Path, FString& OutPath)
{
	return TessaronAssetGenNewFiles::ClaimFreeNameAndFill(Path, [&From](const FString& Claimed) { return TessaronPlatformFiles::RenameReplacing(Claimed, From); },
		OutPath);
}

FString TessaronAssetGen::MakeSafeAssetName(const FString& Text, const FString& Fallback)
{
	constexpr int32 MaxLength = 64;
	FString Name;
	bool bOnlyUnderscores = true;
	for (TCHAR Char : Text)
	{
		if (Name.Len() == MaxLength)
		{
			break;
		}
		const bool bKept = (Char >= TEXT('a') && Char <= TEXT('z')) || (Char >= TEXT('A') && Char <= TEXT('Z')) || (Char >= TEXT('0') && Char <= TEXT('9'))
			|| Char == TEXT('_') || Char == TEXT('-');
		Name.AppendChar(bKept ? Char : TEXT('_'));
		bOnlyUnderscores &= !bKept || Char == TEXT('_');
	}
	return bOnlyUnderscores ? Fallback : Name;
}

FString TessaronAssetGen::FreeAssetPackage(const FString& PackagePath)
{
	// Enough for any real folder; past it the last candidate is given and the import reports the clash.
	constexpr int32 MaxTries = 10000;
	auto IsTaken = [](const FString& Candidate)
	{
		// Both looks are needed: FindPackage sees packages in memory that may not be saved yet,
		// DoesPackageExist sees those on disk that are not loaded.
		return FindPackage(nullptr, *Candidate) != nullptr || FPackageName::DoesPackageExist(Candidate);
	};
	FString Candidate = PackagePath;
	for (int32 Suffix = 1; Suffix <= MaxTries && IsTaken(Candidate); ++Suffix)
	{
		// Built from PackagePath and not from the last candidate, giving T, T_1, T_2 and not
		// T_1_2. Nothing is reserved, so two calls made before either package exists return the
		// same path.
		Candidate = FString::Printf(TEXT("%s_%d"), *PackagePath, Suffix);
	}
	return Candidate;
}
