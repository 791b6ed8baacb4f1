/*
 * Finds a usable Blender executable and remembers the choice. A search tries the remembered
 * choice, then the path from the settings, then two environment variables, then downloaded builds
 * and system folders, where the newest version that meets the minimum wins. An executable counts
 * as Blender once a background run with --version reports one; outcomes are cached by path and
 * file stamp, and callers asking for the same path share one run. FindBlender, ProbeBlender and
 * ListCandidates wait for such runs, while the Try variants answer StillChecking and are to be
 * called again. The shared state sits in one FLocatorState, whose Lock is not held while a caller
 * waits for a probe.
 */
#include "BlenderLocator.h"

#include "BlenderProcess.h"
#include "BlenderSession.h"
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
	// The executable as it was when probed: one replaced in place (another time stamp or size) is probed again.
	struct FFileStamp
	{
		FDateTime TimeStamp;
		// No existing file has this size, so a default stamp never equals that of a file on disk.
		// Store relies on this to force a new search.
		int64 Size = -1;

		bool operator==(const FFileStamp& Other) const { return TimeStamp == Other.TimeStamp && Size == Other.Size; }
	};

	FFileStamp ReadStamp(const FString& Path)
	{
		const FFileStatData Stat = IFileManager::Get().GetStatData(*Path);
		FFileStamp Stamp;
		Stamp.TimeStamp = Stat.ModificationTime;
		Stamp.Size = Stat.FileSize;
		return Stamp;
	}

	// Failures are kept as well as successes: with bOk false, Error holds the outcome. An entry
	// answers for its file only while Stamp still matches, except to a caller that has just waited
	// for the run.
	struct FProbeCacheEntry
	{
		FFileStamp Stamp;
		bool bOk = false;
		FBlenderInstall Install;
		FString Error;
	};

	// A version probe under way on a thread of its own; whoever needs its outcome finds it here instead of running
	// Blender again.
	struct FRunningProbe
	{
		// Manual reset, so that one Trigger releases all waiters and a caller that starts to wait
		// afterwards returns at once.
		FEventRef Done{EEventMode::ManualReset};
		std::atomic<bool> bCancel{false};
	};

	struct FLocatorState
	{
		// Guards the members below. CancelRunningLocked expects its caller to hold it.
		FCriticalSection Lock;
		// Unset while bCacheValid is true means that a finished search found nothing; that answer
		// is cached too.
		TOptional<FBlenderInstall> CachedResult;
		// The chosen executable as it was probed: the choice holds only while the file is that one.
		FFileStamp CachedStamp;
		bool bCacheValid = false;
		// Raised whenever the cached choice is dropped: a search begun before that does not store its outcome.
		uint64 Generation = 0;
		// Both maps are keyed by the normalized path. FString keys ignore case, so
		// C:/A/blender.exe and c:/a/blender.exe share one entry.
		TMap<FString, FProbeCacheEntry> ProbeCache;
		TMap<FString, TSharedPtr<FRunningProbe>> Running;
		int32 ProbeRuns = 0;
	};

	FLocatorState& State()
	{
		// Never deleted, so a probe thread that ends late during shutdown still finds a valid lock
		// and maps.
		static FLocatorState* Instance = new FLocatorState();
		return *Instance;
	}

	// Keeps the outcome of a finished search, including "nothing found". If a search began at
	// Generation 3 and InvalidateCache raised it to 4 meanwhile, the numbers differ and the
	// outdated outcome is dropped.
	void Store(const TOptional<FBlenderInstall>& Result, uint64 Generation)
	{
		FScopeLock Guard(&State().Lock);
		if (State().Generation != Generation)
		{
			return;
		}
		State().CachedResult = Result;
		State().CachedStamp = FFileStamp();
		if (Result.IsSet())
		{
			// Probed again meanwhile into another version: no stamp, so the next search looks again.
			const FProbeCacheEntry* Probed = State().ProbeCache.Find(Result->Executable);
			if (Probed && Probed->bOk && Probed->Install.Version == Result->Version && Probed->Install.bLTS == Result->bLTS)
			{
				State().CachedStamp = Probed->Stamp;
			}
		}
		State().bCacheValid = true;
	}

	// Call with the Lock held. It only raises the flags; each RunProbe still ends by itself,
	// removes its entry and wakes its waiters.
	void CancelRunningLocked()
	{
		for (const TPair<FString, TSharedPtr<FRunningProbe>>& Running : State().Running)
		{
			Running.Value->bCancel = true;
		}
	}

	enum class EProbe : uint8
	{
		Ok,
		Failed,
		// Still running in the background (only for a caller that does not wait).
		Running,
	};

	// How a search treats a probe whose outcome is not cached yet.
	struct FProbePolicy
	{
		// Wait for it; otherwise the search goes on without it and ends unfinished.
		bool bWait = true;
		// Optional and owned by the caller; it must outlive the call. Without it a waiting caller
		// leaves only when the probe is done.
		const std::atomic<bool>* StopFlag = nullptr;
		// The executables whose probes still run, in the order the search came to them.
		TArray<FString> Checking;
		// The caller was stopped, or the probe waited for was cancelled: nothing is learnt, nothing stored.
		bool bStopped = false;
		FString StopError;

		// One pending probe is enough to leave the search open, because that executable could turn
		// out to be the one to choose.
		bool IsUnfinished() const { return Checking.Num() > 0 || bStopped; }
	};

	// Runs on the background thread. Stamp was read before Blender started, so if the file is
	// replaced during the run, the outcome is filed under the old stamp and a later lookup probes
	// again.
	void RunProbe(const FString& Normalized, const FFileStamp& Stamp, const TSharedPtr<FRunningProbe>& Probe)
	{
		// Background mode opens no window, and factory startup keeps the user's own startup file
		// and preferences out of the run. The pointer to bCancel stays valid because the shared
		// pointer is held for the whole run.
		const FBlenderProcessResult Run = BlenderProcess::RunToEnd(Normalized, TEXT("-b --factory-startup --version"),
			FBlenderLocator::ProbeTimeLimitSeconds, &Probe->bCancel);
		FProbeCacheEntry Entry;
		Entry.Stamp = Stamp;
		if (!Run.bStarted)
		{
			Entry.Error = FString::Printf(TEXT("could not execute %s"), *Normalized);
		}
		else if (Run.bTimedOut)
		{
			// A hung Blender is told as such; its probe is not run again until the file changes.
			Entry.Error = FString::Printf(TEXT("%s did not report a Blender version within %d s (stopped)"), *Normalized,
				static_cast<int32>(FBlenderLocator::ProbeTimeLimitSeconds));
		}
		else if (FBlenderLocator::ParseVersionOutput(Run.StdOut + TEXT("\n") + Run.StdErr, Entry.Install))
		{
			Entry.bOk = true;
			Entry.Install.Executable = Normalized;
		}
		else
		{
			Entry.Error = FString::Printf(TEXT("%s did not report a Blender version (exit %d)"), *Normalized, Run.ReturnCode);
		}
		{
			// The outcome is stored and the running entry removed under one lock, so another
			// caller sees either the run or its result and does not start Blender a second time in
			// between.
			FScopeLock Guard(&State().Lock);
			// A cancelled probe learnt nothing about the file.
			if (!Run.bStopped && !Probe->bCancel)
			{
				State().ProbeCache.Add(Normalized, Entry);
			}
			// After ResetAll a newer probe may be registered for the same path; a run may remove
			// only its own entry.
			if (State().Running.FindRef(Normalized) == Probe)
			{
				State().Running.Remove(Normalized);
			}
		}
		// Triggered after the cache is written, so a woken waiter finds the entry. It must be
		// reached on failure and cancellation too, or waiters without a StopFlag would loop
		// forever.
		Probe->Done->Trigger();
	}

	// The outcome of probing Path: from the cache when the file is unchanged, else from a probe in the background,
	// started unless one runs, and waited for as the policy says.
	EProbe Probe(const FString& Path, FProbePolicy& Policy, FBlenderInstall& OutInstall, FString& OutError)
	{
		const FString Normalized = FBlenderLocator::NormalizeExecutablePath(Path);
		// A missing file is not cached as a failure, so one that appears later is noticed at the
		// next call.
		if (Normalized.IsEmpty() || !IFileManager::Get().FileExists(*Normalized))
		{
			OutError = FString::Printf(TEXT("not found: %s"), *Path);
			return EProbe::Failed;
		}
		const FFileStamp Stamp = ReadStamp(Normalized);
		TSharedPtr<FRunningProbe> Running;
		bool bStartIt = false;
		{
			FScopeLock Guard(&State().Lock);
			if (const FProbeCacheEntry* Cached = State().ProbeCache.Find(Normalized))
			{
				if (Cached->Stamp == Stamp)
				{
					OutInstall = Cached->Install;
					OutError = Cached->Error;
					return Cached->bOk ? EProbe::Ok : EProbe::Failed;
				}
			}
			// Lookup and registration share one lock: of two callers with the same path, the first
			// registers the run and sets bStartIt, the second finds it and merely joins.
			Running = State().Running.FindRef(Normalized);
			if (!Running.IsValid())
			{
				Running = MakeShared<FRunningProbe>();
				State().Running.Add(Normalized, Running);
				++State().ProbeRuns;
				bStartIt = true;
			}
		}
		// The lambda keeps its own reference to the probe, so the event and the flag survive a
		// caller that stops waiting.
		if (bStartIt)
		{
			// Counted with the session manager's background work, which the editor's exit ends and waits for briefly.
			FBlenderSessionManager::Get().RunInBackground([Normalized, Stamp, Running]() { RunProbe(Normalized, Stamp, Running); });
		}
		if (!Policy.bWait)
		{
			Policy.Checking.AddUnique(Normalized);
			OutError = FBlenderLocator::StillCheckingMessage(Normalized);
			return EProbe::Running;
		}
		// Waiting in slices lets a raised StopFlag be noticed within about 50 ms. Only this caller
		// gives up: the probe runs on and can still fill the cache for the next one.
		constexpr uint32 WaitSliceMs = 50;
		while (!Running->Done->Wait(WaitSliceMs))
		{
			if (Policy.StopFlag && Policy.StopFlag->load())
			{
				Policy.bStopped = true;
				OutError = Policy.StopError = FBlenderBridgeClient::StoppedError;
				return EProbe::Failed;
			}
		}
		FScopeLock Guard(&State().Lock);
		// The outcome of the run waited for, even if the file has changed since it began.
		if (const FProbeCacheEntry* Cached = State().ProbeCache.Find(Normalized))
		{
			OutInstall = Cached->Install;
			OutError = Cached->Error;
			return Cached->bOk ? EProbe::Ok : EProbe::Failed;
		}
		// No entry after the wait means that the run stored nothing or the cache was cleared.
		// Setting bStopped keeps Search from recording this as a verdict on the file.
		Policy.bStopped = true;
		OutError = Policy.StopError = FString::Printf(TEXT("the version probe of %s was cancelled"), *Normalized);
		return EProbe::Failed;
	}

	void ListCandidates(TArray<FBlenderInstall>& OutCandidates, TArray<FString>& InOutRejected, FProbePolicy& Policy);
	// The search; false when it ended unfinished (a probe still runs, or the caller was stopped), storing nothing.
	bool Search(TOptional<FBlenderInstall>& OutInstall, FString& OutError, bool bRescan, FProbePolicy& Policy);

	// Compares numbers, not text: 4.10.0 comes before 4.9.3 because 10 > 9. LTS only breaks a tie
	// between equal versions, and two equal installs give false both ways, as sorting requires.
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

// meets_minimum is worked out at the time of the call, so it follows the current setting rather
// than the one in force when Blender was probed.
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
	// Blanks go first so that the quotes stand at the very ends: a quoted "C:\Blender\blender.exe"
	// with trailing blanks becomes C:/Blender/blender.exe.
	FString Result = Path.TrimStartAndEnd();
	if (Result.StartsWith(TEXT("\"")))
	{
		Result.RightChopInline(1);
	}
	if (Result.EndsWith(TEXT("\"")))
	{
		Result.LeftChopInline(1);
	}
	// Must return before the conversion below, which would turn an empty path into a base
	// directory that no longer looks empty to callers.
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

// Missing files and paths already listed in another letter case are dropped silently. The first
// occurrence keeps its place, so the order of calls sets the order of the list.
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
	// Patch and LTS are optional, and the match may start anywhere in the text. "Blender 4.2.3
	// LTS" gives 4, 2, 3 and LTS; "Blender 4.2" gives patch 0 and the version text 4.2.0.
	const FRegexPattern Pattern(TEXT("Blender (\\d+)\\.(\\d+)(?:\\.(\\d+))?( LTS)?"));
	FRegexMatcher Matcher(Pattern, Text);
	if (!Matcher.FindNext())
	{
		return false;
	}
	// Checked before anything is written, so a rejected text leaves InOutInstall as it was.
	const int32 Major = FCString::Atoi(*Matcher.GetCaptureGroup(1));
	if (Major <= 0)
	{
		return false;
	}
	InOutInstall.Major = Major;
	InOutInstall.Minor = FCString::Atoi(*Matcher.GetCaptureGroup(2));
	// An optional group that took no part in the match has no beginning; this tells "absent" from
	// a real 0.
	InOutInstall.Patch = Matcher.GetCaptureGroupBeginning(3) != INDEX_NONE ? FCString::Atoi(*Matcher.GetCaptureGroup(3)) : 0;
	InOutInstall.bLTS = Matcher.GetCaptureGroupBeginning(4) != INDEX_NONE;
	InOutInstall.Version = FString::Printf(TEXT("%d.%d.%d"), InOutInstall.Major, InOutInstall.Minor, InOutInstall.Patch);
	return true;
}

void FBlenderLocator::GetMinimumVersion(int32& OutMajor, int32& OutMinor)
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	const FString Text = Settings ? Settings->MinBlenderVersion : FString(TEXT("4.2"));
	// These defaults stand when Split finds no dot: "5" means 5.0. With "4.2.1" the rest is "2.1",
	// which Atoi reads as 2. A text without leading digits gives 0.0, which any parsed version
	// meets.
	FString MajorText = Text;
	FString MinorText = TEXT("0");
	Text.Split(TEXT("."), &MajorText, &MinorText);
	OutMajor = FCString::Atoi(*MajorText);
	OutMinor = FCString::Atoi(*MinorText);
}

// True means only that the file reported a version. The minimum version is not checked and Source
// is not set; both are left to the caller.
bool FBlenderLocator::ProbeBlender(const FString& Path, FBlenderInstall& OutInstall, FString& OutError, const std::atomic<bool>* StopFlag)
{
	BlenderLocatorImpl::FProbePolicy Policy;
	Policy.StopFlag = StopFlag;
	return BlenderLocatorImpl::Probe(Path, Policy, OutInstall, OutError) == BlenderLocatorImpl::EProbe::Ok;
}

EBlenderCheck FBlenderLocator::TryProbeBlender(const FString& Path, bool& bOutOk, FBlenderInstall& OutInstall, FString& OutError)
{
	using namespace BlenderLocatorImpl;
	FProbePolicy Policy;
	Policy.bWait = false;
	const EProbe Outcome = Probe(Path, Policy, OutInstall, OutError);
	// Also false while the probe runs, so bOutOk is a verdict only when the return value is Known.
	bOutOk = Outcome == EProbe::Ok;
	return Outcome == EProbe::Running ? EBlenderCheck::StillChecking : EBlenderCheck::Known;
}

FString FBlenderLocator::StillCheckingMessage(const FString& Executable)
{
	return FString::Printf(TEXT("Still checking the Blender at %s (its version probe runs in the background); retry in a few seconds."), *Executable);
}

void FBlenderLocator::CancelProbes()
{
	FScopeLock Guard(&BlenderLocatorImpl::State().Lock);
	BlenderLocatorImpl::CancelRunningLocked();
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

// Takes the program from a shell command: for "C:\Program Files\Blender\blender.exe" "%1" it
// returns the text inside the first pair of quotes. An unquoted command is cut at its first blank,
// and without a closing quote everything after the opening one is returned.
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
			// Only the folder of the registered program is used, since the association may name
			// another program beside blender.exe, such as the launcher.
			AddExistingExecutable(Result, FPaths::Combine(FPaths::GetPath(Registered), ExecutableName));
		}
	}
	// Some of these variables can name the same folder; AddExistingExecutable drops the repeats.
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
		// WindowsApps holds app execution aliases rather than ordinary program files, so such
		// entries are left out.
		if (!Entry.Contains(TEXT("WindowsApps"), ESearchCase::IgnoreCase))
		{
			AddExistingExecutable(Result, FPaths::Combine(Entry, ExecutableName));
		}
	}
	return Result;
}

void BlenderLocatorImpl::ListCandidates(TArray<FBlenderInstall>& OutCandidates, TArray<FString>& InOutRejected, FProbePolicy& Policy)
{
	OutCandidates.Reset();
	const TArray<FString> Cache = FBlenderLocator::ListCacheExecutables();
	const TArray<FString> System = FBlenderLocator::ListSystemExecutables();
	// Sorts one path into accepted, rejected or, through Policy.Checking, still running. A path in
	// both lists keeps the source "cache", because those are considered first and an accepted path
	// is not taken twice.
	auto Consider = [&](const FString& Path, const TCHAR* Source) {
		if (Policy.bStopped)
		{
			return;
		}
		const FString Normalized = FBlenderLocator::NormalizeExecutablePath(Path);
		for (const FBlenderInstall& Accepted : OutCandidates)
		{
			if (Accepted.Executable.Equals(Normalized, ESearchCase::IgnoreCase))
			{
				return;
			}
		}
		FBlenderInstall Install;
		FString Error;
		const EProbe Outcome = Probe(Path, Policy, Install, Error);
		if (Outcome == EProbe::Ok)
		{
			Install.Source = Source;
			OutCandidates.Add(Install);
		}
		else if (Outcome == EProbe::Failed && !Policy.bStopped)
		{
			InOutRejected.Add(Error);
		}
	};
	// Every candidate is probed: without waiting, their probes run side by side.
	for (const FString& Path : Cache)
	{
		Consider(Path, TEXT("cache"));
	}
	for (const FString& Path : System)
	{
		Consider(Path, TEXT("detected"));
	}
	Algo::Sort(OutCandidates, [](const FBlenderInstall& A, const FBlenderInstall& B) { return IsNewer(A, B); });
}

bool BlenderLocatorImpl::Search(TOptional<FBlenderInstall>& OutInstall, FString& OutError, bool bRescan, FProbePolicy& Policy)
{
	OutInstall.Reset();
	OutError.Reset();
	TOptional<FBlenderInstall> Cached;
	FFileStamp CachedStamp;
	bool bHaveCached = false;
	uint64 Generation = 0;
	{
		FScopeLock Guard(&State().Lock);
		// Read together with the cached choice, so any invalidation from here on makes Store
		// discard what this search finds.
		Generation = State().Generation;
		// bRescan passes over the chosen result only. Probe outcomes stay cached, so unchanged
		// files are looked up again without running Blender.
		bHaveCached = State().bCacheValid && !bRescan;
		Cached = State().CachedResult;
		CachedStamp = State().CachedStamp;
	}
	if (bHaveCached)
	{
		// With no file to compare, a cached "not found" stands until a rescan or an invalidation.
		if (!Cached.IsSet())
		{
			OutError = TEXT("Blender not found");
			return true;
		}
		// A chosen Blender replaced or removed since it was probed is looked for again.
		if (IFileManager::Get().FileExists(*Cached->Executable) && ReadStamp(Cached->Executable) == CachedStamp)
		{
			OutInstall = Cached;
			return true;
		}
	}
	// An unfinished search tells which Blender is still being checked, and stores nothing.
	const auto Unfinished = [&Policy, &OutInstall, &OutError]() {
		OutInstall.Reset();
		// Index 0 exists here: the search is unfinished either because it was stopped or because
		// Checking has an entry.
		OutError = Policy.bStopped ? Policy.StopError : FBlenderLocator::StillCheckingMessage(Policy.Checking[0]);
		return false;
	};
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	// A path in the settings is final: if it fails, the search ends with an error instead of
	// falling back to detection. The minimum version is not enforced here, so an older Blender is
	// accepted and shows through MeetsMinimum.
	if (Settings && !Settings->BlenderExecutablePath.IsEmpty())
	{
		FBlenderInstall Install;
		FString Error;
		EProbe Outcome = EProbe::Failed;
		if (!FBlenderLocator::IsExecutableFileName(Settings->BlenderExecutablePath))
		{
			Error = FString::Printf(TEXT("not a %s: %s"), FBlenderLocator::ExecutableName, *Settings->BlenderExecutablePath);
		}
		else
		{
			Outcome = Probe(Settings->BlenderExecutablePath, Policy, Install, Error);
		}
		// Tested before Outcome, since a running or stopped probe is also not Ok and would
		// otherwise be reported and stored as an invalid path.
		if (Policy.IsUnfinished())
		{
			return Unfinished();
		}
		if (Outcome == EProbe::Ok)
		{
			Install.Source = TEXT("setting");
			OutInstall = Install;
			Store(OutInstall, Generation);
			return true;
		}
		OutError = FString::Printf(TEXT("BlenderExecutablePath is set but invalid (%s). Fix it with blender.set_path or clear it to auto-detect."), *Error);
		// The failure is cached as well. The cached answer is not compared with the settings, so
		// code that changes the path has to call InvalidateCache or search with bRescan.
		Store(OutInstall, Generation);
		return true;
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
		const EProbe Outcome = Probe(Value, Policy, Install, Error);
		// Ends here rather than trying the next variable, so a slow probe cannot lose its
		// precedence to a later source.
		if (Policy.IsUnfinished())
		{
			return Unfinished();
		}
		if (Outcome == EProbe::Ok)
		{
			if (Install.MeetsMinimum())
			{
				Install.Source = TEXT("env");
				OutInstall = Install;
				Store(OutInstall, Generation);
				return true;
			}
			Error = TEXT("too old");
		}
		EnvRejections.Add(FString::Printf(TEXT("%s=%s rejected (%s)"), Variable, *Value, *Error));
	}
	TArray<FBlenderInstall> Candidates;
	TArray<FString> Reasons;
	ListCandidates(Candidates, Reasons, Policy);
	if (Policy.IsUnfinished())
	{
		return Unfinished();
	}
	// Sorted newest first, so the first match is the best: with a minimum of 4.2 and 4.5.0, 4.2.3
	// and 3.6.9 found, 4.5.0 is taken. Older ones add their reason to the error text only when
	// none qualifies.
	for (const FBlenderInstall& Candidate : Candidates)
	{
		if (Candidate.MeetsMinimum())
		{
			OutInstall = Candidate;
			Store(OutInstall, Generation);
			return true;
		}
		Reasons.Add(FString::Printf(TEXT("%s is %s, older than the minimum"), *Candidate.Executable, *Candidate.Version));
	}
	Reasons.Append(EnvRejections);
	OutError = TEXT("Blender not found");
	if (Reasons.Num() > 0)
	{
		OutError += TEXT(" (") + FString::Join(Reasons, TEXT("; ")) + TEXT(")");
	}
	Store(OutInstall, Generation);
	return true;
}

void FBlenderLocator::ListCandidates(TArray<FBlenderInstall>& OutCandidates, TArray<FString>& InOutRejected)
{
	BlenderLocatorImpl::FProbePolicy Policy;
	BlenderLocatorImpl::ListCandidates(OutCandidates, InOutRejected, Policy);
}

// While StillChecking is returned, OutCandidates holds just the installs known so far, and
// OutChecking names the executables still pending.
EBlenderCheck FBlenderLocator::TryListCandidates(TArray<FBlenderInstall>& OutCandidates, TArray<FString>& InOutRejected, TArray<FString>& OutChecking)
{
	BlenderLocatorImpl::FProbePolicy Policy;
	Policy.bWait = false;
	BlenderLocatorImpl::ListCandidates(OutCandidates, InOutRejected, Policy);
	OutChecking = Policy.Checking;
	return Policy.Checking.Num() > 0 ? EBlenderCheck::StillChecking : EBlenderCheck::Known;
}

// Search's result is not passed on: after a stop OutInstall is empty and OutError holds the
// reason.
void FBlenderLocator::FindBlender(TOptional<FBlenderInstall>& OutInstall, FString& OutError, bool bRescan, const std::atomic<bool>* StopFlag)
{
	BlenderLocatorImpl::FProbePolicy Policy;
	Policy.StopFlag = StopFlag;
	BlenderLocatorImpl::Search(OutInstall, OutError, bRescan, Policy);
}

EBlenderCheck FBlenderLocator::TryFindBlender(TOptional<FBlenderInstall>& OutInstall, FString& OutError, bool bRescan, TArray<FString>* OutChecking)
{
	BlenderLocatorImpl::FProbePolicy Policy;
	Policy.bWait = false;
	const bool bKnown = BlenderLocatorImpl::Search(OutInstall, OutError, bRescan, Policy);
	if (OutChecking)
	{
		*OutChecking = Policy.Checking;
	}
	return bKnown ? EBlenderCheck::Known : EBlenderCheck::StillChecking;
}

// Drops the choice but keeps the probe outcomes, so the next search is usually quick. Raising
// Generation also shuts out searches already under way.
void FBlenderLocator::InvalidateCache()
{
	using namespace BlenderLocatorImpl;
	FScopeLock Guard(&State().Lock);
	State().CachedResult.Reset();
	State().bCacheValid = false;
	++State().Generation;
}

void FBlenderLocator::ResetAll()
{
	using namespace BlenderLocatorImpl;
	FScopeLock Guard(&State().Lock);
	State().CachedResult.Reset();
	State().bCacheValid = false;
	++State().Generation;
	State().ProbeCache.Reset();
	// Their outcome would belong to the forgotten cache.
	CancelRunningLocked();
	// The next probe of such a path starts afresh even if the cancelled run has not ended yet.
	// ProbeRuns is not reset.
	State().Running.Reset();
}

// Counts runs started, including cancelled and failed ones; answers from the cache and joined runs
// do not add to it.
int32 FBlenderLocator::GetProbeRunCount()
{
	using namespace BlenderLocatorImpl;
	FScopeLock Guard(&State().Lock);
	return State().ProbeRuns;
}
