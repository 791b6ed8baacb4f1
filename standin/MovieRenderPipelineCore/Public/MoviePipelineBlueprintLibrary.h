// Stand-in for the engine's MoviePipelineBlueprintLibrary.h.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef MOVIERENDERPIPELINECORE_API
#define MOVIERENDERPIPELINECORE_API
#endif

class UMoviePipeline;

UCLASS()
class MOVIERENDERPIPELINECORE_API UMoviePipelineBlueprintLibrary : public UObject
{
	GENERATED_BODY()

public:
	// The output frame being rendered (0-based) and how many the render writes; both 0 without a pipeline.
	static void GetOverallOutputFrames(const UMoviePipeline* InMoviePipeline, int32& OutCurrentIndex, int32& OutTotalCount);
};
