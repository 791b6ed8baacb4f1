// Stand-in for the engine's Engine/EngineBaseTypes.h: what a key event does.
#pragma once

#include "CoreMinimal.h"

enum EInputEvent : int
{
	IE_Pressed = 0,
	IE_Released = 1,
	IE_Repeat = 2,
	IE_DoubleClick = 3,
	IE_Axis = 4,
	IE_MAX = 5,
};
