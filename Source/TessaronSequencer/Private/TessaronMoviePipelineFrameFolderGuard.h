#pragma once

#include "CoreMinimal.h"
#include "MoviePipelineOutputBase.h"
#include "TessaronMoviePipelineFrameFolderGuard.generated.h"

// Placed before the image writer of a render: receives each finished frame first, resolves the file it will
// go to, and when that file cannot be written as a client's path may be (a folder on the way that leads to no
// folder, a link at the frame's own name) or is no regular file (a FIFO or a device the writer would open),
// takes the frame's pictures away so no writer writes them, fails the render's job and stops the render. The
// folders on the way are followed as the system follows them, the user's links among them. Once the job is
// cancelled or has ended, no further frame is written either.
UCLASS(HideDropdown, meta = (DisplayName = "Dravik Frame Folder Guard", IsBlueprintBase = "false"))
class UTessaronMoviePipelineFrameFolderGuard : public UMoviePipelineOutputBase
{
	GENERATED_BODY()

public:
	// The checked output folder of the render, its file name format, and the async job it reports to; kept
	// when the pipeline copies the configuration, never saved with it.
	UPROPERTY(Transient)
	FString OutputRoot;
	UPROPERTY(Transient)
	FString FileNameFormat;
	UPROPERTY(Transient)
	FString JobId;
	// The image writer's extension ("png", "jpeg" …): the writer opens the resolved name with it appended.
	UPROPERTY(Transient)
	FString FileExtension;

	FText GetDisplayText() const override;

protected:
	void OnReceiveImageDataImpl(FMoviePipelineMergerOutputFrame* InMergedOutputFrame) override;

private:
	bool bStopped = false;
};
