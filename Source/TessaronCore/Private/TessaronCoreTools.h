#pragma once

#include "CoreMinimal.h"
#include "TessaronActionTypes.h"

// The actions of the core namespace "dravik" other than discover and the guide.
namespace TessaronCoreTools
{
	FTessaronActionResult HandleStatus(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleUpdate(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleReindex(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleGetAsyncJob(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleTelemetryStatus(const TSharedPtr<FJsonObject>& Params);
	FTessaronActionResult HandleTelemetryPreview(const TSharedPtr<FJsonObject>& Params);
}
