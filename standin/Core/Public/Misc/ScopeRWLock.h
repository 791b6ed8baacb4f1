// Stand-in for the engine's Misc/ScopeRWLock.h: scoped read and write locks on FRWLock.
#pragma once

#include "CoreTypes.h"
#include "HAL/CriticalSection.h"

class FReadScopeLock
{
public:
	[[nodiscard]] explicit FReadScopeLock(FRWLock& InLock)
		: Lock(InLock)
	{
		Lock.ReadLock();
	}
	~FReadScopeLock() { Lock.ReadUnlock(); }

	FReadScopeLock(const FReadScopeLock&) = delete;
	FReadScopeLock& operator=(const FReadScopeLock&) = delete;

private:
	FRWLock& Lock;
};

class FWriteScopeLock
{
public:
	[[nodiscard]] explicit FWriteScopeLock(FRWLock& InLock)
		: Lock(InLock)
	{
		Lock.WriteLock();
	}
	~FWriteScopeLock() { Lock.WriteUnlock(); }

	FWriteScopeLock(const FWriteScopeLock&) = delete;
	FWriteScopeLock& operator=(const FWriteScopeLock&) = delete;

private:
	FRWLock& Lock;
};

enum class FRWScopeLockType
{
	SLT_ReadOnly = 0,
	SLT_Write,
};
using ERWScopeLockType = FRWScopeLockType;
inline constexpr FRWScopeLockType SLT_ReadOnly = FRWScopeLockType::SLT_ReadOnly;
inline constexpr FRWScopeLockType SLT_Write = FRWScopeLockType::SLT_Write;

class FRWScopeLock
{
public:
	[[nodiscard]] explicit FRWScopeLock(FRWLock& InLock, FRWScopeLockType InLockType)
		: Lock(InLock)
		, LockType(InLockType)
	{
		if (LockType == SLT_ReadOnly)
		{
			Lock.ReadLock();
		}
		else
		{
			Lock.WriteLock();
		}
	}

	~FRWScopeLock()
	{
		if (LockType == SLT_ReadOnly)
		{
			Lock.ReadUnlock();
		}
		else
		{
			Lock.WriteUnlock();
		}
	}

	FRWScopeLock(const FRWScopeLock&) = delete;
	FRWScopeLock& operator=(const FRWScopeLock&) = delete;

private:
	FRWLock& Lock;
	FRWScopeLockType LockType;
};
