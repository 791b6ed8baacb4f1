// Render tests: a sequence to render, the virtual clock, and pumping the editor until a job ends.
#pragma once

#include "SequencerTestFixture.h"

#include "Math/Range.h"
#include "StandIn/Clock.h"
#include "StandIn/GameThread.h"
#include "StandIn/MoviePipelineScript.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronRenderJobTracker.h"
#include "TessaronRenderOptions.h"

namespace RenderTest
{
	class FRenderTest : public SequencerTest::FSequencerTest
	{
	protected:
		void SetUp() override
		{
			SequencerTest::FSequencerTest::SetUp();
			StandIn::UseVirtualClock();
			StandIn::MoviePipeline::Reset();
			FTessaronAsyncJobRegistry::Get().ResetForTests();
			Sequence = Create(R"J({"name":"LS_Shot","path":"/Game/Cinematics"})J");
			ASSERT_NE(Sequence, nullptr);
			// Display frames [0, 120) at 24 fps.
			Scene()->SetDisplayRate(FFrameRate(24, 1));
			Scene()->SetTickResolutionDirectly(FFrameRate(24000, 1));
			Scene()->SetPlaybackRange(TRange<FFrameNumber>(FFrameNumber(0), FFrameNumber(120 * 1000)), false);
		}

		void TearDown() override
		{
			// Nothing of one test's renders reaches the next.
			for (int32 Step = 0; Step < 200 && GEditor && IsRendering(); ++Step)
			{
				Pump();
			}
			FTessaronRenderJobTracker::Shutdown();
			StandIn::MoviePipeline::Reset();
			StandIn::UseRealClock();
			SequencerTest::FSequencerTest::TearDown();
		}

		UMovieScene* Scene() const { return Sequence->GetMovieScene(); }

		static bool IsRendering();

		// One editor frame of 0.1 s.
		static void Pump(double Seconds = 0.1)
		{
			StandIn::AdvanceClock(Seconds);
			StandIn::PumpGameThread();
		}

		static FTessaronAsyncJob JobOf(const FString& JobId)
		{
			FTessaronAsyncJob Job;
			FTessaronAsyncJobRegistry::Get().GetJob(JobId, Job);
			return Job;
		}

		// Pumps until the job is finished (at most MaxFrames editor frames).
		static FTessaronAsyncJob PumpUntilDone(const FString& JobId, int32 MaxFrames = 400)
		{
			for (int32 Frame = 0; Frame < MaxFrames && !FTessaronAsyncJobRegistry::IsTerminal(JobOf(JobId).Status); ++Frame)
			{
				Pump();
			}
			return JobOf(JobId);
		}

		// The job failed with that error, and the tracker holds nothing of it any more.
		static void ExpectFailedAndReleased(const FString& JobId, const char* Error)
		{
			const FTessaronAsyncJob Job = JobOf(JobId);
			EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
			EXPECT_EQ(SequencerTest::Utf8(Job.Error), Error);
			EXPECT_FALSE(FTessaronRenderJobTracker::QueuesByJob.Contains(JobId));
			EXPECT_FALSE(FTessaronRenderJobTracker::TickersByJob.Contains(JobId));
		}

		// The project's Saved/ folder with a sub-path, as a client would send it.
		FString SavedPath(const char* Relative) const { return WorldTest::F(Temp.Path(std::string("Proj/Saved/") + Relative)); }

		// The render job's id in render_sequence's reply.
		static FString JobIdOf(const FTessaronActionResult& Result) { return Result.Result->GetStringField(TEXT("async_job_id")); }

		// A file below the default output folder.
		std::string OutFile(const char* Relative) const { return Temp.Path(std::string("Proj/Saved/MovieRenders/Out/") + Relative); }

		// render_sequence with the given extra members (JSON without braces), the required ones filled in.
		FTessaronActionResult Render(const std::string& Extra = "", const char* Folder = "MovieRenders/Out", int32 Width = 32, int32 Height = 18) const
		{
			const std::string Params = "{\"sequence_path\":\"/Game/Cinematics/LS_Shot\",\"output_directory\":\"" + SequencerTest::Utf8(SavedPath(Folder)) +
				"\",\"resolution_x\":" + std::to_string(Width) + ",\"resolution_y\":" + std::to_string(Height) + (Extra.empty() ? "" : "," + Extra) + "}";
			return FTessaronSequencerActions::HandleRenderSequence(SequencerTest::Json(Params.c_str()));
		}

		ULevelSequence* Sequence = nullptr;
	};
}

#include "MoviePipelineExecutor.h"
#include "MoviePipelineQueueSubsystem.h"

inline bool RenderTest::FRenderTest::IsRendering()
{
	UMoviePipelineQueueSubsystem* Queues = GEditor ? GEditor->GetEditorSubsystem<UMoviePipelineQueueSubsystem>() : nullptr;
	return Queues && Queues->IsRendering();
}
