// Stand-in for the engine's Layout/Geometry.h: where a widget was laid out (its local size and the
// accumulated layout transform from its local space to absolute space). The stand-in has no render
// transforms: the render transform equals the layout transform.
#pragma once

#include "CoreMinimal.h"
#include "Rendering/SlateLayoutTransform.h"

struct FGeometry
{
	FGeometry() = default;

	static FGeometry MakeRoot(const FVector2D& LocalSize, const FSlateLayoutTransform& LayoutTransform)
	{
		return FGeometry(LocalSize, LayoutTransform);
	}

	// A child of this geometry: LocalSize in the child's space, LayoutTransform from the child's space into this one.
	FGeometry MakeChild(const FVector2D& InLocalSize, const FSlateLayoutTransform& LayoutTransform) const
	{
		return FGeometry(InLocalSize, LayoutTransform.Concatenate(AccumulatedLayoutTransform));
	}

	// A child at ChildOffset (in this geometry's local space), of size InLocalSize.
	FGeometry MakeChild(const FVector2D& ChildOffset, const FVector2D& InLocalSize, float ChildScale = 1.0f) const
	{
		return MakeChild(InLocalSize, FSlateLayoutTransform(ChildScale, ChildOffset));
	}

	FVector2D GetLocalSize() const { return LocalSize; }
	FVector2D GetAbsolutePosition() const { return AccumulatedLayoutTransform.GetTranslation(); }
	FVector2D GetAbsoluteSize() const { return AccumulatedLayoutTransform.TransformVector(LocalSize); }
	const FSlateLayoutTransform& GetAccumulatedLayoutTransform() const { return AccumulatedLayoutTransform; }

	FVector2D LocalToAbsolute(const FVector2D& LocalPoint) const { return AccumulatedLayoutTransform.TransformPoint(LocalPoint); }
	FVector2D AbsoluteToLocal(const FVector2D& AbsolutePoint) const
	{
		return (AbsolutePoint - AccumulatedLayoutTransform.GetTranslation()) / double(AccumulatedLayoutTransform.GetScale());
	}

private:
	FGeometry(const FVector2D& InLocalSize, const FSlateLayoutTransform& InTransform)
		: LocalSize(InLocalSize)
		, AccumulatedLayoutTransform(InTransform)
	{
	}

	FVector2D LocalSize = FVector2D(0.0, 0.0);
	FSlateLayoutTransform AccumulatedLayoutTransform;
};
