// Stand-in for the engine's Math/IntPoint.h: a pair of int32 (a size or a position in pixels).
#pragma once

#include "CoreTypes.h"
#include "Templates/TypeHash.h"

struct FIntPoint
{
	int32 X = 0;
	int32 Y = 0;

	FIntPoint() = default;
	FIntPoint(int32 InX, int32 InY) : X(InX), Y(InY) {}

	bool operator==(const FIntPoint& Other) const { return X == Other.X && Y == Other.Y; }
	bool operator!=(const FIntPoint& Other) const { return !(*this == Other); }

	// A map key (a landscape vertex).
	friend uint32 GetTypeHash(const FIntPoint& Point) { return HashCombine(GetTypeHash(Point.X), GetTypeHash(Point.Y)); }
};
