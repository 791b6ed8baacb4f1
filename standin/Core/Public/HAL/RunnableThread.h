// Stand-in for the engine's HAL/RunnableThread.h: a real thread that runs an FRunnable.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "GenericPlatform/GenericPlatformAffinity.h"
#include "HAL/Runnable.h"

#include <atomic>
#include <mutex>
#include <thread>

enum class EThreadCreateFlags : int8
{
	None = 0,
	SMTExclusive = 1 << 0,
};

class FRunnableThread
{
public:
	// Starts the thread: Init, then Run if Init succeeded, then Exit. Null when InRunnable is null.
	static FRunnableThread* Create(FRunnable* InRunnable, const TCHAR* ThreadName, uint32 InStackSize = 0, EThreadPriority InThreadPri = TPri_Normal,
		uint64 InThreadAffinityMask = 0, EThreadCreateFlags InCreateFlags = EThreadCreateFlags::None);

	// Stops the runnable and waits for the thread.
	virtual ~FRunnableThread();

	FRunnableThread(const FRunnableThread&) = delete;
	FRunnableThread& operator=(const FRunnableThread&) = delete;

	virtual void SetThreadPriority(EThreadPriority NewPriority) { ThreadPriority = NewPriority; }
	virtual void Suspend(bool bShouldPause = true) {}

	// Calls the runnable's Stop; with bShouldWait, also waits for the thread to end.
	virtual bool Kill(bool bShouldWait = true);
	virtual void WaitForCompletion();

	const FString& GetThreadName() const { return ThreadName; }
	uint32 GetThreadID() const { return ThreadID.load(); }
	EThreadPriority GetThreadPriority() const { return ThreadPriority; }

protected:
	FRunnableThread() = default;

private:
	void ThreadBody();

	FRunnable* Runnable = nullptr;
	FString ThreadName;
	EThreadPriority ThreadPriority = TPri_Normal;
	std::atomic<uint32> ThreadID{0};
	std::atomic<bool> bStopped{false};
	std::mutex JoinMutex;
	std::thread Thread;
};
