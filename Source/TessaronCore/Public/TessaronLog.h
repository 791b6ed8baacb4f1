#pragma once

#include "CoreMinimal.h"
#include "Logging/LogMacros.h"

// The category every part of the plug-in writes to unless it has one of its own.
TESSARONCORE_API DECLARE_LOG_CATEGORY_EXTERN(LogTessaron, Log, All);
