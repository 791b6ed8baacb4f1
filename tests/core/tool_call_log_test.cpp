// The 100-entry ring of recent tool calls.
#include <gtest/gtest.h>

#include "TessaronTestUtils.h"
#include "TessaronToolCallLog.h"

#include <thread>
#include <vector>

using namespace TessaronTest;

namespace
{
	FTessaronToolCallRecord Record(const FString& Tool, int32 Index, bool bSuccess = true, const FString& Error = FString())
	{
		FTessaronToolCallRecord Out;
		Out.Timestamp = FDateTime(2026, 1, 1) + FTimespan::FromSeconds(Index);
		Out.Tool = Tool;
		Out.Action = FString::Printf(TEXT("call_%d"), Index);
		Out.bSuccess = bSuccess;
		Out.Error = Error;
		return Out;
	}

	// Appends Count records named after Tool, numbered 1..Count.
	void AppendNumbered(const FString& Tool, int32 Count)
	{
		for (int32 Index = 1; Index <= Count; ++Index)
		{
			FTessaronToolCallLog::Get().Append(Record(Tool, Index));
		}
	}

	std::vector<std::string> Actions(const TArray<FTessaronToolCallRecord>& Records)
	{
		std::vector<std::string> Out;
		for (const FTessaronToolCallRecord& Entry : Records)
		{
			Out.push_back(Utf8(Entry.Action));
		}
		return Out;
	}
}

// Needs a log that nothing in this process has written to yet (ctest runs each test on its own).
TEST(ToolCallLog, FreshLogFillsNewestFirst)
{
	FTessaronToolCallLog& Log = FTessaronToolCallLog::Get();
	if (Log.GetRecent(1).Num() > 0)
	{
		GTEST_SKIP() << "the log was already written by another test in this process";
	}
	EXPECT_EQ(Log.GetRecent(10).Num(), 0);

	AppendNumbered(TEXT("fresh"), 3);
	EXPECT_EQ(Actions(Log.GetRecent(10)), (std::vector<std::string>{ "call_3", "call_2", "call_1" }));
	EXPECT_EQ(Actions(Log.GetRecent(2)), (std::vector<std::string>{ "call_3", "call_2" }));
	EXPECT_EQ(Log.GetRecent(0).Num(), 0);
	EXPECT_EQ(Log.GetRecent(-5).Num(), 0);
}

TEST(ToolCallLog, RingKeepsTheLastHundred)
{
	FTessaronToolCallLog& Log = FTessaronToolCallLog::Get();
	EXPECT_EQ(FTessaronToolCallLog::MaxEntries, 100);
	AppendNumbered(TEXT("ring"), 150);

	const TArray<FTessaronToolCallRecord> All = Log.GetRecent(200);
	ASSERT_EQ(All.Num(), 100);
	EXPECT_EQ(Utf8(All[0].Action), "call_150");
	EXPECT_EQ(Utf8(All[99].Action), "call_51");
	for (int32 Index = 0; Index < All.Num(); ++Index)
	{
		EXPECT_EQ(Utf8(All[Index].Action), "call_" + std::to_string(150 - Index));
		EXPECT_EQ(All[Index].Timestamp, FDateTime(2026, 1, 1) + FTimespan::FromSeconds(150 - Index));
	}
	EXPECT_EQ(Actions(Log.GetRecent(1)), (std::vector<std::string>{ "call_150" }));
	EXPECT_EQ(Log.GetRecent(-1).Num(), 0);
}

TEST(ToolCallLog, TheHundredAndFirstOverwritesTheOldest)
{
	FTessaronToolCallLog& Log = FTessaronToolCallLog::Get();
	AppendNumbered(TEXT("exact"), 100);
	EXPECT_EQ(Utf8(Log.GetRecent(100).Last().Action), "call_1");

	Log.Append(Record(TEXT("exact"), 101));
	const TArray<FTessaronToolCallRecord> All = Log.GetRecent(100);
	ASSERT_EQ(All.Num(), 100);
	EXPECT_EQ(Utf8(All[0].Action), "call_101");
	EXPECT_EQ(Utf8(All.Last().Action), "call_2");
}

TEST(ToolCallLog, RecordsAreStoredAsGiven)
{
	FTessaronToolCallLog& Log = FTessaronToolCallLog::Get();
	const FString LongError = FString::ChrN(450, TEXT('e'));
	Log.Append(Record(TEXT("asset_query"), 7, false, LongError));

	const FTessaronToolCallRecord Newest = Log.GetRecent(1)[0];
	EXPECT_EQ(Utf8(Newest.Tool), "asset_query");
	EXPECT_FALSE(Newest.bSuccess);
	EXPECT_EQ(Newest.Error.Len(), 450) << "the log does not cut errors; its caller does";
}

TEST(ToolCallLog, ConcurrentAppendsAndReads)
{
	FTessaronToolCallLog& Log = FTessaronToolCallLog::Get();
	constexpr int32 NumThreads = 8;
	constexpr int32 PerThread = 500;
	std::vector<std::thread> Threads;
	for (int32 ThreadIndex = 0; ThreadIndex < NumThreads; ++ThreadIndex)
	{
		Threads.emplace_back([&Log, ThreadIndex]()
		{
			const FString Tool = FString::Printf(TEXT("thread_%d"), ThreadIndex);
			for (int32 Index = 1; Index <= PerThread; ++Index)
			{
				Log.Append(Record(Tool, Index));
				if (Index % 50 == 0)
				{
					const int32 Seen = Log.GetRecent(100).Num();
					EXPECT_TRUE(Seen > 0 && Seen <= 100) << Seen;
				}
			}
		});
	}
	for (std::thread& Thread : Threads)
	{
		Thread.join();
	}

	// Per thread, its records appear newest first.
	TMap<FString, int32> LastSeen;
	for (const FTessaronToolCallRecord& Entry : Log.GetRecent(100))
	{
		ASSERT_TRUE(Entry.Tool.StartsWith(TEXT("thread_")));
		const int32 Number = FCString::Atoi(*Entry.Action.RightChop(5));
		if (const int32* Previous = LastSeen.Find(Entry.Tool))
		{
			EXPECT_LT(Number, *Previous);
		}
		LastSeen.Add(Entry.Tool, Number);
	}
}
