#pragma once

// What a canceled generation job still does: nothing more than the service has already been asked for.

#include "CoreMinimal.h"

namespace TessaronAssetGen
{
	// True once the client canceled the job. Its work stops where it can (a queued service request is
	// canceled there too), it imports nothing, and it records only what the service had already charged.
	TESSARONCORE_API bool IsJobCanceled(const FString& JobId);
}
