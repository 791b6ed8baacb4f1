// Stand-in for the engine's MoviePipelineQueue.h: a queue of render jobs, each a sequence, a map and a
// configuration.
#pragma once

#include "CoreMinimal.h"
#include "MoviePipelinePrimaryConfig.h"
#include "Templates/SubclassOf.h"
#include "UObject/SoftObjectPath.h"

UCLASS()
class MOVIERENDERPIPELINECORE_API UMoviePipelineExecutorJob : public UObject
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	UMoviePipelineExecutorJob() = default;
	void PostInitProperties() override;

	UMoviePipelinePrimaryConfig* GetConfiguration() const { return Configuration; }

	FString JobName;
	FSoftObjectPath Sequence;
	FSoftObjectPath Map;

private:
	UMoviePipelinePrimaryConfig* Configuration = nullptr;
};

UCLASS()
class MOVIERENDERPIPELINECORE_API UMoviePipelineQueue : public UObject
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	UMoviePipelineQueue() = default;

	// A new job of that class at the end of the queue; null for a class that is no job.
	UMoviePipelineExecutorJob* AllocateNewJob(TSubclassOf<UMoviePipelineExecutorJob> InJobType);
	TArray<UMoviePipelineExecutorJob*> GetJobs() const { return Jobs; }

private:
	TArray<UMoviePipelineExecutorJob*> Jobs;
};
