// Stand-in for the engine's MoviePipelineImageSequenceOutput.h: one image file per output frame.
#pragma once

#include "CoreMinimal.h"
#include "MoviePipelineOutputBase.h"

#ifndef MOVIERENDERPIPELINERENDERPASSES_API
#define MOVIERENDERPIPELINERENDERPASSES_API
#endif

// Gives the image outputs a common abstract base and one concrete class per file format. Each
// concrete class pairs a file extension, without a dot, with a writer that puts one frame into one
// file and returns false when that fails. The writers are const and keep no state between frames,
// so frames can be written in any order.
UCLASS(Abstract)
class MOVIERENDERPIPELINERENDERPASSES_API UMoviePipelineImageSequenceOutputBase : public UMoviePipelineOutputBase
{
	GENERATED_BODY()

public:
	UMoviePipelineImageSequenceOutputBase() = default;
};

// 8-bit RGBA PNG (zlib-compressed).
UCLASS()
class MOVIERENDERPIPELINERENDERPASSES_API UMoviePipelineImageSequenceOutput_PNG : public UMoviePipelineImageSequenceOutputBase
{
	GENERATED_BODY()

public:
	UMoviePipelineImageSequenceOutput_PNG() = default;
	FString GetStandInExtension() const override { return TEXT("png"); }
	// Also false when encoding yields no bytes; the file is then not touched.
	bool WriteStandInFrame(const FString& Filename, int32 Width, int32 Height, const TArray<uint8>& Rgba) const override;
};

// The stand-in writes a JPEG/JFIF container with the right signature, not a decodable picture.
UCLASS()
class MOVIERENDERPIPELINERENDERPASSES_API UMoviePipelineImageSequenceOutput_JPG : public UMoviePipelineImageSequenceOutputBase
{
	GENERATED_BODY()

public:
	UMoviePipelineImageSequenceOutput_JPG() = default;
	// Spelled "jpeg", not "jpg"; code that looks for the written files must match this.
	FString GetStandInExtension() const override { return TEXT("jpeg"); }
	bool WriteStandInFrame(const FString& Filename, int32 Width, int32 Height, const TArray<uint8>& Rgba) const override;
};

// 24-bit bottom-up BMP.
UCLASS()
class MOVIERENDERPIPELINERENDERPASSES_API UMoviePipelineImageSequenceOutput_BMP : public UMoviePipelineImageSequenceOutputBase
{
	GENERATED_BODY()

public:
	UMoviePipelineImageSequenceOutput_BMP() = default;
	FString GetStandInExtension() const override { return TEXT("bmp"); }
	// Rgba holds four bytes per pixel, top row first; alpha is lost in the 24-bit file.
	bool WriteStandInFrame(const FString& Filename, int32 Width, int32 Height, const TArray<uint8>& Rgba) const override;
};
