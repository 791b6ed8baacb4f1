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

	// What FPlatformProcess::ExecutablePath and GetCurrentProcessId report, for tests whose outside programs
	// must see the editor as another process: the swap scripts run under Wine wait for a Windows process
	// and start its executable again. An empty path and 0 give this process's own back.
	void SetOwnProcessIdentity(const FString& ExecutablePath, uint32 ProcessId);

	// Every FPlatformProcess::LaunchURL address (with its Parms appended when given), in call order.
	TArray<FString> GetLaunchedUrls();
	void ResetLaunchedUrls();
}
