// Stand-in for the engine's FoliageType_InstancedStaticMesh.h: a foliage type that places a static mesh.
#pragma once

#include "CoreMinimal.h"
#include "FoliageType.h"

UCLASS()
class FOLIAGE_API UFoliageType_InstancedStaticMesh : public UFoliageType
{
	GENERATED_BODY()

public:
	UFoliageType_InstancedStaticMesh() = default;

	UStaticMesh* GetStaticMesh() const override { return Mesh; }
	void SetStaticMesh(UStaticMesh* InStaticMesh) override { Mesh = InStaticMesh; }

	UPROPERTY(EditAnywhere, Category = Mesh)
	UStaticMesh* Mesh = nullptr;
};
