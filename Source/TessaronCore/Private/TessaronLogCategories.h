#pragma once

#include "CoreMinimal.h"
#include "Logging/LogMacros.h"

// The core module's private log categories, one per part that logs on its own; everything else writes
// to LogTessaron (TessaronLog.h), the one category other modules see.
DECLARE_LOG_CATEGORY_EXTERN(LogTessaronPackageSave, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogElevenLabsAudioGen, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogFalImageGen, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogFalVideoGen, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogMeshyAssetGen, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogOpenAiImageGen, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogAssetImport, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogImportedMaterial, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogAmbientCGImport, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogPolyHavenImport, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogQuaterniusImport, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogSketchfabImport, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogVRoidImport, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogVRoidHubAuth, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogTessaronPieControl, Log, All);
