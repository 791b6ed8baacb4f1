// Stand-in for the engine's Styling/AppStyle.h: only the application style's name.
#pragma once

#include "CoreMinimal.h"

class FAppStyle
{
public:
	static FName GetAppStyleSetName() { return FName(TEXT("EditorStyle")); }
};
