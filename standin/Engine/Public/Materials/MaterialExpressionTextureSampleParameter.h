// Stand-in for the engine's Materials/MaterialExpressionTextureSampleParameter.h: a texture sample whose
// texture a material instance can override by parameter name.
#pragma once

#include "Materials/MaterialExpressionTextureSample.h"

UCLASS(Abstract)
class ENGINE_API UMaterialExpressionTextureSampleParameter : public UMaterialExpressionTextureSample
{
	GENERATED_BODY()

public:
	UMaterialExpressionTextureSampleParameter() = default;

	UPROPERTY(EditAnywhere, Category = MaterialExpressionTextureSampleParameter)
	FName ParameterName;
	UPROPERTY(EditAnywhere, Category = MaterialExpressionTextureSampleParameter)
	FName Group;
};
