// Stand-in for the engine's MoviePipelineQueueSubsystem.h: the editor's movie render queue and the
// executor rendering it.
#pragma once

#include "CoreMinimal.h"
#include "EditorSubsystem.h"

#ifndef MOVIERENDERPIPELINEEDITOR_API
#define MOVIERENDERPIPELINEEDITOR_API
#endif

class UMoviePipelineExecutorBase;
class UMoviePipelineQueue;

UCLASS()
class MOVIERENDERPIPELINEEDITOR_API UMoviePipelineQueueSubsystem : public UEditorSubsystem
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	UMoviePipelineQueueSubsystem() = default;

	UMoviePipelineQueue* GetQueue() const { return CurrentQueue; }
	// The executor rendering now; null when none is.
	UMoviePipelineExecutorBase* GetActiveExecutor() const { return ActiveExecutor; }
	bool IsRendering() const { return ActiveExecutor != nullptr; }

	// Renders that queue with that executor; ignored (with an error in the log) while another renders.
	void RenderQueueInstanceWithExecutorInstance(UMoviePipelineQueue* InQueue, UMoviePipelineExecutorBase* InExecutor);

protected:
	UMoviePipelineExecutorBase* ActiveExecutor = nullptr;
	UMoviePipelineQueue* CurrentQueue = nullptr;

private:
	void OnSelfExecutorFinished(UMoviePipelineExecutorBase* InExecutor, bool bSuccess);
	friend struct FStandInMoviePipelineAccess;
};
