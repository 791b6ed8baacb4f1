/*
 * Turns a running movie render into progress and an end state for its async job. A core ticker
 * polls the executor's active pipeline, while the executor's finished and errored reports arrive
 * as separate calls; the job id ties them together, and a shared state object carries the last
 * frame counts from the ticker to the finish. Queue, ticker and executor entries sit in static
 * maps behind one lock, and Release drops all three for a job before its result is recorded.
 */
#include "TessaronRenderJobTracker.h"

#include "MoviePipeline.h"
#include "MoviePipelineBlueprintLibrary.h"
#include "MoviePipelineLinearExecutor.h"
#include "MoviePipelinePIEExecutor.h"
#include "MoviePipelineQueue.h"
#include "Misc/ScopeLock.h"
#include "TessaronAsyncJobRegistry.h"
#include "UObject/UnrealType.h"

TMap<FString, TStrongObjectPtr<UMoviePipelineQueue>> FTessaronRenderJobTracker::QueuesByJob;
TMap<FString, FTSTicker::FDelegateHandle> FTessaronRenderJobTracker::TickersByJob;
TMap<FString, TWeakObjectPtr<UMoviePipelineExecutorBase>> FTessaronRenderJobTracker::ExecutorsByJob;
FCriticalSection FTessaronRenderJobTracker::Lock;

FTSTicker::FDelegateHandle FTessaronRenderJobTracker::StartProgressTicker(const FString& JobId, UMoviePipelinePIEExecutor* Executor, const TSharedRef<FRenderProgressState>& State)
{
	// The active pipeline is reached by reflection on the property's name. If the lookup finds
	// nothing this is null, and the ticker still watches for the job's end but reports no frames.
	const FObjectPropertyBase* Property = CastField<FObjectPropertyBase>(
		UMoviePipelineLinearExecutorBase::StaticClass()->FindPropertyByName(FName(TEXT("ActiveMoviePipeline"))));
	const TWeakObjectPtr<UMoviePipelineExecutorBase> WeakExecutor(Executor);
	return FTSTicker::GetCoreTicker().AddTicker(TEXT("TessaronRenderProgress"), TickSeconds, [JobId, WeakExecutor, Property, State](float DeltaTime) {
		return TickProgress(DeltaTime, JobId, WeakExecutor, Property, State);
	});
}

// One poll of the render: returning true keeps the ticker, false removes it. The cancelled case is
// tested before the general ended case, because a cancelled job whose executor is still alive must
// keep its queue.
bool FTessaronRenderJobTracker::TickProgress(float DeltaTime, const FString& JobId, const TWeakObjectPtr<UMoviePipelineExecutorBase>& Executor,
	const FObjectPropertyBase* PipelineProperty, const TSharedRef<FRenderProgressState>& State)
{
	FTessaronAsyncJobRegistry& Registry = FTessaronAsyncJobRegistry::Get();
	FTessaronAsyncJob Job;
	const bool bKnown = Registry.GetJob(JobId, Job);
	UMoviePipelineExecutorBase* Live = Executor.Get();
	if (bKnown && Job.Status == ETessaronAsyncJobStatus::Canceled && IsValid(Live))
	{
		// Cancelled by the client (tasks/cancel) while the executor still renders: stop it, then wait for
		// its end report, which releases the job. Until then the render still holds the queue.
		if (!State->bCancelRequested)
		{
			State->bCancelRequested = true;
			Live->CancelAllJobs();
		}
		return true;
	}
	if (!bKnown || FTessaronAsyncJobRegistry::IsTerminal(Job.Status))
	{
		if (bKnown && Job.Status == ETessaronAsyncJobStatus::Canceled)
		{
			// Cancelled after its executor went away: nothing will report, so drop the queue too.
			Release(JobId);
			return false;
		}
		// Only the ticker entry goes here. The queue stays held, since the executor may still be
		// rendering from it until its report calls Release.
		FScopeLock Guard(&Lock);
		TickersByJob.Remove(JobId);
		return false;
	}
	if (!IsValid(Live))
	{
		// Nothing will ever report for this job: fail it rather than tick forever.
		Release(JobId);
		Registry.FailJob(JobId, TEXT("Movie Pipeline executor went away without reporting"));
		return false;
	}
	if (!PipelineProperty)
	{
		return true;
	}
	const UMoviePipeline* Pipeline = Cast<UMoviePipeline>(PipelineProperty->GetObjectPropertyValue_InContainer(Live));
	if (!Pipeline)
	{
		return true;
	}
	int32 Current = 0;
	int32 Total = 0;
	UMoviePipelineBlueprintLibrary::GetOverallOutputFrames(Pipeline, Current, Total);
	// A total of zero would divide by zero below, and an unchanged pair would only repeat the last
	// update.
	if (Total <= 0 || (Current == State->LastCurrentFrame && Total == State->LastTotalFrames))
	{
		return true;
	}
	State->LastCurrentFrame = Current;
	State->LastTotalFrames = Total;
	const float Progress = FMath::Clamp(float(Current) / float(Total), 0.f, 1.f);
	// Rounds half up: 2 of 3 frames is 66.67 and shows as 67%.
	const int32 Percent = int32(FMath::FloorToDouble(double(Progress * 100.f) + 0.5));
	Registry.UpdateProgress(JobId, Progress, FString::Printf(TEXT("Rendering %d/%d frames (%d%%)"), Current, Total, Percent));
	return true;
}

void FTessaronRenderJobTracker::HandleExecutorFinished(UMoviePipelineExecutorBase* Executor, bool bSuccess, FString JobId, FString OutputDirectory,
	TSharedPtr<FJsonObject> Settings, TSharedRef<FRenderProgressState> State)
{
	// Released first, so the ticker is unregistered before the final progress and result are
	// written.
	Release(JobId);
	if (!bSuccess)
	{
		FTessaronAsyncJobRegistry::Get().FailJob(JobId, TEXT("Movie Pipeline reported failure"));
		return;
	}
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetStringField(TEXT("output_directory"), OutputDirectory);
	Result->SetBoolField(TEXT("success"), true);
	Result->SetObjectField(TEXT("settings"), Settings);
	double FrameCount = 0;
	// -1 stands for an unknown count. The pipeline's own total wins, then frame_count from the
	// settings; with neither, frames_total is left out.
	double FramesTotal = -1;
	if (State->LastTotalFrames >= 1)
	{
		FramesTotal = State->LastTotalFrames;
	}
	else if (Settings.IsValid() && Settings->TryGetNumberField(TEXT("frame_count"), FrameCount))
	{
		FramesTotal = FrameCount;
	}
	if (FramesTotal >= 0)
	{
		Result->SetNumberField(TEXT("frames_total"), FramesTotal);
	}
	// The ticker reports every half second, so its last text can lag the end by a few frames.
	FTessaronAsyncJobRegistry& Registry = FTessaronAsyncJobRegistry::Get();
	Registry.UpdateProgress(JobId, 1.f,
		FramesTotal >= 0 ? FString::Printf(TEXT("Rendered %s frames (100%%)"), *FString::SanitizeFloat(FramesTotal, 0)) : FString(TEXT("Render finished")));
	Registry.CompleteJob(JobId, Result);
}

void FTessaronRenderJobTracker::HandleExecutorErrored(UMoviePipelineExecutorBase* Executor, UMoviePipeline* Pipeline, bool bFatal, FText Error, FString JobId)
{
	Release(JobId);
	FTessaronAsyncJobRegistry::Get().FailJob(JobId, Error.ToString());
}

// Does nothing for a job without entries, so more than one end path may call it. The handle is
// copied out and the ticker removed after the lock is let go, so Lock is not held while calling
// into the ticker.
void FTessaronRenderJobTracker::Release(const FString& JobId)
{
	FTSTicker::FDelegateHandle Handle;
	bool bHadTicker = false;
	{
		FScopeLock Guard(&Lock);
		QueuesByJob.Remove(JobId);
		ExecutorsByJob.Remove(JobId);
		bHadTicker = TickersByJob.RemoveAndCopyValue(JobId, Handle);
	}
	if (bHadTicker && Handle.IsValid())
	{
		FTSTicker::RemoveTicker(Handle);
	}
}

void FTessaronRenderJobTracker::Shutdown()
{
	TArray<FTSTicker::FDelegateHandle> Handles;
	{
		FScopeLock Guard(&Lock);
		for (const TPair<FString, FTSTicker::FDelegateHandle>& Entry : TickersByJob)
		{
			Handles.Add(Entry.Value);
		}
		TickersByJob.Empty();
		QueuesByJob.Empty();
		ExecutorsByJob.Empty();
	}
	for (const FTSTicker::FDelegateHandle& Handle : Handles)
	{
		FTSTicker::RemoveTicker(Handle);
	}
}

FString FTessaronRenderJobTracker::FindJobOfExecutor(const UMoviePipelineExecutorBase* Executor)
{
	FScopeLock Guard(&Lock);
	for (const TPair<FString, TWeakObjectPtr<UMoviePipelineExecutorBase>>& Entry : ExecutorsByJob)
	{
		// The null test matters: an entry whose executor is gone also yields null and would
		// otherwise match a null argument.
		if (Executor && Entry.Value.Get() == Executor)
		{
			return Entry.Key;
		}
	}
	return FString();
}
