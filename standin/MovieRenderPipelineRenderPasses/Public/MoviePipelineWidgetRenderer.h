// Stand-in for the engine's MoviePipelineWidgetRenderer.h: the UI overlay pass.
#pragma once

#include "CoreMinimal.h"
#include "MoviePipelineSetting.h"

#ifndef MOVIERENDERPIPELINERENDERPASSES_API
#define MOVIERENDERPIPELINERENDERPASSES_API
#endif

UCLASS()
class MOVIERENDERPIPELINERENDERPASSES_API UMoviePipelineWidgetRenderer : public UMoviePipelineSetting
{
	GENERATED_BODY()

public:
	UMoviePipelineWidgetRenderer() = default;
};
