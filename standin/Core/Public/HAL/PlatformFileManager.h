// Stand-in for the engine's HAL/PlatformFileManager.h: the current IPlatformFile.
#pragma once

#include "CoreTypes.h"
#include "GenericPlatform/GenericPlatformFile.h"

#include <atomic>

class FPlatformFileManager
{
public:
	static FPlatformFileManager& Get();

	// The top of the platform file chain; the physical file system unless a test installed another.
	IPlatformFile& GetPlatformFile();
	void SetPlatformFile(IPlatformFile& NewTopmostPlatformFile);

private:
	FPlatformFileManager() = default;
	std::atomic<IPlatformFile*> TopmostPlatformFile{nullptr};
};
