// Stand-in for the engine's Misc/CommandLine.h: FCommandLine, the process's command line as one string.
#pragma once

#include "CoreTypes.h"

struct FCommandLine
{
	static constexpr int32 MaxCommandLineSize = 16384;

	static bool IsInitialized();
	// The current command line; empty until Set. The pointer stays valid after later changes.
	static const TCHAR* Get();
	static const TCHAR* GetOriginal();
	// Replaces the command line (the first call also records the original).
	static bool Set(const TCHAR* NewCommandLine);
	// Appends text as given (callers add their own leading space).
	static void Append(const TCHAR* AppendString);
	static void Reset();
};
