#pragma once

#include "CoreMinimal.h"
#include "MoviePipelineOutputBase.h"
#include "TessaronMoviePipelineFrameFolderGuard.generated.h"

// Placed before the image writer of a render: receives each finished frame first, resolves the folder its
// file will go to, and when that folder leads out of the render's output folder (a link made while the render
// runs, or a folder named by a per-frame token) takes the frame's pictures away so no writer writes them,
// fails the render's job and stops the render.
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

	FText GetDisplayText() const override;

protected:
	void OnReceiveImageDataImpl(FMoviePipelineMergerOutputFrame* InMergedOutputFrame) override;

private:
	bool bStopped = false;
};
