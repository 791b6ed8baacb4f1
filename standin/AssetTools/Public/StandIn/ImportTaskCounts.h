// Stand-in only: how often the asset tools' import tasks read each file, so tests can tell an import made once
// from one made twice.
#pragma once

#include "CoreMinimal.h"

#ifndef ASSETTOOLS_API
#define ASSETTOOLS_API
#endif

namespace StandIn
{
	// The import tasks run on File (an absolute or project path, as the task named it) since the process began.
	ASSETTOOLS_API int32 GetImportTaskCount(const FString& File);
}
