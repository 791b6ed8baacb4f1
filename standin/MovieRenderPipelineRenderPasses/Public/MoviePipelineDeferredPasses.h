// Stand-in for the engine's MoviePipelineDeferredPasses.h: the deferred renderer's pass.
#pragma once

#include "CoreMinimal.h"
#include "MoviePipelineSetting.h"

#ifndef MOVIERENDERPIPELINERENDERPASSES_API
#define MOVIERENDERPIPELINERENDERPASSES_API
#endif

// The engine puts a render-pass base between the two.
UCLASS()
class MOVIERENDERPIPELINERENDERPASSES_API UMoviePipelineDeferredPassBase : public UMoviePipelineSetting
{
	GENERATED_BODY()

public:
	UMoviePipelineDeferredPassBase() = default;
};
