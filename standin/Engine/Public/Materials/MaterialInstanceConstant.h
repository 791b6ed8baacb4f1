// Stand-in for the engine's Materials/MaterialInstanceConstant.h: a material instance asset edited in the
// editor.
#pragma once

#include "Materials/MaterialInstance.h"

UCLASS()
class ENGINE_API UMaterialInstanceConstant : public UMaterialInstance
{
	GENERATED_BODY()

public:
	UMaterialInstanceConstant() = default;

	void SetParentEditorOnly(UMaterialInterface* NewParent, bool RecacheShader = true) { Parent = NewParent; }
	// Sets (or adds) the texture override of that parameter.
	void SetTextureParameterValueEditorOnly(const FMaterialParameterInfo& ParameterInfo, UTexture* Value);
	// The override of that parameter, or null.
	UTexture* GetTextureParameterValueEditorOnly(const FMaterialParameterInfo& ParameterInfo) const;
};
