#include "DemoSourceArt.h"

#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

namespace DemoSourceArt
{
	namespace DemoSourceArtLocal
	{
		struct FTri
		{
			int32 X;
			int32 Y;
			int32 Z;
		};

		// An icosahedron split twice (20 x 4 x 4 triangles) on the unit sphere; shared midpoints keep it closed.
		void MakeIcosphere(TArray<FVector>& Positions, TArray<FTri>& Triangles)
		{
			const double T = (1.0 + FMath::Sqrt(5.0)) / 2.0;
			const FVector Corners[] = {{-1, T, 0}, {1, T, 0}, {-1, -T, 0}, {1, -T, 0}, {0, -1, T}, {0, 1, T}, {0, -1, -T}, {0, 1, -T},
				{T, 0, -1}, {T, 0, 1}, {-T, 0, -1}, {-T, 0, 1}};
			for (const FVector& Corner : Corners)
			{
				Positions.Add(Corner.GetSafeNormal());
			}
			Triangles = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
				{3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8}, {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
			for (int32 Level = 0; Level < 2; ++Level)
			{
				TMap<TPair<int32, int32>, int32> Midpoints;
				auto Midpoint = [&](int32 A, int32 B) {
					const TPair<int32, int32> Key(FMath::Min(A, B), FMath::Max(A, B));
					if (const int32* Found = Midpoints.Find(Key))
					{
						return *Found;
					}
					const int32 Index = Positions.Add(((Positions[A] + Positions[B]) * 0.5).GetSafeNormal());
					Midpoints.Add(Key, Index);
					return Index;
				};
				TArray<FTri> Finer;
				for (const FTri& Tri : Triangles)
				{
					const int32 AB = Midpoint(Tri.X, Tri.Y);
					const int32 BC = Midpoint(Tri.Y, Tri.Z);
					const int32 CA = Midpoint(Tri.Z, Tri.X);
					Finer.Append({{Tri.X, AB, CA}, {Tri.Y, BC, AB}, {Tri.Z, CA, BC}, {AB, BC, CA}});
				}
				Triangles = MoveTemp(Finer);
			}
		}
	}

	bool WriteRock(const FString& ProjectDir)
	{
		TArray<FVector> Positions;
		TArray<DemoSourceArtLocal::FTri> Triangles;
		DemoSourceArtLocal::MakeIcosphere(Positions, Triangles);
		FString Text = TEXT("# Rock: an icosphere of 320 triangles, radius 0.5 m, Y up\n");
		for (const FVector& P : Positions)
		{
			Text += FString::Printf(TEXT("v %.6f %.6f %.6f\n"), P.X * 0.5, P.Y * 0.5, P.Z * 0.5);
		}
		for (const DemoSourceArtLocal::FTri& Tri : Triangles)
		{
			Text += FString::Printf(TEXT("f %d %d %d\n"), Tri.X + 1, Tri.Y + 1, Tri.Z + 1);
		}
		return FFileHelper::SaveStringToFile(Text, *FPaths::Combine(ProjectDir, TEXT("SourceArt/Rock.obj")), FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM);
	}
}
