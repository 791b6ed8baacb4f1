// The queue subsystem and the play-in-editor executor: a render opens a play session, renders one output
// frame per editor tick there, then ends the session and reports.
#include "MoviePipelinePIEExecutor.h"

#include "Containers/Ticker.h"
#include "Editor.h"
#include "MoviePipeline.h"
#include "MoviePipelineQueue.h"
#include "MoviePipelineQueueSubsystem.h"
#include "StandIn/EditorEngine.h"
#include "StandIn/MoviePipelineScript.h"
#include "StandIn/Reflection.h"
#include "UObject/UObjectGlobals.h"

// Runs a render inside a play-in-editor session. The queue subsystem admits one executor at a time
// and hands it the queue; the executor requests a session, then a core ticker drives it through
// waiting for the world, initializing the pipeline and rendering a frame per tick. Ends reached by
// the executor itself go through EndRender, which cleans up and broadcasts finished, and that
// broadcast frees the subsystem for the next render. A shared script lets tests stall, fail or end
// a render at a chosen point.
DEFINE_LOG_CATEGORY_STATIC(LogMovieRenderPipelineEditor, Log, All);

STANDIN_BEGIN_CLASS(UMoviePipelineQueueSubsystem, UEditorSubsystem, "/Script/MovieRenderPipelineEditor")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMoviePipelinePIEExecutor, UMoviePipelineLinearExecutorBase, "/Script/MovieRenderPipelineEditor")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

namespace PIEExecutorScript
{
	// A function-local static is built on first use, so it does not depend on the order of static
	// initialization. Execute and TickRender read it by reference, so a script set during a render
	// takes effect on the next tick.
	StandIn::MoviePipeline::FScript& Current()
	{
		static StandIn::MoviePipeline::FScript Script;
		return Script;
	}
}

// Lets the test hooks reach the objects' insides.
struct FStandInMoviePipelineAccess
{
	static UMoviePipelineQueueSubsystem* Subsystem()
	{
		return GEditor ? GEditor->GetEditorSubsystem<UMoviePipelineQueueSubsystem>() : nullptr;
	}

	// Makes the executor vanish without broadcasting finished or errored, so its listeners hear
	// nothing. The ticker has to go first, since its lambda holds a raw pointer to the executor
	// that is marked as garbage below.
	static void Lose(UMoviePipelineQueueSubsystem& Queues)
	{
		UMoviePipelinePIEExecutor* Executor = Cast<UMoviePipelinePIEExecutor>(Queues.ActiveExecutor);
		Queues.ActiveExecutor = nullptr;
		if (!Executor)
		{
			return;
		}
		FTSTicker::RemoveTicker(Executor->TickerHandle);
		Executor->bIsRendering = false;
		if (Executor->ActiveMoviePipeline)
		{
			Executor->ActiveMoviePipeline->StandInShutdown();
		}
		if (GEditor)
		{
			GEditor->RequestEndPlayMap();
		}
		Executor->MarkAsGarbage();
	}
};

void UMoviePipelineQueueSubsystem::RenderQueueInstanceWithExecutorInstance(UMoviePipelineQueue* InQueue, UMoviePipelineExecutorBase* InExecutor)
{
	if (!InQueue || !InExecutor)
	{
		return;
	}
	if (IsRendering())
	{
		UE_LOG(LogMovieRenderPipelineEditor, Error, TEXT("Attempted to start a render while another render is in progress."));
		return;
	}
	// Set, and the finished handler bound, before Execute, because Execute may finish before it
	// returns. Set afterwards, ActiveExecutor would keep pointing at an ended render and block
	// later ones.
	ActiveExecutor = InExecutor;
	CurrentQueue = InQueue;
	InExecutor->OnExecutorFinished().AddUObject(this, &UMoviePipelineQueueSubsystem::OnSelfExecutorFinished);
	InExecutor->Execute(InQueue);
}

void UMoviePipelineQueueSubsystem::OnSelfExecutorFinished(UMoviePipelineExecutorBase* InExecutor, bool bSuccess)
{
	// A late report from an executor that is no longer the active one must not clear its
	// successor. CurrentQueue stays set, so GetQueue still returns the last queue rendered.
	if (ActiveExecutor == InExecutor)
	{
		ActiveExecutor = nullptr;
	}
}

void UMoviePipelinePIEExecutor::Execute(UMoviePipelineQueue* InPipelineQueue)
{
	const StandIn::MoviePipeline::FScript& Script = PIEExecutorScript::Current();
	Queue = InPipelineQueue;
	if (!Queue || Queue->GetJobs().Num() == 0 || !GEditor)
	{
		EndRender(false);
		return;
	}
	// The scripted ends broadcast from inside Execute, before a play session is requested or a
	// ticker exists.
	switch (Script.EndInsideStart)
	{
	case StandIn::MoviePipeline::EEndInsideStart::Finish:
		EndRender(true);
		return;
	case StandIn::MoviePipeline::EEndInsideStart::Error:
		Fail(FText::FromString(Script.ErrorText));
		return;
	case StandIn::MoviePipeline::EEndInsideStart::No:
		break;
	}
	GEditor->RequestPlaySession(FRequestPlaySessionParams());
	// Registered after the play-session request, so the session starts first on the next tick.
	TickerHandle = FTSTicker::GetCoreTicker().AddTicker(TEXT("MoviePipelinePIEExecutor"), 0.0f, [this](float) { return TickRender(); });
}

// Returning true keeps the ticker for another tick; false removes it, and is returned only after
// EndRender has run, directly or through Fail.
bool UMoviePipelinePIEExecutor::TickRender()
{
	const StandIn::MoviePipeline::FScript& Script = PIEExecutorScript::Current();
	// Tested before the world check so that a cancel also works while the session is still waiting
	// to start.
	if (bIsCanceling)
	{
		UE_LOG(LogMovieRenderPipelineEditor, Log, TEXT("Render canceled."));
		EndRender(false);
		return false;
	}
	// No world is normal while the request is queued. With nothing queued, the session failed to
	// start or has already ended.
	if (!GEditor->PlayWorld)
	{
		if (GEditor->IsPlaySessionRequestQueued())
		{
			return true;
		}
		Fail(NSLOCTEXT("MoviePipelinePIEExecutor", "PIEFailed", "Failed to start a Play in Editor session for the render."));
		return false;
	}
	// The first tick with a world only initializes the pipeline, for the first job in the queue;
	// frames begin on the next tick.
	if (!ActiveMoviePipeline)
	{
		ActiveMoviePipeline = NewObject<UMoviePipeline>(this);
		FText Error;
		if (!ActiveMoviePipeline->StandInInitialize(Queue->GetJobs()[0], GEditor->PlayWorld, Error))
		{
			Fail(Error);
			return false;
		}
		bIsRendering = true;
		return true;
	}
	// A negative limit switches that script step off. With StallAfterFrames at 3, ticks render
	// until the current output frame reaches 3, then do nothing until a cancel, a script change or
	// the loss of the world. The stall is tested first, so it wins when both limits are reached.
	const int32 Done = ActiveMoviePipeline->GetCurrentOutputFrame();
	if (Script.StallAfterFrames >= 0 && Done >= Script.StallAfterFrames)
	{
		return true;
	}
	if (Script.ErrorAfterFrames >= 0 && Done >= Script.ErrorAfterFrames)
	{
		Fail(FText::FromString(Script.ErrorText));
		return false;
	}
	FText Error;
	if (!ActiveMoviePipeline->StandInRenderNextFrame(Error))
	{
		Fail(Error);
		return false;
	}
	// Tested before the finished check, so an error shutdown requested during the last frame is
	// still reported as failure.
	if (ActiveMoviePipeline->IsShutdownRequested())
	{
		EndRender(!ActiveMoviePipeline->StandInIsShutdownError());
		return false;
	}
	if (ActiveMoviePipeline->StandInIsFinished())
	{
		EndRender(true);
		return false;
	}
	return true;
}

// Listeners get errored first, while ActiveMoviePipeline is still set, then finished without
// success. The pipeline is null if the failure came before one was made.
void UMoviePipelinePIEExecutor::Fail(const FText& Error)
{
	UE_LOG(LogMovieRenderPipelineEditor, Error, TEXT("%s"), *Error.ToString());
	OnExecutorErroredImpl(ActiveMoviePipeline, true, Error);
	EndRender(false);
}

// The pipeline shuts down before the play map ends, while its world still exists. State is cleared
// before the broadcast, so a listener sees an idle executor and may start another render from its
// callback.
void UMoviePipelinePIEExecutor::EndRender(bool bSuccess)
{
	FTSTicker::RemoveTicker(TickerHandle);
	TickerHandle.Reset();
	if (ActiveMoviePipeline)
	{
		ActiveMoviePipeline->StandInShutdown();
	}
	if (GEditor)
	{
		// Drops a request that has not started yet; EndPlayMap deals with a session already
		// running.
		GEditor->CancelRequestPlaySession();
		GEditor->EndPlayMap();
	}
	ActiveMoviePipeline = nullptr;
	Queue = nullptr;
	bIsRendering = false;
	bIsCanceling = false;
	OnExecutorFinishedImpl(bSuccess);
}

namespace StandIn::MoviePipeline
{
	void SetScript(const FScript& Script)
	{
		PIEExecutorScript::Current() = Script;
	}

	void Reset()
	{
		PIEExecutorScript::Current() = FScript();
		SetExrOutputAvailable(true);
	}

	void LoseActiveExecutor()
	{
		if (UMoviePipelineQueueSubsystem* Queues = FStandInMoviePipelineAccess::Subsystem())
		{
			FStandInMoviePipelineAccess::Lose(*Queues);
		}
	}

	void SetExrOutputAvailable(bool bAvailable)
	{
		static const TCHAR* Available = TEXT("/Script/MovieRenderPipelineRenderPasses.MoviePipelineImageSequenceOutput_EXR");
		static const TCHAR* Hidden = TEXT("/Script/MovieRenderPipelineRenderPasses.MoviePipelineImageSequenceOutput_EXR_Unavailable");
		// Looks for the class under the name it must lose. If it already has the wanted name,
		// nothing is found and the call does nothing.
		UClass* Class = FindObject<UClass>(nullptr, bAvailable ? Hidden : Available);
		if (Class)
		{
			Class->Rename(bAvailable ? TEXT("MoviePipelineImageSequenceOutput_EXR") : TEXT("MoviePipelineImageSequenceOutput_EXR_Unavailable"), nullptr,
				REN_DoNotDirty | REN_NonTransactional);
		}
	}
}

namespace PIEExecutorRegistration
{
	// The editor makes the queue subsystem at start, as it does for every editor subsystem.
	const bool bRegistered = (StandIn::RegisterEditorSubsystemClass(&UMoviePipelineQueueSubsystem::StaticClass), true);
}

void UMoviePipelineQueueSubsystem::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	UMoviePipelineQueueSubsystem* This = static_cast<UMoviePipelineQueueSubsystem*>(InThis);
	// Both members are plain pointers, so this is what keeps the executor and the queue alive
	// during a render.
	Collector.AddReferencedObject(This->ActiveExecutor, This);
	Collector.AddReferencedObject(This->CurrentQueue, This);
	UEditorSubsystem::AddReferencedObjects(InThis, Collector);
}
