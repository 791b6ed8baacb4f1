// Stand-in for the engine's Misc/PackageName.h: long package names ("/Game/Maps/Arena"), their mount
// points and the files behind them.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"

class UPackage;

class COREUOBJECT_API FPackageName
{
public:
	enum class EErrorCode : uint8
	{
		PackageNameUnknown,
		PackageNameEmptyPath,
		PackageNamePathNotMounted,
		PackageNamePathIsMemoryOnly,
		PackageNameSpacesNotAllowed,
		PackageNameContainsInvalidCharacters,
		LongPackageNames_PathTooShort,
		LongPackageNames_PathWithNoStartingSlash,
		LongPackageNames_PathWithTrailingSlash,
		LongPackageNames_PathWithDoubleSlash,
	};

	// The reason text of an error code for InPath.
	static FString FormatErrorAsString(const FString& InPath, EErrorCode ErrorCode);
	static FText FormatErrorAsText(const FString& InPath, EErrorCode ErrorCode);

	// Starts with a mounted root ("/Game/", "/Engine/", a plug-in's) and has no characters that package
	// names may not hold. Read-only roots ("/Script/", "/Temp/", "/Config/", "/Memory/") count only with
	// bIncludeReadOnlyRoots.
	static bool IsValidLongPackageName(const FString& InLongPackageName, bool bIncludeReadOnlyRoots = false, FText* OutReason = nullptr);
	static bool IsValidLongPackageName(const FString& InLongPackageName, bool bIncludeReadOnlyRoots, EErrorCode* OutReason);
	// The form alone, without asking whether the root is mounted.
	static bool IsValidTextForLongPackageName(const FString& InLongPackageName, FText* OutReason = nullptr);
	static bool DoesPackageNameContainInvalidCharacters(const FString& InLongPackageName, FText* OutReason = nullptr);
	// "/Game/Folder/Asset.Asset" (also with a sub-object path after ':').
	static bool IsValidObjectPath(const FString& InObjectPath, FText* OutReason = nullptr);
	static bool IsShortPackageName(const FString& PossiblyLongName);

	static const FString& GetAssetPackageExtension();
	static const FString& GetMapPackageExtension();
	static bool IsPackageExtension(const TCHAR* Ext);

	// "<Content folder of the root>/<rest>" + InExtension. A name under no mounted root is a fatal error
	// here; the Try forms answer false instead.
	static FString LongPackageNameToFilename(const FString& InLongPackageName, const FString& InExtension = TEXT(""));
	static bool TryConvertLongPackageNameToFilename(const FString& InLongPackageName, FString& OutFilename, const FString& InExtension = TEXT(""));
	// The package name of a file under a mounted content folder (extension dropped).
	static FString FilenameToLongPackageName(const FString& InFilename);
	static bool TryConvertFilenameToLongPackageName(const FString& InFilename, FString& OutPackageName, FString* OutFailureReason = nullptr);

	// Whether a package file exists on disk (either extension); its file name when OutFilename is given.
	static bool DoesPackageExist(const FString& LongPackageName, FString* OutFilename = nullptr, bool InAllowTextFormats = true);

	// "/Game/Props/Crate" -> "Crate" (the text after the last '/').
	static FString GetShortName(const FString& LongName);
	static FString GetShortName(const UPackage* Package);
	static FName GetShortFName(const FString& LongName);
	// "/Game/Props/Crate" -> "/Game/Props".
	static FString GetLongPackagePath(const FString& InLongPackageName);
	// "/Game/A.B:C" -> "/Game/A".
	static FString ObjectPathToPackageName(const FString& InObjectPath);
	// "/Game/A.B:C" -> "B:C".
	static FString ObjectPathToObjectName(const FString& InObjectPath);
	// "Class'/Game/A.A'" -> "/Game/A.A"; other text comes back unchanged.
	static FString ExportTextPathToObjectPath(const FString& InExportTextPath);

	// Maps RootPath ("/MyPlugin/") to ContentPath on disk.
	static void RegisterMountPoint(const FString& RootPath, const FString& ContentPath);
	static void UnRegisterMountPoint(const FString& RootPath, const FString& ContentPath);
	static bool MountPointExists(const FString& RootPath);
	// The root of a package name ("/Game/"), or empty when it is under no root.
	static FName GetPackageMountPoint(const FString& InPackagePath, bool InWithoutSlashes = true);
	// Every mounted root ("/Game/", "/Engine/", …).
	static void QueryRootContentPaths(TArray<FString>& OutRootContentPaths, bool bIncludeReadOnlyRoots = false,
		bool bWithoutLeadingSlashes = false, bool bWithoutTrailingSlashes = false);
};
