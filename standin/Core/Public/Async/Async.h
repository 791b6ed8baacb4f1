// Stand-in for the engine's Async/Async.h: AsyncTask, Async and AsyncThread on real worker threads.
#pragma once

#include "CoreTypes.h"
#include "Async/Future.h"
#include "Async/TaskGraphInterfaces.h"
#include "GenericPlatform/GenericPlatformAffinity.h"
#include "Templates/Function.h"

#include <type_traits>
#include <utility>

enum class EAsyncExecution
{
	// Short task on the worker pool.
	TaskGraph,
	// Next pump of the game thread.
	TaskGraphMainThread,
	TaskGraphMainTick,
	// A thread of its own (for long or blocking work).
	Thread,
	ThreadIfForkSafe,
	// The worker pool.
	ThreadPool,
	LargeThreadPool,
};

namespace StandIn::Private
{
	// Runs Task where Execution says: the game-thread queue, the worker pool or a new thread.
	void ScheduleAsync(EAsyncExecution Execution, TUniqueFunction<void()> Task);
}

// The game thread runs it in its next pump; any other value runs it on a worker thread.
void AsyncTask(ENamedThreads::Type Thread, TUniqueFunction<void()> Function);

template <typename CallableType>
auto Async(EAsyncExecution Execution, CallableType&& Callable, TUniqueFunction<void()> CompletionCallback = nullptr)
	-> TFuture<decltype(std::forward<CallableType>(Callable)())>
{
	using ResultType = decltype(std::forward<CallableType>(Callable)());
	TPromise<ResultType> Promise(std::move(CompletionCallback));
	TFuture<ResultType> Future = Promise.GetFuture();
	StandIn::Private::ScheduleAsync(Execution,
		[Promise = std::move(Promise), Function = std::decay_t<CallableType>(std::forward<CallableType>(Callable))]() mutable
		{
			StandIn::Private::SetPromiseFromCall(Promise, Function);
		});
	return Future;
}

template <typename CallableType>
auto AsyncThread(CallableType&& Callable, uint32 StackSize = 0, EThreadPriority ThreadPri = TPri_Normal, TUniqueFunction<void()> CompletionCallback = nullptr)
	-> TFuture<decltype(std::forward<CallableType>(Callable)())>
{
	return Async(EAsyncExecution::Thread, std::forward<CallableType>(Callable), std::move(CompletionCallback));
}
