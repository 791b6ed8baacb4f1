#pragma once

// A generated image brought into the project from the file it was downloaded to, through the engine's own
// texture import: the image is read from disk by the importer, never carried through memory as text.

#include "CoreMinimal.h"
#include "Engine/TextureDefines.h"
#include "TessaronToolRegistry.h"

namespace TessaronAssetGen
{
	// Imports the PNG or JPEG at File as the texture asset of the long package name Package (which must be
	// free), with the given compression setting name ("TC_Default"), sRGB flag and level-of-detail group. The
	// result object holds `asset_path`, `object_path`, `width` and `height`; the package is left dirty for the
	// caller to save.
	FTessaronActionResult ImportTextureFile(const FString& File, const FString& Package, const FString& Compression, bool bSrgb,
		TextureGroup LODGroup = TEXTUREGROUP_World);
}
