// Stand-in only: makes FPlatformMisc::GetDiskTotalAndFreeSpace fail, as on a disk the system cannot query.
#pragma once

#include "Containers/UnrealString.h"

namespace StandIn
{
	void SetDiskSpaceQueryFails(bool bFails);
	// Stand-in only: closing a file writer (IFileManager::CreateFileWriter) of this file fails, as when the disk
	// fills up while the engine's writer flushes its last buffered bytes. Empty: no writer fails.
	void SetFileWriterCloseFails(const FString& Filename);
}
