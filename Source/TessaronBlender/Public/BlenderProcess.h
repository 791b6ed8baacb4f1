// Running Blender to completion with a time limit: the whole process tree is killed when it runs over.
#pragma once

#include "CoreMinimal.h"

struct TESSARONBLENDER_API FBlenderProcessResult
{
	bool bStarted = false;
	bool bTimedOut = false;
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

	// Params is split with the engine's quoting rules; no shell runs.
	TESSARONBLENDER_API FBlenderProcessResult RunToEnd(const FString& Executable, const FString& Params, double TimeLimitSeconds);
}
