#include "Misc/Paths.h"

#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "OsText.h"
#include "PathOps.h"
#include "ProjectState.h"

using namespace StandIn::Os;

namespace
{
	std::u16string Str(const FString& S)
	{
		return std::u16string(View(S));
	}

	size_t LastSlash(std::u16string_view Path)
	{
		const size_t Pos = Path.find_last_of(u"/\\");
		return Pos;
	}

	// Index of the extension dot in the last component, or npos.
	size_t ExtensionDot(std::u16string_view Path)
	{
		const size_t Dot = Path.find_last_of(u'.');
		if (Dot == std::u16string_view::npos)
		{
			return Dot;
		}
		const size_t Slash = LastSlash(Path);
		if (Slash != std::u16string_view::npos && Slash > Dot)
		{
			return std::u16string_view::npos;
		}
		return Dot;
	}

	FString Under(const std::u16string& Dir, const char16_t* Sub)
	{
		return ToFString(Dir + Sub);
	}

	std::u16string FullOf(const FString& Path)
	{
		return PathOps::ToFull(View(FPlatformProcess::BaseDir()), View(Path));
	}

	bool HasParentResidue(std::u16string_view FullPath)
	{
		for (std::u16string_view Part : PathOps::Components(FullPath))
		{
			if (Part == u"..")
			{
				return true;
			}
		}
		return false;
	}

	void StripTrailingSlashes(std::u16string& Path)
	{
		while (Path.size() > 1 && Path.back() == u'/')
		{
			Path.pop_back();
		}
	}
}

FString FPaths::EngineDir() { return ToFString(Project::EngineDir()); }
FString FPaths::EngineSourceDir() { return Under(Project::EngineDir(), u"Source/"); }
FString FPaths::EngineContentDir() { return Under(Project::EngineDir(), u"Content/"); }
FString FPaths::EngineConfigDir() { return Under(Project::EngineDir(), u"Config/"); }
FString FPaths::EngineSavedDir() { return Under(Project::EngineDir(), u"Saved/"); }
FString FPaths::EngineIntermediateDir() { return Under(Project::EngineDir(), u"Intermediate/"); }
FString FPaths::EnginePluginsDir() { return Under(Project::EngineDir(), u"Plugins/"); }
FString FPaths::EngineUserDir() { return ToFString(Project::EngineDir()); }

FString FPaths::RootDir()
{
	std::u16string Engine = Project::EngineDir();
	StripTrailingSlashes(Engine);
	const size_t Slash = Engine.find_last_of(u'/');
	return ToFString(Slash == std::u16string::npos ? std::u16string(u"/") : Engine.substr(0, Slash + 1));
}

FString FPaths::LaunchDir()
{
	static const std::u16string Launch = PathOps::CurrentDirectory();
	return ToFString(Launch);
}

FString FPaths::ProjectDir() { return ToFString(Project::ProjectDir()); }
FString FPaths::ProjectUserDir() { return ToFString(Project::ProjectDir()); }
FString FPaths::ProjectContentDir() { return Under(Project::ProjectDir(), u"Content/"); }
FString FPaths::ProjectConfigDir() { return Under(Project::ProjectDir(), u"Config/"); }
FString FPaths::ProjectSavedDir() { return Under(Project::ProjectDir(), u"Saved/"); }
FString FPaths::ProjectIntermediateDir() { return Under(Project::ProjectDir(), u"Intermediate/"); }
FString FPaths::ProjectPluginsDir() { return Under(Project::ProjectDir(), u"Plugins/"); }
FString FPaths::ProjectLogDir() { return Under(Project::ProjectDir(), u"Saved/Logs/"); }
FString FPaths::GameSourceDir() { return Under(Project::ProjectDir(), u"Source/"); }
FString FPaths::SourceConfigDir() { return ProjectConfigDir(); }
FString FPaths::GeneratedConfigDir() { return Under(Project::ProjectDir(), u"Saved/Config/"); }
FString FPaths::AutomationDir() { return Under(Project::ProjectDir(), u"Saved/Automation/"); }
FString FPaths::DiffDir() { return Under(Project::ProjectDir(), u"Saved/Diff/"); }

const FString& FPaths::GetProjectFilePath() { return Project::ProjectFilePath(); }
bool FPaths::IsProjectFilePathSet() { return Project::IsProjectFileSet(); }

bool FPaths::FileExists(const FString& InPath) { return IFileManager::Get().FileExists(*InPath); }
bool FPaths::DirectoryExists(const FString& InPath) { return IFileManager::Get().DirectoryExists(*InPath); }

FString FPaths::GetCleanFilename(const FString& InPath)
{
	const std::u16string_view Path = View(InPath);
	const size_t Slash = LastSlash(Path);
	return ToFString(Slash == std::u16string_view::npos ? Path : Path.substr(Slash + 1));
}

FString FPaths::GetBaseFilename(const FString& InPath, bool bRemovePath)
{
	std::u16string_view Path = View(InPath);
	if (bRemovePath)
	{
		const size_t Slash = LastSlash(Path);
		if (Slash != std::u16string_view::npos)
		{
			Path = Path.substr(Slash + 1);
		}
	}
	const size_t Dot = ExtensionDot(Path);
	return ToFString(Dot == std::u16string_view::npos ? Path : Path.substr(0, Dot));
}

FString FPaths::GetExtension(const FString& InPath, bool bIncludeDot)
{
	const std::u16string_view Path = View(InPath);
	const size_t Dot = ExtensionDot(Path);
	if (Dot == std::u16string_view::npos)
	{
		return FString();
	}
	return ToFString(Path.substr(bIncludeDot ? Dot : Dot + 1));
}

FString FPaths::GetPath(const FString& InPath)
{
	const std::u16string_view Path = View(InPath);
	const size_t Slash = LastSlash(Path);
	return ToFString(Slash == std::u16string_view::npos ? std::u16string_view() : Path.substr(0, Slash));
}

FString FPaths::GetPathLeaf(const FString& InPath)
{
	std::u16string_view Path = View(InPath);
	if (!Path.empty() && PathOps::IsSlash(Path.back()))
	{
		Path.remove_suffix(1);
	}
	const size_t Slash = LastSlash(Path);
	return ToFString(Slash == std::u16string_view::npos ? Path : Path.substr(Slash + 1));
}

FString FPaths::ChangeExtension(const FString& InPath, const FString& InNewExtension)
{
	const std::u16string_view Path = View(InPath);
	const size_t Dot = ExtensionDot(Path);
	if (Dot == std::u16string_view::npos)
	{
		return InPath;
	}
	std::u16string Result(Path.substr(0, Dot));
	const std::u16string_view Extension = View(InNewExtension);
	if (!Extension.empty() && Extension[0] != u'.')
	{
		Result.push_back(u'.');
	}
	Result.append(Extension);
	return ToFString(Result);
}

FString FPaths::SetExtension(const FString& InPath, const FString& InNewExtension)
{
	const std::u16string_view Path = View(InPath);
	const size_t Dot = ExtensionDot(Path);
	std::u16string Result(Dot == std::u16string_view::npos ? Path : Path.substr(0, Dot));
	const std::u16string_view Extension = View(InNewExtension);
	if (!Extension.empty() && Extension[0] != u'.')
	{
		Result.push_back(u'.');
	}
	Result.append(Extension);
	return ToFString(Result);
}

void FPaths::Split(const FString& InPath, FString& PathPart, FString& FilenamePart, FString& ExtensionPart)
{
	PathPart = GetPath(InPath);
	FilenamePart = GetBaseFilename(InPath);
	ExtensionPart = GetExtension(InPath);
}

void FPaths::NormalizeFilename(FString& InPath)
{
	std::u16string Path = Str(InPath);
	PathOps::Normalize(Path);
	InPath = ToFString(Path);
}

void FPaths::MakePlatformFilename(FString& InPath)
{
	InPath.ReplaceInline(TEXT("\\"), TEXT("/"));
}

void FPaths::NormalizeDirectoryName(FString& InPath)
{
	std::u16string Path = Str(InPath);
	PathOps::Normalize(Path);
	// The root and "C:/" keep their slash; so does a "//" ending, as the engine leaves it.
	if (Path.size() > 1 && Path.back() == u'/' && Path[Path.size() - 2] != u'/' && Path[Path.size() - 2] != u':')
	{
		Path.pop_back();
	}
	InPath = ToFString(Path);
}

void FPaths::RemoveDuplicateSlashes(FString& InPath)
{
	std::u16string Path;
	for (TCHAR C : View(InPath))
	{
		if (C == u'/' && !Path.empty() && Path.back() == u'/')
		{
			continue;
		}
		Path.push_back(C);
	}
	InPath = ToFString(Path);
}

FString FPaths::RemoveDuplicateSlashes(const FString& InPath)
{
	FString Result = InPath;
	RemoveDuplicateSlashes(Result);
	return Result;
}

bool FPaths::CollapseRelativeDirectories(FString& InPath)
{
	std::u16string Path = Str(InPath);
	const bool bResolved = PathOps::Collapse(Path);
	InPath = ToFString(Path);
	return bResolved;
}

FString FPaths::ConvertRelativePathToFull(const FString& InPath)
{
	return ToFString(FullOf(InPath));
}

FString FPaths::ConvertRelativePathToFull(const FString& BasePath, const FString& InPath)
{
	return ToFString(PathOps::ToFull(View(BasePath), View(InPath)));
}

bool FPaths::MakePathRelativeTo(FString& InPath, const TCHAR* InRelativeTo)
{
	const std::u16string Target = FullOf(InPath);
	std::u16string Source = FullOf(FString(InRelativeTo ? InRelativeTo : u""));
	const std::u16string_view RelativeTo = View(InRelativeTo);
	if (RelativeTo.empty() || !PathOps::IsSlash(RelativeTo.back()))
	{
		// A file: relative to its folder.
		const size_t Slash = Source.find_last_of(u'/');
		Source = Slash == std::u16string::npos ? std::u16string() : Source.substr(0, Slash + 1);
	}

	const std::vector<std::u16string_view> TargetParts = PathOps::Components(Target);
	const std::vector<std::u16string_view> SourceParts = PathOps::Components(Source);
	const bool bTargetDrive = !TargetParts.empty() && TargetParts[0].size() == 2 && TargetParts[0][1] == u':';
	const bool bSourceDrive = !SourceParts.empty() && SourceParts[0].size() == 2 && SourceParts[0][1] == u':';
	if ((bTargetDrive || bSourceDrive) && (TargetParts.empty() || SourceParts.empty() || !EqualsIgnoreCaseAscii(TargetParts[0], SourceParts[0])))
	{
		return false;
	}

	size_t Common = 0;
	while (Common < TargetParts.size() && Common < SourceParts.size() && TargetParts[Common] == SourceParts[Common])
	{
		++Common;
	}
	std::u16string Result;
	for (size_t Index = Common; Index < SourceParts.size(); ++Index)
	{
		Result += u"../";
	}
	for (size_t Index = Common; Index < TargetParts.size(); ++Index)
	{
		Result.append(TargetParts[Index]);
		if (Index + 1 < TargetParts.size())
		{
			Result.push_back(u'/');
		}
	}
	if (Target.size() > 1 && Target.back() == u'/' && !Result.empty() && Result.back() != u'/')
	{
		Result.push_back(u'/');
	}
	InPath = ToFString(Result);
	return true;
}

void FPaths::MakeStandardFilename(FString& InPath)
{
	if (InPath.Len() == 0)
	{
		return;
	}
	InPath = ToFString(FullOf(InPath));
}

bool FPaths::IsRelative(const FString& InPath)
{
	return PathOps::IsRelative(View(InPath));
}

bool FPaths::IsDrive(const FString& InPath)
{
	const std::u16string_view Path = View(InPath);
	if (Path == u"/")
	{
		return true;
	}
	return (Path.size() == 2 || (Path.size() == 3 && PathOps::IsSlash(Path[2]))) && Path[1] == u':'
		&& ((Path[0] >= u'A' && Path[0] <= u'Z') || (Path[0] >= u'a' && Path[0] <= u'z'));
}

bool FPaths::IsSamePath(const FString& PathA, const FString& PathB)
{
	std::u16string A = FullOf(PathA);
	std::u16string B = FullOf(PathB);
	StripTrailingSlashes(A);
	StripTrailingSlashes(B);
	return A == B;
}

bool FPaths::IsUnderDirectory(const FString& InPath, const FString& InDirectory)
{
	const std::u16string Path = FullOf(InPath);
	std::u16string Directory = FullOf(InDirectory);
	if (HasParentResidue(Path) || HasParentResidue(Directory))
	{
		return false;
	}
	StripTrailingSlashes(Directory);
	if (Directory == u"/")
	{
		return !Path.empty() && Path[0] == u'/';
	}
	if (Path.compare(0, Directory.size(), Directory) != 0)
	{
		return false;
	}
	return Path.size() == Directory.size() || Path[Directory.size()] == u'/';
}

FString FPaths::GetInvalidFileSystemChars()
{
	return FString(TEXT("\\/:*?\"<>|"));
}

FString FPaths::MakeValidFileName(const FString& InString, const TCHAR InReplacementChar)
{
	const std::u16string_view Invalid = u"\\/:*?\"<>|";
	std::u16string Result;
	for (TCHAR C : View(InString))
	{
		if (C < 0x20 || Invalid.find(C) != std::u16string_view::npos)
		{
			if (InReplacementChar != 0)
			{
				Result.push_back(InReplacementChar);
			}
			continue;
		}
		Result.push_back(C);
	}
	return ToFString(Result);
}

FString FPaths::CombineInternal(const std::u16string_view* Parts, int32 NumParts)
{
	std::u16string Result;
	for (int32 Index = 0; Index < NumParts; ++Index)
	{
		if (Index == 0)
		{
			Result.assign(Parts[0]);
		}
		else if (!Parts[Index].empty())
		{
			PathOps::Append(Result, Parts[Index]);
		}
	}
	return ToFString(Result);
}
