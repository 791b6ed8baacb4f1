#include "TessaronLogCategories.h"

DEFINE_LOG_CATEGORY(LogTessaronPackageSave);
DEFINE_LOG_CATEGORY(LogElevenLabsAudioGen);
DEFINE_LOG_CATEGORY(LogFalImageGen);
DEFINE_LOG_CATEGORY(LogFalVideoGen);
DEFINE_LOG_CATEGORY(LogMeshyAssetGen);
DEFINE_LOG_CATEGORY(LogOpenAiImageGen);
DEFINE_LOG_CATEGORY(LogAssetImport);
DEFINE_LOG_CATEGORY(LogImportedMaterial);
DEFINE_LOG_CATEGORY(LogAmbientCGImport);
DEFINE_LOG_CATEGORY(LogPolyHavenImport);
DEFINE_LOG_CATEGORY(LogQuaterniusImport);
DEFINE_LOG_CATEGORY(LogSketchfabImport);
DEFINE_LOG_CATEGORY(LogVRoidImport);
DEFINE_LOG_CATEGORY(LogVRoidHubAuth);
DEFINE_LOG_CATEGORY(LogTessaronPieControl);
