#pragma once

#include "CoreMinimal.h"
#include "Containers/Ticker.h"
#include "Dom/JsonObject.h"
#include "HAL/CriticalSection.h"
#include "UObject/StrongObjectPtr.h"
#include "UObject/WeakObjectPtrTemplates.h"

class FObjectPropertyBase;
class UMoviePipeline;
class UMoviePipelineExecutorBase;
class UMoviePipelinePIEExecutor;
class UMoviePipelineQueue;

// What the progress ticker last reported for one render; shared by the request, the ticker and the
// finished handler.
struct FRenderProgressState
{
	int32 LastCurrentFrame = 0;
	int32 LastTotalFrames = 0;
	// The job was cancelled and the executor has been asked to stop; its end report is awaited.
	bool bCancelRequested = false;
};

// Follows renders started by render_sequence: keeps their queues alive, turns the pipeline's frame counter
// into async-job progress, and ends the job when the executor reports.
class FTessaronRenderJobTracker
{
public:
	static constexpr float TickSeconds = 0.5f;

	static TMap<FString, TStrongObjectPtr<UMoviePipelineQueue>> QueuesByJob;
	static TMap<FString, FTSTicker::FDelegateHandle> TickersByJob;
	// The executor of each render, so that a refusal can name the render in the way.
	static TMap<FString, TWeakObjectPtr<UMoviePipelineExecutorBase>> ExecutorsByJob;
	static FCriticalSection Lock;

	static FTSTicker::FDelegateHandle StartProgressTicker(const FString& JobId, UMoviePipelinePIEExecutor* Executor, const TSharedRef<FRenderProgressState>& State);
	static bool TickProgress(float DeltaTime, const FString& JobId, const TWeakObjectPtr<UMoviePipelineExecutorBase>& Executor,
		const FObjectPropertyBase* PipelineProperty, const TSharedRef<FRenderProgressState>& State);
	static void HandleExecutorFinished(UMoviePipelineExecutorBase* Executor, bool bSuccess, FString JobId, FString OutputDirectory,
		TSharedPtr<FJsonObject> Settings, TSharedRef<FRenderProgressState> State);
	static void HandleExecutorErrored(UMoviePipelineExecutorBase* Executor, UMoviePipeline* Pipeline, bool bFatal, FText Error, FString JobId);
	static void Release(const FString& JobId);
	// The id of the job whose render that executor runs; empty when it runs none of ours.
	static FString FindJobOfExecutor(const UMoviePipelineExecutorBase* Executor);
	// Module shut-down: every ticker still registered is removed and every queue reference dropped.
	static void Shutdown();
};
