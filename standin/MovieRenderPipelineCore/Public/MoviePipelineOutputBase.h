// Stand-in for the engine's MoviePipelineOutputBase.h: the base of the settings that write the frames.
#pragma once

#include "CoreMinimal.h"
#include "MoviePipelineSetting.h"
#include "MovieRenderPipelineDataTypes.h"

UCLASS(Abstract)
class MOVIERENDERPIPELINECORE_API UMoviePipelineOutputBase : public UMoviePipelineSetting
{
	GENERATED_BODY()

public:
	UMoviePipelineOutputBase() = default;

	// Stand-in only: the extension of the files ("png"), and writing one frame of 8-bit RGBA pixels to a
	// file; false when the file cannot be written.
	virtual FString GetStandInExtension() const { return FString(); }
	virtual bool WriteStandInFrame(const FString& Filename, int32 Width, int32 Height, const TArray<uint8>& Rgba) const { return false; }

	// Called by the pipeline with each finished output frame, before the next setting receives it.
	void OnReceiveImageData(FMoviePipelineMergerOutputFrame* InMergedOutputFrame) { OnReceiveImageDataImpl(InMergedOutputFrame); }

protected:
	// Stand-in: the image writers write in the pipeline's loop (by WriteStandInFrame), so the base does nothing.
	virtual void OnReceiveImageDataImpl(FMoviePipelineMergerOutputFrame* InMergedOutputFrame) {}
};
