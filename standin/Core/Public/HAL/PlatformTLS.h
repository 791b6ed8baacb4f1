// Stand-in for the engine's HAL/PlatformTLS.h: the calling thread's id (the kernel's thread id on Linux).
#pragma once

#include "CoreTypes.h"

#include <unistd.h>

struct FPlatformTLS
{
	static uint32 GetCurrentThreadId() { return static_cast<uint32>(::gettid()); }
};
