/*
 * Turns a client's request into a movie pipeline render that runs in the background, and answers
 * at once with a job id to poll. The request passes through checks of its parameters, folder and
 * sequence, then a queue with one job is built and configured, and last the executor is launched.
 * Every error return comes before the registry job is created, so a refused request leaves no job
 * entry behind. From then on the job id ties together the registry entry, the frame folder guard,
 * the executor's callbacks and the tracker's maps, which are filled here under the tracker's lock.
 */
#include "Editor.h"
#include "LevelSequence.h"
#include "Misc/Paths.h"
#include "Misc/ScopeLock.h"
#include "MovieScene.h"
#include "MoviePipelineDeferredPasses.h"
#include "MoviePipelineExecutor.h"
#include "MoviePipelineOutputSetting.h"
#include "MoviePipelinePIEExecutor.h"
#include "MoviePipelineQueue.h"
#include "MoviePipelineQueueSubsystem.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronMoviePipelineFrameFolderGuard.h"
#include "TessaronOutputPath.h"
#include "TessaronRenderJobTracker.h"
#include "TessaronRenderOptions.h"
#include "TessaronSequencerActions.h"
#include "TessaronSequencerCalls.h"

#include <cmath>

namespace TessaronSequencerRender
{
	// Larger frames than any the movie pipeline renders; refused rather than allocated.
	constexpr int32 MaxResolution = 16384;

	// -32602 is the JSON-RPC code for invalid params, used where the client can correct the
	// request. Failures on the editor's side return -32603 instead.
	FTessaronActionResult ParamError(const FString& Message)
	{
		return FTessaronActionResult::Error(Message, -32602);
	}

	// The client's width or height rounded half up; the unrounded double is kept for range checks.
	double ReadResolution(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name)
	{
		double Value = 0;
		// Missing, non-numeric and non-finite values all become 0, which the caller's "< 1" test
		// refuses. 0.5 rounds to 1 and passes, 0.4 rounds to 0 and does not.
		if (!Params->TryGetNumberField(Name, Value) || !std::isfinite(Value))
		{
			return 0;
		}
		return std::floor(Value + 0.5);
	}

	// Frames go inside the project's Saved/ folder; a relative folder is taken under Saved/MovieRenders/.
	bool ResolveOutputDirectory(const FString& Requested, FString& OutFull, FString& OutError)
	{
		// "shots/a" becomes "Saved/MovieRenders/shots/a". A path with a leading backslash gets no
		// prefix and reaches the resolver as the client wrote it, like an absolute one.
		const FString Path = FPaths::IsRelative(Requested) && !Requested.StartsWith(TEXT("\\")) ? TEXT("Saved/MovieRenders/") + Requested : Requested;
		return Tessaron::OutputPath::ResolveInsideFolder(Path, FString(), Tessaron::OutputPath::EClientUse::WriteFolder, OutFull, OutError);
	}

	// The extension the image writer of the format appends to each resolved frame name.
	FString ImageExtension(const FString& Format)
	{
		// ParseFormat has already folded "jpeg" into "jpg", so this is the one format whose name
		// differs from its extension.
		return Format.Equals(TEXT("jpg"), ESearchCase::IgnoreCase) ? FString(TEXT("jpeg")) : Format.ToLower();
	}

	// Names the render in the way and how to stop it; no editor panel, which a headless editor does not have.
	FString BusyMessage(const UMoviePipelineExecutorBase* Active)
	{
		// An empty id means the tracker knows no job for this executor, so the client has nothing
		// to poll or cancel and can only wait.
		const FString JobId = FTessaronRenderJobTracker::FindJobOfExecutor(Active);
		if (JobId.IsEmpty())
		{
			return TEXT("Another render is already in progress (not started by render_sequence). Wait for it to finish, then try again.");
		}
		return FString::Printf(TEXT("Another render is already in progress (async_job_id %s). Poll it with dravik_get_async_job, or stop it with tasks/cancel on that id."),
			*JobId);
	}
}

FTessaronActionResult FTessaronSequencerActions::HandleRenderSequence(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronSequencerRender;
	if (!Params.IsValid())
	{
		return ParamError(TEXT("Missing params"));
	}
	FString SequencePath;
	FString OutputDirectory;
	// The results of these reads are ignored on purpose of the check below: a field that is
	// missing leaves its string empty and is refused there.
	Params->TryGetStringField(TEXT("sequence_path"), SequencePath);
	Params->TryGetStringField(TEXT("output_directory"), OutputDirectory);
	const double Width = ReadResolution(Params, TEXT("resolution_x"));
	const double Height = ReadResolution(Params, TEXT("resolution_y"));
	if (SequencePath.IsEmpty() || OutputDirectory.IsEmpty() || Width < 1 || Height < 1)
	{
		return ParamError(TEXT("sequence_path, output_directory, resolution_x (>0), resolution_y (>0) are all required"));
	}
	// Compared while still doubles: a value such as 1e12 does not fit int32, and casting it first
	// would be undefined.
	if (Width > MaxResolution || Height > MaxResolution)
	{
		return ParamError(FString::Printf(TEXT("resolution_x and resolution_y must be at most %d"), MaxResolution));
	}
	const int32 ResolutionX = int32(Width);
	const int32 ResolutionY = int32(Height);
	FString ResolvedDirectory;
	FString PathError;
	if (!ResolveOutputDirectory(OutputDirectory, ResolvedDirectory, PathError))
	{
		return ParamError(FString::Printf(TEXT("output_directory refused: %s"), *PathError));
	}

	ULevelSequence* Sequence = nullptr;
	UMovieScene* MovieScene = nullptr;
	FTessaronActionResult Failure;
	if (!TessaronSequencer::LoadSequenceWithScene(SequencePath, Sequence, MovieScene, Failure))
	{
		return Failure;
	}
	FTessaronRenderOptions Options;
	FString OptionError;
	// Needs the loaded scene, because a range with one end given is completed from the playback
	// range and the frame limit depends on the scene's display rate.
	if (!ParseRenderOptions(Params, MovieScene, Options, OptionError))
	{
		return ParamError(OptionError);
	}
	if (!GEditor)
	{
		return FTessaronActionResult::Error(TEXT("GEditor unavailable"), -32603);
	}
	UMoviePipelineQueueSubsystem* Queues = GEditor->GetEditorSubsystem<UMoviePipelineQueueSubsystem>();
	if (!Queues)
	{
		return FTessaronActionResult::Error(TEXT("MoviePipelineQueueSubsystem unavailable \u2014 is MovieRenderPipeline plugin enabled?"), -32603);
	}
	// The queue is busy from the moment it takes an executor; the executor itself reports rendering only once
	// its play session runs, which on a busy machine can be seconds later.
	if (Queues->IsRendering())
	{
		return FTessaronActionResult::Error(BusyMessage(Queues->GetActiveExecutor()), -32603);
	}
	UWorld* World = GetEditorWorld();
	if (!World)
	{
		return FTessaronActionResult::Error(TEXT("No editor world"), -32603);
	}
	// A separate queue holding only this job, so jobs the user has lined up in the subsystem's own
	// queue are not rendered along with it.
	UMoviePipelineQueue* Queue = NewObject<UMoviePipelineQueue>(Queues);
	UMoviePipelineExecutorJob* Job = Queue ? Queue->AllocateNewJob(UMoviePipelineExecutorJob::StaticClass()) : nullptr;
	if (!Job)
	{
		return FTessaronActionResult::Error(TEXT("Failed to allocate MoviePipelineExecutorJob"), -32603);
	}
	Job->JobName = Sequence->GetName();
	Job->Sequence = FSoftObjectPath(Sequence);
	Job->Map = FSoftObjectPath(World);
	UMoviePipelinePrimaryConfig* Config = Job->GetConfiguration();
	if (!Config)
	{
		return FTessaronActionResult::Error(TEXT("Job has no configuration"), -32603);
	}
	// The image writer only saves what a render pass delivers, so the config needs a pass as well
	// as an output.
	Config->FindOrAddSettingByClass(UMoviePipelineDeferredPassBase::StaticClass());
	UMoviePipelineOutputSetting* Output = Cast<UMoviePipelineOutputSetting>(Config->FindOrAddSettingByClass(UMoviePipelineOutputSetting::StaticClass()));
	if (!Output)
	{
		return FTessaronActionResult::Error(TEXT("Failed to add UMoviePipelineOutputSetting"), -32603);
	}
	// Ahead of the image writer that ApplyRenderOptions adds, so it sees every frame before the writer does.
	UTessaronMoviePipelineFrameFolderGuard* Guard =
		Cast<UTessaronMoviePipelineFrameFolderGuard>(Config->FindOrAddSettingByClass(UTessaronMoviePipelineFrameFolderGuard::StaticClass()));
	if (!Guard)
	{
		return FTessaronActionResult::Error(TEXT("Failed to add the frame folder check to the render"), -32603);
	}
	// The checked folder, so what is written is what was allowed.
	Output->OutputDirectory.Path = ResolvedDirectory;
	Output->OutputResolution = FIntPoint(ResolutionX, ResolutionY);
	// Sets the starting point, the sequence's own rate. It has to precede ApplyRenderOptions,
	// which turns the flag on when the client gave a frame_rate.
	Output->bUseCustomFrameRate = false;
	ApplyRenderOptions(Options, Config, Output);

	// The same object goes into the reply and to the finish handler. The name format is read back
	// from the output setting, so it shows the default when the client gave none.
	TSharedPtr<FJsonObject> Settings = RenderOptionsToJson(Options);
	Settings->SetNumberField(TEXT("resolution_x"), ResolutionX);
	Settings->SetNumberField(TEXT("resolution_y"), ResolutionY);
	Settings->SetStringField(TEXT("file_name_format"), Output->FileNameFormat);

	FTessaronAsyncJobRegistry& Registry = FTessaronAsyncJobRegistry::Get();
	const FString JobId = Registry.CreateJob(Namespace, TEXT("render_sequence"));
	Registry.UpdateProgress(JobId, -1.f, TEXT("Queued"));
	// Filled only now because the job id has just been created and ApplyRenderOptions may have
	// replaced the name format. It must be complete before the launch.
	Guard->OutputRoot = ResolvedDirectory;
	Guard->FileNameFormat = Output->FileNameFormat;
	Guard->JobId = JobId;
	Guard->FileExtension = ImageExtension(Options.Format);

	UMoviePipelinePIEExecutor* Executor = NewObject<UMoviePipelinePIEExecutor>(Queues);
	// The job's map is the world open in the editor, which may hold unsaved changes.
	Executor->SetAllowUsingUnsavedLevels(true);
	// Shared by the finish callback and the progress ticker, and kept alive by them after this
	// function returns.
	const TSharedRef<FRenderProgressState> State = MakeShared<FRenderProgressState>();
	// Both callbacks run after this function may have returned, so they capture copies and shared
	// pointers, never references to locals. They are bound before the launch so that an early
	// failure is reported too.
	Executor->OnExecutorFinished().AddLambda([JobId, OutputDirectory, Settings, State](UMoviePipelineExecutorBase* Finished, bool bSuccess) {
		FTessaronRenderJobTracker::HandleExecutorFinished(Finished, bSuccess, JobId, OutputDirectory, Settings, State);
	});
	Executor->OnExecutorErrored().AddLambda([JobId](UMoviePipelineExecutorBase* Errored, UMoviePipeline* Pipeline, bool bFatal, FText Error) {
		FTessaronRenderJobTracker::HandleExecutorErrored(Errored, Pipeline, bFatal, Error, JobId);
	});
	{
		// Registered before the launch, so the tracker can already find the job while the executor
		// starts. The strong pointer keeps the queue from being garbage collected. The inner scope
		// releases the lock before the render is started.
		FScopeLock Guard(&FTessaronRenderJobTracker::Lock);
		FTessaronRenderJobTracker::QueuesByJob.Add(JobId, TStrongObjectPtr<UMoviePipelineQueue>(Queue));
		FTessaronRenderJobTracker::ExecutorsByJob.Add(JobId, Executor);
	}
	Registry.UpdateProgress(JobId, -1.f, TEXT("Launching PIE..."));
	Queues->RenderQueueInstanceWithExecutorInstance(Queue, Executor);
	const FTSTicker::FDelegateHandle Ticker = FTessaronRenderJobTracker::StartProgressTicker(JobId, Executor, State);
	{
		FScopeLock Guard(&FTessaronRenderJobTracker::Lock);
		FTessaronRenderJobTracker::TickersByJob.Add(JobId, Ticker);
	}

	TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
	Reply->SetStringField(TEXT("async_job_id"), JobId);
	Reply->SetStringField(TEXT("poll_with"), TEXT("dravik_get_async_job"));
	// The folder as the client spelled it, not the resolved path.
	Reply->SetStringField(TEXT("output_directory"), OutputDirectory);
	Reply->SetObjectField(TEXT("settings"), Settings);
	// The field is left out when there are no warnings, rather than sent as an empty array.
	if (Options.Warnings.Num() > 0)
	{
		TArray<TSharedPtr<FJsonValue>> Warnings;
		for (const FString& Warning : Options.Warnings)
		{
			Warnings.Add(MakeShared<FJsonValueString>(Warning));
		}
		Reply->SetArrayField(TEXT("warnings"), Warnings);
	}
	return FTessaronActionResult::Success(Reply);
}
