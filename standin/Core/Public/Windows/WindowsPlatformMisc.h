// Stand-in for the engine's Windows/WindowsPlatformMisc.h, declarations only: read by the Windows check of
// our modules (MinGW-w64, PLATFORM_WINDOWS 1), never built into the stand-in.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Windows/AllowWindowsPlatformTypes.h"
#include <windows.h>
#include "Windows/HideWindowsPlatformTypes.h"

struct FWindowsPlatformMisc
{
	// A string value of the registry; an empty value name reads the key's default value.
	static bool QueryRegKey(const HKEY InKey, const TCHAR* InSubKey, const TCHAR* InValueName, FString& OutData);
};
