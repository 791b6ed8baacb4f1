// Stand-in for the engine's UObject/TextProperty.h: FTextProperty lives with the other kinds in UnrealType.h.
#pragma once

#include "UObject/UnrealType.h"
