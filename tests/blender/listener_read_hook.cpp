// The test executable's own open() and open64(): they come before the C library's (and the sanitizer's) for
// every caller in the executable, hand a listener-table open of the armed thread to the armed work, and pass
// each open on to the next definition unchanged.
#undef _FORTIFY_SOURCE
#include "listener_read_hook.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace
{
	std::mutex HookMutex;
	std::function<void()> ArmedWork;
	std::thread::id ArmedThread;
	std::atomic<bool> bArmed{false};

	void RunArmedWork(const char* Path)
	{
		if (!bArmed.load() || Path == nullptr || std::strncmp(Path, "/proc/net/tcp", 13) != 0)
		{
			return;
		}
		std::function<void()> Work;
		{
			std::lock_guard<std::mutex> Lock(HookMutex);
			if (!bArmed.load() || std::this_thread::get_id() != ArmedThread)
			{
				return;
			}
			Work = std::exchange(ArmedWork, nullptr);
			bArmed = false;
		}
		Work();
	}

	using FOpen = int (*)(const char*, int, ...);

	// The armed work, then the next definition of Name (the sanitizer's or the C library's) with the same arguments:
	// the mode is read only where the flags say one was passed.
	int PassOn(const char* Name, std::atomic<FOpen>& Next, const char* Path, int Flags, va_list Args)
	{
		mode_t Mode = 0;
		if ((Flags & O_CREAT) != 0 || (Flags & O_TMPFILE) == O_TMPFILE)
		{
			Mode = static_cast<mode_t>(va_arg(Args, unsigned int));
		}
		RunArmedWork(Path);
		FOpen Open = Next.load();
		if (Open == nullptr)
		{
			Open = reinterpret_cast<FOpen>(dlsym(RTLD_NEXT, Name));
			Next.store(Open);
		}
		return Open(Path, Flags, Mode);
	}

	std::atomic<FOpen> NextOpen{nullptr};
	std::atomic<FOpen> NextOpen64{nullptr};
}

namespace ListenerReadHook
{
	void Arm(std::function<void()> Work)
	{
		std::lock_guard<std::mutex> Lock(HookMutex);
		ArmedWork = std::move(Work);
		ArmedThread = std::this_thread::get_id();
		bArmed = true;
	}

	bool IsArmed()
	{
		return bArmed.load();
	}

	void Disarm()
	{
		std::lock_guard<std::mutex> Lock(HookMutex);
		ArmedWork = nullptr;
		bArmed = false;
	}
}

extern "C" int open(const char* Path, int Flags, ...)
{
	va_list Args;
	va_start(Args, Flags);
	const int Result = PassOn("open", NextOpen, Path, Flags, Args);
	va_end(Args);
	return Result;
}

extern "C" int open64(const char* Path, int Flags, ...)
{
	va_list Args;
	va_start(Args, Flags);
	const int Result = PassOn("open64", NextOpen64, Path, Flags, Args);
	va_end(Args);
	return Result;
}
