// Running Blender to completion with a time limit: the whole process tree is killed when it runs over.
#pragma once

#include "CoreMinimal.h"

#include <atomic>

struct TESSARONBLENDER_API FBlenderProcessResult
{
	bool bStarted = false;
	bool bTimedOut = false;
	// Ended early because the caller's stop flag was raised (its process tree killed).
	bool bStopped = false;
	int32 ReturnCode = -1;
	// Each stream's beginning and end (where Blender prints its version and its last words); what a Blender that
	// prints without end wrote in between is dropped as it is read, with a line saying how much.
	FString StdOut;
	FString StdErr;
};

namespace BlenderProcess
{
	// Characters kept of each stream's beginning, and of its end.
	constexpr int32 KeptHeadChars = 64 * 1024;
	constexpr int32 KeptTailChars = 64 * 1024;

	// Params is split with the engine's quoting rules; no shell runs. Raising StopFlag (when given) ends the run
	// within one read slice, its process tree killed.
	TESSARONBLENDER_API FBlenderProcessResult RunToEnd(const FString& Executable, const FString& Params, double TimeLimitSeconds,
		const std::atomic<bool>* StopFlag = nullptr);
}
