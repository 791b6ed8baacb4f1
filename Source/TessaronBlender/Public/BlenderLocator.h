// Finding a Blender executable, learning its version and choosing the newest one that is recent enough.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Misc/Optional.h"

#include <atomic>

struct TESSARONBLENDER_API FBlenderInstall
{
	FString Executable;
	FString Version;
	int32 Major = 0;
	int32 Minor = 0;
	int32 Patch = 0;
	bool bLTS = false;
	// "setting", "env", "cache" or "detected"; empty straight after a probe.
	FString Source;

	bool MeetsMinimum() const;
	TSharedRef<FJsonObject> ToJson() const;
};

// What a call that never waits for Blender learnt: the outcome, or that a version probe it needs still runs in the
// background (the error then says which Blender is being checked and to retry shortly).
enum class EBlenderCheck : uint8
{
	Known,
	StillChecking,
};

class TESSARONBLENDER_API FBlenderLocator
{
public:
	// The executable's file name on the editor's platform.
	static const TCHAR* ExecutableName;
	// The longest a version probe may run before its process tree is killed.
	static constexpr double ProbeTimeLimitSeconds = 60.0;

	// These wait for the version probes they need: for threads that may wait, never the editor's. Raising StopFlag
	// (when given) ends the wait early with the stopped error; the probe itself goes on for others.
	static void FindBlender(TOptional<FBlenderInstall>& OutInstall, FString& OutError, bool bRescan, const std::atomic<bool>* StopFlag = nullptr);
	static bool ProbeBlender(const FString& Path, FBlenderInstall& OutInstall, FString& OutError, const std::atomic<bool>* StopFlag = nullptr);
	// These never run or wait for Blender, for the editor's thread: they answer from the caches and start in the
	// background the probes they still need. Every probe runs in the background, once per executable at a time.
	// OutChecking (when given): the executables whose probes still run.
	static EBlenderCheck TryFindBlender(TOptional<FBlenderInstall>& OutInstall, FString& OutError, bool bRescan, TArray<FString>* OutChecking = nullptr);
	static EBlenderCheck TryProbeBlender(const FString& Path, bool& bOutOk, FBlenderInstall& OutInstall, FString& OutError);
	// OutChecking: the executables whose probes still run.
	static EBlenderCheck TryListCandidates(TArray<FBlenderInstall>& OutCandidates, TArray<FString>& InOutRejected, TArray<FString>& OutChecking);
	// Running probes end at once, their Blender killed and nothing cached (the editor's exit).
	static void CancelProbes();
	static FString StillCheckingMessage(const FString& Executable);
	static bool ParseVersionOutput(const FString& Text, FBlenderInstall& InOutInstall);
	static void GetMinimumVersion(int32& OutMajor, int32& OutMinor);
	static void ListCandidates(TArray<FBlenderInstall>& OutCandidates, TArray<FString>& InOutRejected);
	static void InvalidateCache();
	// Forgets the probe cache as well and cancels running probes (module shut-down, tests).
	static void ResetAll();
	static FString GetDownloadCacheDir();
	static FString NormalizeExecutablePath(const FString& Path);
	// True when the path's file name is the Blender executable's (letter case ignored).
	static bool IsExecutableFileName(const FString& Path);

	static void AddExistingExecutable(TArray<FString>& InOutList, const FString& Path);
	static TArray<FString> ListCacheExecutables();
	static TArray<FString> ListSystemExecutables();
	// The executable named by the command of the .blend file association, as the registry holds it.
	static FString ParseAssociationCommand(const FString& Command);
	// How many processes the probes have started (tests).
	static int32 GetProbeRunCount();
};
