#include "DemoMeshyMeshes.h"

#include "Animation/Skeleton.h"
#include "Engine/StaticMesh.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

namespace DemoMeshyMeshesLocal
{
	// A flat grid of Columns x Rows quads, two triangles each, 10 cm apart; whole numbers keep the saved file small.
	StandIn::FMeshGeometry MakeGrid(int32 Columns, int32 Rows)
	{
		StandIn::FMeshGeometry Grid;
		for (int32 Y = 0; Y <= Rows; ++Y)
		{
			for (int32 X = 0; X <= Columns; ++X)
			{
				Grid.Positions.Add(FVector(X * 10.0, Y * 10.0, 0.0));
			}
		}
		const int32 Stride = Columns + 1;
		for (int32 Y = 0; Y < Rows; ++Y)
		{
			for (int32 X = 0; X < Columns; ++X)
			{
				const int32 Corner = Y * Stride + X;
				Grid.Indices.Append({Corner, Corner + 1, Corner + Stride + 1, Corner, Corner + Stride + 1, Corner + Stride});
			}
		}
		return Grid;
	}
}

namespace DemoMeshyMeshes
{
	TArray<UPackage*> MakeAssets()
	{
		UStaticMesh* Crate = NewObject<UStaticMesh>(CreatePackage(TEXT("/Game/Demo/SM_Crate")), TEXT("SM_Crate"), RF_Public | RF_Standalone);
		Crate->SetStandInGeometry(StandIn::MakeCubeGeometry(100.0));

		// 250 x 100 quads: 50,000 triangles.
		UStaticMesh* Dense = NewObject<UStaticMesh>(CreatePackage(TEXT("/Game/Demo/SM_Dense")), TEXT("SM_Dense"), RF_Public | RF_Standalone);
		Dense->SetStandInGeometry(DemoMeshyMeshesLocal::MakeGrid(250, 100));

		USkeleton* Skeleton = NewObject<USkeleton>(CreatePackage(TEXT("/Game/Demo/SK_Dummy_Skeleton")), TEXT("SK_Dummy_Skeleton"), RF_Public | RF_Standalone);
		Skeleton->SetStandInBoneNames({TEXT("root"), TEXT("pelvis"), TEXT("spine_01"), TEXT("neck_01"), TEXT("head")});

		return {Crate->GetPackage(), Dense->GetPackage(), Skeleton->GetPackage()};
	}
}
