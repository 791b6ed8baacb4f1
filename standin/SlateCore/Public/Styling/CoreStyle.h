// Stand-in for the engine's Styling/CoreStyle.h: Slate's own style set ("CoreStyle") and its default font.
#pragma once

#include "CoreMinimal.h"
#include "Fonts/SlateFontInfo.h"
#include "Styling/ISlateStyle.h"

class FCoreStyle
{
public:
	static const ISlateStyle& Get();

	// A typeface ("Regular", "Bold", ...) of the default font family at Size points.
	static FSlateFontInfo GetDefaultFontStyle(const FName TypefaceName, const float Size) { return FSlateFontInfo(TypefaceName, Size); }
};
