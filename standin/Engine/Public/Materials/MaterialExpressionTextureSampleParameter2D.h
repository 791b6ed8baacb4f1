// Stand-in for the engine's Materials/MaterialExpressionTextureSampleParameter2D.h. A new one is bound to
// the engine's default texture ("/Engine/EngineResources/DefaultTexture"), as the engine's constructor does.
#pragma once

#include "Materials/MaterialExpressionTextureSampleParameter.h"

UCLASS()
class ENGINE_API UMaterialExpressionTextureSampleParameter2D : public UMaterialExpressionTextureSampleParameter
{
	GENERATED_BODY()

public:
	UMaterialExpressionTextureSampleParameter2D();
};
