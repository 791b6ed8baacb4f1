#pragma once

// The fal utility actions of the `asset` namespace (background removal, video-to-audio) and the fal
// branch of sound-effect generation.

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronActionTypes.h"

class FTessaronToolRegistry;

struct TESSARONCORE_API FTessaronAssetGenFalActions
{
	static void Register(FTessaronToolRegistry& Registry);
	static FTessaronActionResult HandleRemoveBackground(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleGenerateVideoAudio(const TSharedPtr<FJsonObject>& Params);
	// asset.generate_sfx hands its parameters here when vendor is fal.
	static FTessaronActionResult StartFalSfx(const TSharedPtr<FJsonObject>& Params);
};
