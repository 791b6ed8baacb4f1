// The asynchronous job registry on the virtual clock, and jobs seen as MCP tasks through /mcp.
#include "support/EndpointFixture.h"

#include "Containers/Ticker.h"
#include "CoreGlobals.h"
#include "Internationalization/Regex.h"
#include "StandIn/Clock.h"
#include "StandIn/GameThread.h"
#include "StandIn/StringInterop.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronJsonUtils.h"

#include <atomic>
#include <optional>
#include <thread>

using namespace EndpointTest;

namespace
{
	// Shorthand for the one registry that the tests, the worker threads and the /mcp handlers work
	// on. A job created directly here can therefore be read and canceled through a request.
	FTessaronAsyncJobRegistry& Jobs()
	{
		return FTessaronAsyncJobRegistry::Get();
	}

	// JobToJson of the held job, with its id replaced by "ID" so that cases can be written out.
	std::string JobText(const FString& JobId)
	{
		FTessaronAsyncJob Job;
		if (!Jobs().GetJob(JobId, Job))
		{
			// This text can't equal an expected JSON object, so a lost job fails the comparison
			// with a readable message.
			return "<missing>";
		}
		const std::string Text = ToText(FTessaronAsyncJobRegistry::JobToJson(Job));
		const std::string Id = StandIn::ToUtf8(JobId);
		std::string Out = Text;
		// Each search starts again from the beginning. The loop ends because the replacement "ID"
		// is shorter than any job id and can't contain one.
		for (size_t At = Out.find(Id); At != std::string::npos; At = Out.find(Id))
		{
			Out.replace(At, Id.size(), "ID");
		}
		return Out;
	}

	TSharedPtr<FJsonObject> Object(const char* Json)
	{
		return ParseJson(Json);
	}

	// Tests the registry directly, without the HTTP side. Time moves only when a test advances the
	// virtual clock, which makes the timestamps and the polling moments exact.
	class EndpointJobs : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			StandIn::UseVirtualClock();
			// Leftover tickers are dropped and queued game-thread work is drained before the
			// registry is reset, so nothing from earlier can run in the middle of the test.
			FTSTicker::GetCoreTicker().Reset();
			StandIn::PumpGameThread();
			Jobs().ResetForTests();
		}

		void TearDown() override
		{
			// Watches that are still waiting go away here. Their callbacks may hold references to
			// local variables of the test that has just ended, so they must not run later.
			FTSTicker::GetCoreTicker().Reset();
			StandIn::PumpGameThread();
			StandIn::UseRealClock();
		}

		// Moves the time first and pumps afterwards, so tickers that have become due at the new
		// time run within this call. Advancing the clock alone, as other tests do, changes
		// timestamps without giving the tickers a turn.
		static void Step(double Seconds)
		{
			StandIn::AdvanceClock(Seconds);
			StandIn::PumpGameThread();
		}
	};
}

TEST_F(EndpointJobs, ANewJobIsQueuedWithUnknownProgress)
{
	const FString JobId = Jobs().CreateJob(TEXT("asset"), TEXT("generate_image"));
	// A progress of -1 means not known yet. Both timestamps are equal at creation, and the result
	// and error fields are left out rather than written as null.
	EXPECT_EQ(JobText(JobId),
		R"({"job_id":"ID","namespace":"asset","action":"generate_image","status":"queued","progress":-1,"message":"","created_at":"2026-01-01T00:00:00.000Z","updated_at":"2026-01-01T00:00:00.000Z"})");
	FTessaronAsyncJob Job;
	ASSERT_TRUE(Jobs().GetJob(JobId, Job));
	// The poll interval is part of the record but does not appear in the JobToJson text above, so
	// it is checked on its own.
	EXPECT_EQ(Job.PollIntervalMs, 2000);
	EXPECT_FALSE(Job.Result.IsValid());
}

TEST_F(EndpointJobs, JobIdsAreUniqueLowerCaseGuids)
{
	const FString First = Jobs().CreateJob(TEXT("a"), TEXT("b"));
	const FString Second = Jobs().CreateJob(TEXT("a"), TEXT("b"));
	EXPECT_NE(First, Second);
	const FRegexPattern Pattern(TEXT("^job_[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
	for (const FString& Id : {First, Second})
	{
		// The length is 4 for "job_" plus 36 for the GUID, which is 32 hex digits and 4 hyphens.
		EXPECT_EQ(Id.Len(), 40);
		FRegexMatcher Matcher(Pattern, Id);
		EXPECT_TRUE(Matcher.FindNext()) << StandIn::ToUtf8(Id);
	}
	// Look-ups ignore letter case.
	FTessaronAsyncJob Job;
	EXPECT_TRUE(Jobs().GetJob(First.ToUpper(), Job));
	// The record keeps the lower-case spelling it was created with, whatever spelling the look-up
	// used.
	EXPECT_EQ(Job.JobId, First);
}

// Each case runs a list of steps on a fresh job and compares the whole JSON, so a field that
// changes by accident is caught as well.
TEST_F(EndpointJobs, FollowsTheTransitionTable)
{
	using FStep = TFunction<void(const FString&)>;
	struct FCase
	{
		const char* Name;
		std::vector<FStep> Steps;
		std::string Expected;
	};
	// One and a half seconds between steps makes it visible which step last renewed updated_at: a
	// change after one advance gives 00:00:01.500, and an ignored change leaves the earlier time.
	const FStep Advance = [](const FString&) { StandIn::AdvanceClock(1.5); };
	// The first of complete, fail or cancel decides, and calls after it change neither fields nor
	// time. Completing sets progress to 1, while failing and canceling keep the last value. An
	// empty progress message keeps the old text, but an empty cancel reason clears it. Progress is
	// a float printed as a double, so 0.1f appears as 0.10000000149011612, while 0.5 is exact.
	const std::vector<FCase> Cases = {
		{"progress with a message runs the job",
			{Advance, [](const FString& Id) { Jobs().UpdateProgress(Id, 0.1f, TEXT("loading")); }},
			R"({"job_id":"ID","namespace":"n","action":"a","status":"running","progress":0.10000000149011612,"message":"loading","created_at":"2026-01-01T00:00:00.000Z","updated_at":"2026-01-01T00:00:01.500Z"})"},
		{"empty progress message keeps the old one",
			{[](const FString& Id) { Jobs().UpdateProgress(Id, 0.25f, TEXT("first")); }, Advance,
				[](const FString& Id) { Jobs().UpdateProgress(Id, 0.5f, TEXT("")); }},
			R"({"job_id":"ID","namespace":"n","action":"a","status":"running","progress":0.5,"message":"first","created_at":"2026-01-01T00:00:00.000Z","updated_at":"2026-01-01T00:00:01.500Z"})"},
		{"completing a queued job sets progress 1 and later changes are ignored",
			{[](const FString& Id) { Jobs().CompleteJob(Id, Object(R"({"asset":"/Game/A"})")); }, Advance,
				[](const FString& Id) { Jobs().FailJob(Id, TEXT("late")); },
				[](const FString& Id) { Jobs().CancelJob(Id, TEXT("late")); },
				[](const FString& Id) { Jobs().UpdateProgress(Id, 0.2f, TEXT("late")); }},
			R"({"job_id":"ID","namespace":"n","action":"a","status":"completed","progress":1,"message":"","created_at":"2026-01-01T00:00:00.000Z","updated_at":"2026-01-01T00:00:00.000Z","result":{"asset":"/Game/A"}})"},
		{"a cancel wins over the worker's completion",
			{[](const FString& Id) { Jobs().UpdateProgress(Id, 0.3f, TEXT("working")); }, Advance,
				[](const FString& Id) { Jobs().CancelJob(Id, TEXT("user said stop")); }, Advance,
				[](const FString& Id) { Jobs().CompleteJob(Id, Object(R"({"late":true})")); }},
			R"({"job_id":"ID","namespace":"n","action":"a","status":"canceled","progress":0.30000001192092896,"message":"user said stop","created_at":"2026-01-01T00:00:00.000Z","updated_at":"2026-01-01T00:00:01.500Z"})"},
		{"a cancel with an empty reason clears the message",
			{[](const FString& Id) { Jobs().UpdateProgress(Id, 0.3f, TEXT("working")); }, [](const FString& Id) { Jobs().CancelJob(Id, TEXT("")); }},
			R"({"job_id":"ID","namespace":"n","action":"a","status":"canceled","progress":0.30000001192092896,"message":"","created_at":"2026-01-01T00:00:00.000Z","updated_at":"2026-01-01T00:00:00.000Z"})"},
		{"failing with details shows result and error",
			{[](const FString& Id) { Jobs().UpdateProgress(Id, 0.5f, TEXT("half")); },
				[](const FString& Id) { Jobs().FailJob(Id, TEXT("quota"), Object(R"({"provider":"meshy"})")); }},
			R"({"job_id":"ID","namespace":"n","action":"a","status":"failed","progress":0.5,"message":"half","created_at":"2026-01-01T00:00:00.000Z","updated_at":"2026-01-01T00:00:00.000Z","result":{"provider":"meshy"},"error":"quota"})"},
		{"failing with an empty error shows no error",
			{[](const FString& Id) { Jobs().FailJob(Id, TEXT("")); }},
			R"({"job_id":"ID","namespace":"n","action":"a","status":"failed","progress":-1,"message":"","created_at":"2026-01-01T00:00:00.000Z","updated_at":"2026-01-01T00:00:00.000Z"})"},
		{"a completed job without a result shows none",
			{[](const FString& Id) { Jobs().CompleteJob(Id, nullptr); }},
			R"({"job_id":"ID","namespace":"n","action":"a","status":"completed","progress":1,"message":"","created_at":"2026-01-01T00:00:00.000Z","updated_at":"2026-01-01T00:00:00.000Z"})"},
		{"an empty message still runs a queued job and renews its time",
			{Advance, [](const FString& Id) { Jobs().UpdateProgress(Id, 0.0f, TEXT("")); }},
			R"({"job_id":"ID","namespace":"n","action":"a","status":"running","progress":0,"message":"","created_at":"2026-01-01T00:00:00.000Z","updated_at":"2026-01-01T00:00:01.500Z"})"},
		{"progress is kept as given, not clamped",
			{[](const FString& Id) { Jobs().UpdateProgress(Id, 0.75f, TEXT("a")); }, [](const FString& Id) { Jobs().UpdateProgress(Id, 2.5f, TEXT("b")); }},
			R"({"job_id":"ID","namespace":"n","action":"a","status":"running","progress":2.5,"message":"b","created_at":"2026-01-01T00:00:00.000Z","updated_at":"2026-01-01T00:00:00.000Z"})"},
		{"completion stamps its time and later reports keep it",
			{[](const FString& Id) { Jobs().UpdateProgress(Id, 0.5f, TEXT("half")); }, Advance,
				[](const FString& Id) { Jobs().CompleteJob(Id, Object(R"({"n":2})")); }, Advance,
				[](const FString& Id) { Jobs().CompleteJob(Id, Object(R"({"n":3})")); },
				[](const FString& Id) { Jobs().UpdateProgress(Id, 0.1f, TEXT("late")); }},
			R"({"job_id":"ID","namespace":"n","action":"a","status":"completed","progress":1,"message":"half","created_at":"2026-01-01T00:00:00.000Z","updated_at":"2026-01-01T00:00:01.500Z","result":{"n":2}})"},
		{"a failure stamps its time, keeps progress and message, and later reports are ignored",
			{[](const FString& Id) { Jobs().UpdateProgress(Id, 0.4f, TEXT("uploading")); }, Advance,
				[](const FString& Id) { Jobs().FailJob(Id, TEXT("timed out")); }, Advance,
				[](const FString& Id) { Jobs().FailJob(Id, TEXT("second"), Object(R"({"x":1})")); },
				[](const FString& Id) { Jobs().CompleteJob(Id, Object(R"({"late":true})")); },
				[](const FString& Id) { Jobs().CancelJob(Id, TEXT("late")); },
				[](const FString& Id) { Jobs().UpdateProgress(Id, 0.9f, TEXT("late")); }},
			R"({"job_id":"ID","namespace":"n","action":"a","status":"failed","progress":0.40000000596046448,"message":"uploading","created_at":"2026-01-01T00:00:00.000Z","updated_at":"2026-01-01T00:00:01.500Z","error":"timed out"})"},
		{"a queued job can be canceled directly and then ignores the worker",
			{Advance, [](const FString& Id) { Jobs().CancelJob(Id, TEXT("not needed")); }, Advance,
				[](const FString& Id) { Jobs().UpdateProgress(Id, 0.5f, TEXT("late")); },
				[](const FString& Id) { Jobs().FailJob(Id, TEXT("late"), Object(R"({"x":1})")); }},
			R"({"job_id":"ID","namespace":"n","action":"a","status":"canceled","progress":-1,"message":"not needed","created_at":"2026-01-01T00:00:00.000Z","updated_at":"2026-01-01T00:00:01.500Z"})"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Starting the virtual clock again puts the time back to the beginning of 2026. Without it
		// the advances of earlier cases would shift the expected timestamps.
		StandIn::UseVirtualClock();
		const FString JobId = Jobs().CreateJob(TEXT("n"), TEXT("a"));
		for (const FStep& Step : Case.Steps)
		{
			Step(JobId);
		}
		EXPECT_EQ(JobText(JobId), Case.Expected);
	}
}

TEST_F(EndpointJobs, IgnoresUnknownIdsAndLeavesTheRecordUntouched)
{
	// This id has the right form but was not handed out by CreateJob. The four calls that follow
	// must neither fail nor create a record for it.
	const FString Unknown = TEXT("job_ffffffff-ffff-ffff-ffff-ffffffffffff");
	Jobs().UpdateProgress(Unknown, 0.5f, TEXT("x"));
	Jobs().CompleteJob(Unknown, nullptr);
	Jobs().FailJob(Unknown, TEXT("x"));
	Jobs().CancelJob(Unknown, TEXT("x"));
	FTessaronAsyncJob Record;
	// The marker text shows whether a failed look-up writes to the caller's record. It must return
	// false and leave the record as it was.
	Record.Message = TEXT("mine");
	EXPECT_FALSE(Jobs().GetJob(Unknown, Record));
	EXPECT_EQ(Record.Message, TEXT("mine"));
	EXPECT_TRUE(Record.JobId.IsEmpty());
}

TEST_F(EndpointJobs, ListsNewestFirst)
{
	// A start in 2030 makes these jobs newer than jobs created at the usual 2026 start, so they
	// take the first three places even if others are in the registry.
	StandIn::SetVirtualUtcStart(FDateTime(2030, 1, 1));
	const FString Old = Jobs().CreateJob(TEXT("l"), TEXT("old"));
	StandIn::AdvanceClock(1.0);
	const FString Middle = Jobs().CreateJob(TEXT("l"), TEXT("middle"));
	StandIn::AdvanceClock(1.0);
	const FString New = Jobs().CreateJob(TEXT("l"), TEXT("new"));

	// A limit of 0 means the whole list, and the check with -1 below shows that a negative limit
	// does the same.
	const TArray<FTessaronAsyncJob> All = Jobs().ListJobs(0);
	ASSERT_GE(All.Num(), 3);
	EXPECT_EQ(All[0].JobId, New);
	EXPECT_EQ(All[1].JobId, Middle);
	EXPECT_EQ(All[2].JobId, Old);
	EXPECT_EQ(Jobs().ListJobs(-1).Num(), All.Num());
	// The limit applies after sorting, so with 2 the oldest of the three is dropped and the newest
	// two remain.
	const TArray<FTessaronAsyncJob> Two = Jobs().ListJobs(2);
	ASSERT_EQ(Two.Num(), 2);
	EXPECT_EQ(Two[0].JobId, New);
	EXPECT_EQ(Two[1].JobId, Middle);
}

TEST_F(EndpointJobs, EvictsTheFinishedJobUpdatedLongestAgo)
{
	// Jobs of this test are older than any other test's, so they are the eviction candidates.
	StandIn::SetVirtualUtcStart(FDateTime(2000, 1, 1));
	ASSERT_LT(Jobs().ListJobs(0).Num(), FTessaronAsyncJobRegistry::MaxJobs);
	// The first job stays busy while the rest finish one second apart, then finishes last.
	TArray<FString> Ours;
	// This job has the oldest creation time but will get the latest update time. It separates
	// eviction by last update from eviction by creation.
	Ours.Add(Jobs().CreateJob(TEXT("evict"), TEXT("first")));
	// Fills the registry exactly up to the cap without going over it, so no job is evicted yet.
	// The clock moves between creating and completing, which gives each job its own finishing
	// time: one second after the start for Ours[1], two seconds for Ours[2].
	while (Jobs().ListJobs(0).Num() < FTessaronAsyncJobRegistry::MaxJobs)
	{
		const FString Id = Jobs().CreateJob(TEXT("evict"), TEXT("fill"));
		StandIn::AdvanceClock(1.0);
		Jobs().CompleteJob(Id, nullptr);
		Ours.Add(Id);
	}
	// The checks below read the entries 0, 1 and 2, so the fill must have produced at least that
	// many.
	ASSERT_GE(Ours.Num(), 3);
	StandIn::AdvanceClock(1.0);
	Jobs().CompleteJob(Ours[0], nullptr);

	// This creation goes one past the cap and triggers the eviction. Ours[1] has the earliest
	// update time and goes, while Ours[0] stays although it was created before it. One job enters
	// and one leaves, so the count remains at MaxJobs.
	const FString Newest = Jobs().CreateJob(TEXT("evict"), TEXT("newest"));
	FTessaronAsyncJob Job;
	EXPECT_EQ(Jobs().ListJobs(0).Num(), FTessaronAsyncJobRegistry::MaxJobs);
	EXPECT_TRUE(Jobs().GetJob(Ours[0], Job));
	EXPECT_FALSE(Jobs().GetJob(Ours[1], Job));
	EXPECT_TRUE(Jobs().GetJob(Newest, Job));
	EXPECT_TRUE(Jobs().GetJob(Ours[2], Job));
}

TEST_F(EndpointJobs, NeverEvictsUnfinishedJobsAndDoesNotShrinkBack)
{
	StandIn::SetVirtualUtcStart(FDateTime(2001, 1, 1));
	// Fill with unfinished jobs until no finished job is left (each creation past the cap evicts one).
	TArray<FString> Ours;
	// Looks through the whole list for a job in a final state. While one exists, the next creation
	// past the cap would evict it and the count would not grow.
	auto AnyFinished = [] {
		for (const FTessaronAsyncJob& Job : Jobs().ListJobs(0))
		{
			if (FTessaronAsyncJobRegistry::IsTerminal(Job.Status))
			{
				return true;
			}
		}
		return false;
	};
	// The loop ends once the registry is over the cap and holds no finished job. At the cap, each
	// new busy job first pushes out a finished one; when none are left, the next creation lifts
	// the count to MaxJobs + 1.
	while (Jobs().ListJobs(0).Num() <= FTessaronAsyncJobRegistry::MaxJobs || AnyFinished())
	{
		Ours.Add(Jobs().CreateJob(TEXT("hold"), TEXT("busy")));
		StandIn::AdvanceClock(1.0);
	}
	const int32 Held = Jobs().ListJobs(0).Num();
	ASSERT_GT(Held, FTessaronAsyncJobRegistry::MaxJobs);

	// Nothing finished: nothing goes.
	Ours.Add(Jobs().CreateJob(TEXT("hold"), TEXT("busy")));
	// The cap gives way when there is nothing finished to remove: the new job is accepted and the
	// count rises by one.
	EXPECT_EQ(Jobs().ListJobs(0).Num(), Held + 1);

	// One finished job: exactly that one goes, and the count stays where it is.
	StandIn::AdvanceClock(1.0);
	// An entry from the middle is finished, so the test can tell that the final state decides and
	// not the position or the age.
	Jobs().CompleteJob(Ours[5], nullptr);
	const FString Next = Jobs().CreateJob(TEXT("hold"), TEXT("busy"));
	FTessaronAsyncJob Job;
	// One job went and one came, so the count stays at Held + 1, still above the cap. A creation
	// removes one finished job and does not work the excess off.
	EXPECT_EQ(Jobs().ListJobs(0).Num(), Held + 1);
	EXPECT_FALSE(Jobs().GetJob(Ours[5], Job));
	EXPECT_TRUE(Jobs().GetJob(Next, Job));
}

TEST_F(EndpointJobs, WhenCompleteCallsBackOnceOnTheTicker)
{
	struct FCall
	{
		bool bSucceeded;
		FTessaronAsyncJob Job;
	};
	std::vector<FCall> Calls;
	// Copies each record into Calls, so a later change in the registry can't alter what the
	// callback received. The vector is held by reference and is cleared between the parts of the
	// test.
	auto Collect = [&Calls](bool bSucceeded, const FTessaronAsyncJob& Job) { Calls.push_back({bSucceeded, Job}); };

	// Never created: one call, after one interval, with the not-found record.
	Jobs().WhenComplete(TEXT("job_nope"), Collect, 2.0f);
	// 1.75 and 0.25 are exact in binary and add up to precisely 2.0. The first step stays short of
	// the interval and the second one reaches it without rounding error.
	Step(1.75);
	EXPECT_TRUE(Calls.empty());
	Step(0.25);
	ASSERT_EQ(Calls.size(), 1u);
	EXPECT_FALSE(Calls[0].bSucceeded);
	EXPECT_EQ(Calls[0].Job.Status, ETessaronAsyncJobStatus::Failed);
	EXPECT_EQ(Calls[0].Job.JobId, TEXT("job_nope"));
	EXPECT_EQ(Calls[0].Job.Error, TEXT("Sub-job 'job_nope' not found (evicted or never created)"));
	// Five more intervals pass without a second call, so the watch has removed itself after
	// reporting.
	Step(10.0);
	EXPECT_EQ(Calls.size(), 1u);

	// A job that completes: polled every interval until then, then true with the record.
	Calls.clear();
	const FString Done = Jobs().CreateJob(TEXT("w"), TEXT("done"));
	Jobs().WhenComplete(Done, Collect, 1.0f);
	// Two polls find the job still queued and must not call back. The completion is then noticed
	// at the next poll and not at the moment of CompleteJob.
	Step(1.0);
	Step(1.0);
	EXPECT_TRUE(Calls.empty());
	Jobs().CompleteJob(Done, Object(R"({"ok":1})"));
	Step(1.0);
	ASSERT_EQ(Calls.size(), 1u);
	EXPECT_TRUE(Calls[0].bSucceeded);
	EXPECT_EQ(ToText(Calls[0].Job.Result), R"({"ok":1})");

	// A canceled job calls back with false and the canceled record; an interval of 0 polls every 0.25 s.
	Calls.clear();
	const FString Canceled = Jobs().CreateJob(TEXT("w"), TEXT("canceled"));
	Jobs().WhenComplete(Canceled, Collect, 0.0f);
	Jobs().CancelJob(Canceled, TEXT("stop"));
	Step(0.125);
	EXPECT_TRUE(Calls.empty());
	Step(0.125);
	ASSERT_EQ(Calls.size(), 1u);
	EXPECT_FALSE(Calls[0].bSucceeded);
	EXPECT_EQ(Calls[0].Job.Status, ETessaronAsyncJobStatus::Canceled);
	EXPECT_EQ(Calls[0].Job.Message, TEXT("stop"));

	// An empty callback adds no ticker.
	const int32 Tickers = FTSTicker::GetCoreTicker().Num();
	Jobs().WhenComplete(Done, nullptr, 1.0f);
	EXPECT_EQ(FTSTicker::GetCoreTicker().Num(), Tickers);
}

// The callback calls back into the registry. Were the registry to hold a non-recursive lock while
// it reports, this test would hang.
TEST_F(EndpointJobs, TheCallbackMayUseTheRegistry)
{
	// A sub-job finishing completes the outer job from the callback.
	const FString Outer = Jobs().CreateJob(TEXT("gen"), TEXT("outer"));
	const FString Inner = Jobs().CreateJob(TEXT("gen"), TEXT("inner"));
	// Outer is captured by value because the callback runs later, from the ticker. It passes on
	// the inner job's result or its error, so the outer job ends the same way as the inner one.
	Jobs().WhenComplete(Inner, [Outer](bool bSucceeded, const FTessaronAsyncJob& Job)
	{
		if (bSucceeded)
		{
			Jobs().CompleteJob(Outer, Job.Result);
		}
		else
		{
			Jobs().FailJob(Outer, Job.Error);
		}
	}, 0.5f);
	Jobs().CompleteJob(Inner, Object(R"({"mesh":"/Game/M"})"));
	// One interval is enough: the inner job is already complete at the first poll, and the outer
	// one is completed within that same poll.
	Step(0.5);
	FTessaronAsyncJob Job;
	ASSERT_TRUE(Jobs().GetJob(Outer, Job));
	EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed);
	EXPECT_EQ(ToText(Job.Result), R"({"mesh":"/Game/M"})");
}

TEST_F(EndpointJobs, AmongEqualUpdateTimesTheFirstMetGoes)
{
	// Older than any other test's jobs, and all finished in the same instant.
	StandIn::SetVirtualUtcStart(FDateTime(1999, 1, 1));
	ASSERT_LT(Jobs().ListJobs(0).Num(), FTessaronAsyncJobRegistry::MaxJobs) << "needs a registry below the cap (ctest runs each test alone)";
	TArray<FString> Ours;
	while (Jobs().ListJobs(0).Num() < FTessaronAsyncJobRegistry::MaxJobs)
	{
		// The clock stands still during the fill, so these jobs share one update time and the time
		// can't decide which goes first.
		Ours.Add(Jobs().CreateJob(TEXT("tie"), TEXT("fill")));
		Jobs().CompleteJob(Ours.Last(), nullptr);
	}
	ASSERT_GE(Ours.Num(), 3);

	FTessaronAsyncJob Job;
	// With equal times the jobs leave in the order they were created: Ours[0] now and Ours[1] at
	// the next creation. The two added jobs are queued and unfinished, so they are no candidates
	// themselves.
	const FString First = Jobs().CreateJob(TEXT("tie"), TEXT("over"));
	EXPECT_FALSE(Jobs().GetJob(Ours[0], Job));
	const FString Second = Jobs().CreateJob(TEXT("tie"), TEXT("over"));
	EXPECT_FALSE(Jobs().GetJob(Ours[1], Job));
	EXPECT_TRUE(Jobs().GetJob(Ours[2], Job));
	EXPECT_TRUE(Jobs().GetJob(First, Job));
	EXPECT_TRUE(Jobs().GetJob(Second, Job));
	EXPECT_EQ(Jobs().ListJobs(0).Num(), FTessaronAsyncJobRegistry::MaxJobs);
}

TEST_F(EndpointJobs, WatchesReportFailuresOnTheGameThreadWhateverThreadFinishedTheJob)
{
	struct FCall
	{
		bool bSucceeded;
		bool bOnGameThread;
		FTessaronAsyncJob Job;
	};
	std::vector<FCall> Calls;
	const FString JobId = Jobs().CreateJob(TEXT("w"), TEXT("worker"));
	// The callback notes which thread it runs on. The job is finished by a worker, but the report
	// must still arrive on the game thread.
	Jobs().WhenComplete(JobId, [&Calls](bool bSucceeded, const FTessaronAsyncJob& Job) { Calls.push_back({bSucceeded, IsInGameThread(), Job}); }, 0.5f);

	// The worker gets its own copy of the id and uses the registry off the game thread. The
	// details given to FailJob are expected back as the result of the record.
	std::thread Worker([JobId] {
		Jobs().UpdateProgress(JobId, 0.5f, TEXT("half"));
		Jobs().FailJob(JobId, TEXT("disk full"), Object(R"({"free":0})"));
	});
	// Joining before the clock moves makes sure that the failure is recorded when the poll runs,
	// so the outcome does not depend on thread timing.
	Worker.join();
	EXPECT_TRUE(Calls.empty()) << "the callback waits for the ticker";
	Step(0.5);
	ASSERT_EQ(Calls.size(), 1u);
	EXPECT_FALSE(Calls[0].bSucceeded);
	EXPECT_TRUE(Calls[0].bOnGameThread);
	EXPECT_EQ(Calls[0].Job.Status, ETessaronAsyncJobStatus::Failed);
	EXPECT_EQ(Calls[0].Job.Error, TEXT("disk full"));
	EXPECT_EQ(ToText(Calls[0].Job.Result), R"({"free":0})");
	Step(5.0);
	EXPECT_EQ(Calls.size(), 1u);
}

TEST_F(EndpointJobs, RacingFinishersLeaveOneWholeOutcome)
{
	// Workers finishing while a client cancels: whichever call lands first decides, and the record never
	// mixes the two (a completed job with the cancel reason, a canceled one with the worker's result).
	constexpr int32 Rounds = 200;
	TArray<FString> Ids;
	for (int32 Round = 0; Round < Rounds; ++Round)
	{
		Ids.Add(Jobs().CreateJob(TEXT("race"), TEXT("job")));
	}
	std::atomic<bool> bGo{false};
	// Each thread waits here until the flag is set. Otherwise the first one could be through its
	// list before the last one has started, and there would be no race to test.
	auto Wait = [&bGo] {
		while (!bGo.load())
		{
			std::this_thread::yield();
		}
	};
	// This worker makes two calls per job, so a cancel or a failure can also land between the
	// progress report and the completion. The lambdas capture by reference, which holds because
	// the threads are joined before the test returns and Ids is no longer changed.
	std::thread Completer([&] {
		Wait();
		for (const FString& Id : Ids)
		{
			Jobs().UpdateProgress(Id, 0.9f, TEXT("almost"));
			Jobs().CompleteJob(Id, Object(R"({"done":true})"));
		}
	});
	std::thread Failer([&] {
		Wait();
		for (const FString& Id : Ids)
		{
			Jobs().FailJob(Id, TEXT("worker gave up"));
		}
	});
	std::thread Canceler([&] {
		Wait();
		for (const FString& Id : Ids)
		{
			Jobs().CancelJob(Id, TEXT("client stop"));
		}
	});
	bGo = true;
	Completer.join();
	Failer.join();
	Canceler.join();

	for (const FString& Id : Ids)
	{
		FTessaronAsyncJob Job;
		ASSERT_TRUE(Jobs().GetJob(Id, Job));
		// Puts the final state of the job into the failure message, since it can differ from run
		// to run.
		SCOPED_TRACE(StandIn::ToUtf8(FTessaronAsyncJobRegistry::StatusToString(Job.Status)));
		switch (Job.Status)
		{
		case ETessaronAsyncJobStatus::Completed:
			EXPECT_EQ(Job.Progress, 1.0f);
			EXPECT_EQ(ToText(Job.Result), R"({"done":true})");
			EXPECT_TRUE(Job.Error.IsEmpty());
			// The message must come from the progress report. The cancel reason here would mean
			// that a canceled job was completed afterwards.
			EXPECT_NE(Job.Message, TEXT("client stop"));
			break;
		case ETessaronAsyncJobStatus::Failed:
			EXPECT_EQ(Job.Error, TEXT("worker gave up"));
			// FailJob was called without details, so a result in a failed record could only come
			// from the completing thread.
			EXPECT_FALSE(Job.Result.IsValid());
			EXPECT_NE(Job.Message, TEXT("client stop"));
			break;
		case ETessaronAsyncJobStatus::Canceled:
			EXPECT_EQ(Job.Message, TEXT("client stop"));
			EXPECT_FALSE(Job.Result.IsValid());
			EXPECT_TRUE(Job.Error.IsEmpty());
			// Progress may be -1 or 0.9, depending on whether the report came before the cancel. A
			// value of 1 is set by completion and would show a mixed record.
			EXPECT_NE(Job.Progress, 1.0f);
			break;
		default:
			// Each job received a completion, a failure and a cancel, so one of them must have put
			// it into a final state.
			ADD_FAILURE() << "job left unfinished";
		}
	}
}

// Checks TaskToJson on its own, without a request. The result is added only when it is asked for
// and the job has completed or failed; a running or canceled job gives the same text both times.
TEST_F(EndpointJobs, TaskObjectsCarryTheResultOnlyWhenAskedAndFinished)
{
	struct FCase
	{
		const char* Name;
		TFunction<void(const FString&)> Prepare;
		std::string WithoutResult;
		std::string WithResult;
	};
	const std::string Head = R"({"taskId":"ID",)";
	// The job is created at 0 and changed after an advance of 2.25 seconds, hence the two
	// different times. The 3600000 milliseconds are one hour.
	const std::string Times = R"("createdAt":"2026-01-01T00:00:00.000Z","lastUpdatedAt":"2026-01-01T00:00:02.250Z","ttlMs":3600000,"pollIntervalMs":2000)";
	// A failed job has the task status "completed", and isError inside the result tells the
	// failure. Its statusMessage is the error text, or the last progress text if the error is
	// empty; the content text stays empty in that case. A cancel with an empty reason has cleared
	// the message, so the field is left out.
	const std::vector<FCase> Cases = {
		{"running", [](const FString& Id) { Jobs().UpdateProgress(Id, 0.5f, TEXT("step 2")); },
			Head + R"("status":"working",)" + Times + R"(,"statusMessage":"step 2"})",
			Head + R"("status":"working",)" + Times + R"(,"statusMessage":"step 2"})"},
		{"completed keeps the last progress text", [](const FString& Id) {
			 Jobs().UpdateProgress(Id, 0.5f, TEXT("step 2"));
			 Jobs().CompleteJob(Id, Object(R"({"a":1})"));
		 },
			Head + R"("status":"completed",)" + Times + R"(,"statusMessage":"step 2"})",
			Head + R"("status":"completed",)" + Times + R"(,"statusMessage":"step 2","result":{"content":[{"type":"text","text":"{\"a\":1}"}],"isError":false}})"},
		{"failed without details", [](const FString& Id) { Jobs().FailJob(Id, TEXT("bad mesh")); },
			Head + R"("status":"completed",)" + Times + R"(,"statusMessage":"bad mesh"})",
			Head + R"("status":"completed",)" + Times + R"(,"statusMessage":"bad mesh","result":{"content":[{"type":"text","text":"bad mesh"}],"isError":true}})"},
		{"failed without text shows the progress text", [](const FString& Id) {
			 Jobs().UpdateProgress(Id, 0.5f, TEXT("step 2"));
			 Jobs().FailJob(Id, TEXT(""));
		 },
			Head + R"("status":"completed",)" + Times + R"(,"statusMessage":"step 2"})",
			Head + R"("status":"completed",)" + Times + R"(,"statusMessage":"step 2","result":{"content":[{"type":"text","text":""}],"isError":true}})"},
		{"canceled without a reason", [](const FString& Id) {
			 Jobs().UpdateProgress(Id, 0.5f, TEXT("step 2"));
			 Jobs().CancelJob(Id, TEXT(""));
		 },
			Head + R"("status":"cancelled",)" + Times + "}", Head + R"("status":"cancelled",)" + Times + "}"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		StandIn::UseVirtualClock();
		const FString JobId = Jobs().CreateJob(TEXT("t"), TEXT("a"));
		StandIn::AdvanceClock(2.25);
		Case.Prepare(JobId);
		FTessaronAsyncJob Job;
		ASSERT_TRUE(Jobs().GetJob(JobId, Job));
		const std::string Id = StandIn::ToUtf8(JobId);
		// Both forms are made from the same copy of the record, so a difference between them comes
		// from the flag alone.
		for (const bool bIncludeResult : {false, true})
		{
			std::string Text = ToText(FTessaronAsyncJobRegistry::TaskToJson(Job, bIncludeResult));
			// A single replacement is enough, because the id appears once in a task object, as
			// taskId.
			Text.replace(Text.find(Id), Id.size(), "ID");
			EXPECT_EQ(Text, bIncludeResult ? Case.WithResult : Case.WithoutResult);
		}
	}
}

// Needs no fixture, as the three functions are static and work on the status value alone.
TEST(AsyncJobStatusWords, JobAndTaskWords)
{
	struct FCase
	{
		uint8 Value;
		const char* JobWord;
		const char* TaskWord;
		bool bTerminal;
	};
	// The numbers pin the order of the enum values. Failed becomes "completed" as a task, and
	// "canceled" for a job is spelled "cancelled" for a task. The value 9 belongs to no state and
	// shows the fallback: unknown, working and not final.
	const std::vector<FCase> Cases = {
		{0, "queued", "working", false},
		{1, "running", "working", false},
		{2, "completed", "completed", true},
		{3, "failed", "completed", true},
		{4, "canceled", "cancelled", true},
		{9, "unknown", "working", false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Value);
		const ETessaronAsyncJobStatus Status = static_cast<ETessaronAsyncJobStatus>(Case.Value);
		EXPECT_EQ(StandIn::ToUtf8(FTessaronAsyncJobRegistry::StatusToString(Status)), Case.JobWord);
		EXPECT_EQ(StandIn::ToUtf8(FTessaronAsyncJobRegistry::TaskStatusToString(Status)), Case.TaskWord);
		EXPECT_EQ(FTessaronAsyncJobRegistry::IsTerminal(Status), Case.bTerminal);
	}
}

namespace
{
	// Tasks are declared per request, in the stateless revision's _meta block.
	const std::string Declared =
		R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{"extensions":{"io.modelcontextprotocol/tasks":{}}}})";

	// Jobs are created and changed directly in the registry and then read through requests, so
	// these tests cover the way from a job record to the reply a client sees.
	class EndpointTasks : public FEndpointFixture
	{
	protected:
		// Sends one task request and returns the reply as text with the id replaced by "ID". By
		// default the request declares the tasks extension; an empty Meta leaves out the _meta
		// block and gives the form a session client sends.
		std::string Task(const char* Method, const FString& TaskId, const std::string& Meta = Declared)
		{
			std::string Params = "{\"taskId\":\"" + StandIn::ToUtf8(TaskId) + "\"";
			if (!Meta.empty())
			{
				Params += "," + Meta;
			}
			std::string Text = ToText(CallInBatch(Method, Params + "}"));
			const std::string Id = StandIn::ToUtf8(TaskId);
			// An empty id must skip the loop: searching for an empty text finds it at position 0
			// each time, so the loop would not end. The cases with an empty task id depend on
			// this.
			for (size_t At = Id.empty() ? std::string::npos : Text.find(Id); At != std::string::npos; At = Text.find(Id))
			{
				Text.replace(At, Id.size(), "ID");
			}
			return Text;
		}
	};
}

TEST_F(EndpointTasks, ShowsJobsAsTasks)
{
	struct FCase
	{
		const char* Name;
		TFunction<void(const FString&)> Prepare;
		std::string Expected;
	};
	// The clock is moved by 0.1 seconds before each job is created, which gives the .100 in both
	// times.
	const std::string Times = R"("createdAt":"2026-01-01T00:00:00.100Z","lastUpdatedAt":"2026-01-01T00:00:00.100Z","ttlMs":3600000,"pollIntervalMs":2000)";
	// The result is written anew and compact, so the spaces in the given JSON are gone from the
	// text. Without a result the text is "{}". Details of a failure appear as structuredContent
	// next to the error text. In the case with later progress the update falls at 0.1 + 60.5 =
	// 60.6 seconds, shown as 00:01:00.600.
	const std::vector<FCase> Cases = {
		{"new job", [](const FString&) {}, SuccessReply(R"({"taskId":"ID","status":"working",)" + Times + "}")},
		{"running with a message", [](const FString& Id) { Jobs().UpdateProgress(Id, 0.5f, TEXT("rendering 3/6")); },
			SuccessReply(R"({"taskId":"ID","status":"working",)" + Times + R"(,"statusMessage":"rendering 3/6"})")},
		{"completed with a result", [](const FString& Id) { Jobs().CompleteJob(Id, Object(R"({"path": "/Game/X", "n": [1, 2]})")); },
			SuccessReply(R"({"taskId":"ID","status":"completed",)" + Times + R"(,"result":{"content":[{"type":"text","text":"{\"path\":\"/Game/X\",\"n\":[1,2]}"}],"isError":false}})")},
		{"completed without a result", [](const FString& Id) { Jobs().CompleteJob(Id, nullptr); },
			SuccessReply(R"({"taskId":"ID","status":"completed",)" + Times + R"(,"result":{"content":[{"type":"text","text":"{}"}],"isError":false}})")},
		{"failed with details", [](const FString& Id) {
			 Jobs().UpdateProgress(Id, 0.5f, TEXT("half"));
			 Jobs().FailJob(Id, TEXT("out of credits"), Object(R"({"needed":4})"));
		 },
			SuccessReply(R"({"taskId":"ID","status":"completed",)" + Times
				+ R"(,"statusMessage":"out of credits","result":{"structuredContent":{"needed":4},"content":[{"type":"text","text":"out of credits"}],"isError":true}})")},
		{"failed without text", [](const FString& Id) { Jobs().FailJob(Id, TEXT("")); },
			SuccessReply(R"({"taskId":"ID","status":"completed",)" + Times + R"(,"result":{"content":[{"type":"text","text":""}],"isError":true}})")},
		{"canceled", [](const FString& Id) { Jobs().CancelJob(Id, TEXT("no longer needed")); },
			SuccessReply(R"({"taskId":"ID","status":"cancelled",)" + Times + R"(,"statusMessage":"no longer needed"})")},
		{"failed without details", [](const FString& Id) { Jobs().FailJob(Id, TEXT("mesh has no UVs")); },
			SuccessReply(R"({"taskId":"ID","status":"completed",)" + Times
				+ R"(,"statusMessage":"mesh has no UVs","result":{"content":[{"type":"text","text":"mesh has no UVs"}],"isError":true}})")},
		{"canceled after progress", [](const FString& Id) {
			 Jobs().UpdateProgress(Id, 0.5f, TEXT("half"));
			 Jobs().CancelJob(Id, TEXT(""));
			 Jobs().UpdateProgress(Id, 0.6f, TEXT("late"));
		 },
			SuccessReply(R"({"taskId":"ID","status":"cancelled",)" + Times + "}")},
		{"progress later than creation", [](const FString& Id) {
			 StandIn::AdvanceClock(60.5);
			 Jobs().UpdateProgress(Id, 0.5f, TEXT("later"));
		 },
			SuccessReply(R"({"taskId":"ID","status":"working","createdAt":"2026-01-01T00:00:00.100Z","lastUpdatedAt":"2026-01-01T00:01:00.600Z","ttlMs":3600000,"pollIntervalMs":2000,"statusMessage":"later"})")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Restarts the time for each case, because the last case advances the clock by a minute
		// and the expected times are fixed.
		StandIn::UseVirtualClock();
		StandIn::AdvanceClock(0.1);
		const FString JobId = Jobs().CreateJob(TEXT("seq"), TEXT("render"));
		Case.Prepare(JobId);
		EXPECT_EQ(Task("tasks/get", JobId), Case.Expected);
	}
}

TEST_F(EndpointTasks, CancelAndUpdate)
{
	const FString Running = Jobs().CreateJob(TEXT("seq"), TEXT("render"));
	Jobs().UpdateProgress(Running, 0.2f, TEXT("frame 10"));
	FTessaronAsyncJob Before;
	ASSERT_TRUE(Jobs().GetJob(Running, Before));
	// Three seconds pass before the update request. If the request renewed the job, its UpdatedAt
	// would differ from the one saved in Before.
	StandIn::AdvanceClock(3.0);
	EXPECT_EQ(Task("tasks/update", Running), SuccessReply("{}"));
	FTessaronAsyncJob Job;
	Jobs().GetJob(Running, Job);
	EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Running);
	EXPECT_EQ(Job.Message, TEXT("frame 10"));
	EXPECT_EQ(Job.UpdatedAt, Before.UpdatedAt);

	EXPECT_EQ(Task("tasks/cancel", Running), SuccessReply("{}"));
	// The worker goes on after the cancel, as it may not have noticed it. Neither its progress nor
	// its result may reach the task.
	Jobs().UpdateProgress(Running, 0.9f, TEXT("frame 45"));
	Jobs().CompleteJob(Running, Object(R"({"late":true})"));
	const TSharedPtr<FJsonObject> Cancelled = ParseJson(Task("tasks/get", Running))->GetObjectField(TEXT("result"));
	EXPECT_EQ(Cancelled->GetStringField(TEXT("status")), TEXT("cancelled"));
	EXPECT_EQ(Cancelled->GetStringField(TEXT("statusMessage")), TEXT("Cancelled by client (tasks/cancel)"));
	// A canceled task has no result field, not even after the late completion.
	EXPECT_FALSE(Cancelled->HasField(TEXT("result")));

	const FString Completed = Jobs().CreateJob(TEXT("seq"), TEXT("render"));
	Jobs().CompleteJob(Completed, nullptr);
	// Canceling a finished job is answered like a successful cancel, with an empty result, but the
	// job stays completed.
	EXPECT_EQ(Task("tasks/cancel", Completed), SuccessReply("{}"));
	Jobs().GetJob(Completed, Job);
	EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed);

	// A queued job is canceled too; a failed one stays failed. The id's letter case does not matter.
	const FString Queued = Jobs().CreateJob(TEXT("seq"), TEXT("render"));
	EXPECT_EQ(Task("tasks/cancel", Queued.ToUpper()), SuccessReply("{}"));
	Jobs().GetJob(Queued, Job);
	EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Canceled);
	EXPECT_EQ(Job.Message, TEXT("Cancelled by client (tasks/cancel)"));
	const FString Failed = Jobs().CreateJob(TEXT("seq"), TEXT("render"));
	Jobs().FailJob(Failed, TEXT("crashed"));
	EXPECT_EQ(Task("tasks/cancel", Failed), SuccessReply("{}"));
	Jobs().GetJob(Failed, Job);
	EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
	// The cancel reason was not written to the failed job. Its own text is kept as the error, so
	// the message is still empty.
	EXPECT_TRUE(Job.Message.IsEmpty());
}

TEST_F(EndpointTasks, SessionClientsFollowAndStopTheirTasks)
{
	// A client of the session protocols (2025-03-26, 2025-11-25) sends no _meta and has no way to declare the
	// extension: the task id it was given is enough to poll and to stop the job, as dravik_get_async_job polls it.
	const FString JobId = Jobs().CreateJob(TEXT("seq"), TEXT("render"));
	Jobs().UpdateProgress(JobId, 0.1f, TEXT("frame 3"));
	// The empty last argument leaves out _meta, so the reply below must come without any
	// declaration of the extension.
	const TSharedPtr<FJsonObject> Shown = ParseJson(Task("tasks/get", JobId, ""))->GetObjectField(TEXT("result"));
	EXPECT_EQ(Shown->GetStringField(TEXT("status")), TEXT("working"));
	FTessaronAsyncJob Job;
	ASSERT_TRUE(Jobs().GetJob(JobId, Job));
	// Kept from before the cancel, to show afterwards that the cancel reply describes the same
	// task with its creation time unchanged.
	const std::string Created = StandIn::ToUtf8(ParseJson(Task("tasks/get", JobId, ""))->GetObjectField(TEXT("result"))->GetStringField(TEXT("createdAt")));
	// The session revision's cancel result is the task as it stands after the cancel, without its result.
	const TSharedPtr<FJsonObject> Cancelled = ParseJson(Task("tasks/cancel", JobId, ""))->GetObjectField(TEXT("result"));
	ASSERT_TRUE(Cancelled.IsValid());
	// Task has replaced the real id in the reply text, so "ID" here means that the reply named the
	// requested job.
	EXPECT_EQ(Cancelled->GetStringField(TEXT("taskId")), TEXT("ID"));
	EXPECT_EQ(Cancelled->GetStringField(TEXT("status")), TEXT("cancelled"));
	EXPECT_EQ(Cancelled->GetStringField(TEXT("statusMessage")), TEXT("Cancelled by client (tasks/cancel)"));
	EXPECT_EQ(StandIn::ToUtf8(Cancelled->GetStringField(TEXT("createdAt"))), Created);
	// In that revision's words: "ttl" and "pollInterval", not the stateless "ttlMs" and "pollIntervalMs".
	EXPECT_EQ(Cancelled->GetNumberField(TEXT("ttl")), 3600000);
	EXPECT_EQ(Cancelled->GetNumberField(TEXT("pollInterval")), 2000);
	EXPECT_FALSE(Cancelled->HasField(TEXT("ttlMs")));
	EXPECT_FALSE(Cancelled->HasField(TEXT("pollIntervalMs")));
	ASSERT_TRUE(Jobs().GetJob(JobId, Job));
	EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Canceled);
	EXPECT_EQ(Job.Message, TEXT("Cancelled by client (tasks/cancel)"));

	// A finished task is not changed by the cancel, and the reply shows it as it is, result left out.
	struct FCase
	{
		const char* Name;
		TFunction<void(const FString&)> Finish;
		const char* Status;
		const char* Message;
	};
	// The failed job is shown as "completed" with its error as the message. The job canceled twice
	// keeps the reason "first", so the second cancel does not overwrite it.
	const FCase Finished[] = {
		{"completed", [](const FString& Id) { Jobs().CompleteJob(Id, Object(R"({"frames":3})")); }, "completed", ""},
		{"failed", [](const FString& Id) { Jobs().FailJob(Id, TEXT("disk full")); }, "completed", "disk full"},
		{"cancelled twice", [](const FString& Id) { Jobs().CancelJob(Id, TEXT("first")); }, "cancelled", "first"},
	};
	for (const FCase& Case : Finished)
	{
		SCOPED_TRACE(Case.Name);
		const FString Id = Jobs().CreateJob(TEXT("seq"), TEXT("render"));
		Case.Finish(Id);
		const TSharedPtr<FJsonObject> Shown = ParseJson(Task("tasks/cancel", Id, ""))->GetObjectField(TEXT("result"));
		ASSERT_TRUE(Shown.IsValid());
		EXPECT_EQ(StandIn::ToUtf8(Shown->GetStringField(TEXT("status"))), Case.Status);
		FString Message;
		// Message stays empty when the field is absent. The completed case, which expects an empty
		// text, therefore passes without a statusMessage.
		Shown->TryGetStringField(TEXT("statusMessage"), Message);
		EXPECT_EQ(StandIn::ToUtf8(Message), Case.Message);
		EXPECT_FALSE(Shown->HasField(TEXT("result")));
	}
	// The stateless revision keeps its empty cancel result.
	EXPECT_EQ(Task("tasks/cancel", Jobs().CreateJob(TEXT("seq"), TEXT("render"))), SuccessReply("{}"));
	// A session request still names a task the server knows.
	EXPECT_EQ(Task("tasks/cancel", TEXT("job_gone"), ""),
		R"X({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Failed to retrieve task: no task with id 'ID' (unknown, or expired and purged)"}})X");
}

// The same job is read in both forms, and only the two time fields may differ. Head and Tail hold
// the text before and after them, so each case is written once and used with both middles.
TEST_F(EndpointTasks, EachClientReadsTheTaskInItsRevisionsWords)
{
	// The session revision's task says "ttl" and "pollInterval"; its SDK's schema demands "ttl" and refuses the
	// reply without it. The stateless revision says "ttlMs" and "pollIntervalMs", as before.
	const std::string Session = R"("createdAt":"2026-01-01T00:00:00.100Z","lastUpdatedAt":"2026-01-01T00:00:00.100Z","ttl":3600000,"pollInterval":2000)";
	const std::string Stateless = R"("createdAt":"2026-01-01T00:00:00.100Z","lastUpdatedAt":"2026-01-01T00:00:00.100Z","ttlMs":3600000,"pollIntervalMs":2000)";
	struct FCase
	{
		const char* Name;
		TFunction<void(const FString&)> Prepare;
		std::string Head;
		std::string Tail;
	};
	const std::vector<FCase> Cases = {
		{"new job", [](const FString&) {}, R"({"taskId":"ID","status":"working",)", "}"},
		{"running with a message", [](const FString& Id) { Jobs().UpdateProgress(Id, 0.5f, TEXT("frame 3")); },
			R"({"taskId":"ID","status":"working",)", R"(,"statusMessage":"frame 3"})"},
		{"completed", [](const FString& Id) { Jobs().CompleteJob(Id, Object(R"({"frames":3})")); }, R"({"taskId":"ID","status":"completed",)",
			R"(,"result":{"content":[{"type":"text","text":"{\"frames\":3}"}],"isError":false}})"},
		{"failed", [](const FString& Id) { Jobs().FailJob(Id, TEXT("disk full")); }, R"({"taskId":"ID","status":"completed",)",
			R"(,"statusMessage":"disk full","result":{"content":[{"type":"text","text":"disk full"}],"isError":true}})"},
		{"cancelled", [](const FString& Id) { Jobs().CancelJob(Id, TEXT("stopped")); }, R"({"taskId":"ID","status":"cancelled",)",
			R"(,"statusMessage":"stopped"})"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		StandIn::UseVirtualClock();
		StandIn::AdvanceClock(0.1);
		const FString JobId = Jobs().CreateJob(TEXT("seq"), TEXT("render"));
		Case.Prepare(JobId);
		// Both requests follow each other without a change to the job or the clock, so the first
		// read must leave nothing behind that alters the second.
		EXPECT_EQ(Task("tasks/get", JobId, ""), SuccessReply(Case.Head + Session + Case.Tail));
		EXPECT_EQ(Task("tasks/get", JobId), SuccessReply(Case.Head + Stateless + Case.Tail));
	}
}

TEST_F(EndpointTasks, RefusesUndeclaredAndUnknownTasks)
{
	const FString JobId = Jobs().CreateJob(TEXT("seq"), TEXT("render"));
	const std::string CapabilityError =
		R"({"jsonrpc":"2.0","id":1,"error":{"code":-32021,"message":"Missing required client capability: io.modelcontextprotocol/tasks. Declare the extension in params._meta[\"io.modelcontextprotocol/clientCapabilities\"].extensions, or use the dravik_get_async_job tool instead.","data":{"requiredCapabilities":{"extensions":{"io.modelcontextprotocol/tasks":{}}}}}})";
	const std::string Missing = R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Missing required parameter: taskId"}})";
	struct FCase
	{
		const char* Name;
		const char* Method;
		FString TaskId;
		std::string Meta;
		std::string Expected;
	};
	// Only a stateless request (one that names its protocol version in _meta) declares the extension.
	const std::string Undeclared = R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";
	// The cases fix the order of the checks: first the protocol version in _meta, then the
	// declared extension, then whether there is a task id, and last whether the job exists. That
	// is why an undeclared request with an empty id gets the capability error. The extension must
	// stand under "extensions"; its value does not matter, as true, a string and an empty object
	// are all accepted.
	const std::vector<FCase> Cases = {
		{"stateless without the declaration", "tasks/get", JobId, Undeclared, CapabilityError},
		{"declared under capabilities", "tasks/cancel", JobId,
			R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{"capabilities":{"io.modelcontextprotocol/tasks":{}}}})",
			CapabilityError},
		{"declaration without the protocol version", "tasks/get", JobId, R"("_meta":{"io.modelcontextprotocol/clientCapabilities":{"extensions":{"io.modelcontextprotocol/tasks":{}}}})",
			R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Missing required _meta field: io.modelcontextprotocol/protocolVersion"}})"},
		{"declaration checked before the id", "tasks/update", TEXT(""), Undeclared, CapabilityError},
		{"declaration as true", "tasks/update", JobId, R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{"extensions":{"io.modelcontextprotocol/tasks":true}}})",
			SuccessReply("{}")},
		{"declaration as a string", "tasks/update", JobId, R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{"extensions":{"io.modelcontextprotocol/tasks":"yes"}}})",
			SuccessReply("{}")},
		{"empty task id", "tasks/get", TEXT(""), Declared, Missing},
		{"unknown task id", "tasks/update", TEXT("job_unknown"), Declared,
			R"X({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Failed to retrieve task: no task with id 'ID' (unknown, or expired and purged)"}})X"},
		{"unknown task id to get", "tasks/get", TEXT("job_00000000-0000-0000-0000-000000000000"), Declared,
			R"X({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Failed to retrieve task: no task with id 'ID' (unknown, or expired and purged)"}})X"},
		{"unknown task id to cancel", "tasks/cancel", TEXT("job_gone"), Declared,
			R"X({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Failed to retrieve task: no task with id 'ID' (unknown, or expired and purged)"}})X"},
		{"empty task id to cancel", "tasks/cancel", TEXT(""), Declared, Missing},
		{"declaration as an empty object, id in other letter case", "tasks/update", JobId.ToUpper(), Declared, SuccessReply("{}")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		EXPECT_EQ(Task(Case.Method, Case.TaskId, Case.Meta), Case.Expected);
	}
	// A session request without params has no task id; a task id that is not a string is missing.
	EXPECT_EQ(ToText(Post(R"({"jsonrpc":"2.0","id":1,"method":"tasks/get"})", {ProxyAgent}).Json()), Missing);
	EXPECT_EQ(ToText(CallInBatch("tasks/get", "{\"taskId\":{}," + Declared + "}")), Missing);
	EXPECT_EQ(ToText(CallInBatch("tasks/cancel", "{" + Declared + "}")), Missing);
	// A number is read as its text, so it is looked up (and not found) rather than called missing.
	const std::string Numbered = ToText(CallInBatch("tasks/get", "{\"taskId\":7," + Declared + "}"));
	// Only the start of the message is compared, up to the 7, which is enough to show that the
	// number was taken as an id and looked up.
	EXPECT_NE(Numbered.find(R"("code":-32602,"message":"Failed to retrieve task: no task with id '7)"), std::string::npos) << Numbered;
	// None of the refusals touched the job.
	FTessaronAsyncJob Job;
	ASSERT_TRUE(Jobs().GetJob(JobId, Job));
	// The job is still queued, although the table contains a cancel request for its id. That
	// request was refused before it could act.
	EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Queued);
}

TEST_F(EndpointTasks, LoneStatelessRequestsCarryTheirStatus)
{
	// A lone stateless request is checked against its echo headers (Mcp-Name carries the task id) and its
	// protocol errors become HTTP statuses.
	const FString JobId = Jobs().CreateJob(TEXT("seq"), TEXT("render"));
	const std::string Id = StandIn::ToUtf8(JobId);
	const std::string Undeclared =
		R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";
	// Puts the request together as text, so a case can combine any method, id and _meta block.
	// Meta must be a complete "_meta" member, because it is inserted after a comma as it is.
	auto Body = [](const std::string& Method, const std::string& TaskId, const std::string& Meta) {
		return R"({"jsonrpc":"2.0","id":1,"method":")" + Method + R"(","params":{"taskId":")" + TaskId + "\"," + Meta + "}}";
	};
	// The method header always agrees with the body, while the name is passed separately so that a
	// case can make it differ from the task id.
	auto Headers = [](const std::string& Method, const std::string& Name) {
		return FHeaders{ProxyAgent, {"MCP-Protocol-Version", "2026-07-28"}, {"Mcp-Method", Method}, {"Mcp-Name", Name}};
	};
	struct FCase
	{
		const char* Name;
		std::string Method;
		std::string TaskId;
		std::string Meta;
		std::string McpName;
		int Status;
		int Code;
	};
	// A Code of 0 stands for a reply with a result. Each of the three error codes here comes with
	// HTTP status 400. The name header is compared without regard to letter case, but a different
	// id in it is refused with -32020 although the body itself is valid.
	const std::vector<FCase> Cases = {
		{"declared get", "tasks/get", Id, Declared, Id, 200, 0},
		{"name header in other letter case", "tasks/update", Id, Declared, StandIn::ToUtf8(JobId.ToUpper()), 200, 0},
		{"not declared", "tasks/get", Id, Undeclared, Id, 400, -32021},
		{"unknown task", "tasks/get", "job_missing", Declared, "job_missing", 400, -32602},
		{"name header names another task", "tasks/cancel", Id, Declared, "job_other", 400, -32020},
		{"cancel without the declaration", "tasks/cancel", Id, Undeclared, Id, 400, -32021},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FReply Reply = Post(Body(Case.Method, Case.TaskId, Case.Meta), Headers(Case.Method, Case.McpName));
		EXPECT_EQ(Reply.Status, Case.Status);
		const TSharedPtr<FJsonObject> Json = Reply.Json();
		// Refusals must carry a JSON body too, since the error code is read from it; if parsing
		// fails, the raw body is printed.
		ASSERT_TRUE(Json.IsValid()) << Reply.Body;
		if (Case.Code == 0)
		{
			EXPECT_TRUE(Json->HasField(TEXT("result"))) << Reply.Body;
		}
		else
		{
			EXPECT_EQ(static_cast<int>(Json->GetObjectField(TEXT("error"))->GetNumberField(TEXT("code"))), Case.Code) << Reply.Body;
		}
	}
	// The refused cancels left the job alone; a lone declared cancel with matching headers cancels it.
	FTessaronAsyncJob Job;
	ASSERT_TRUE(Jobs().GetJob(JobId, Job));
	EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Queued);
	// The cancel that was refused twice above now goes through, with the same id but with the
	// declaration and the matching header together.
	EXPECT_EQ(Post(Body("tasks/cancel", Id, Declared), Headers("tasks/cancel", Id)).Status, 200);
	ASSERT_TRUE(Jobs().GetJob(JobId, Job));
	EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Canceled);
}

TEST_F(EndpointTasks, TasksOutliveTheTimeToLiveTheyReport)
{
	// ttlMs is advertised only; a finished job stays readable until eviction, however old it is.
	const FString JobId = Jobs().CreateJob(TEXT("seq"), TEXT("render"));
	Jobs().CompleteJob(JobId, Object(R"({"frames":120})"));
	// Three times the reported lifetime: 3600000 / 1000 * 3 = 10800 seconds, or three hours.
	StandIn::AdvanceClock(FTessaronAsyncJobRegistry::TaskTtlMs / 1000.0 * 3);
	StandIn::PumpGameThread();
	// Creating a job is what can trigger an eviction. The finished job must survive this one too,
	// because its age alone is no reason to remove it.
	Jobs().CreateJob(TEXT("seq"), TEXT("render"));

	const TSharedPtr<FJsonObject> Shown = ParseJson(Task("tasks/get", JobId))->GetObjectField(TEXT("result"));
	EXPECT_EQ(Shown->GetStringField(TEXT("status")), TEXT("completed"));
	// The job was created and completed without a clock step in between, so both times are equal.
	// They still are after three hours, which shows that reading a task does not renew it.
	EXPECT_EQ(Shown->GetStringField(TEXT("lastUpdatedAt")), Shown->GetStringField(TEXT("createdAt")));
	EXPECT_EQ(Shown->GetNumberField(TEXT("ttlMs")), 3600000.0);
}
