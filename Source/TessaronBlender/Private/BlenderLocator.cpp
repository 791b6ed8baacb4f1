#include "BlenderLocator.h"

#include "BlenderProcess.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformMisc.h"
#include "Internationalization/Regex.h"
#include "Misc/DateTime.h"
#include "Misc/Paths.h"
#include "Misc/ScopeLock.h"
#include "TessaronCoreModule.h"
#include "TessaronSettings.h"
#include "Algo/Sort.h"

#if PLATFORM_WINDOWS
#include "Windows/WindowsPlatformMisc.h"
#endif

const TCHAR* FBlenderLocator::ExecutableName = TEXT("blender.exe");

namespace BlenderLocatorImpl
{
	struct FProbeCacheEntry
	{
		FDateTime TimeStamp;
		bool bOk = false;
		FBlenderInstall Install;
		FString Error;
	};

	struct FLocatorState
	{
		FCriticalSection Lock;
		TOptional<FBlenderInstall> CachedResult;
		bool bCacheValid = false;
		TMap<FString, FProbeCacheEntry> ProbeCache;
		int32 ProbeRuns = 0;
	};

	FLocatorState& State()
	{
		static FLocatorState* Instance = new FLocatorState();
		return *Instance;
	}

	void Store(const TOptional<FBlenderInstall>& Result)
	{
		FScopeLock Guard(&State().Lock);
		State().CachedResult = Result;
		State().bCacheValid = true;
	}

	bool IsNewer(const FBlenderInstall& A, const FBlenderInstall& B)
	{
		if (A.Major != B.Major)
		{
			return A.Major > B.Major;
		}
		if (A.Minor != B.Minor)
		{
			return A.Minor > B.Minor;
		}
		if (A.Patch != B.Patch)
		{
			return A.Patch > B.Patch;
		}
		return A.bLTS && !B.bLTS;
	}

	// The default value of HKEY_CLASSES_ROOT\blendfile\shell\open\command; empty off Windows.
	FString ReadBlendAssociationCommand()
	{
#if PLATFORM_WINDOWS
		FString Value;
		if (FWindowsPlatformMisc::QueryRegKey(HKEY_CLASSES_ROOT, TEXT("blendfile\\shell\\open\\command"), TEXT(""), Value))
		{
			return Value;
		}
#endif
		return FString();
	}
}

bool FBlenderInstall::MeetsMinimum() const
{
	int32 MinMajor = 0;
	int32 MinMinor = 0;
	FBlenderLocator::GetMinimumVersion(MinMajor, MinMinor);
	return Major > MinMajor || (Major == MinMajor && Minor >= MinMinor);
}

TSharedRef<FJsonObject> FBlenderInstall::ToJson() const
{
	TSharedRef<FJsonObject> Json = MakeShared<FJsonObject>();
	Json->SetStringField(TEXT("executable"), Executable);
	Json->SetStringField(TEXT("version"), Version);
	Json->SetBoolField(TEXT("lts"), bLTS);
	Json->SetStringField(TEXT("source"), Source);
	Json->SetBoolField(TEXT("meets_minimum"), MeetsMinimum());
	return Json;
}

FString FBlenderLocator::NormalizeExecutablePath(const FString& Path)
{
	FString Result = Path.TrimStartAndEnd();
	if (Result.StartsWith(TEXT("\"")))
	{
		Result.RightChopInline(1);
	}
	if (Result.EndsWith(TEXT("\"")))
	{
		Result.LeftChopInline(1);
	}
	if (Result.IsEmpty())
	{
		return Result;
	}
	Result = FPaths::ConvertRelativePathToFull(Result);
	FPaths::NormalizeFilename(Result);
	return Result;
}

bool FBlenderLocator::IsExecutableFileName(const FString& Path)
{
	return FPaths::GetCleanFilename(NormalizeExecutablePath(Path)).Equals(ExecutableName, ESearchCase::IgnoreCase);
}

void FBlenderLocator::AddExistingExecutable(TArray<FString>& InOutList, const FString& Path)
{
	const FString Normalized = NormalizeExecutablePath(Path);
	if (Normalized.IsEmpty() || !IFileManager::Get().FileExists(*Normalized))
	{
		return;
	}
	for (const FString& Existing : InOutList)
	{
		if (Existing.Equals(Normalized, ESearchCase::IgnoreCase))
		{
			return;
		}
	}
	InOutList.Add(Normalized);
}

bool FBlenderLocator::ParseVersionOutput(const FString& Text, FBlenderInstall& InOutInstall)
{
	const FRegexPattern Pattern(TEXT("Blender (\\d+)\\.(\\d+)(?:\\.(\\d+))?( LTS)?"));
	FRegexMatcher Matcher(Pattern, Text);
	if (!Matcher.FindNext())
	{
		return false;
	}
	const int32 Major = FCString::Atoi(*Matcher.GetCaptureGroup(1));
	if (Major <= 0)
	{
		return false;
	}
	InOutInstall.Major = Major;
	InOutInstall.Minor = FCString::Atoi(*Matcher.GetCaptureGroup(2));
	InOutInstall.Patch = Matcher.GetCaptureGroupBeginning(3) != INDEX_NONE ? FCString::Atoi(*Matcher.GetCaptureGroup(3)) : 0;
	InOutInstall.bLTS = Matcher.GetCaptureGroupBeginning(4) != INDEX_NONE;
	InOutInstall.Version = FString::Printf(TEXT("%d.%d.%d"), InOutInstall.Major, InOutInstall.Minor, InOutInstall.Patch);
	return true;
}

void FBlenderLocator::GetMinimumVersion(int32& OutMajor, int32& OutMinor)
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	const FString Text = Settings ? Settings->MinBlenderVersion : FString(TEXT("4.2"));
	FString MajorText = Text;
	FString MinorText = TEXT("0");
	Text.Split(TEXT("."), &MajorText, &MinorText);
	OutMajor = FCString::Atoi(*MajorText);
	OutMinor = FCString::Atoi(*MinorText);
}

bool FBlenderLocator::ProbeBlender(const FString& Path, FBlenderInstall& OutInstall, FString& OutError)
{
	using namespace BlenderLocatorImpl;
	const FString Normalized = NormalizeExecutablePath(Path);
	if (Normalized.IsEmpty() || !IFileManager::Get().FileExists(*Normalized))
	{
		OutError = FString::Printf(TEXT("not found: %s"), *Path);
		return false;
	}
	const FDateTime TimeStamp = IFileManager::Get().GetTimeStamp(*Normalized);
	{
		FScopeLock Guard(&State().Lock);
		if (const FProbeCacheEntry* Cached = State().ProbeCache.Find(Normalized))
		{
			if (Cached->TimeStamp == TimeStamp)
			{
				OutInstall = Cached->Install;
				OutError = Cached->Error;
				return Cached->bOk;
			}
		}
		++State().ProbeRuns;
	}
	FProbeCacheEntry Entry;
	Entry.TimeStamp = TimeStamp;
	const FBlenderProcessResult Run = BlenderProcess::RunToEnd(Normalized, TEXT("-b --factory-startup --version"), ProbeTimeLimitSeconds);
	if (!Run.bStarted)
	{
		Entry.Error = FString::Printf(TEXT("could not execute %s"), *Normalized);
	}
	else if (Run.bTimedOut)
	{
		// A hung Blender would otherwise hold every caller of the locator.
		Entry.Error = FString::Printf(TEXT("%s did not report a Blender version within %d s (stopped)"), *Normalized,
			static_cast<int32>(ProbeTimeLimitSeconds));
	}
	else if (ParseVersionOutput(Run.StdOut + TEXT("\n") + Run.StdErr, Entry.Install))
	{
		Entry.bOk = true;
		Entry.Install.Executable = Normalized;
	}
	else
	{
		Entry.Error = FString::Printf(TEXT("%s did not report a Blender version (exit %d)"), *Normalized, Run.ReturnCode);
	}
	{
		FScopeLock Guard(&State().Lock);
		State().ProbeCache.Add(Normalized, Entry);
	}
	OutInstall = Entry.Install;
	OutError = Entry.Error;
	return Entry.bOk;
}

FString FBlenderLocator::GetDownloadCacheDir()
{
	return FPaths::Combine(FTessaronCoreModule::GetUserDir(), TEXT("blender"));
}

TArray<FString> FBlenderLocator::ListCacheExecutables()
{
	TArray<FString> Result;
	const FString CacheDir = GetDownloadCacheDir();
	TArray<FString> Builds;
	IFileManager::Get().FindFiles(Builds, *FPaths::Combine(CacheDir, TEXT("*")), false, true);
	for (const FString& Build : Builds)
	{
		if (Build.EndsWith(TEXT(".partial"), ESearchCase::IgnoreCase))
		{
			continue;
		}
		const FString BuildDir = FPaths::Combine(CacheDir, Build);
		TArray<FString> Inner;
		IFileManager::Get().FindFiles(Inner, *FPaths::Combine(BuildDir, TEXT("*")), false, true);
		for (const FString& Folder : Inner)
		{
			if (Folder.StartsWith(TEXT("blender"), ESearchCase::IgnoreCase))
			{
				Result.Add(FPaths::Combine(BuildDir, Folder, ExecutableName));
			}
		}
	}
	return Result;
}

FString FBlenderLocator::ParseAssociationCommand(const FString& Command)
{
	const FString Trimmed = Command.TrimStartAndEnd();
	if (Trimmed.StartsWith(TEXT("\"")))
	{
		int32 Closing = INDEX_NONE;
		for (int32 Index = 1; Index < Trimmed.Len(); ++Index)
		{
			if (Trimmed[Index] == TEXT('"'))
			{
				Closing = Index;
				break;
			}
		}
		if (Closing == INDEX_NONE || Closing == 1)
		{
			return Trimmed.Mid(1);
		}
		return Trimmed.Mid(1, Closing - 1);
	}
	int32 Blank = INDEX_NONE;
	return Trimmed.FindChar(TEXT(' '), Blank) ? Trimmed.Left(Blank) : Trimmed;
}

TArray<FString> FBlenderLocator::ListSystemExecutables()
{
	TArray<FString> Result;
	const FString Association = BlenderLocatorImpl::ReadBlendAssociationCommand();
	if (!Association.IsEmpty())
	{
		const FString Registered = ParseAssociationCommand(Association);
		if (!Registered.IsEmpty())
		{
			AddExistingExecutable(Result, FPaths::Combine(FPaths::GetPath(Registered), ExecutableName));
		}
	}
	for (const TCHAR* Variable : {TEXT("ProgramFiles"), TEXT("ProgramW6432"), TEXT("ProgramFiles(x86)")})
	{
		const FString Root = FPlatformMisc::GetEnvironmentVariable(Variable);
		if (Root.IsEmpty())
		{
			continue;
		}
		const FString Foundation = FPaths::Combine(Root, TEXT("Blender Foundation"));
		TArray<FString> Folders;
		IFileManager::Get().FindFiles(Folders, *FPaths::Combine(Foundation, TEXT("*")), false, true);
		for (const FString& Folder : Folders)
		{
			if (Folder.StartsWith(TEXT("Blender"), ESearchCase::IgnoreCase))
			{
				AddExistingExecutable(Result, FPaths::Combine(Foundation, Folder, ExecutableName));
			}
		}
		AddExistingExecutable(Result, FPaths::Combine(Root, TEXT("Steam/steamapps/common/Blender"), ExecutableName));
	}
	TArray<FString> Entries;
	FPlatformMisc::GetEnvironmentVariable(TEXT("PATH")).ParseIntoArray(Entries, TEXT(";"), true);
	for (const FString& Entry : Entries)
	{
		if (!Entry.Contains(TEXT("WindowsApps"), ESearchCase::IgnoreCase))
		{
			AddExistingExecutable(Result, FPaths::Combine(Entry, ExecutableName));
		}
	}
	return Result;
}

void FBlenderLocator::ListCandidates(TArray<FBlenderInstall>& OutCandidates, TArray<FString>& InOutRejected)
{
	OutCandidates.Reset();
	const TArray<FString> Cache = ListCacheExecutables();
	const TArray<FString> System = ListSystemExecutables();
	auto Consider = [&](const FString& Path, const TCHAR* Source) {
		const FString Normalized = NormalizeExecutablePath(Path);
		for (const FBlenderInstall& Accepted : OutCandidates)
		{
			if (Accepted.Executable.Equals(Normalized, ESearchCase::IgnoreCase))
			{
				return;
			}
		}
		FBlenderInstall Install;
		FString Error;
		if (ProbeBlender(Path, Install, Error))
		{
			Install.Source = Source;
			OutCandidates.Add(Install);
		}
		else
		{
			InOutRejected.Add(Error);
		}
	};
	for (const FString& Path : Cache)
	{
		Consider(Path, TEXT("cache"));
	}
	for (const FString& Path : System)
	{
		Consider(Path, TEXT("detected"));
	}
	Algo::Sort(OutCandidates, [](const FBlenderInstall& A, const FBlenderInstall& B) { return BlenderLocatorImpl::IsNewer(A, B); });
}

void FBlenderLocator::FindBlender(TOptional<FBlenderInstall>& OutInstall, FString& OutError, bool bRescan)
{
	using namespace BlenderLocatorImpl;
	OutInstall.Reset();
	OutError.Reset();
	{
		FScopeLock Guard(&State().Lock);
		if (State().bCacheValid && !bRescan)
		{
			OutInstall = State().CachedResult;
			if (!OutInstall.IsSet())
			{
				OutError = TEXT("Blender not found");
			}
			return;
		}
	}
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	if (Settings && !Settings->BlenderExecutablePath.IsEmpty())
	{
		FBlenderInstall Install;
		FString Error;
		if (!IsExecutableFileName(Settings->BlenderExecutablePath))
		{
			Error = FString::Printf(TEXT("not a %s: %s"), ExecutableName, *Settings->BlenderExecutablePath);
		}
		else if (ProbeBlender(Settings->BlenderExecutablePath, Install, Error))
		{
			Install.Source = TEXT("setting");
			OutInstall = Install;
			Store(OutInstall);
			return;
		}
		OutError = FString::Printf(TEXT("BlenderExecutablePath is set but invalid (%s). Fix it with blender.set_path or clear it to auto-detect."), *Error);
		Store(OutInstall);
		return;
	}
	TArray<FString> EnvRejections;
	for (const TCHAR* Variable : {TEXT("DRAVIK_BLENDER"), TEXT("BLENDER_PATH")})
	{
		const FString Value = FPlatformMisc::GetEnvironmentVariable(Variable);
		if (Value.IsEmpty())
		{
			continue;
		}
		FBlenderInstall Install;
		FString Error;
		if (ProbeBlender(Value, Install, Error))
		{
			if (Install.MeetsMinimum())
			{
				Install.Source = TEXT("env");
				OutInstall = Install;
				Store(OutInstall);
				return;
			}
			Error = TEXT("too old");
		}
		EnvRejections.Add(FString::Printf(TEXT("%s=%s rejected (%s)"), Variable, *Value, *Error));
	}
	TArray<FBlenderInstall> Candidates;
	TArray<FString> Reasons;
	ListCandidates(Candidates, Reasons);
	for (const FBlenderInstall& Candidate : Candidates)
	{
		if (Candidate.MeetsMinimum())
		{
			OutInstall = Candidate;
			Store(OutInstall);
			return;
		}
		Reasons.Add(FString::Printf(TEXT("%s is %s, older than the minimum"), *Candidate.Executable, *Candidate.Version));
	}
	Reasons.Append(EnvRejections);
	OutError = TEXT("Blender not found");
	if (Reasons.Num() > 0)
	{
		OutError += TEXT(" (") + FString::Join(Reasons, TEXT("; ")) + TEXT(")");
	}
	Store(OutInstall);
}

void FBlenderLocator::InvalidateCache()
{
	using namespace BlenderLocatorImpl;
	FScopeLock Guard(&State().Lock);
	State().CachedResult.Reset();
	State().bCacheValid = false;
}

void FBlenderLocator::ResetAll()
{
	using namespace BlenderLocatorImpl;
	FScopeLock Guard(&State().Lock);
	State().CachedResult.Reset();
	State().bCacheValid = false;
	State().ProbeCache.Reset();
}

int32 FBlenderLocator::GetProbeRunCount()
{
	using namespace BlenderLocatorImpl;
	FScopeLock Guard(&State().Lock);
	return State().ProbeRuns;
}
