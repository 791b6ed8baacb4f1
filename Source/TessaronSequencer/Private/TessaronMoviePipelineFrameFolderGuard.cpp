#include "TessaronMoviePipelineFrameFolderGuard.h"

#include "Misc/Paths.h"
#include "MoviePipeline.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronLog.h"
#include "TessaronOutputPath.h"
#include "TessaronOwnedFiles.h"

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
	// A cancel is answered at once, while the render only stops on a later tick: frames finished meanwhile are
	// not written, so nothing lands in the folder after the client was told the job is over.
	FTessaronAsyncJob Job;
	if (!bStopped && FTessaronAsyncJobRegistry::Get().GetJob(JobId, Job) && FTessaronAsyncJobRegistry::IsTerminal(Job.Status))
	{
		bStopped = true;
	}
	if (bStopped)
	{
		InMergedOutputFrame->ImageOutputData.Empty();
		return;
	}
	// The file is checked as it stands now, just before it is written: its folders as the system follows them (the
	// user's links among them), and what stands at its own name as it is.
	FString FramePath;
	FMoviePipelineFormatArgs Arguments;
	Pipeline->ResolveFilenameFormatArguments(OutputRoot / FileNameFormat, TMap<FString, FString>(), FramePath, Arguments,
		&InMergedOutputFrame->FrameOutputState);
	const FString Folder = FPaths::GetPath(FramePath);
	FString Resolved;
	FString PathError;
	FString Error;
	if (!Tessaron::OutputPath::ResolveInsideFolder(FramePath, OutputRoot, Tessaron::OutputPath::EClientUse::WriteFile, Resolved, PathError))
	{
		Error = FString::Printf(TEXT("Render stopped: frame %d cannot be written into '%s' below the render's output folder '%s' (%s). No frame was written there."),
			InMergedOutputFrame->FrameOutputState.OutputFrameNumber, *Folder, *OutputRoot, *PathError);
	}
	else
	{
		// The writer opens the name with its extension appended, so that is the name checked: a link or a FIFO at
		// "<name>.png" is what it would write through.
		if (!FileExtension.IsEmpty())
		{
			Resolved += TEXT(".") + FileExtension;
		}
		TessaronOwnedFiles::EKind Kind = TessaronOwnedFiles::EKind::Missing;
		if (!TessaronOwnedFiles::Inspect(TessaronOwnedFiles::ProjectRoot(), Resolved, Kind, PathError))
		{
			Error = FString::Printf(TEXT("Render stopped: the file of frame %d, '%s', could not be checked (%s). No frame was written there."),
				InMergedOutputFrame->FrameOutputState.OutputFrameNumber, *Resolved, *PathError);
		}
		else if (Kind != TessaronOwnedFiles::EKind::Missing && Kind != TessaronOwnedFiles::EKind::File)
		{
			Error = FString::Printf(TEXT("Render stopped: the file of frame %d, '%s', is %s, not a regular file; it is not written through. No frame was written there: remove "
					 "it (what a link leads to stays as it is), or render into another folder, and try again."),
				InMergedOutputFrame->FrameOutputState.OutputFrameNumber, *Resolved,
				Kind == TessaronOwnedFiles::EKind::Link ? TEXT("a symbolic link") : Kind == TessaronOwnedFiles::EKind::Folder ? TEXT("a folder") : TEXT("a FIFO, socket or device"));
		}
	}
	if (Error.IsEmpty())
	{
		return;
	}
	bStopped = true;
	InMergedOutputFrame->ImageOutputData.Empty();
	UE_LOG(LogTessaron, Error, TEXT("%s"), *Error);
	FTessaronAsyncJobRegistry::Get().FailJob(JobId, Error);
	Pipeline->RequestShutdown(true);
}

#undef LOCTEXT_NAMESPACE
