#pragma once

#include "CoreMinimal.h"
#include "Logging/LogMacros.h"

TESSARONLEVELSEQUENCE_API DECLARE_LOG_CATEGORY_EXTERN(LogTessaronLevelSequence, Log, All);
