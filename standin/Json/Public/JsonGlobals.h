// Stand-in for the engine's JsonGlobals.h: the Json module's log category.
#pragma once

#include "CoreMinimal.h"
#include "Logging/LogMacros.h"

DECLARE_LOG_CATEGORY_EXTERN(LogJson, Log, All);
