// Stand-in for the engine's MoviePipelinePIEExecutor.h: renders each job in a play-in-editor world.
#pragma once

#include "CoreMinimal.h"
#include "Containers/Ticker.h"
#include "MoviePipelineLinearExecutor.h"

#ifndef MOVIERENDERPIPELINEEDITOR_API
#define MOVIERENDERPIPELINEEDITOR_API
#endif

UCLASS()
class MOVIERENDERPIPELINEEDITOR_API UMoviePipelinePIEExecutor : public UMoviePipelineLinearExecutorBase
{
	GENERATED_BODY()

public:
	UMoviePipelinePIEExecutor() = default;

	// Requests a play session and, once its world exists, renders the first job there, one output frame
	// per editor tick; then ends the session and reports finished.
	void Execute(UMoviePipelineQueue* InPipelineQueue) override;
	void SetAllowUsingUnsavedLevels(bool bInAllowUsingUnsavedLevels) { bAllowUsingUnsavedLevels = bInAllowUsingUnsavedLevels; }
	bool IsAllowingUnsavedLevels() const { return bAllowUsingUnsavedLevels; }

private:
	bool TickRender();
	void Fail(const FText& Error);
	void EndRender(bool bSuccess);

	bool bAllowUsingUnsavedLevels = false;
	FTSTicker::FDelegateHandle TickerHandle;
	friend struct FStandInMoviePipelineAccess;
};
