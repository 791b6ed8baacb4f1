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

	bool IsRendering() const override { return Queue != nullptr; }

protected:
	// The queue being rendered; null when idle.
	UPROPERTY(Transient)
	UMoviePipelineQueue* Queue = nullptr;

	// The pipeline of the job being rendered.
	UPROPERTY(Transient)
	UMoviePipeline* ActiveMoviePipeline = nullptr;
};
