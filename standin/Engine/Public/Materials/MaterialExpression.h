// Stand-in for the engine's Materials/MaterialExpression.h: one node of a material's graph. Expressions are
// sub-objects of their material, placed on the graph by their editor position.
#pragma once

#include "CoreMinimal.h"
#include "MaterialExpressionIO.h"
#include "UObject/Object.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

class UMaterial;

UCLASS(Abstract)
class ENGINE_API UMaterialExpression : public UObject
{
	GENERATED_BODY()

public:
	UMaterialExpression() = default;

	UPROPERTY()
	int32 MaterialExpressionEditorX = 0;
	UPROPERTY()
	int32 MaterialExpressionEditorY = 0;
	// Its outer (not reflected here: the material's class names its expressions).
	UMaterial* Material = nullptr;

	void PostInitProperties() override;
};
