// Stand-in for the engine's MoviePipelineEXROutput.h. The stand-in writes the OpenEXR magic number and a
// minimal header, not a decodable picture.
#pragma once

#include "CoreMinimal.h"
#include "MoviePipelineImageSequenceOutput.h"

UCLASS()
class MOVIERENDERPIPELINERENDERPASSES_API UMoviePipelineImageSequenceOutput_EXR : public UMoviePipelineImageSequenceOutputBase
{
	GENERATED_BODY()

public:
	UMoviePipelineImageSequenceOutput_EXR() = default;
	FString GetStandInExtension() const override { return TEXT("exr"); }
	bool WriteStandInFrame(const FString& Filename, int32 Width, int32 Height, const TArray<uint8>& Rgba) const override;
};
