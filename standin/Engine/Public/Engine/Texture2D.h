// Stand-in for the engine's Engine/Texture2D.h: UTexture2D, a two-dimensional texture asset. Its size is
// its source image's (the stand-in builds no platform data).
#pragma once

#include "Engine/Texture.h"

UCLASS()
class ENGINE_API UTexture2D : public UTexture
{
	GENERATED_BODY()

public:
	UTexture2D() = default;

	UPROPERTY(EditAnywhere, Category = Texture)
	TEnumAsByte<TextureAddress> AddressX = TA_Wrap;
	UPROPERTY(EditAnywhere, Category = Texture)
	TEnumAsByte<TextureAddress> AddressY = TA_Wrap;

	int32 GetSizeX() const { return Source.GetSizeX(); }
	int32 GetSizeY() const { return Source.GetSizeY(); }

	// "Dimensions" ("64x64"), as the engine's texture has.
	void GetAssetRegistryTags(FAssetRegistryTagsContext Context) const override;
};
