// Stand-in only: every FPlatformProcess::CreateProc call, for tests of code that starts detached programs,
// and every address handed to LaunchURL (the user's browser).
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/UnrealString.h"

namespace StandIn
{
	struct FRecordedProcLaunch
	{
		FString Url;
		FString Params;
		FString WorkingDirectory;
		bool bDetached = false;
		bool bHidden = false;
		bool bReallyHidden = false;
		// The program started; ProcessId is its id (0 when it did not start).
		bool bStarted = false;
		uint32 ProcessId = 0;
	};

	// In call order, since the start or the last reset.
	TArray<FRecordedProcLaunch> GetRecordedProcLaunches();
	void ResetRecordedProcLaunches();

	// Every FPlatformProcess::LaunchURL address (with its Parms appended when given), in call order.
	TArray<FString> GetLaunchedUrls();
	void ResetLaunchedUrls();
}
