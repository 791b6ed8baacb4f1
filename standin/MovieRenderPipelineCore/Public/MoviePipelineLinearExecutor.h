// Stand-in for the engine's MoviePipelineLinearExecutor.h: an executor that renders the jobs one after the
// other with one pipeline at a time.
#pragma once

#include "CoreMinimal.h"
#include "MoviePipelineExecutor.h"

UCLASS(Abstract)
class MOVIERENDERPIPELINECORE_API UMoviePipelineLinearExecutorBase : public UMoviePipelineExecutorBase
{
	GENERATED_BODY()

public:
	UMoviePipelineLinearExecutorBase() = default;

	// True only once a render has actually started (its pipeline runs in the render world), not while the
	// executor still waits for that world: a queue taken a moment ago does not count yet.
	bool IsRendering() const override { return bIsRendering; }
	// The render ends on the executor's next tick, whether it already runs or still waits to start.
	void CancelAllJobs() override
	{
		if (Queue)
		{
			bIsCanceling = true;
		}
	}

protected:
	// The queue being rendered; null when idle.
	UPROPERTY(Transient)
	UMoviePipelineQueue* Queue = nullptr;

	// The pipeline of the job being rendered.
	UPROPERTY(Transient)
	UMoviePipeline* ActiveMoviePipeline = nullptr;

	// Have we actually started a render?
	bool bIsRendering = false;
	// Cancelling stops the jobs at the next opportunity.
	bool bIsCanceling = false;
};
