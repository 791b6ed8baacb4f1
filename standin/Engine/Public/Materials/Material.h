// Stand-in for the engine's Materials/Material.h: UMaterial, a material asset. The stand-in keeps no
// shader graph here; modules that need expressions or inputs add them as reflected members.
#pragma once

#include "CoreMinimal.h"
#include "Materials/MaterialInterface.h"

UCLASS(BlueprintType)
class ENGINE_API UMaterial : public UMaterialInterface
{
	GENERATED_BODY()

public:
	UMaterial() = default;

	UMaterial* GetMaterial() override { return this; }

	// The engine's fallback material for surfaces with none ("/Engine/EngineMaterials/WorldGridMaterial").
	static UMaterial* GetDefaultMaterial(int32 Domain = 0);
};
