#pragma once

#include "CoreMinimal.h"
#include "Math/RandomStream.h"

struct FTessaronPoissonParams
{
	// The rectangle [0, Width) x [0, Height).
	float Width = 0.0f;
	float Height = 0.0f;
	// No two samples are closer than this.
	float MinDistance = 0.0f;
	int32 MaxSamples = 0;
	// Candidates tried around one active sample before it retires; below 1 counts as 1.
	int32 AttemptsPerPoint = 30;

	// The most cells the acceleration grid may have (one per MinDistance / sqrt(2) square of the rectangle):
	// 16,777,216, a 64 MB grid. Parameters that need more are refused.
	static constexpr int64 MaxGridCells = int64(1) << 24;
};

// Blue-noise points in the rectangle, no two closer than MinDistance, in the order they were accepted.
// Deterministic for a given stream state; the stream advances by every draw. Invalid parameters (a
// non-positive or non-finite size or distance, no samples wanted, or a grid above MaxGridCells) give an
// empty array and OutError says why.
TESSARONCORE_API TArray<FVector2D> GeneratePoissonSamples(const FTessaronPoissonParams& Params, FRandomStream& Stream, FString& OutError);

// As above; a refused grid is logged as a warning.
TESSARONCORE_API TArray<FVector2D> GeneratePoissonSamples(const FTessaronPoissonParams& Params, FRandomStream& Stream);
