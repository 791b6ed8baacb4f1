// The module's records of authored tools: what list and get_source report.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "HAL/CriticalSection.h"

struct FTessaronAuthoredTool
{
	FString Code;
	FString Description;
	TSharedPtr<FJsonObject> ParamsSchema;
	bool bPersisted = false;
	FString Path;
};

// Keys compare without regard to case; guarded by GAuthoredToolsLock.
extern TMap<FString, FTessaronAuthoredTool> GAuthoredTools;
extern FCriticalSection GAuthoredToolsLock;
