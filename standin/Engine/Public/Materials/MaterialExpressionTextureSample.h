// Stand-in for the engine's Materials/MaterialExpressionTextureSample.h.
#pragma once

#include "Materials/MaterialExpressionTextureBase.h"

UCLASS()
class ENGINE_API UMaterialExpressionTextureSample : public UMaterialExpressionTextureBase
{
	GENERATED_BODY()

public:
	UMaterialExpressionTextureSample() = default;

	UPROPERTY()
	FExpressionInput Coordinates;
};
