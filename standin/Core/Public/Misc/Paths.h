// Stand-in for the engine's Misc/Paths.h: FPaths, path arithmetic and the well-known folders.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

#include <concepts>
#include <string_view>
#include <type_traits>

class FPaths
{
public:
	// Well-known folders; every one ends with '/'.
	static FString EngineDir();
	static FString EngineSourceDir();
	static FString EngineContentDir();
	static FString EngineConfigDir();
	static FString EngineSavedDir();
	static FString EngineIntermediateDir();
	static FString EnginePluginsDir();
	static FString EngineUserDir();
	static FString RootDir();
	static FString LaunchDir();
	static FString ProjectDir();
	static FString ProjectUserDir();
	static FString ProjectContentDir();
	static FString ProjectConfigDir();
	static FString ProjectSavedDir();
	static FString ProjectIntermediateDir();
	static FString ProjectPluginsDir();
	static FString ProjectLogDir();
	static FString GameSourceDir();
	static FString SourceConfigDir();
	static FString GeneratedConfigDir();
	static FString AutomationDir();
	static FString DiffDir();
	static const FString& GetProjectFilePath();
	static bool IsProjectFilePathSet();

	static bool FileExists(const FString& InPath);
	static bool DirectoryExists(const FString& InPath);

	static FString GetCleanFilename(const FString& InPath);
	static FString GetBaseFilename(const FString& InPath, bool bRemovePath = true);
	static FString GetExtension(const FString& InPath, bool bIncludeDot = false);
	static FString GetPath(const FString& InPath);
	static FString GetPathLeaf(const FString& InPath);
	// Replaces an existing extension; a name without one is returned unchanged.
	static FString ChangeExtension(const FString& InPath, const FString& InNewExtension);
	// Like ChangeExtension, but also adds the extension when there is none.
	static FString SetExtension(const FString& InPath, const FString& InNewExtension);
	static void Split(const FString& InPath, FString& PathPart, FString& FilenamePart, FString& ExtensionPart);

	static void NormalizeFilename(FString& InPath);
	// Turns both kinds of slash into this platform's separator ('/' here; the engine on Windows uses '\\').
	static void MakePlatformFilename(FString& InPath);
	static void NormalizeDirectoryName(FString& InPath);
	static void RemoveDuplicateSlashes(FString& InPath);
	static FString RemoveDuplicateSlashes(const FString& InPath);

	// Resolves "." and ".." in place; false when a ".." climbs above the start of the path, which is then
	// left with that ".." in it.
	static bool CollapseRelativeDirectories(FString& InPath);

	// Absolute form of a path relative to the process's base directory (the working directory here).
	static FString ConvertRelativePathToFull(const FString& InPath);
	static FString ConvertRelativePathToFull(const FString& BasePath, const FString& InPath);

	// InRelativeTo names a directory when it ends with '/', otherwise a file whose folder is used.
	static bool MakePathRelativeTo(FString& InPath, const TCHAR* InRelativeTo);
	static void MakeStandardFilename(FString& InPath);

	static bool IsRelative(const FString& InPath);
	static bool IsDrive(const FString& InPath);
	// Compares full forms; letter case counts, as on the file systems of this platform.
	static bool IsSamePath(const FString& PathA, const FString& PathB);
	// True when InPath is InDirectory or lies below it, after both are made full.
	static bool IsUnderDirectory(const FString& InPath, const FString& InDirectory);

	static FString GetInvalidFileSystemChars();
	static FString MakeValidFileName(const FString& InString, const TCHAR InReplacementChar = 0);

	template <typename... PathTypes>
	static FString Combine(const PathTypes&... InPaths)
	{
		const std::basic_string_view<TCHAR> Parts[] = { ToPathView(InPaths)... };
		return CombineInternal(Parts, static_cast<int32>(sizeof...(PathTypes)));
	}

private:
	static FString CombineInternal(const std::basic_string_view<TCHAR>* Parts, int32 NumParts);

	static std::basic_string_view<TCHAR> ToPathView(const FString& Path) { return std::basic_string_view<TCHAR>(*Path, static_cast<size_t>(Path.Len())); }
	static std::basic_string_view<TCHAR> ToPathView(const TCHAR* Path) { return Path ? std::basic_string_view<TCHAR>(Path) : std::basic_string_view<TCHAR>(); }

	// String views and builders: anything with GetData() and Len().
	template <typename T>
		requires(!std::is_convertible_v<const T&, const TCHAR*> && !std::is_same_v<T, FString>
			&& requires(const T& Path) { { Path.GetData() } -> std::convertible_to<const TCHAR*>; Path.Len(); })
	static std::basic_string_view<TCHAR> ToPathView(const T& Path)
	{
		return std::basic_string_view<TCHAR>(Path.GetData(), static_cast<size_t>(Path.Len()));
	}
};
