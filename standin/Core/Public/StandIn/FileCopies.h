// Stand-in only: every IFileManager::Copy, and whether it ran on the game thread, so tests can tell a copy
// that holds the editor from one on a worker.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/UnrealString.h"

namespace StandIn
{
	struct FRecordedFileCopy
	{
		// Absolute paths.
		FString Source;
		FString Destination;
		bool bOnGameThread = false;
	};

	// In call order since the start or the last reset; the newest 4096.
	TArray<FRecordedFileCopy> GetRecordedFileCopies();
	void ResetRecordedFileCopies();
}
