// Stand-in for the engine's UObject/EnumProperty.h: FEnumProperty lives with the other kinds in UnrealType.h.
#pragma once

#include "UObject/UnrealType.h"
