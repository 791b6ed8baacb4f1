// Running Blender to completion with a time limit: the whole process tree is killed when it runs over.
#pragma once

#include "CoreMinimal.h"

struct TESSARONBLENDER_API FBlenderProcessResult
{
	bool bStarted = false;
	bool bTimedOut = false;
	int32 ReturnCode = -1;
	FString StdOut;
	FString StdErr;
};

namespace BlenderProcess
{
	// Params is split with the engine's quoting rules; no shell runs.
	TESSARONBLENDER_API FBlenderProcessResult RunToEnd(const FString& Executable, const FString& Params, double TimeLimitSeconds);
}
