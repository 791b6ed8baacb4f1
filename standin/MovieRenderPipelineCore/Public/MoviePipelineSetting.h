// Stand-in for the engine's MoviePipelineSetting.h: the base of every setting of a movie-pipeline job.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef MOVIERENDERPIPELINECORE_API
#define MOVIERENDERPIPELINECORE_API
#endif

class UMoviePipeline;

UCLASS(Abstract)
class MOVIERENDERPIPELINECORE_API UMoviePipelineSetting : public UObject
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	UMoviePipelineSetting() = default;

	// Called by the pipeline when a render with this setting starts, and when it shuts down.
	void SetupForPipeline(UMoviePipeline* InPipeline)
	{
		CachedPipeline = InPipeline;
		SetupForPipelineImpl(InPipeline);
	}
	void TeardownForPipeline(UMoviePipeline* InPipeline)
	{
		TeardownForPipelineImpl(InPipeline);
		CachedPipeline = nullptr;
	}
	// The pipeline that renders with this setting, between its set-up and its tear-down.
	UMoviePipeline* GetPipeline() const { return CachedPipeline; }

	virtual bool IsValidOnShots() const { return true; }
	virtual bool IsValidOnPrimary() const { return true; }
	virtual FText GetDisplayText() const { return FText::FromString(GetClass()->GetName()); }

	bool IsEnabled() const { return bEnabled; }
	void SetIsEnabled(bool bInEnabled) { bEnabled = bInEnabled; }

protected:
	virtual void SetupForPipelineImpl(UMoviePipeline* InPipeline) {}
	virtual void TeardownForPipelineImpl(UMoviePipeline* InPipeline) {}

private:
	bool bEnabled = true;
	UMoviePipeline* CachedPipeline = nullptr;
};
