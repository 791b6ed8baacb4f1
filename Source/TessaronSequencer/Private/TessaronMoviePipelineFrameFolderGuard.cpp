#include "TessaronMoviePipelineFrameFolderGuard.h"

#include "Misc/Paths.h"
#include "MoviePipeline.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronLog.h"
#include "TessaronOutputPath.h"

#define LOCTEXT_NAMESPACE "TessaronSequencer"

FText UTessaronMoviePipelineFrameFolderGuard::GetDisplayText() const
{
	return LOCTEXT("FrameFolderGuardDisplayName", "Dravik Frame Folder Guard");
}

void UTessaronMoviePipelineFrameFolderGuard::OnReceiveImageDataImpl(FMoviePipelineMergerOutputFrame* InMergedOutputFrame)
{
	UMoviePipeline* Pipeline = GetPipeline();
	if (!InMergedOutputFrame || !Pipeline)
	{
		return;
	}
	if (bStopped)
	{
		InMergedOutputFrame->ImageOutputData.Empty();
		return;
	}
	// The folder is checked as it stands now, each part of it looked at for a link, so a folder swapped for a link since the last
	// frame is caught before anything is written into it.
	FString FramePath;
	FMoviePipelineFormatArgs Arguments;
	Pipeline->ResolveFilenameFormatArguments(OutputRoot / FileNameFormat, TMap<FString, FString>(), FramePath, Arguments,
		&InMergedOutputFrame->FrameOutputState);
	// The file's own path is checked, not its folder: the folder may be the output folder itself, and every
	// folder on the way is looked at for links either way.
	const FString Folder = FPaths::GetPath(FramePath);
	FString Resolved;
	FString PathError;
	if (Tessaron::OutputPath::ResolveInsideFolder(FramePath, OutputRoot, Resolved, PathError))
	{
		return;
	}
	bStopped = true;
	InMergedOutputFrame->ImageOutputData.Empty();
	const FString Error = FString::Printf(TEXT("Render stopped: the folder of frame %d, '%s', is not inside the render's output folder '%s' (%s). No frame was written there."),
		InMergedOutputFrame->FrameOutputState.OutputFrameNumber, *Folder, *OutputRoot, *PathError);
	UE_LOG(LogTessaron, Error, TEXT("%s"), *Error);
	FTessaronAsyncJobRegistry::Get().FailJob(JobId, Error);
	Pipeline->RequestShutdown(true);
}

#undef LOCTEXT_NAMESPACE
