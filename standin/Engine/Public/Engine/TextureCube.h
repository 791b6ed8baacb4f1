// Stand-in for the engine's Engine/TextureCube.h: a cube texture (sky lights, reflection captures). The
// stand-in keeps the imported equirectangular image as the source; faces are not built.
#pragma once

#include "Engine/Texture.h"

UCLASS()
class ENGINE_API UTextureCube : public UTexture
{
	GENERATED_BODY()

public:
	UTextureCube() = default;

	// The size of one face: the engine unwraps a long-lat image of width W into faces of W / 4 (a guess of
	// the stand-in, which builds no faces).
	int32 GetSizeX() const { return Source.GetSizeX() / 4; }
	int32 GetSizeY() const { return Source.GetSizeX() / 4; }
};
