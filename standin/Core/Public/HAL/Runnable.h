// Stand-in for the engine's HAL/Runnable.h: FRunnable, the body of an FRunnableThread.
#pragma once

#include "CoreTypes.h"

class FRunnable
{
public:
	virtual ~FRunnable() = default;

	// On the new thread, before Run; returning false skips Run.
	virtual bool Init() { return true; }
	virtual uint32 Run() = 0;
	// Called from another thread to ask Run to return early.
	virtual void Stop() {}
	// On the thread, after Run.
	virtual void Exit() {}
};
