// Render job tracking on the virtual clock: progress texts, one report per frame pair, and how the job ends.
#include "RenderTestFixture.h"

#include "MoviePipeline.h"
#include "MoviePipelineLinearExecutor.h"
#include "MoviePipelinePIEExecutor.h"
#include "MoviePipelineQueue.h"
#include "UObject/UnrealType.h"

using namespace RenderTest;
using SequencerTest::Text;
using SequencerTest::Utf8;

namespace
{
	// Each test starts with a fresh job at progress -1 and an executor whose pipeline exists but
	// is not yet attached. Tests drive the tracker in one of two ways: Tick calls the progress
	// function directly, while StartTicker with Pump lets the real ticker fire on the virtual
	// clock.
	class RenderTracker : public FRenderTest
	{
	protected:
		void SetUp() override
		{
			FRenderTest::SetUp();
			JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("sequencer"), TEXT("render_sequence"));
			FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, -1.f, TEXT("Launching PIE..."));
			Executor = NewObject<UMoviePipelinePIEExecutor>();
			Pipeline = NewObject<UMoviePipeline>(Executor);
			// CastField gives null if the name is missing or the property is not an object
			// reference. The assert then ends SetUp and the test body does not run, so the tests
			// can use Property unchecked.
			Property = CastField<FObjectPropertyBase>(UMoviePipelineLinearExecutorBase::StaticClass()->FindPropertyByName(TEXT("ActiveMoviePipeline")));
			ASSERT_NE(Property, nullptr);
		}

		// Writes the pointer through reflection, into the same property that Tick hands to the
		// tracker. Until a test calls this, the tracker finds no pipeline on the executor.
		void AttachPipeline() { Property->SetObjectPropertyValue_InContainer(Executor, Pipeline); }

		// Runs one progress step without a ticker. True means keep ticking, false means stop.
		// State is passed every time, so the last reported frame pair carries over between calls.
		bool Tick() { return FTessaronRenderJobTracker::TickProgress(0.5f, JobId, Executor, Property, State); }

		// Starts the real ticker the way the request does, registered under the job.
		void StartTicker()
		{
			const FTSTicker::FDelegateHandle Handle = FTessaronRenderJobTracker::StartProgressTicker(JobId, Executor, State);
			// Starting the ticker does not fill these maps here, so both entries are added by
			// hand. Later checks that an entry is gone therefore prove that the tracker removed
			// it.
			FTessaronRenderJobTracker::TickersByJob.Add(JobId, Handle);
			FTessaronRenderJobTracker::QueuesByJob.Add(JobId, TStrongObjectPtr<UMoviePipelineQueue>(NewObject<UMoviePipelineQueue>()));
		}

		FString JobId;
		UMoviePipelinePIEExecutor* Executor = nullptr;
		UMoviePipeline* Pipeline = nullptr;
		const FObjectPropertyBase* Property = nullptr;
		// Shared by the ticks, which record the last frame pair, and by the finish handler, which
		// reads the total from it.
		TSharedRef<FRenderProgressState> State = MakeShared<FRenderProgressState>();
	};
}

TEST_F(RenderTracker, ProgressMessages)
{
	AttachPipeline();
	// Percentages round to nearest, with halves going up: 2/3 is 66.7 and reads 67%, 1/8 is 12.5
	// and reads 13%. Truncation would give 66% and 12%. Neighbouring rows must differ in their
	// frame pair, because State outlives each row and an unchanged pair is not reported.
	const struct
	{
		int32 Current;
		int32 Total;
		float Progress;
		const char* Message;
	} Cases[] = {
		{0, 240, 0.f, "Rendering 0/240 frames (0%)"},
		{120, 240, 0.5f, "Rendering 120/240 frames (50%)"},
		{1, 3, 1.f / 3.f, "Rendering 1/3 frames (33%)"},
		{2, 3, 2.f / 3.f, "Rendering 2/3 frames (67%)"},
		{1, 8, 0.125f, "Rendering 1/8 frames (13%)"},
		{3, 3, 1.f, "Rendering 3/3 frames (100%)"},
	};
	for (const auto& Case : Cases)
	{
		Pipeline->StandInSetOutputFrames(Case.Current, Case.Total);
		EXPECT_TRUE(Tick());
		const FTessaronAsyncJob Job = JobOf(JobId);
		EXPECT_EQ(Utf8(Job.Message), Case.Message);
		EXPECT_FLOAT_EQ(Job.Progress, Case.Progress) << Case.Message;
		EXPECT_EQ(State->LastCurrentFrame, Case.Current);
		EXPECT_EQ(State->LastTotalFrames, Case.Total);
	}
}

TEST_F(RenderTracker, OneReportPerFramePairAndNoneWithoutAPipelineOrTotal)
{
	// No pipeline yet, then a pipeline without a total: nothing reported, the ticker goes on.
	EXPECT_TRUE(Tick());
	AttachPipeline();
	EXPECT_TRUE(Tick());
	EXPECT_EQ(Utf8(JobOf(JobId).Message), "Launching PIE...");
	EXPECT_EQ(JobOf(JobId).Progress, -1.f);

	Pipeline->StandInSetOutputFrames(5, 10);
	EXPECT_TRUE(Tick());
	const FDateTime First = JobOf(JobId).UpdatedAt;
	// The clock has to move before the second tick. Otherwise a repeated report would carry the
	// same UpdatedAt and the comparison would pass anyway.
	StandIn::AdvanceClock(1.0);
	EXPECT_TRUE(Tick());
	EXPECT_EQ(JobOf(JobId).UpdatedAt, First) << "the same pair is not reported again";
	Pipeline->StandInSetOutputFrames(6, 10);
	StandIn::AdvanceClock(1.0);
	EXPECT_TRUE(Tick());
	EXPECT_NE(JobOf(JobId).UpdatedAt, First);
	EXPECT_EQ(Utf8(JobOf(JobId).Message), "Rendering 6/10 frames (60%)");
}

TEST_F(RenderTracker, ErroredThenFinishedKeepsTheEngineText)
{
	StartTicker();
	// The error arrives first with its text, then the finish handler reports plain failure. The
	// second call must not replace "GPU crashed" with its generic message.
	FTessaronRenderJobTracker::HandleExecutorErrored(Executor, Pipeline, true, FText::FromString(TEXT("GPU crashed")), JobId);
	FTessaronRenderJobTracker::HandleExecutorFinished(Executor, false, JobId, TEXT("/out"), MakeShared<FJsonObject>(), State);
	const FTessaronAsyncJob Job = JobOf(JobId);
	EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
	EXPECT_EQ(Utf8(Job.Error), "GPU crashed");
	EXPECT_FALSE(FTessaronRenderJobTracker::QueuesByJob.Contains(JobId));
	EXPECT_FALSE(FTessaronRenderJobTracker::TickersByJob.Contains(JobId));
	// Release is safe to repeat.
	FTessaronRenderJobTracker::Release(JobId);
	// Covers an id that was never registered, next to the one above whose entries are already
	// gone.
	FTessaronRenderJobTracker::Release(TEXT("job_unknown"));
}

TEST_F(RenderTracker, FinishedResults)
{
	// The rows cover where the frame total comes from. A total seen while rendering wins, so 24
	// beats the frame_count of 12. With 0 seen, frame_count supplies 12. With neither,
	// frames_total is left out and the message has no count.
	const struct
	{
		bool bSuccess;
		int32 SeenTotal;
		const char* Settings;
		const char* Result;
		const char* Message;
	} Cases[] = {
		{true, 24, R"({"format":"png","frame_count":12})", R"({"output_directory":"/out","success":true,"settings":{"format":"png","frame_count":12},"frames_total":24})",
			"Rendered 24 frames (100%)"},
		{true, 0, R"({"format":"png","frame_count":12})", R"({"output_directory":"/out","success":true,"settings":{"format":"png","frame_count":12},"frames_total":12})",
			"Rendered 12 frames (100%)"},
		{true, 0, R"({"format":"png"})", R"({"output_directory":"/out","success":true,"settings":{"format":"png"}})", "Render finished"},
	};
	for (const auto& Case : Cases)
	{
		// Every row needs its own job because finishing ends it. The fixture's job stays open for
		// the failure case after the loop.
		const FString Id = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("sequencer"), TEXT("render_sequence"));
		const TSharedRef<FRenderProgressState> Seen = MakeShared<FRenderProgressState>();
		Seen->LastTotalFrames = Case.SeenTotal;
		FTessaronRenderJobTracker::HandleExecutorFinished(Executor, Case.bSuccess, Id, TEXT("/out"), SequencerTest::Json(Case.Settings), Seen);
		const FTessaronAsyncJob Job = JobOf(Id);
		EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed);
		EXPECT_EQ(Job.Progress, 1.f);
		EXPECT_EQ(Text(Job.Result), Case.Result);
		EXPECT_EQ(Utf8(Job.Message), Case.Message);
	}
	// No error was reported for this job beforehand, so the generic failure text is used.
	FTessaronRenderJobTracker::HandleExecutorFinished(Executor, false, JobId, TEXT("/out"), MakeShared<FJsonObject>(), State);
	EXPECT_EQ(Utf8(JobOf(JobId).Error), "Movie Pipeline reported failure");
}

TEST_F(RenderTracker, CompletedJobNoLongerReadsAsRendering)
{
	StartTicker();
	AttachPipeline();
	// The last half-second report came a frame before the end.
	Pipeline->StandInSetOutputFrames(74, 75);
	// Slightly longer than the half-second interval, so the ticker fires and stores 75 as the last
	// total in State.
	Pump(0.6);
	ASSERT_EQ(Utf8(JobOf(JobId).Message), "Rendering 74/75 frames (99%)");
	FTessaronRenderJobTracker::HandleExecutorFinished(Executor, true, JobId, TEXT("/out"), MakeShared<FJsonObject>(), State);
	const FTessaronAsyncJob Job = JobOf(JobId);
	EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed);
	// The settings object is empty, so 75 can only come from State. The message must also move on
	// from the 74/75 of the last tick.
	EXPECT_EQ(Utf8(Job.Message), "Rendered 75 frames (100%)");
	EXPECT_EQ(Job.Result->GetNumberField(TEXT("frames_total")), 75);
}

TEST_F(RenderTracker, CancelledJobWhoseExecutorIsGoneIsReleased)
{
	StartTicker();
	// Cancelling comes before the executor is lost. The next tick must clean up and leave the
	// status as Canceled; for a job still running, a lost executor means failure.
	FTessaronAsyncJobRegistry::Get().CancelJob(JobId, TEXT("Cancelled by client (tasks/cancel)"));
	Executor->MarkAsGarbage();
	Pump(0.6);
	EXPECT_FALSE(FTessaronRenderJobTracker::TickersByJob.Contains(JobId));
	EXPECT_FALSE(FTessaronRenderJobTracker::QueuesByJob.Contains(JobId)) << "nothing will report for it: its queue is let go";
	EXPECT_EQ(JobOf(JobId).Status, ETessaronAsyncJobStatus::Canceled);
}

TEST_F(RenderTracker, TickerEndsItselfOnceTheJobEnded)
{
	StartTicker();
	// The job ends before the ticker's first tick (as an executor that reports inside the start).
	FTessaronAsyncJobRegistry::Get().CompleteJob(JobId, nullptr);
	// Completing the job in the registry leaves the tracker's maps alone. The entry goes only when
	// the ticker next fires and sees that the job has ended.
	EXPECT_TRUE(FTessaronRenderJobTracker::TickersByJob.Contains(JobId));
	Pump(0.6);
	EXPECT_FALSE(FTessaronRenderJobTracker::TickersByJob.Contains(JobId));
	EXPECT_FALSE(Tick()) << "a finished job stops the ticker";
}

TEST_F(RenderTracker, LostExecutorFailsTheJobAndReleasesIt)
{
	StartTicker();
	AttachPipeline();
	Pipeline->StandInSetOutputFrames(3, 10);
	// This first report shows that the ticker works while the executor is alive, so the failure
	// after the next pump comes from losing it.
	Pump(0.6);
	EXPECT_EQ(Utf8(JobOf(JobId).Message), "Rendering 3/10 frames (30%)");
	// Destroyed without reporting.
	Executor->MarkAsGarbage();
	Pump(0.6);
	ExpectFailedAndReleased(JobId, "Movie Pipeline executor went away without reporting");
}

TEST_F(RenderTracker, ShutdownRemovesTickersAndQueues)
{
	StartTicker();
	AttachPipeline();
	FTessaronRenderJobTracker::Shutdown();
	EXPECT_TRUE(FTessaronRenderJobTracker::QueuesByJob.IsEmpty());
	EXPECT_TRUE(FTessaronRenderJobTracker::TickersByJob.IsEmpty());
	// A new frame pair gives a surviving ticker something to report: it would change the message
	// to 4/10 frames. Without it, an unchanged message would prove nothing.
	Pipeline->StandInSetOutputFrames(4, 10);
	Pump(0.6);
	EXPECT_EQ(Utf8(JobOf(JobId).Message), "Launching PIE...") << "the removed ticker no longer reports";
}
