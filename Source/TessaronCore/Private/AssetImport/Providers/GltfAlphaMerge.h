#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"

// Puts a separately published greyscale Alpha map into the alpha channel of a glTF's cut-out base colour,
// as a PNG copy beside the original, and points the glTF at the copy. Stateless; any thread, once the
// "ImageWrapper" module is loaded.
namespace GltfAlphaMerge
{
	// The one image that the non-opaque materials use as base colour; -1 with the reason otherwise.
	int32 FindAlphaTargetImage(const TSharedPtr<FJsonObject>& Gltf, FString& OutReason);
	// True when the glTF was rewritten; OutMessage is the success line or the reason for failure.
	bool MergeAlphaIntoGltf(const FString& GltfPath, const TArray<uint8>& AlphaBytes, const FString& ModelTier, FString& OutMessage);
}
