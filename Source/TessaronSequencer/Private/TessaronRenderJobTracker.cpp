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
FCriticalSection FTessaronRenderJobTracker::Lock;

FTSTicker::FDelegateHandle FTessaronRenderJobTracker::StartProgressTicker(const FString& JobId, UMoviePipelinePIEExecutor* Executor, const TSharedRef<FRenderProgressState>& State)
{
	const FObjectPropertyBase* Property = CastField<FObjectPropertyBase>(
		UMoviePipelineLinearExecutorBase::StaticClass()->FindPropertyByName(FName(TEXT("ActiveMoviePipeline"))));
	const TWeakObjectPtr<UMoviePipelineExecutorBase> WeakExecutor(Executor);
	return FTSTicker::GetCoreTicker().AddTicker(TEXT("TessaronRenderProgress"), TickSeconds, [JobId, WeakExecutor, Property, State](float DeltaTime) {
		return TickProgress(DeltaTime, JobId, WeakExecutor, Property, State);
	});
}

bool FTessaronRenderJobTracker::TickProgress(float DeltaTime, const FString& JobId, const TWeakObjectPtr<UMoviePipelineExecutorBase>& Executor,
	const FObjectPropertyBase* PipelineProperty, const TSharedRef<FRenderProgressState>& State)
{
	FTessaronAsyncJobRegistry& Registry = FTessaronAsyncJobRegistry::Get();
	FTessaronAsyncJob Job;
	if (!Registry.GetJob(JobId, Job) || FTessaronAsyncJobRegistry::IsTerminal(Job.Status))
	{
		FScopeLock Guard(&Lock);
		TickersByJob.Remove(JobId);
		return false;
	}
	UMoviePipelineExecutorBase* Live = Executor.Get();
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
	if (Total <= 0 || (Current == State->LastCurrentFrame && Total == State->LastTotalFrames))
	{
		return true;
	}
	State->LastCurrentFrame = Current;
	State->LastTotalFrames = Total;
	const float Progress = FMath::Clamp(float(Current) / float(Total), 0.f, 1.f);
	const int32 Percent = int32(FMath::FloorToDouble(double(Progress * 100.f) + 0.5));
	Registry.UpdateProgress(JobId, Progress, FString::Printf(TEXT("Rendering %d/%d frames (%d%%)"), Current, Total, Percent));
	return true;
}

void FTessaronRenderJobTracker::HandleExecutorFinished(UMoviePipelineExecutorBase* Executor, bool bSuccess, FString JobId, FString OutputDirectory,
	TSharedPtr<FJsonObject> Settings, TSharedRef<FRenderProgressState> State)
{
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
	if (State->LastTotalFrames >= 1)
	{
		Result->SetNumberField(TEXT("frames_total"), State->LastTotalFrames);
	}
	else if (Settings.IsValid() && Settings->TryGetNumberField(TEXT("frame_count"), FrameCount))
	{
		Result->SetNumberField(TEXT("frames_total"), FrameCount);
	}
	FTessaronAsyncJobRegistry::Get().CompleteJob(JobId, Result);
}

void FTessaronRenderJobTracker::HandleExecutorErrored(UMoviePipelineExecutorBase* Executor, UMoviePipeline* Pipeline, bool bFatal, FText Error, FString JobId)
{
	Release(JobId);
	FTessaronAsyncJobRegistry::Get().FailJob(JobId, Error.ToString());
}

void FTessaronRenderJobTracker::Release(const FString& JobId)
{
	FTSTicker::FDelegateHandle Handle;
	bool bHadTicker = false;
	{
		FScopeLock Guard(&Lock);
		QueuesByJob.Remove(JobId);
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
	}
	for (const FTSTicker::FDelegateHandle& Handle : Handles)
	{
		FTSTicker::RemoveTicker(Handle);
	}
}
