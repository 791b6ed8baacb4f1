// Stand-in only: the game thread's task queue and pump (what the engine's main loop does each frame).
#pragma once

#include "CoreTypes.h"
#include "Templates/Function.h"

namespace StandIn
{
	// Makes the calling thread the game thread. By default it is the process's main thread.
	void BecomeGameThread();

	// Runs the game-thread tasks queued so far, in order (tasks they queue wait for the next pump), then
	// ticks the core ticker with the clock time elapsed since the previous pump. Returns how many tasks and
	// ticker callbacks ran.
	int32 PumpGameThread();

	// Blocks in real time until a game-thread task is queued or the timeout passes; true when one is queued.
	bool WaitForGameThreadWork(double RealTimeoutSeconds);

	// Queues a task for the next PumpGameThread. Callable from any thread.
	void PostToGameThread(TUniqueFunction<void()> Task);

	// Number of tasks waiting for the next pump.
	int32 NumQueuedGameThreadTasks();

	// Number of AsyncTask and Async pool tasks queued or running on the worker threads.
	int32 NumWorkerTasksInFlight();
}
