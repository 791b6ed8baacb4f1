// Stand-in only: how tests make a render misbehave, and what they can do to one that runs.
#pragma once

#include "CoreMinimal.h"

namespace StandIn::MoviePipeline
{
	enum class EEndInsideStart : uint8
	{
		No,
		// The executor reports finished(true) inside RenderQueueInstanceWithExecutorInstance.
		Finish,
		// It reports errored, then finished(false), inside the start.
		Error,
	};

	struct FScript
	{
		EEndInsideStart EndInsideStart = EEndInsideStart::No;
		// Render this many frames, then report an error (-1: never).
		int32 ErrorAfterFrames = -1;
		FString ErrorText = TEXT("Stand-in render error");
		// Render this many frames, then stop advancing without reporting (-1: never).
		int32 StallAfterFrames = -1;
	};

	// Applies to renders started from now on; Reset goes back to a plain render.
	void SetScript(const FScript& Script);
	void Reset();

	// The executor object is destroyed mid-render without reporting anything: its ticker stops, the queue
	// subsystem forgets it and the play session ends.
	void LoseActiveExecutor();

	// Takes the EXR output class out of reach of lookups by path (as a build without it), or puts it back.
	void SetExrOutputAvailable(bool bAvailable);
}
