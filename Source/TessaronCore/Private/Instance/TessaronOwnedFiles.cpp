/*
 * Supplies the rules and wording for writing files inside a given root folder. SplitBelow and
 * SplitParent cut a path into the root and the names below it, MayReplace decides from the write
 * mode whether what stands at a name may give way, and KindRefusal, FolderLinkRefusal and
 * BecauseOf word the failures. Two atomics are shared by the whole process: the counter behind
 * temporary names and the failures a test has injected. WriteText is a thin layer that encodes its
 * text and hands the bytes to WriteFile.
 */
#include "TessaronOwnedFiles.h"

#include "Containers/StringConv.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformProcess.h"
#include "Instance/TessaronOwnedFilesShared.h"
#include "Instance/TessaronRegularFiles.h"
#include "Misc/Paths.h"

#include <atomic>

namespace TessaronOwnedFilesLocal
{
	std::atomic<uint32> GTemporaryCounter{0};

	// What a test made each write step fail with (0: nothing).
	std::atomic<int32> GInjectedFailures[4] = {};

	// Windows file names compare without letter case.
	constexpr ESearchCase::Type PathCase = PLATFORM_WINDOWS ? ESearchCase::IgnoreCase : ESearchCase::CaseSensitive;

	// What the editor calls the kind of link it refuses at a file's own name.
	const TCHAR* const LinkWord = PLATFORM_WINDOWS ? TEXT("a symbolic link or junction") : TEXT("a symbolic link");

	// Enough of the name to tell whose temporary file it is. All of a name near the file system's limit (255 bytes or
	// characters) would push the temporary name past it, and a file that may be written would not be.
	constexpr int32 TemporaryStemChars = 48;

	FString Clean(const FString& Path)
	{
		FString Full = FPaths::ConvertRelativePathToFull(Path).Replace(TEXT("\\"), TEXT("/"));
		while (Full.Len() > 1 && Full.EndsWith(TEXT("/")) && !Full.EndsWith(TEXT(":/")))
		{
			Full.LeftChopInline(1);
		}
		return Full;
	}

	// Root /p and path /p/a/b.txt give the parts "a" and "b.txt". The root itself is accepted and
	// gives no parts, so a caller that needs a file name uses SplitParent. This compares text and
	// does not look at the disk, so links are not noticed here.
	bool SplitBelow(const FString& Root, const FString& Path, FString& OutRoot, TArray<FString>& OutParts, FString& OutError)
	{
		OutRoot = Clean(Root);
		const FString Full = Clean(Path);
		OutParts.Reset();
		// Tests the arguments as they were given, since Clean can turn an empty string into the
		// full path of a folder.
		if (Root.IsEmpty() || Path.IsEmpty())
		{
			OutError = TEXT("no path given");
			return false;
		}
		if (Full.Equals(OutRoot, PathCase))
		{
			return true;
		}
		// The closing slash keeps /project2/a from passing as something inside /project.
		const FString Prefix = OutRoot.EndsWith(TEXT("/")) ? OutRoot : OutRoot + TEXT("/");
		if (!Full.StartsWith(Prefix, PathCase))
		{
			OutError = FString::Printf(TEXT("'%s' is not inside '%s'"), *Full, *OutRoot);
			return false;
		}
		// Empty parts are dropped, so a//b gives "a" and "b".
		Full.Mid(Prefix.Len()).ParseIntoArray(OutParts, TEXT("/"), true);
		for (const FString& Part : OutParts)
		{
			// A ".." still left after the path was made full would lead out of the root once the
			// parts are followed one by one.
			if (Part == TEXT(".") || Part == TEXT(".."))
			{
				OutError = FString::Printf(TEXT("'%s' is not inside '%s'"), *Full, *OutRoot);
				return false;
			}
		}
		return true;
	}

	// On success there is at least one part: the last is the file's own name, the ones before it
	// are its folders.
	bool SplitParent(const FString& Root, const FString& Path, FString& OutRoot, TArray<FString>& OutParts, FString& OutError)
	{
		if (!SplitBelow(Root, Path, OutRoot, OutParts, OutError))
		{
			return false;
		}
		if (OutParts.Num() == 0)
		{
			OutError = FString::Printf(TEXT("'%s' is the folder itself"), *OutRoot);
			return false;
		}
		return true;
	}

	// Count may be smaller than the number of parts: one less gives the parent folder, and 0 gives
	// Root itself. It must not be larger.
	FString Join(const FString& Root, const TArray<FString>& Parts, int32 Count)
	{
		FString Path = Root;
		for (int32 Index = 0; Index < Count; ++Index)
		{
			// A root such as "/" already ends with a slash, and a second one is not added.
			Path = Path.EndsWith(TEXT("/")) ? Path + Parts[Index] : Path + TEXT("/") + Parts[Index];
		}
		return Path;
	}

	bool IsRoot(const FString& Root, const FString& Path)
	{
		return Clean(Root).Equals(Clean(Path), PathCase);
	}

	FString FolderLinkRefusal(const FString& Path)
	{
		return FString::Printf(TEXT("'%s' is %s that leads to no folder (to nothing, or to a file); make it lead to a folder, or remove it, and try again"),
			*Path, LinkWord);
	}

	// What is a participle that fits after "it is not", such as "read"; the link sentence adds
	// "through" to it.
	FString KindRefusal(const FString& Path, EKind Kind, const TCHAR* What)
	{
		switch (Kind)
		{
		case EKind::Link:
			return FString::Printf(TEXT("'%s' is %s; a link at a file's own name is never followed, so it is not %s through: remove the link (what "
										"it leads to stays as it is), or put a regular file there, and try again"),
				*Path, LinkWord, What);
		case EKind::Folder:
			return FString::Printf(TEXT("'%s' is a folder, not a regular file; it is not %s: move the folder away and try again"), *Path, What);
		default:
			return FString::Printf(TEXT("'%s' is not a regular file (a FIFO, socket or device); it is not %s: remove it and try again"), *Path, What);
		}
	}

	// Case-sensitive, so names that differ only in letter case still have a fixed order.
	void SortByName(TArray<TessaronOwnedFiles::FEntry>& Entries)
	{
		Entries.Sort([](const TessaronOwnedFiles::FEntry& A, const TessaronOwnedFiles::FEntry& B) { return A.Name.Compare(B.Name, ESearchCase::CaseSensitive) < 0; });
	}

	bool LoadAdopted(intptr_t Handle, const FString& Path, int64 MaxBytes, TArray<uint8>& OutBytes, FString& OutError)
	{
		TessaronRegularFiles::FReader Reader;
		if (Reader.Adopt(Handle) != TessaronRegularFiles::EOpen::Opened)
		{
			OutError = KindRefusal(Path, EKind::Other, TEXT("read"));
			return false;
		}
		if (TessaronRegularFiles::LoadOpened(Reader, MaxBytes, OutBytes) != TessaronRegularFiles::EOpen::Opened)
		{
			OutError = FString::Printf(TEXT("could not read '%s' (at most %lld bytes are read)"), *Path, static_cast<long long>(MaxBytes));
			return false;
		}
		return true;
	}

	// CreateNew accepts an unused name and nothing else, CreateOrReplace also a regular file, and
	// the remaining mode also a link. A folder or a device is refused in all modes.
	bool MayReplace(EKind Existing, TessaronOwnedFiles::EWrite Mode)
	{
		switch (Mode)
		{
		case TessaronOwnedFiles::EWrite::CreateNew:
			return Existing == EKind::Missing;
		case TessaronOwnedFiles::EWrite::CreateOrReplace:
			return Existing == EKind::Missing || Existing == EKind::File;
		default:
			return Existing == EKind::Missing || Existing == EKind::File || Existing == EKind::Link;
		}
	}

	// Level.json in process 4120 with the counter at 7 becomes .Level.json.4120.7.tmp. The process
	// id separates editors writing to the same folder, and the atomic counter separates threads of
	// one editor.
	FString OwnTemporaryName(const FString& Name)
	{
		int32 Keep = FMath::Min(Name.Len(), TemporaryStemChars);
		// Never half of a UTF-16 pair: its lone half converts to no valid name.
		if (Keep > 0 && Keep < Name.Len() && Name[Keep - 1] >= 0xD800 && Name[Keep - 1] <= 0xDBFF)
		{
			// With a pair on units 48 and 49, the cut would fall between them, so 47 units are
			// kept.
			--Keep;
		}
		return FString::Printf(TEXT(".%s.%u.%u.tmp"), *Name.Left(Keep), FPlatformProcess::GetCurrentProcessId(), GTemporaryCounter.fetch_add(1));
	}

	// Common causes get fixed words, so they read the same on all platforms. For others the
	// system's own message is fitted into a sentence: "The device is not ready." becomes "the
	// device is not ready".
	FString SystemReason(int32 Code)
	{
		switch (CommonReasonOf(Code))
		{
		case ECommonReason::NoSpace:
			return TEXT("no space left on the disk");
		case ECommonReason::Quota:
			return TEXT("the disk quota is used up");
		case ECommonReason::ReadOnly:
			return TEXT("the file system is read-only");
		case ECommonReason::Denied:
			return TEXT("permission denied");
		default:
			break;
		}
		TCHAR Buffer[512] = {};
		// Code 0 is not passed on, because the engine takes it as a request for the last system
		// error, which may have nothing to do with this failure.
		FString Text = Code != 0 ? FString(FPlatformMisc::GetSystemErrorMessage(Buffer, UE_ARRAY_COUNT(Buffer), Code)) : FString();
		Text.TrimStartAndEndInline();
		Text.RemoveFromEnd(TEXT("."));
		if (Text.IsEmpty())
		{
			return FString::Printf(TEXT("system error %d"), Code);
		}
		// It follows a colon inside a sentence.
		return Text.Left(1).ToLower() + Text.Mid(1);
	}

	FString BecauseOf(const FString& What, int32 Code)
	{
		// Code 0 means no system cause is known, so What stands alone without a colon.
		return Code != 0 ? What + TEXT(": ") + SystemReason(Code) : What;
	}

	int32 InjectedFailure(TessaronOwnedFiles::EWriteStep Step)
	{
		// The step's enum value is the index, so the array must have a slot for each step.
		return GInjectedFailures[int32(Step)].load();
	}
}

namespace TessaronOwnedFiles
{
	FString ProjectRoot()
	{
		return FPaths::ConvertRelativePathToFull(FPaths::ProjectDir());
	}

	bool IsBelowProject(const FString& Path)
	{
		return FPaths::IsUnderDirectory(FPaths::ConvertRelativePathToFull(Path), ProjectRoot());
	}

	// An empty Text writes an empty file, or one of three bytes when a byte order mark is asked
	// for.
	bool WriteText(const FString& Root, const FString& Path, const FString& Text, bool bByteOrderMark, EWrite Mode, FString& OutError,
		const FString& TemporaryName)
	{
		// Passing the length keeps text after an embedded zero character, where a plain conversion
		// would stop.
		const FTCHARToUTF8 Utf8(*Text, Text.Len());
		TArray<uint8> Bytes;
		if (bByteOrderMark)
		{
			Bytes.Append({0xEF, 0xBB, 0xBF});
		}
		Bytes.Append(reinterpret_cast<const uint8*>(Utf8.Get()), Utf8.Length());
		return WriteFile(Root, Path, Bytes, Mode, OutError, TemporaryName);
	}

	// The failure stays set until the same step is given 0, so a test has to clear it for the next
	// one.
	void FailWriteStepForTests(EWriteStep Step, int32 SystemError)
	{
		TessaronOwnedFilesLocal::GInjectedFailures[int32(Step)].store(SystemError);
	}
}
