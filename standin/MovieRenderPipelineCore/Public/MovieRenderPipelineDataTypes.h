// Stand-in for the engine's MovieRenderPipelineDataTypes.h: what the pipeline hands its output settings for
// each output frame.
#pragma once

#include "CoreMinimal.h"

// Names one render pass of a frame.
struct FMoviePipelinePassIdentifier
{
	FMoviePipelinePassIdentifier() = default;
	explicit FMoviePipelinePassIdentifier(const FString& InName) : Name(InName) {}

	bool operator==(const FMoviePipelinePassIdentifier& Other) const { return Name == Other.Name; }
	friend uint32 GetTypeHash(const FMoviePipelinePassIdentifier& Id) { return GetTypeHash(Id.Name); }

	FString Name;
};

// Where in the render an output frame lies.
struct FMoviePipelineFrameOutputState
{
	// Counts the output frames of the render from 0.
	int32 OutputFrameNumber = 0;
};

// The format arguments a file name was built from.
struct FMoviePipelineFormatArgs
{
	TMap<FString, FString> FilenameArguments;
};

// One finished output frame, with the pictures of its passes; every output setting receives it in turn, in
// the order of the configuration's settings.
struct FMoviePipelineMergerOutputFrame
{
	FMoviePipelineFrameOutputState FrameOutputState;
	// Stand-in: each pass's picture as 8-bit RGBA rows (the engine holds an image pixel data object).
	TMap<FMoviePipelinePassIdentifier, TArray<uint8>> ImageOutputData;
	int32 Width = 0;
	int32 Height = 0;
};
