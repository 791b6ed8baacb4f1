// FRunnableThread on std::thread.
#include "HAL/RunnableThread.h"

#include <unistd.h>

FRunnableThread* FRunnableThread::Create(FRunnable* InRunnable, const TCHAR* ThreadName, uint32 InStackSize, EThreadPriority InThreadPri,
	uint64 InThreadAffinityMask, EThreadCreateFlags InCreateFlags)
{
	if (InRunnable == nullptr)
	{
		return nullptr;
	}
	FRunnableThread* Created = new FRunnableThread();
	Created->Runnable = InRunnable;
	Created->ThreadName = ThreadName ? FString(ThreadName) : FString();
	Created->ThreadPriority = InThreadPri;
	Created->Thread = std::thread([Created] { Created->ThreadBody(); });
	return Created;
}

FRunnableThread::~FRunnableThread()
{
	Kill(true);
	std::lock_guard<std::mutex> Lock(JoinMutex);
	if (Thread.joinable())
	{
		// Deleted from its own thread: nothing can wait for it any more.
		Thread.detach();
	}
}

void FRunnableThread::ThreadBody()
{
	ThreadID.store(uint32(gettid()));
	if (Runnable->Init())
	{
		Runnable->Run();
		Runnable->Exit();
	}
}

bool FRunnableThread::Kill(bool bShouldWait)
{
	if (!bStopped.exchange(true) && Runnable)
	{
		Runnable->Stop();
	}
	if (bShouldWait)
	{
		WaitForCompletion();
	}
	return true;
}

void FRunnableThread::WaitForCompletion()
{
	std::lock_guard<std::mutex> Lock(JoinMutex);
	if (Thread.joinable() && Thread.get_id() != std::this_thread::get_id())
	{
		Thread.join();
	}
}
