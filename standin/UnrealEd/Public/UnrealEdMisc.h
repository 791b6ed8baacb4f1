// Stand-in for the engine's UnrealEdMisc.h: FUnrealEdMisc, here only the editor restart, recorded.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"

#include <mutex>

class FUnrealEdMisc
{
public:
	static FUnrealEdMisc& Get()
	{
		static FUnrealEdMisc Instance;
		return Instance;
	}

	// The editor would close and start again on the same project; the stand-in records the request.
	// bWarn asks the user to confirm first.
	void RestartEditor(bool bWarn = true)
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		RestartRequests.Add(bWarn);
	}

	// Stand-in only: the bWarn of every restart requested so far, oldest first.
	TArray<bool> GetRestartRequests() const
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		return RestartRequests;
	}

	// Stand-in only: forgets the recorded requests.
	void ResetRestartRequests()
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		RestartRequests.Reset();
	}

private:
	mutable std::mutex Mutex;
	TArray<bool> RestartRequests;
};
