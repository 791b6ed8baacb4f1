// Stand-in for the engine's Components/StaticMeshComponent.h: UStaticMeshComponent, a component that shows
// a static mesh asset.
#pragma once

#include "CoreMinimal.h"
#include "Components/MeshComponent.h"

class UStaticMesh;

UCLASS()
class ENGINE_API UStaticMeshComponent : public UMeshComponent
{
	GENERATED_BODY()

public:
	UStaticMeshComponent() = default;

	UStaticMesh* GetStaticMesh() const { return StaticMesh; }
	// True when the mesh changed.
	virtual bool SetStaticMesh(UStaticMesh* NewMesh);

	// Traced against the mesh's bounding box, turned and placed with the component (scale stretches the box).
	bool LineTraceComponent(FHitResult& OutHit, const FVector Start, const FVector End, const struct FCollisionQueryParams& Params) override;

private:
	UPROPERTY(EditAnywhere, BlueprintReadOnly, Category = StaticMesh)
	UStaticMesh* StaticMesh = nullptr;
};
