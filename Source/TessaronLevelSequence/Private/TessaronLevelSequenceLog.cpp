/*
 * Defines the log category that the module's startup and indexer messages use.
 */
#include "TessaronLevelSequenceLog.h"

DEFINE_LOG_CATEGORY(LogTessaronLevelSequence);
