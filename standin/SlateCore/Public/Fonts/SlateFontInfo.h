// Stand-in for the engine's Fonts/SlateFontInfo.h: a font as a typeface of the default font family and a size.
#pragma once

#include "CoreMinimal.h"

struct FSlateFontInfo
{
	FSlateFontInfo() = default;
	FSlateFontInfo(const FName InTypefaceFontName, float InSize)
		: TypefaceFontName(InTypefaceFontName)
		, Size(InSize)
	{
	}

	bool operator==(const FSlateFontInfo& Other) const { return TypefaceFontName == Other.TypefaceFontName && Size == Other.Size; }

	// "Regular", "Bold", "Italic", ... of the default family.
	FName TypefaceFontName;
	// In points.
	float Size = 24.0f;
};
