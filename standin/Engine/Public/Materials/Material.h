// Stand-in for the engine's Materials/Material.h: UMaterial, a material asset with its expression graph
// (the expressions are sub-objects), the inputs of its main node, blend mode and two-sidedness. Nothing is
// compiled: RecompileMaterial only counts (StandIn::GetMaterialRecompileCount).
#pragma once

#include "CoreMinimal.h"
#include "Engine/EngineTypes.h"
#include "MaterialExpressionIO.h"
#include "Materials/MaterialInterface.h"
#include "SceneTypes.h"

class UMaterialExpression;

UCLASS(BlueprintType)
class ENGINE_API UMaterial : public UMaterialInterface
{
	GENERATED_BODY()

public:
	UMaterial() = default;

	UMaterial* GetMaterial() override { return this; }

	// The engine's fallback material for surfaces with none ("/Engine/EngineMaterials/WorldGridMaterial").
	static UMaterial* GetDefaultMaterial(int32 Domain = 0);

	TConstArrayView<UMaterialExpression*> GetExpressions() const { return Expressions; }
	// The main node's input of a property, or null for a property the stand-in does not model.
	FExpressionInput* GetExpressionInputForProperty(EMaterialProperty InProperty);

	UPROPERTY(EditAnywhere, Category = Material)
	TEnumAsByte<EBlendMode> BlendMode = BLEND_Opaque;
	UPROPERTY(EditAnywhere, Category = Material)
	bool TwoSided = false;
	UPROPERTY(EditAnywhere, Category = Material)
	TEnumAsByte<EMaterialShadingModel> ShadingModel = MSM_DefaultLit;

	UPROPERTY()
	TArray<UMaterialExpression*> Expressions;

	UPROPERTY()
	FColorMaterialInput BaseColor;
	UPROPERTY()
	FScalarMaterialInput Metallic;
	UPROPERTY()
	FScalarMaterialInput Specular;
	UPROPERTY()
	FScalarMaterialInput Roughness;
	UPROPERTY()
	FVectorMaterialInput Normal;
	UPROPERTY()
	FColorMaterialInput EmissiveColor;
	UPROPERTY()
	FScalarMaterialInput Opacity;
	UPROPERTY()
	FScalarMaterialInput OpacityMask;
	UPROPERTY()
	FScalarMaterialInput AmbientOcclusion;
};

namespace StandIn
{
	// How many times UMaterialEditingLibrary::RecompileMaterial ran on this material.
	ENGINE_API int32 GetMaterialRecompileCount(const UMaterial* Material);
	ENGINE_API void NoteMaterialRecompile(const UMaterial* Material);
}
