// Stand-in for the engine's mesh-partition definition asset: the settings and material a terrain is built
// with. The stand-in keeps the material and a list of build variant names.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectPtr.h"
#include "Materials/MaterialInterface.h"
#include "UObject/Object.h"

#ifndef MESHPARTITION_API
#define MESHPARTITION_API
#endif

class UMaterialInterface;

UCLASS()
class MESHPARTITION_API UMeshPartitionDefinition : public UObject
{
	GENERATED_BODY()

public:
	UMeshPartitionDefinition() = default;

	// No public setter in the engine: tools write it through reflection.
	UMaterialInterface* GetMaterial() const { return Material; }

	UPROPERTY(EditAnywhere, Category = "Build")
	TArray<FName> CompiledSectionBuildVariants;

protected:
	UPROPERTY(EditAnywhere, Category = "Rendering")
	TObjectPtr<UMaterialInterface> Material;

};

namespace StandIn::MeshPartition
{
	// The engine content every definition is copied from.
	inline constexpr const TCHAR* DefaultDefinitionPackage = TEXT("/MeshPartition/DataAssets/MPD_Default");
	// Tests take the default definition away (and give it back) to see what happens without it.
	MESHPARTITION_API void SetDefaultDefinitionAvailable(bool bAvailable);
}
