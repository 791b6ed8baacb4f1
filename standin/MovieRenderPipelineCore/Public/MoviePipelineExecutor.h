// Stand-in for the engine's MoviePipelineExecutor.h: what runs the jobs of a queue and reports their end.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef MOVIERENDERPIPELINECORE_API
#define MOVIERENDERPIPELINECORE_API
#endif

class UMoviePipeline;
class UMoviePipelineExecutorBase;
class UMoviePipelineQueue;

DECLARE_MULTICAST_DELEGATE_TwoParams(FOnMoviePipelineExecutorFinishedNative, UMoviePipelineExecutorBase* /*PipelineExecutor*/, bool /*bSuccess*/);
DECLARE_MULTICAST_DELEGATE_FourParams(FOnMoviePipelineExecutorErroredNative, UMoviePipelineExecutorBase* /*PipelineExecutor*/,
	UMoviePipeline* /*PipelineWithError*/, bool /*bIsFatal*/, FText /*ErrorText*/);

UCLASS(Abstract)
class MOVIERENDERPIPELINECORE_API UMoviePipelineExecutorBase : public UObject
{
	GENERATED_BODY()

public:
	UMoviePipelineExecutorBase() = default;

	// Starts rendering the queue's jobs.
	virtual void Execute(UMoviePipelineQueue* InPipelineQueue) {}
	virtual bool IsRendering() const { return false; }
	// Stops the queue's jobs; the executor then reports finished without success.
	virtual void CancelAllJobs() {}

	FOnMoviePipelineExecutorFinishedNative& OnExecutorFinished() { return OnExecutorFinishedDelegateNative; }
	FOnMoviePipelineExecutorErroredNative& OnExecutorErrored() { return OnExecutorErroredDelegateNative; }

protected:
	void OnExecutorFinishedImpl(bool bSuccess) { OnExecutorFinishedDelegateNative.Broadcast(this, bSuccess); }
	void OnExecutorErroredImpl(UMoviePipeline* ErroredPipeline, bool bFatal, FText ErrorReason)
	{
		OnExecutorErroredDelegateNative.Broadcast(this, ErroredPipeline, bFatal, ErrorReason);
	}

private:
	FOnMoviePipelineExecutorFinishedNative OnExecutorFinishedDelegateNative;
	FOnMoviePipelineExecutorErroredNative OnExecutorErroredDelegateNative;
};
