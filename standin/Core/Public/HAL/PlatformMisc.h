// Stand-in for the engine's HAL/PlatformMisc.h: FPlatformMisc (environment, cores, exit requests, debug output).
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

struct FPlatformMisc
{
	// Empty when the variable is not set.
	static FString GetEnvironmentVariable(const TCHAR* VariableName);
	// An empty or null value removes the variable.
	static void SetEnvironmentVar(const TCHAR* VariableName, const TCHAR* Value);

	static int32 NumberOfCores();
	static int32 NumberOfCoresIncludingHyperthreads();
	static int32 NumberOfWorkerThreadsToSpawn();

	// Without Force this asks the engine loop to stop (see RequestEngineExit); with Force the process ends now.
	static void RequestExit(bool Force, const TCHAR* CallSite = nullptr);

	// Straight to standard error, bypassing the log.
	static void LowLevelOutputDebugString(const TCHAR* Message);
	template <typename... Types>
	static void LowLevelOutputDebugStringf(const TCHAR* Fmt, Types... Args)
	{
		LowLevelOutputDebugString(*FString::Printf(Fmt, Args...));
	}

	static uint32 GetLastError();
	static void SetLastError(uint32 ErrorCode);
	// Writes the text for Error (the last error when 0) into OutBuffer and returns it.
	static const TCHAR* GetSystemErrorMessage(TCHAR* OutBuffer, int32 BufferCount, int32 Error);

	static bool IsDebuggerPresent();
	static FString GetOSVersion();
	static const TCHAR* GetPlatformFeaturesModuleName() { return nullptr; }
	static const TCHAR* GetDefaultPathSeparator() { return TEXT("/"); }
	static const TCHAR* GetUBTPlatform() { return TEXT("Linux"); }
	static FString GetHostName();

	// Size and free bytes of the disk holding InPath (which must exist); false when the system cannot say.
	static bool GetDiskTotalAndFreeSpace(const FString& InPath, uint64& TotalNumberOfBytes, uint64& NumberOfFreeBytes);
};
