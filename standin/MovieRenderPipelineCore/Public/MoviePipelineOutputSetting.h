// Stand-in for the engine's MoviePipelineOutputSetting.h: where and how big the frames are written.
#pragma once

#include "CoreMinimal.h"
#include "Engine/EngineTypes.h"
#include "Math/IntPoint.h"
#include "Misc/FrameRate.h"
#include "MoviePipelineSetting.h"

UCLASS()
class MOVIERENDERPIPELINECORE_API UMoviePipelineOutputSetting : public UMoviePipelineSetting
{
	GENERATED_BODY()

public:
	UMoviePipelineOutputSetting();

	FDirectoryPath OutputDirectory;
	FString FileNameFormat = TEXT("{sequence_name}.{frame_number}");
	FIntPoint OutputResolution = FIntPoint(1920, 1080);
	bool bUseCustomFrameRate = false;
	FFrameRate OutputFrameRate = FFrameRate(24, 1);
	bool bOverrideExistingOutput = true;
	// Digits of {frame_number}.
	int32 ZeroPadFrameNumbers = 4;
	int32 FrameNumberOffset = 0;
	bool bUseCustomPlaybackRange = false;
	int32 CustomStartFrame = 0;
	int32 CustomEndFrame = 0;
};
