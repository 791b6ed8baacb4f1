// Stand-in for the engine's Interfaces/IBuildInstallerSharedContext.h: resources several installers share.
#pragma once

#include "CoreMinimal.h"
#include "Templates/SharedPointer.h"

class IBuildInstallerSharedContext
{
public:
	virtual ~IBuildInstallerSharedContext() = default;
	virtual FString GetDebugName() const = 0;
};

typedef TSharedPtr<IBuildInstallerSharedContext, ESPMode::ThreadSafe> IBuildInstallerSharedContextPtr;
typedef TSharedRef<IBuildInstallerSharedContext, ESPMode::ThreadSafe> IBuildInstallerSharedContextRef;
