// Stand-in for the engine's HAL/PlatformTLS.h: the calling thread's id (the kernel's thread id on Linux).
#pragma once

#include "CoreTypes.h"

#if PLATFORM_WINDOWS
// Read only by the Windows check of our modules, which compiles and never links.
struct FPlatformTLS
{
	static uint32 GetCurrentThreadId();
};
#else
#include <unistd.h>

struct FPlatformTLS
{
	static uint32 GetCurrentThreadId() { return static_cast<uint32>(::gettid()); }
};
#endif
