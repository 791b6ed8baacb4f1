// Stand-in for the engine's HAL/PlatformProcess.h: FPlatformProcess (child processes, pipes, sleeping, folders).
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/UnrealString.h"

class FEvent;

// A child process started by CreateProc (or opened by OpenProcess); copies refer to the same process.
struct FProcHandle
{
	FProcHandle() = default;
	explicit FProcHandle(int32 InPid) : Pid(InPid) {}

	bool IsValid() const { return Pid > 0; }
	void Reset() { Pid = 0; }
	int32 GetProcessId() const { return Pid; }

	int32 Pid = 0;
};

struct FPlatformProcess
{
	// While the stand-in's virtual clock runs, Sleep moves it forward by Seconds and returns at once.
	static void Sleep(float Seconds);
	static void SleepNoStats(float Seconds);
	static void SleepInfinite();

	// Runs URL with Params and waits for it to end, capturing its output (UTF-8 decoded). Params is split
	// into arguments with the engine's quoting rules (whitespace separates, double quotes group, \" is a
	// quote) and passed as a vector: no shell ever runs. A URL without '/' is looked up on PATH.
	// False, leaving the out-values untouched, when the program cannot be started.
	static bool ExecProcess(const TCHAR* URL, const TCHAR* Params, int32* OutReturnCode, FString* OutStdOut, FString* OutStdErr,
		const TCHAR* OptionalWorkingDirectory = nullptr, bool bShouldEndWithParentProcess = false);

	// Starts URL without waiting. PipeWriteChild (from CreatePipe) receives the child's standard output and,
	// unless PipeStdErrChild is given, its standard error; PipeReadChild feeds its standard input.
	static FProcHandle CreateProc(const TCHAR* URL, const TCHAR* Parms, bool bLaunchDetached, bool bLaunchHidden, bool bLaunchReallyHidden,
		uint32* OutProcessID, int32 PriorityModifier, const TCHAR* OptionalWorkingDirectory, void* PipeWriteChild, void* PipeReadChild = nullptr);
	static FProcHandle CreateProc(const TCHAR* URL, const TCHAR* Parms, bool bLaunchDetached, bool bLaunchHidden, bool bLaunchReallyHidden,
		uint32* OutProcessID, int32 PriorityModifier, const TCHAR* OptionalWorkingDirectory, void* PipeWriteChild, void* PipeReadChild,
		void* PipeStdErrChild);

	// Opens URL in the user's browser. The stand-in opens nothing: it records the call
	// (StandIn::GetLaunchedUrls) and leaves Error empty.
	static void LaunchURL(const TCHAR* URL, const TCHAR* Parms, FString* Error);

	// A handle for a process this process started; another process cannot be waited for on this platform.
	static FProcHandle OpenProcess(uint32 ProcessID);
	static bool IsProcRunning(FProcHandle& ProcessHandle);
	static void WaitForProc(FProcHandle& ProcessHandle);
	// The exit code once the process has ended (128 + signal number when a signal ended it); false while running.
	static bool GetProcReturnCode(FProcHandle& ProcHandle, int32* ReturnCode);
	// SIGTERM, then SIGKILL if it has not ended shortly after; with KillTree its descendants go first.
	static void TerminateProc(FProcHandle& ProcessHandle, bool KillTree = false);
	// Lets go of the handle; a child still running is reaped in the background when it ends.
	static void CloseProc(FProcHandle& ProcessHandle);

	static bool IsApplicationRunning(uint32 ProcessId);
	static bool IsApplicationRunning(const TCHAR* ProcName);
	static FString GetApplicationName(uint32 ProcessId);
	static uint32 GetCurrentProcessId();

	// With bWritePipeLocal false the child writes and this process reads; with true, the other way round.
	static bool CreatePipe(void*& ReadPipe, void*& WritePipe, bool bWritePipeLocal = false);
	static void ClosePipe(void* ReadPipe, void* WritePipe);
	// What is available now, without waiting (UTF-8 decoded; a character split across reads is kept whole).
	static FString ReadPipe(void* ReadPipe);
	static bool ReadPipeToArray(void* ReadPipe, TArray<uint8>& Output);
	static bool WritePipe(void* WritePipe, const FString& Message, FString* OutWritten = nullptr);
	static bool WritePipe(void* WritePipe, const uint8* Data, const int32 DataLength, int32* OutDataLength = nullptr);

	// Folders, each with a trailing '/'.
	static const TCHAR* BaseDir();
	static const TCHAR* UserDir();
	static const TCHAR* UserSettingsDir();
	static const TCHAR* UserTempDir();
	static const TCHAR* UserHomeDir();
	static const TCHAR* ApplicationSettingsDir();
	static FString GetCurrentWorkingDirectory();

	static const TCHAR* ComputerName();
	static const TCHAR* UserName(bool bOnlyAlphaNumeric = true);
	static const TCHAR* ExecutablePath();
	static const TCHAR* ExecutableName(bool bRemoveExtension = true);
	static const TCHAR* GetBinariesSubdirectory() { return TEXT("Linux"); }
	static const TCHAR* GetModuleExtension() { return TEXT("so"); }

	// Events come from a pool; defined with FEvent.
	static FEvent* GetSynchEventFromPool(bool bIsManualReset = false);
	static void ReturnSynchEventToPool(FEvent* Event);
};
