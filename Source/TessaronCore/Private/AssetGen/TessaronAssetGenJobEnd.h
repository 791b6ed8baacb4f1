#pragma once

// The end of a generation job. The job registry keeps the last progress text when a job finishes, and a
// generation's last text is a step that was under way ("… result ready, fetching it", "dispatching items
// 0..0 / 1"): these set the text to the outcome first, so a finished job never reads as still at work.

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"

namespace TessaronAssetGen
{
	// Completed with Result; the message says "completed".
	TESSARONCORE_API void CompleteJob(const FString& JobId, const TSharedPtr<FJsonObject>& Result);
	// Failed with Error (and Details as the job's result); the message says "failed: <Error>".
	TESSARONCORE_API void FailJob(const FString& JobId, const FString& Error);
	TESSARONCORE_API void FailJob(const FString& JobId, const FString& Error, const TSharedPtr<FJsonObject>& Details);
}
