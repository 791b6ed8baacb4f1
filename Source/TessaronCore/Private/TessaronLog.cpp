#include "TessaronLog.h"

DEFINE_LOG_CATEGORY(LogTessaron);
