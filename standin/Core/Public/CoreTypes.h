// Stand-in for the engine's CoreTypes.h: the platform types every other header builds on.
#pragma once

#include "HAL/Platform.h"
