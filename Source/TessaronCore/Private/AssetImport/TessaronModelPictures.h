#pragma once

#include "CoreMinimal.h"

namespace TessaronAssetImport
{
	// Whether PictureFile is one of the pictures ModelFile (.gltf or .glb) makes textures of: an image whose uri
	// names that file, or an image held in the model (a buffer view or a data URI) of exactly its bytes. False for
	// other model formats and for files that cannot be read.
	bool IsPictureOfModel(const FString& ModelFile, const FString& PictureFile);
}
