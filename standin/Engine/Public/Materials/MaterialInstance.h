// Stand-in for the engine's Materials/MaterialInstance.h: a material that takes its graph from a parent and
// overrides parameter values.
#pragma once

#include "CoreMinimal.h"
#include "Materials/MaterialInterface.h"

class UTexture;

UENUM()
enum EMaterialParameterAssociation : int
{
	LayerParameter,
	BlendParameter,
	GlobalParameter,
};

USTRUCT()
struct ENGINE_API FMaterialParameterInfo
{
	GENERATED_BODY()

	UPROPERTY()
	FName Name;
	UPROPERTY()
	TEnumAsByte<EMaterialParameterAssociation> Association = GlobalParameter;
	UPROPERTY()
	int32 Index = INDEX_NONE;

	FMaterialParameterInfo() = default;
	FMaterialParameterInfo(FName InName, EMaterialParameterAssociation InAssociation = GlobalParameter, int32 InIndex = INDEX_NONE)
		: Name(InName), Association(InAssociation), Index(InIndex)
	{
	}
	bool operator==(const FMaterialParameterInfo& Other) const
	{
		return Name == Other.Name && Association == Other.Association && Index == Other.Index;
	}
};

USTRUCT()
struct ENGINE_API FTextureParameterValue
{
	GENERATED_BODY()

	UPROPERTY()
	FMaterialParameterInfo ParameterInfo;
	UPROPERTY()
	UTexture* ParameterValue = nullptr;

	bool operator==(const FTextureParameterValue& Other) const
	{
		return ParameterInfo == Other.ParameterInfo && ParameterValue == Other.ParameterValue;
	}
};

UCLASS(Abstract)
class ENGINE_API UMaterialInstance : public UMaterialInterface
{
	GENERATED_BODY()

public:
	UMaterialInstance() = default;

	UMaterial* GetMaterial() override;

	UPROPERTY(EditAnywhere, Category = MaterialInstance)
	UMaterialInterface* Parent = nullptr;
	UPROPERTY(EditAnywhere, Category = MaterialInstance)
	TArray<FTextureParameterValue> TextureParameterValues;
};
