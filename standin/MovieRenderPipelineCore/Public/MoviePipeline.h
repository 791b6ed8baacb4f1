// Stand-in for the engine's MoviePipeline.h: the render of one job in a world. The stand-in renders a
// plain test picture per output frame and writes it with the job's output settings.
#pragma once

#include "CoreMinimal.h"
#include "MovieRenderPipelineDataTypes.h"
#include "UObject/Object.h"

#ifndef MOVIERENDERPIPELINECORE_API
#define MOVIERENDERPIPELINECORE_API
#endif

class UMoviePipelineExecutorJob;
class UMoviePipelineSetting;
class UWorld;

UCLASS()
class MOVIERENDERPIPELINECORE_API UMoviePipeline : public UObject
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	UMoviePipeline() = default;

	UWorld* GetWorld() const override { return World; }
	// Stand-in only: the render world, for tests of settings without a whole render.
	void StandInSetWorld(UWorld* InWorld) { World = InWorld; }
	void StandInSetOutputFrames(int32 Current, int32 Total) { CurrentOutputFrame = Current; TotalOutputFrames = Total; }

	// Stand-in only: prepares the render of the job in the world: the output range and rate from the
	// output setting (else the sequence's playback range at its display rate), the output folder made, and
	// every setting's set-up. False with the engine's error text when the folder cannot be made.
	bool StandInInitialize(UMoviePipelineExecutorJob* InJob, UWorld* InWorld, FText& OutError);
	// Renders and writes the next output frame; false with the error text when it cannot be written.
	bool StandInRenderNextFrame(FText& OutError);
	bool StandInIsFinished() const { return CurrentOutputFrame >= TotalOutputFrames; }
	// Runs every setting's tear-down once.
	void StandInShutdown();

	UMoviePipelineExecutorJob* GetCurrentJob() const { return Job; }

	// Fills the {name} arguments of InFormatString: sequence_name, job_name, level_name and, given an output
	// state, frame_number (zero-padded as the output setting says); InFormatOverrides win over all of them.
	void ResolveFilenameFormatArguments(const FString& InFormatString, const TMap<FString, FString>& InFormatOverrides, FString& OutFinalPath,
		FMoviePipelineFormatArgs& OutFinalFormatArgs, const FMoviePipelineFrameOutputState* InOutputState = nullptr,
		const int32 InFrameNumberOffset = 0) const;

	// Ends the render after the frame in hand; an error shutdown makes the render report failure.
	void RequestShutdown(bool bIsError = false)
	{
		bShutdownRequested = true;
		bShutdownError |= bIsError;
	}
	bool IsShutdownRequested() const { return bShutdownRequested; }
	// Stand-in only: whether a shutdown was requested for an error.
	bool StandInIsShutdownError() const { return bShutdownError; }
	int32 GetCurrentOutputFrame() const { return CurrentOutputFrame; }
	int32 GetTotalOutputFrames() const { return TotalOutputFrames; }
	// The files written, in order.
	const TArray<FString>& GetStandInWrittenFiles() const { return WrittenFiles; }

private:
	TArray<UMoviePipelineSetting*> AllSettings() const;

	UMoviePipelineExecutorJob* Job = nullptr;
	UWorld* World = nullptr;
	FString SequenceName;
	int32 FirstFrame = 0;
	int32 CurrentOutputFrame = 0;
	int32 TotalOutputFrames = 0;
	bool bSetUp = false;
	bool bShutdownRequested = false;
	bool bShutdownError = false;
	TArray<FString> WrittenFiles;
};
