/*
 * Scatters random points over a rectangle so that no two are closer than MinDistance. It grows
 * outward from one random point: a random active point proposes candidates around itself, an
 * accepted one becomes active too, and a point whose tries all fail is retired. A grid of sample
 * indices keeps the distance check local, so its cost does not grow with the number of samples.
 * The same parameters and stream state give the same points, so the order of the random draws
 * matters.
 */
#include "TessaronPoissonSampling.h"

#include "TessaronLog.h"

namespace
{
	bool IsPositiveFinite(float Value)
	{
		return Value > 0.0f && FMath::IsFinite(Value);
	}

	// Row-major grid in which a cell holds an index into the sample list, or -1 when empty.
	struct FPoissonGrid
	{
		float CellSize = 0.0f;
		int32 Width = 1;
		int32 Height = 1;
		TArray<int32> Cells;

		int32 ColumnOf(double X) const { return FMath::Clamp(int32(FMath::FloorToInt64(X / double(CellSize))), 0, Width - 1); }
		int32 RowOf(double Y) const { return FMath::Clamp(int32(FMath::FloorToInt64(Y / double(CellSize))), 0, Height - 1); }
		int32& At(int32 Row, int32 Column) { return Cells[Row * Width + Column]; }
		int32 At(int32 Row, int32 Column) const { return Cells[Row * Width + Column]; }
	};

	// The number of cells along one side, computed wide so that huge sides do not overflow.
	int64 CellsAlong(float Extent, float CellSize)
	{
		const double Cells = FMath::CeilToDouble(double(Extent) / double(CellSize));
		// An oversized side is cut to one above the limit; as the other side is at least 1, the
		// product still exceeds the limit and the area is refused.
		return Cells < 1.0 ? 1 : (Cells > double(FTessaronPoissonParams::MaxGridCells) ? FTessaronPoissonParams::MaxGridCells + 1 : int64(Cells));
	}

	// True when no sample in the 5 x 5 block around the candidate's cell is closer than the minimum distance.
	bool IsFarEnough(const FPoissonGrid& Grid, const TArray<FVector2D>& Samples, double X, double Y, float MinDistanceSquared)
	{
		const int32 Row = Grid.RowOf(Y);
		const int32 Column = Grid.ColumnOf(X);
		for (int32 R = Row - 2; R <= Row + 2; ++R)
		{
			if (R < 0 || R >= Grid.Height)
			{
				continue;
			}
			for (int32 C = Column - 2; C <= Column + 2; ++C)
			{
				if (C < 0 || C >= Grid.Width)
				{
					continue;
				}
				const int32 Index = Grid.At(R, C);
				if (Index < 0)
				{
					continue;
				}
				const double DX = Samples[Index].X - X;
				const double DY = Samples[Index].Y - Y;
				// Points exactly MinDistance apart are allowed.
				if (MinDistanceSquared > float(DX * DX + DY * DY))
				{
					return false;
				}
			}
		}
		return true;
	}
}

TArray<FVector2D> GeneratePoissonSamples(const FTessaronPoissonParams& Params, FRandomStream& Stream, FString& OutError)
{
	TArray<FVector2D> Samples;
	if (Params.MaxSamples <= 0 || !IsPositiveFinite(Params.Width) || !IsPositiveFinite(Params.Height) || !IsPositiveFinite(Params.MinDistance))
	{
		OutError = TEXT("width, height and min_distance must be positive finite numbers and max_samples at least 1");
		return Samples;
	}

	FPoissonGrid Grid;
	// With this size a cell's diagonal equals MinDistance, so a cell never needs to hold two
	// samples, and looking two cells each way finds every conflict. For a width of 10 and a
	// distance of 1 the cell is about 0.707, and 10 / 0.707 = 14.14 rounds up to 15 columns.
	Grid.CellSize = Params.MinDistance / FMath::Sqrt(2.0f);
	const int64 GridWidth = CellsAlong(Params.Width, Grid.CellSize);
	const int64 GridHeight = CellsAlong(Params.Height, Grid.CellSize);
	if (GridWidth * GridHeight > FTessaronPoissonParams::MaxGridCells)
	{
		OutError = FString::Printf(TEXT("the area is too large for the spacing: %g x %g at min_distance %g needs more than %d grid cells; increase min_distance or split the area"),
			double(Params.Width), double(Params.Height), double(Params.MinDistance), int32(FTessaronPoissonParams::MaxGridCells));
		return Samples;
	}
	Grid.Width = int32(GridWidth);
	Grid.Height = int32(GridHeight);
	Grid.Cells.Init(-1, Grid.Width * Grid.Height);

	const double FirstY = Stream.FRandRange(0.0, Params.Height);
	const double FirstX = Stream.FRandRange(0.0, Params.Width);
	// The first point is taken without a check, so accepted parameters give at least one sample;
	// with MaxSamples at 1 the loop below never runs.
	Samples.Add(FVector2D(FirstX, FirstY));
	TArray<int32> Active;
	Active.Add(0);
	Grid.At(Grid.RowOf(FirstY), Grid.ColumnOf(FirstX)) = 0;

	const int32 Attempts = FMath::Max(1, Params.AttemptsPerPoint);
	const float MinDistanceSquared = Params.MinDistance * Params.MinDistance;
	const float TwoPi = 6.2831854820251465f;
	const float MaxDistance = 2.0f * Params.MinDistance;

	while (Active.Num() > 0 && Samples.Num() < Params.MaxSamples)
	{
		// Float rounding could reach Num for very long lists; the last slot is the nearest valid one.
		const int32 Slot = FMath::Min(int32(Stream.GetFraction() * float(Active.Num())), Active.Num() - 1);
		const FVector2D Origin = Samples[Active[Slot]];
		bool bAccepted = false;
		for (int32 Attempt = 0; Attempt < Attempts; ++Attempt)
		{
			const float Angle = float(Stream.FRandRange(0.0, TwoPi));
			// A candidate nearer than MinDistance would clash with its own origin. Out-of-bounds
			// and clashing candidates both use up a try.
			const float Distance = float(Stream.FRandRange(Params.MinDistance, MaxDistance));
			const double X = Origin.X + double(FMath::Cos(Angle) * Distance);
			const double Y = Origin.Y + double(FMath::Sin(Angle) * Distance);
			if (X < 0.0 || X >= Params.Width || Y < 0.0 || Y >= Params.Height)
			{
				continue;
			}
			if (!IsFarEnough(Grid, Samples, X, Y, MinDistanceSquared))
			{
				continue;
			}
			const int32 Index = Samples.Add(FVector2D(X, Y));
			Active.Add(Index);
			Grid.At(Grid.RowOf(Y), Grid.ColumnOf(X)) = Index;
			bAccepted = true;
			break;
		}
		if (!bAccepted)
		{
			// The retired point stays in Samples. The swap reorders Active, which does not matter
			// because slots are drawn at random.
			Active.RemoveAtSwap(Slot);
		}
	}
	return Samples;
}

TArray<FVector2D> GeneratePoissonSamples(const FTessaronPoissonParams& Params, FRandomStream& Stream)
{
	FString Error;
	TArray<FVector2D> Samples = GeneratePoissonSamples(Params, Stream, Error);
	if (Samples.Num() == 0 && !Error.IsEmpty())
	{
		UE_LOG(LogTessaron, Warning, TEXT("Poisson sampling refused: %s"), *Error);
	}
	return Samples;
}
