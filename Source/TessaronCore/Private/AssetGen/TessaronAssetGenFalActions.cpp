#include "AssetGen/TessaronAssetGenFalActions.h"

#include "TessaronToolRegistry.h"

void FTessaronAssetGenFalActions::Register(FTessaronToolRegistry& Registry)
{
}

FTessaronActionResult FTessaronAssetGenFalActions::HandleRemoveBackground(const TSharedPtr<FJsonObject>& Params)
{
	return FTessaronActionResult::Error(TEXT("asset.remove_background is not built yet"), -32603);
}

FTessaronActionResult FTessaronAssetGenFalActions::HandleGenerateVideoAudio(const TSharedPtr<FJsonObject>& Params)
{
	return FTessaronActionResult::Error(TEXT("asset.generate_video_audio is not built yet"), -32603);
}

FTessaronActionResult FTessaronAssetGenFalActions::StartFalSfx(const TSharedPtr<FJsonObject>& Params)
{
	return FTessaronActionResult::Error(TEXT("asset.generate_sfx with vendor fal is not built yet"), -32603);
}
