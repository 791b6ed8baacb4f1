// Stand-in for the engine's MaterialEditingLibrary.h: editing a material's graph from code.
#pragma once

#include "CoreMinimal.h"
#include "SceneTypes.h"
#include "Templates/SubclassOf.h"
#include "UObject/Object.h"

#ifndef MATERIALEDITOR_API
#define MATERIALEDITOR_API
#endif

class UMaterial;
class UMaterialExpression;

UCLASS()
class MATERIALEDITOR_API UMaterialEditingLibrary : public UObject
{
	GENERATED_BODY()

public:
	// A new expression of that class inside the material, at that graph position, added to its
	// expressions. Null for a missing material or a class that is no expression.
	static UMaterialExpression* CreateMaterialExpression(UMaterial* Material, TSubclassOf<UMaterialExpression> ExpressionClass,
		int32 NodePosX = 0, int32 NodePosY = 0);
	// Connects the expression's output (by name; empty is the first) to the main node's input of the
	// property. False when the expression has no material, the output is unknown or the property has no
	// input.
	static bool ConnectMaterialProperty(UMaterialExpression* FromExpression, FString FromOutputName, EMaterialProperty Property);
	static void RecompileMaterial(UMaterial* Material);
};
