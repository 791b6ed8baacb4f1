// Finding a Blender executable, learning its version and choosing the newest one that is recent enough.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Misc/Optional.h"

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

class TESSARONBLENDER_API FBlenderLocator
{
public:
	// The executable's file name on the editor's platform.
	static const TCHAR* ExecutableName;
	// The longest a version probe may run before its process tree is killed.
	static constexpr double ProbeTimeLimitSeconds = 60.0;

	static void FindBlender(TOptional<FBlenderInstall>& OutInstall, FString& OutError, bool bRescan);
	static bool ProbeBlender(const FString& Path, FBlenderInstall& OutInstall, FString& OutError);
	static bool ParseVersionOutput(const FString& Text, FBlenderInstall& InOutInstall);
	static void GetMinimumVersion(int32& OutMajor, int32& OutMinor);
	static void ListCandidates(TArray<FBlenderInstall>& OutCandidates, TArray<FString>& InOutRejected);
	static void InvalidateCache();
	// Forgets the probe cache as well (module shut-down, tests).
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
