// Stand-in for the engine's Rendering/SlateLayoutTransform.h: a uniform scale followed by a translation.
#pragma once

#include "CoreMinimal.h"

class FSlateLayoutTransform
{
public:
	explicit FSlateLayoutTransform(float InScale = 1.0f, const FVector2D& InTranslation = FVector2D(0.0, 0.0))
		: Scale(InScale)
		, Translation(InTranslation)
	{
	}

	explicit FSlateLayoutTransform(const FVector2D& InTranslation)
		: Scale(1.0f)
		, Translation(InTranslation)
	{
	}

	float GetScale() const { return Scale; }
	FVector2D GetTranslation() const { return Translation; }

	FVector2D TransformPoint(const FVector2D& Point) const { return Point * double(Scale) + Translation; }
	FVector2D TransformVector(const FVector2D& Vector) const { return Vector * double(Scale); }

	// This transform followed by RHS.
	FSlateLayoutTransform Concatenate(const FSlateLayoutTransform& RHS) const
	{
		return FSlateLayoutTransform(Scale * RHS.Scale, RHS.TransformPoint(Translation));
	}

private:
	float Scale;
	FVector2D Translation;
};
