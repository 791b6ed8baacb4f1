// Stand-in for the engine's MoviePipelineAntiAliasingSetting.h: spatial and temporal sample counts.
#pragma once

#include "CoreMinimal.h"
#include "MoviePipelineSetting.h"

UCLASS()
class MOVIERENDERPIPELINECORE_API UMoviePipelineAntiAliasingSetting : public UMoviePipelineSetting
{
	GENERATED_BODY()

public:
	UMoviePipelineAntiAliasingSetting() = default;

	int32 SpatialSampleCount = 1;
	int32 TemporalSampleCount = 1;
};
