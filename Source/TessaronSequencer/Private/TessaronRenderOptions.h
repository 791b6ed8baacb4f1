#pragma once

#include "CoreMinimal.h"
#include "Misc/FrameRate.h"

// The optional parameters of one render request, parsed and checked before anything is launched.
struct FTessaronRenderOptions
{
	// The most output frames one render may write: hours of footage at any usual rate, so only a range
	// far past every sequence (which would hold the render queue for days) is refused.
	static constexpr int32 MaxOutputFrames = 1000000;

	FString Format = TEXT("png");
	UClass* OutputClass = nullptr;
	TOptional<int32> StartFrame;
	TOptional<int32> EndFrame;
	TOptional<int32> SpatialSamples;
	TOptional<int32> TemporalSamples;
	bool bIncludeUI = false;
	FString FileNameFormat;
	TArray<TPair<FString, float>> ConsoleVariables;
	TOptional<FFrameRate> FrameRate;
	TOptional<float> ShutterAngleOverride;
	TOptional<float> ExposureBiasOverride;
	bool bDepthOfField = true;
	TArray<FString> Warnings;
};
