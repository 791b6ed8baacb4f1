// Long package names: mount points, validation and the mapping to package files.
#include "Misc/PackageName.h"

#include "Misc/Paths.h"
#include "PackageBuiltIns.h"
#include "UObject/Package.h"

#include <mutex>

DEFINE_LOG_CATEGORY_STATIC(LogPackageName, Log, All);

namespace
{
	// Characters a long package name may not hold (space reported apart).
	const TCHAR* const InvalidLongPackageCharacters = TEXT("\\:*?\"<>|',.&!~\n\r\t@#");

	// Roots without files, valid only where read-only roots are allowed.
	const TCHAR* const ReadOnlyRoots[] = {TEXT("/Script/"), TEXT("/Temp/"), TEXT("/Config/"), TEXT("/Memory/")};

	// Pairs a root with the folder its packages live in. Both strings end in '/', so a root and a
	// folder can be swapped for each other by cutting one prefix and adding the other.
	struct FMountPoint
	{
		// Ends in '/', which keeps prefix tests on whole folder names: "/Game/" matches "/Game/A"
		// but not "/GameX/A".
		FString Root;
		// Empty for the roots that follow the project and engine folders (looked up on each use).
		FString ContentPath;
	};

	// The roots added at run time, with the lock that guards them. Hold Mutex only for short reads
	// or edits of Registered: it is not recursive, so calling WritableMounts or
	// QueryRootContentPaths while holding it would deadlock.
	struct FMountTable
	{
		std::mutex Mutex;
		// Guarded by Mutex. "/Game/" and "/Engine/" are not put here by default; WritableMounts
		// and QueryRootContentPaths add them themselves.
		TArray<FMountPoint> Registered;
	};

	// Built on first use, which C++ makes thread-safe for a function static. The table is never
	// deleted, so it and its mutex stay usable while other static objects are being destroyed at
	// exit.
	FMountTable& Mounts()
	{
		static FMountTable* Table = new FMountTable();
		return *Table;
	}

	// Takes the path by value because it is edited in place. Normalizing first means "/Mod" and
	// "/Mod/" both come out as "/Mod/", so roots can be compared as plain strings.
	FString WithTrailingSlash(FString Path)
	{
		FPaths::NormalizeDirectoryName(Path);
		if (!Path.EndsWith(TEXT("/")))
		{
			Path += TEXT("/");
		}
		return Path;
	}

	// Every writable root with its content folder (full path, trailing '/'), longest root first.
	TArray<FMountPoint> WritableMounts()
	{
		// Works as a snapshot: the caller gets copies and can search them without the lock, but a
		// mount registered later is not in them. The two fixed roots are resolved again on each
		// call.
		TArray<FMountPoint> Result;
		Result.Add({TEXT("/Game/"), WithTrailingSlash(FPaths::ConvertRelativePathToFull(FPaths::ProjectContentDir()))});
		Result.Add({TEXT("/Engine/"), WithTrailingSlash(FPaths::ConvertRelativePathToFull(FPaths::EngineContentDir()))});
		{
			// The lock covers only the copying; it is released before the sort.
			std::lock_guard<std::mutex> Lock(Mounts().Mutex);
			for (const FMountPoint& Mount : Mounts().Registered)
			{
				Result.Add(Mount);
			}
		}
		// FindMountForPackage takes the first match, so nested roots need the longer one in front.
		// With "/Game/Mod/" and "/Game/" both present, "/Game/Mod/A" must resolve to the former.
		Result.Sort([](const FMountPoint& A, const FMountPoint& B) { return A.Root.Len() > B.Root.Len(); });
		return Result;
	}

	// Returns the first mount whose root starts the name, or null. The pointer refers into
	// MountList, so the caller has to keep that array alive and unchanged while using it; that is
	// why callers store the list in a local first.
	const FMountPoint* FindMountForPackage(const TArray<FMountPoint>& MountList, const FString& PackageName)
	{
		for (const FMountPoint& Mount : MountList)
		{
			if (PackageName.StartsWith(Mount.Root, ESearchCase::IgnoreCase))
			{
				return &Mount;
			}
		}
		return nullptr;
	}

	// Roots here have no content folder, so a match says the name is acceptable but never leads to
	// a file name.
	bool IsUnderReadOnlyRoot(const FString& PackageName)
	{
		for (const TCHAR* Root : ReadOnlyRoots)
		{
			if (PackageName.StartsWith(Root, ESearchCase::IgnoreCase))
			{
				return true;
			}
		}
		return false;
	}

	// Lists the offending characters once each, in order of first appearance, for use in error
	// messages: "a.b,c." gives ".,". An empty result means none were found. A space is not in the
	// set, so callers test for it separately.
	FString InvalidCharactersIn(const FString& Name)
	{
		FString Found;
		for (TCHAR Char : Name)
		{
			if (FCString::Strchr(InvalidLongPackageCharacters, Char) && !Found.Contains(FString::Chr(Char), ESearchCase::CaseSensitive))
			{
				Found.AppendChar(Char);
			}
		}
		return Found;
	}

	// Checks the spelling alone, without looking at mount points. The first failed test decides
	// the error, so the order matters: "Game//A b" breaks several rules but is reported for its
	// space. OutCode is left as it was when the name passes.
	bool CheckText(const FString& Name, FPackageName::EErrorCode& OutCode)
	{
		using EErrorCode = FPackageName::EErrorCode;
		if (Name.IsEmpty())
		{
			OutCode = EErrorCode::PackageNameEmptyPath;
			return false;
		}
		if (Name.Contains(TEXT(" "), ESearchCase::CaseSensitive))
		{
			OutCode = EErrorCode::PackageNameSpacesNotAllowed;
			return false;
		}
		if (!InvalidCharactersIn(Name).IsEmpty())
		{
			OutCode = EErrorCode::PackageNameContainsInvalidCharacters;
			return false;
		}
		if (!Name.StartsWith(TEXT("/")))
		{
			OutCode = EErrorCode::LongPackageNames_PathWithNoStartingSlash;
			return false;
		}
		// Tested before the trailing slash, so "/Game//" is reported for its double slash.
		if (Name.Contains(TEXT("//")))
		{
			OutCode = EErrorCode::LongPackageNames_PathWithDoubleSlash;
			return false;
		}
		if (Name.EndsWith(TEXT("/")))
		{
			OutCode = EErrorCode::LongPackageNames_PathWithTrailingSlash;
			return false;
		}
		if (Name.Len() < 2)
		{
			OutCode = EErrorCode::LongPackageNames_PathTooShort;
			return false;
		}
		return true;
	}

	// Builds the list of roots for the "not mounted" message. It takes the mount lock through
	// QueryRootContentPaths, so it must not be called while that lock is held.
	FString RootList()
	{
		TArray<FString> Roots;
		FPackageName::QueryRootContentPaths(Roots);
		return FString::Join(Roots, TEXT(", "));
	}
}

// Turns a code into a message, recomputing details from InPath: the invalid characters are
// searched for again, and the roots are those mounted now, not when the check failed. The
// not-mounted case takes the mount lock.
FString FPackageName::FormatErrorAsString(const FString& InPath, EErrorCode ErrorCode)
{
	switch (ErrorCode)
	{
	case EErrorCode::PackageNameEmptyPath:
		return TEXT("Input package name is empty.");
	case EErrorCode::PackageNamePathNotMounted:
		return FString::Printf(TEXT("Path '%s' does not start with a valid root. Path must begin with one of: %s"), *InPath, *RootList());
	case EErrorCode::PackageNamePathIsMemoryOnly:
		return FString::Printf(TEXT("Path '%s' is in a memory-only root."), *InPath);
	case EErrorCode::PackageNameSpacesNotAllowed:
		return FString::Printf(TEXT("Input '%s' contains one or more spaces; package names may not contain spaces."), *InPath);
	case EErrorCode::PackageNameContainsInvalidCharacters:
		return FString::Printf(TEXT("Input '%s' contains one or more invalid characters: %s"), *InPath, *InvalidCharactersIn(InPath));
	case EErrorCode::LongPackageNames_PathTooShort:
		return FString::Printf(TEXT("Path '%s' should be at least 2 characters long."), *InPath);
	case EErrorCode::LongPackageNames_PathWithNoStartingSlash:
		return FString::Printf(TEXT("Path '%s' should start with a '/'."), *InPath);
	case EErrorCode::LongPackageNames_PathWithTrailingSlash:
		return FString::Printf(TEXT("Path '%s' may not end with a '/'."), *InPath);
	case EErrorCode::LongPackageNames_PathWithDoubleSlash:
		return FString::Printf(TEXT("Path '%s' contains '//'."), *InPath);
	case EErrorCode::PackageNameUnknown:
	default:
		return FString::Printf(TEXT("Package name '%s' is not valid."), *InPath);
	}
}

FText FPackageName::FormatErrorAsText(const FString& InPath, EErrorCode ErrorCode)
{
	return FText::FromString(FormatErrorAsString(InPath, ErrorCode));
}

// Checks the spelling first, then the root. Read-only roots count only when the caller asks for
// them; otherwise "/Script/X" needs a registered mount that covers it. OutReason may be null and
// is written only on failure.
bool FPackageName::IsValidLongPackageName(const FString& InLongPackageName, bool bIncludeReadOnlyRoots, EErrorCode* OutReason)
{
	EErrorCode Code = EErrorCode::PackageNameUnknown;
	if (!CheckText(InLongPackageName, Code))
	{
		if (OutReason)
		{
			*OutReason = Code;
		}
		return false;
	}
	// CheckText has already refused a trailing '/', so a name that starts with "/Script/" is known
	// to have something after it.
	if (bIncludeReadOnlyRoots && IsUnderReadOnlyRoot(InLongPackageName))
	{
		return true;
	}
	// Kept in a local because Mount points into it.
	const TArray<FMountPoint> MountList = WritableMounts();
	const FMountPoint* Mount = FindMountForPackage(MountList, InLongPackageName);
	// The root alone ("/Game/X" needs something after "/Game/").
	if (!Mount || InLongPackageName.Len() <= Mount->Root.Len())
	{
		if (OutReason)
		{
			*OutReason = EErrorCode::PackageNamePathNotMounted;
		}
		return false;
	}
	return true;
}

// Runs the error-code overload and formats its code as text. The message is built only when the
// name fails and the caller wants a reason, and OutReason is not touched on success.
bool FPackageName::IsValidLongPackageName(const FString& InLongPackageName, bool bIncludeReadOnlyRoots, FText* OutReason)
{
	EErrorCode Code = EErrorCode::PackageNameUnknown;
	if (IsValidLongPackageName(InLongPackageName, bIncludeReadOnlyRoots, &Code))
	{
		return true;
	}
	if (OutReason)
	{
		*OutReason = FormatErrorAsText(InLongPackageName, Code);
	}
	return false;
}

// Applies only the spelling rules, so "/Nowhere/A" passes even if no such root is mounted.
bool FPackageName::IsValidTextForLongPackageName(const FString& InLongPackageName, FText* OutReason)
{
	EErrorCode Code = EErrorCode::PackageNameUnknown;
	if (CheckText(InLongPackageName, Code))
	{
		return true;
	}
	if (OutReason)
	{
		*OutReason = FormatErrorAsText(InLongPackageName, Code);
	}
	return false;
}

// Returns true when the name is bad, the opposite sense of the IsValid functions. Other rules are
// not tested, so an empty name gives false. If a space and other invalid characters are both
// present, the space is the one reported.
bool FPackageName::DoesPackageNameContainInvalidCharacters(const FString& InLongPackageName, FText* OutReason)
{
	const bool bHasSpace = InLongPackageName.Contains(TEXT(" "), ESearchCase::CaseSensitive);
	if (!bHasSpace && InvalidCharactersIn(InLongPackageName).IsEmpty())
	{
		return false;
	}
	if (OutReason)
	{
		*OutReason = FormatErrorAsText(InLongPackageName,
			bHasSpace ? EErrorCode::PackageNameSpacesNotAllowed : EErrorCode::PackageNameContainsInvalidCharacters);
	}
	return true;
}

// Splits at the first '.' and validates the part before it as a package name, with read-only roots
// allowed. For "/Game/A.B" the dot is at index 7, so "/Game/A" is checked. A missing dot, or one
// at the very end, fails here with its own message.
bool FPackageName::IsValidObjectPath(const FString& InObjectPath, FText* OutReason)
{
	int32 Dot = INDEX_NONE;
	if (!InObjectPath.FindChar(TEXT('.'), Dot) || Dot == InObjectPath.Len() - 1)
	{
		if (OutReason)
		{
			*OutReason = FText::FromString(FString::Printf(TEXT("Object path '%s' should contain a '.' followed by the object name."), *InObjectPath));
		}
		return false;
	}
	return IsValidLongPackageName(InObjectPath.Left(Dot), true, OutReason);
}

// Any '/' makes a name long, wherever it stands; nothing else is checked.
bool FPackageName::IsShortPackageName(const FString& PossiblyLongName)
{
	return !PossiblyLongName.Contains(TEXT("/"));
}

const FString& FPackageName::GetAssetPackageExtension()
{
	static const FString Extension(TEXT(".uasset"));
	return Extension;
}

const FString& FPackageName::GetMapPackageExtension()
{
	static const FString Extension(TEXT(".umap"));
	return Extension;
}

// Accepts the extension with or without its dot and in any case, so "umap" and ".UMAP" both match.
bool FPackageName::IsPackageExtension(const TCHAR* Ext)
{
	FString Extension(Ext);
	if (!Extension.StartsWith(TEXT(".")))
	{
		Extension = TEXT(".") + Extension;
	}
	return Extension.Equals(GetAssetPackageExtension(), ESearchCase::IgnoreCase) || Extension.Equals(GetMapPackageExtension(), ESearchCase::IgnoreCase);
}

// Swaps the root for its content folder and appends the extension: "/Game/Maps/A" with ".umap"
// loses the 6 characters of "/Game/" and becomes the project content folder plus "Maps/A.umap".
// The spelling is not validated and the file need not exist. Without a matching root it returns
// false and leaves OutFilename alone.
bool FPackageName::TryConvertLongPackageNameToFilename(const FString& InLongPackageName, FString& OutFilename, const FString& InExtension)
{
	const TArray<FMountPoint> MountList = WritableMounts();
	const FMountPoint* Mount = FindMountForPackage(MountList, InLongPackageName);
	if (!Mount)
	{
		return false;
	}
	OutFilename = Mount->ContentPath + InLongPackageName.RightChop(Mount->Root.Len()) + InExtension;
	return true;
}

// For callers that treat an unmapped name as a programming error: it is logged as Fatal. Use
// TryConvertLongPackageNameToFilename where failure is an expected outcome.
FString FPackageName::LongPackageNameToFilename(const FString& InLongPackageName, const FString& InExtension)
{
	FString Filename;
	if (!TryConvertLongPackageNameToFilename(InLongPackageName, Filename, InExtension))
	{
		UE_LOG(LogPackageName, Fatal, TEXT("LongPackageNameToFilename failed to convert '%s'. Path does not map to any roots."), *InLongPackageName);
	}
	return Filename;
}

// Accepts either a file name or something that is already a package name, with or without a
// package extension. OutPackageName is written only on success, and the failure text only when the
// caller passes a string for it.
bool FPackageName::TryConvertFilenameToLongPackageName(const FString& InFilename, FString& OutPackageName, FString* OutFailureReason)
{
	FString Path = InFilename;
	FPaths::NormalizeFilename(Path);
	const FString Extension = FPaths::GetExtension(Path, true);
	// Only known package extensions are cut, so "/Game/A.uasset" becomes "/Game/A" while
	// "/Game/A.txt" keeps its ending.
	if (!Extension.IsEmpty() && IsPackageExtension(*Extension))
	{
		Path.LeftChopInline(Extension.Len());
	}
	const TArray<FMountPoint> MountList = WritableMounts();
	// Already a package name under a root.
	if (Path.StartsWith(TEXT("/")) && (FindMountForPackage(MountList, Path) || IsUnderReadOnlyRoot(Path)) && !FPaths::FileExists(InFilename))
	{
		OutPackageName = Path;
		return true;
	}
	// Relative paths must be made full, because the content folders in the list are full paths.
	// Those end in '/', so a file under "Content2/" does not match "Content/".
	const FString FullPath = FPaths::ConvertRelativePathToFull(Path);
	for (const FMountPoint& Mount : MountList)
	{
		if (FullPath.StartsWith(Mount.ContentPath, ESearchCase::CaseSensitive))
		{
			// The reverse of the package-to-file swap: the content folder is cut off and the root
			// put in its place.
			OutPackageName = Mount.Root + FullPath.RightChop(Mount.ContentPath.Len());
			return true;
		}
	}
	if (OutFailureReason)
	{
		*OutFailureReason = FString::Printf(TEXT("FilenameToLongPackageName failed to convert '%s'. Path does not map to any roots."), *InFilename);
	}
	return false;
}

FString FPackageName::FilenameToLongPackageName(const FString& InFilename)
{
	FString PackageName;
	FString Reason;
	if (!TryConvertFilenameToLongPackageName(InFilename, PackageName, &Reason))
	{
		UE_LOG(LogPackageName, Fatal, TEXT("%s"), *Reason);
	}
	return PackageName;
}

// Looks for the package's file, trying the asset extension before the map one, then for a built-in
// package. OutFilename is optional and set only when true is returned.
bool FPackageName::DoesPackageExist(const FString& LongPackageName, FString* OutFilename, bool InAllowTextFormats)
{
	// The cast picks the error-code overload; a bare nullptr would fit the FText one equally well
	// and not compile.
	if (!IsValidLongPackageName(LongPackageName, false, static_cast<EErrorCode*>(nullptr)))
	{
		return false;
	}
	FString Base;
	if (!TryConvertLongPackageNameToFilename(LongPackageName, Base))
	{
		return false;
	}
	for (const FString* Extension : {&GetAssetPackageExtension(), &GetMapPackageExtension()})
	{
		if (FPaths::FileExists(Base + *Extension))
		{
			if (OutFilename)
			{
				*OutFilename = Base + *Extension;
			}
			return true;
		}
	}
	// Engine content the stand-in builds in memory counts as present on disk.
	if (StandIn::Private::IsBuiltInPackage(LongPackageName))
	{
		// No file was found on this path, so the reported name is the one the package would have
		// as an asset.
		if (OutFilename)
		{
			*OutFilename = Base + GetAssetPackageExtension();
		}
		return true;
	}
	return false;
}

// Takes what follows the last '/': in "/Game/Maps/A" that slash is at index 10, leaving "A". A
// name without a slash comes back whole.
FString FPackageName::GetShortName(const FString& LongName)
{
	int32 Slash = INDEX_NONE;
	return LongName.FindLastChar(TEXT('/'), Slash) ? LongName.RightChop(Slash + 1) : LongName;
}

// A null package gives an empty string.
FString FPackageName::GetShortName(const UPackage* Package)
{
	return Package ? GetShortName(Package->GetName()) : FString();
}

FName FPackageName::GetShortFName(const FString& LongName)
{
	return FName(*GetShortName(LongName));
}

// Takes what precedes the last '/', without the slash itself: "/Game/Maps/A" gives "/Game/Maps". A
// name without a slash comes back whole.
FString FPackageName::GetLongPackagePath(const FString& InLongPackageName)
{
	int32 Slash = INDEX_NONE;
	return InLongPackageName.FindLastChar(TEXT('/'), Slash) ? InLongPackageName.Left(Slash) : InLongPackageName;
}

// Cuts at the first '.', so "/Game/A.A:Sub" gives "/Game/A". Text without a dot is returned as it
// is.
FString FPackageName::ObjectPathToPackageName(const FString& InObjectPath)
{
	int32 Dot = INDEX_NONE;
	return InObjectPath.FindChar(TEXT('.'), Dot) ? InObjectPath.Left(Dot) : InObjectPath;
}

// Takes everything after the first '.', including any subobject part: "/Game/A.A:Sub" gives
// "A:Sub".
FString FPackageName::ObjectPathToObjectName(const FString& InObjectPath)
{
	int32 Dot = INDEX_NONE;
	return InObjectPath.FindChar(TEXT('.'), Dot) ? InObjectPath.RightChop(Dot + 1) : InObjectPath;
}

// Strips the class name and quotes. For "Class'/Game/A.A'" the first quote is at 5 and the length
// is 16, so Mid(6, 9) gives "/Game/A.A". Other text is returned unchanged.
FString FPackageName::ExportTextPathToObjectPath(const FString& InExportTextPath)
{
	int32 Quote = INDEX_NONE;
	// The first quote must not also be the last character; otherwise "A'" would count as a quoted
	// path.
	if (InExportTextPath.EndsWith(TEXT("'")) && InExportTextPath.FindChar(TEXT('\''), Quote) && Quote < InExportTextPath.Len() - 1)
	{
		return InExportTextPath.Mid(Quote + 1, InExportTextPath.Len() - Quote - 2);
	}
	return InExportTextPath;
}

// Registering a root again replaces its folder, ignoring case in the root. Removal and insertion
// share one lock, so no reader sees the root missing in between.
void FPackageName::RegisterMountPoint(const FString& RootPath, const FString& ContentPath)
{
	const FString Root = WithTrailingSlash(RootPath);
	const FString Content = WithTrailingSlash(FPaths::ConvertRelativePathToFull(ContentPath));
	std::lock_guard<std::mutex> Lock(Mounts().Mutex);
	Mounts().Registered.RemoveAll([&Root](const FMountPoint& Mount) { return Mount.Root.Equals(Root, ESearchCase::IgnoreCase); });
	Mounts().Registered.Add({Root, Content});
}

// Matches on the root alone. "/Game/" and "/Engine/" stay mounted whatever is passed, because they
// do not come from the Registered list.
void FPackageName::UnRegisterMountPoint(const FString& RootPath, const FString& ContentPath)
{
	const FString Root = WithTrailingSlash(RootPath);
	std::lock_guard<std::mutex> Lock(Mounts().Mutex);
	Mounts().Registered.RemoveAll([&Root](const FMountPoint& Mount) { return Mount.Root.Equals(Root, ESearchCase::IgnoreCase); });
}

// Accepts the root with or without its final '/'. Read-only roots are not part of the writable
// list, so "/Script" gives false unless someone registered it.
bool FPackageName::MountPointExists(const FString& RootPath)
{
	const FString Root = WithTrailingSlash(RootPath);
	for (const FMountPoint& Mount : WritableMounts())
	{
		if (Mount.Root.Equals(Root, ESearchCase::IgnoreCase))
		{
			return true;
		}
	}
	return false;
}

// Returns the root covering the path, or NAME_None. The path has to reach past the root's final
// slash: "/Game" alone does not match.
FName FPackageName::GetPackageMountPoint(const FString& InPackagePath, bool InWithoutSlashes)
{
	const TArray<FMountPoint> MountList = WritableMounts();
	const FMountPoint* Mount = FindMountForPackage(MountList, InPackagePath);
	if (!Mount)
	{
		return NAME_None;
	}
	// Drops the first and last characters: "/Game/" has length 6, so Mid(1, 4) gives "Game".
	return FName(*(InWithoutSlashes ? Mount->Root.Mid(1, Mount->Root.Len() - 2) : Mount->Root));
}

// Replaces the output with the fixed roots, then the registered ones in registration order, then
// the read-only ones if asked. It reads root names only and so needs no folder lookup, and it is
// not sorted by length as WritableMounts is.
void FPackageName::QueryRootContentPaths(TArray<FString>& OutRootContentPaths, bool bIncludeReadOnlyRoots, bool bWithoutLeadingSlashes, bool bWithoutTrailingSlashes)
{
	OutRootContentPaths.Reset();
	TArray<FString> Roots;
	Roots.Add(TEXT("/Game/"));
	Roots.Add(TEXT("/Engine/"));
	{
		std::lock_guard<std::mutex> Lock(Mounts().Mutex);
		for (const FMountPoint& Mount : Mounts().Registered)
		{
			Roots.Add(Mount.Root);
		}
	}
	if (bIncludeReadOnlyRoots)
	{
		for (const TCHAR* Root : ReadOnlyRoots)
		{
			Roots.Add(Root);
		}
	}
	// Iterates by value because the chops edit the string. With both options set, "/Game/" comes
	// out as "Game".
	for (FString Root : Roots)
	{
		if (bWithoutLeadingSlashes)
		{
			Root.RightChopInline(1);
		}
		if (bWithoutTrailingSlashes)
		{
			Root.LeftChopInline(1);
		}
		OutRootContentPaths.Add(Root);
	}
}
