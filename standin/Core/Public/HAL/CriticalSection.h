// Stand-in for the engine's HAL/CriticalSection.h: FCriticalSection (recursive) and FRWLock.
#pragma once

#include "CoreTypes.h"

#include <mutex>
#include <shared_mutex>

// Recursive, like the engine's critical sections: the owning thread may lock it again.
class FCriticalSection
{
public:
	FCriticalSection() = default;
	FCriticalSection(const FCriticalSection&) = delete;
	FCriticalSection& operator=(const FCriticalSection&) = delete;

	void Lock() { Mutex.lock(); }
	bool TryLock() { return Mutex.try_lock(); }
	void Unlock() { Mutex.unlock(); }

private:
	std::recursive_mutex Mutex;
};

class FRWLock
{
public:
	FRWLock() = default;
	explicit FRWLock(uint32 /*Level*/) {}
	FRWLock(const FRWLock&) = delete;
	FRWLock& operator=(const FRWLock&) = delete;

	void ReadLock() { Mutex.lock_shared(); }
	void WriteLock() { Mutex.lock(); }
	bool TryReadLock() { return Mutex.try_lock_shared(); }
	bool TryWriteLock() { return Mutex.try_lock(); }
	void ReadUnlock() { Mutex.unlock_shared(); }
	void WriteUnlock() { Mutex.unlock(); }

private:
	std::shared_mutex Mutex;
};

using FSystemWideCriticalSection = FCriticalSection;
