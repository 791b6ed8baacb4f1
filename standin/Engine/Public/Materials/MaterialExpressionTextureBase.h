// Stand-in for the engine's Materials/MaterialExpressionTextureBase.h: an expression bound to a texture,
// with the sampler type the texture must suit.
#pragma once

#include "CoreMinimal.h"
#include "Engine/EngineTypes.h"
#include "Materials/MaterialExpression.h"

class UTexture;

UCLASS(Abstract)
class ENGINE_API UMaterialExpressionTextureBase : public UMaterialExpression
{
	GENERATED_BODY()

public:
	UMaterialExpressionTextureBase() = default;

	UPROPERTY(EditAnywhere, Category = MaterialExpressionTextureBase)
	UTexture* Texture = nullptr;
	UPROPERTY(EditAnywhere, Category = MaterialExpressionTextureBase)
	TEnumAsByte<EMaterialSamplerType> SamplerType = SAMPLERTYPE_Color;

	void AutoSetSampleType() { SamplerType = GetSamplerTypeForTexture(Texture); }

	// The sampler type a texture asks for, from its compression, sRGB flag, texture group and virtual
	// streaming.
	static EMaterialSamplerType GetSamplerTypeForTexture(const UTexture* Texture, bool ForceNoVT = false);
	// False, with the reason, when SamplerType does not suit a texture that asks for CorrectSamplerType.
	static bool VerifySamplerType(const FString& TexturePathName, EMaterialSamplerType CorrectSamplerType, bool bSRGB,
		EMaterialSamplerType SamplerType, FString& OutErrorMessage);
};
