// The queue, its jobs, the executors' bases and the blueprint library.
#include "MoviePipeline.h"
#include "MoviePipelineBlueprintLibrary.h"
#include "MoviePipelineLinearExecutor.h"
#include "MoviePipelineQueue.h"
#include "StandIn/Reflection.h"
#include "UObject/UObjectGlobals.h"

STANDIN_BEGIN_CLASS(UMoviePipelineExecutorJob, UObject, "/Script/MovieRenderPipelineCore")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMoviePipelineQueue, UObject, "/Script/MovieRenderPipelineCore")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMoviePipelineExecutorBase, UObject, "/Script/MovieRenderPipelineCore")
	static_cast<void>(sizeof(ThisType));
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMoviePipelineLinearExecutorBase, UMoviePipelineExecutorBase, "/Script/MovieRenderPipelineCore")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
	STANDIN_PROPERTY(Queue, CPF_Transient);
	STANDIN_PROPERTY(ActiveMoviePipeline, CPF_Transient);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMoviePipelineBlueprintLibrary, UObject, "/Script/MovieRenderPipelineCore")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

void UMoviePipelineExecutorJob::PostInitProperties()
{
	UObject::PostInitProperties();
	if (!HasAnyFlags(RF_ClassDefaultObject))
	{
		Configuration = NewObject<UMoviePipelinePrimaryConfig>(this, FName(TEXT("DefaultConfig")));
	}
}

UMoviePipelineExecutorJob* UMoviePipelineQueue::AllocateNewJob(TSubclassOf<UMoviePipelineExecutorJob> InJobType)
{
	UClass* Class = InJobType.Get();
	if (!Class || Class->HasAnyClassFlags(CLASS_Abstract))
	{
		return nullptr;
	}
	UMoviePipelineExecutorJob* Job = static_cast<UMoviePipelineExecutorJob*>(StaticConstructObject(Class, this));
	if (Job)
	{
		Jobs.Add(Job);
	}
	return Job;
}

void UMoviePipelineBlueprintLibrary::GetOverallOutputFrames(const UMoviePipeline* InMoviePipeline, int32& OutCurrentIndex, int32& OutTotalCount)
{
	OutCurrentIndex = InMoviePipeline ? InMoviePipeline->GetCurrentOutputFrame() : 0;
	OutTotalCount = InMoviePipeline ? InMoviePipeline->GetTotalOutputFrames() : 0;
}

void UMoviePipelineExecutorJob::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	UMoviePipelineExecutorJob* This = static_cast<UMoviePipelineExecutorJob*>(InThis);
	Collector.AddReferencedObject(This->Configuration, This);
	UObject::AddReferencedObjects(InThis, Collector);
}

void UMoviePipelineQueue::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	UMoviePipelineQueue* This = static_cast<UMoviePipelineQueue*>(InThis);
	Collector.AddReferencedObjects(This->Jobs, This);
	UObject::AddReferencedObjects(InThis, Collector);
}
