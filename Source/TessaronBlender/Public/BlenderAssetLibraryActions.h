// The asset-library actions of the blender namespace (Poly Haven, Sketchfab, Poly Pizza, Hyper3D Rodin, Hunyuan3D):
// one handler each, registered by the scene actions' table in its order.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronActionTypes.h"

namespace BlenderAssetLibraryActions
{
	TESSARONBLENDER_API FTessaronActionResult GetPolyhavenStatus(const TSharedPtr<FJsonObject>& Params);
	TESSARONBLENDER_API FTessaronActionResult GetPolyhavenCategories(const TSharedPtr<FJsonObject>& Params);
	TESSARONBLENDER_API FTessaronActionResult SearchPolyhavenAssets(const TSharedPtr<FJsonObject>& Params);
	TESSARONBLENDER_API FTessaronActionResult GetPolyhavenAssetPreview(const TSharedPtr<FJsonObject>& Params);
	TESSARONBLENDER_API FTessaronActionResult DownloadPolyhavenAsset(const TSharedPtr<FJsonObject>& Params);
	TESSARONBLENDER_API FTessaronActionResult SetTexture(const TSharedPtr<FJsonObject>& Params);
	TESSARONBLENDER_API FTessaronActionResult GetSketchfabStatus(const TSharedPtr<FJsonObject>& Params);
	TESSARONBLENDER_API FTessaronActionResult SearchSketchfabModels(const TSharedPtr<FJsonObject>& Params);
	TESSARONBLENDER_API FTessaronActionResult GetSketchfabModelPreview(const TSharedPtr<FJsonObject>& Params);
	TESSARONBLENDER_API FTessaronActionResult DownloadSketchfabModel(const TSharedPtr<FJsonObject>& Params);
	TESSARONBLENDER_API FTessaronActionResult GetPolypizzaStatus(const TSharedPtr<FJsonObject>& Params);
	TESSARONBLENDER_API FTessaronActionResult SearchPolypizzaModels(const TSharedPtr<FJsonObject>& Params);
	TESSARONBLENDER_API FTessaronActionResult DownloadPolypizzaModel(const TSharedPtr<FJsonObject>& Params);
	TESSARONBLENDER_API FTessaronActionResult GetHyper3DStatus(const TSharedPtr<FJsonObject>& Params);
	TESSARONBLENDER_API FTessaronActionResult GenerateHyper3DModelViaText(const TSharedPtr<FJsonObject>& Params);
	TESSARONBLENDER_API FTessaronActionResult GenerateHyper3DModelViaImages(const TSharedPtr<FJsonObject>& Params);
	TESSARONBLENDER_API FTessaronActionResult PollRodinJobStatus(const TSharedPtr<FJsonObject>& Params);
	TESSARONBLENDER_API FTessaronActionResult ImportGeneratedAsset(const TSharedPtr<FJsonObject>& Params);
	TESSARONBLENDER_API FTessaronActionResult GetHunyuan3DStatus(const TSharedPtr<FJsonObject>& Params);
	TESSARONBLENDER_API FTessaronActionResult GenerateHunyuan3DModel(const TSharedPtr<FJsonObject>& Params);
	TESSARONBLENDER_API FTessaronActionResult PollHunyuanJobStatus(const TSharedPtr<FJsonObject>& Params);
	TESSARONBLENDER_API FTessaronActionResult ImportGeneratedAssetHunyuan(const TSharedPtr<FJsonObject>& Params);
}
