// Assertion macros (check/verify/ensure) and the synchronisation primitives.
#include "HAL/CriticalSection.h"
#include "HAL/ThreadSafeBool.h"
#include "HAL/ThreadSafeCounter.h"
#include "Misc/AssertionMacros.h"
#include "Misc/ScopeLock.h"
#include "Misc/ScopeRWLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace
{
	bool EnsureAtOneSite(bool bCondition)
	{
		return ensure(bCondition);
	}

	bool EnsureAlwaysAtOneSite(bool bCondition)
	{
		return ensureAlways(bCondition);
	}

	bool EnsureMessageAtOneSite(bool bCondition)
	{
		return ensureMsgf(bCondition, TEXT("the message"));
	}

	int CountOccurrences(const std::string& Text, const std::string& Needle)
	{
		int Count = 0;
		for (size_t Pos = Text.find(Needle); Pos != std::string::npos; Pos = Text.find(Needle, Pos + 1))
		{
			++Count;
		}
		return Count;
	}

	// Runs Func on another thread and returns its result (the caller's locks stay with the caller).
	template <typename FuncType>
	auto OnOtherThread(FuncType Func)
	{
		return std::async(std::launch::async, Func).get();
	}
}

TEST(TemplatesAssertions, PassingChecksDoNothingAndVerifyEvaluates)
{
	int Evaluations = 0;
	check(1 + 1 == 2);
	checkf(true, TEXT("never shown"));
	verify(++Evaluations == 1);
	verifyf(++Evaluations == 2, TEXT("never shown"));
	checkSlow(false); // compiled out in this configuration
	EXPECT_EQ(Evaluations, 2);
}

TEST(TemplatesAssertions, EnsureReturnsConditionAndReportsOncePerSite)
{
	testing::internal::CaptureStderr();
	EXPECT_TRUE(EnsureAtOneSite(true));
	EXPECT_FALSE(EnsureAtOneSite(false));
	EXPECT_FALSE(EnsureAtOneSite(false));
	EXPECT_FALSE(EnsureAlwaysAtOneSite(false));
	EXPECT_FALSE(EnsureAlwaysAtOneSite(false));
	EXPECT_FALSE(EnsureMessageAtOneSite(false));
	const std::string Output = testing::internal::GetCapturedStderr();
	EXPECT_EQ(CountOccurrences(Output, "Ensure condition failed: bCondition"), 4) << Output;
	EXPECT_NE(Output.find("templates_assertions_sync_tests.cpp"), std::string::npos) << Output;
	EXPECT_EQ(CountOccurrences(Output, "the message"), 1) << Output;
}

using TemplatesAssertionsDeathTest = testing::Test;

TEST(TemplatesAssertionsDeathTest, FailedChecksPrintExpressionFileAndLine)
{
	const int Value = 3;
	EXPECT_DEATH(check(Value == 4), "Assertion failed: Value == 4 \\[File:.*templates_assertions_sync_tests.cpp\\] \\[Line: [0-9]+\\]");
	EXPECT_DEATH(checkf(Value < 0, TEXT("value was not negative")), "value was not negative");
	EXPECT_DEATH(verify(Value == 0), "Assertion failed: Value == 0");
	EXPECT_DEATH(checkNoEntry(), "Enclosing block should never be called");
	EXPECT_DEATH(unimplemented(), "Unimplemented");
}

TEST(TemplatesSync, CriticalSectionIsRecursive)
{
	FCriticalSection Section;
	Section.Lock();
	EXPECT_TRUE(Section.TryLock()) << "the owner may lock again";
	EXPECT_FALSE(OnOtherThread([&Section] { return Section.TryLock(); }));
	Section.Unlock();
	EXPECT_FALSE(OnOtherThread([&Section] { return Section.TryLock(); })) << "still held once";
	Section.Unlock();
	EXPECT_TRUE(OnOtherThread([&Section] {
		const bool bLocked = Section.TryLock();
		if (bLocked)
		{
			Section.Unlock();
		}
		return bLocked;
	}));
}

TEST(TemplatesSync, ScopeLockSerialisesAndScopeUnlockReleases)
{
	FCriticalSection Section;
	int64 Counter = 0;
	std::vector<std::thread> Threads;
	for (int T = 0; T < 8; ++T)
	{
		Threads.emplace_back([&Section, &Counter] {
			for (int I = 0; I < 10000; ++I)
			{
				FScopeLock Lock(&Section);
				++Counter;
			}
		});
	}
	for (std::thread& Thread : Threads)
	{
		Thread.join();
	}
	EXPECT_EQ(Counter, 80000);

	FScopeLock Lock(&Section);
	{
		FScopeUnlock Unlock(&Section);
		EXPECT_TRUE(OnOtherThread([&Section] {
			FScopeLock Inner(&Section);
			return true;
		})) << "another thread can take the section inside FScopeUnlock";
	}
	EXPECT_FALSE(OnOtherThread([&Section] { return Section.TryLock(); })) << "retaken at the end of FScopeUnlock";
	Lock.Unlock();
	EXPECT_TRUE(OnOtherThread([&Section] {
		const bool bLocked = Section.TryLock();
		if (bLocked)
		{
			Section.Unlock();
		}
		return bLocked;
	}));
}

TEST(TemplatesSync, ReadWriteLockSharesReadsAndExcludesWrites)
{
	FRWLock Lock;
	{
		FReadScopeLock Read(Lock);
		EXPECT_TRUE(OnOtherThread([&Lock] {
			const bool bRead = Lock.TryReadLock();
			if (bRead)
			{
				Lock.ReadUnlock();
			}
			return bRead;
		})) << "readers share";
		EXPECT_FALSE(OnOtherThread([&Lock] { return Lock.TryWriteLock(); })) << "a writer waits for readers";
	}
	{
		FWriteScopeLock Write(Lock);
		EXPECT_FALSE(OnOtherThread([&Lock] { return Lock.TryReadLock(); }));
	}
	{
		FRWScopeLock Scoped(Lock, SLT_Write);
		EXPECT_FALSE(OnOtherThread([&Lock] { return Lock.TryReadLock(); }));
	}
	EXPECT_TRUE(Lock.TryWriteLock());
	Lock.WriteUnlock();
}

TEST(TemplatesSync, CountersAndBools)
{
	FThreadSafeCounter Counter;
	EXPECT_EQ(Counter.Increment(), 1);
	EXPECT_EQ(Counter.Add(5), 6);
	EXPECT_EQ(Counter.Decrement(), 5);
	EXPECT_EQ(Counter.Subtract(2), 3);
	EXPECT_EQ(Counter.Set(10), 3);
	EXPECT_EQ(Counter.Reset(), 10);
	EXPECT_EQ(Counter.GetValue(), 0);

	std::vector<std::thread> Threads;
	for (int T = 0; T < 4; ++T)
	{
		Threads.emplace_back([&Counter] {
			for (int I = 0; I < 10000; ++I)
			{
				Counter.Increment();
			}
		});
	}
	for (std::thread& Thread : Threads)
	{
		Thread.join();
	}
	EXPECT_EQ(Counter.GetValue(), 40000);

	FThreadSafeBool Flag;
	EXPECT_FALSE(Flag);
	EXPECT_FALSE(Flag.AtomicSet(true));
	EXPECT_TRUE(Flag.AtomicSet(true));
	Flag = false;
	EXPECT_TRUE(Flag == false);
}
