// Placeholders until the asset-library commands are built: each action answers that it is not built yet.
#include "BlenderAssetLibraryActions.h"

#include "TessaronJsonUtils.h"

namespace BlenderAssetLibraryActions
{
	namespace BlenderAssetLibraryLocal
	{
		FTessaronActionResult NotBuiltYet(const TCHAR* Action)
		{
			return FTessaronActionResult::Error(FString::Printf(TEXT("%s is not built yet"), Action), FTessaronJsonUtils::ErrInternalError);
		}
	}

	FTessaronActionResult GetPolyhavenStatus(const TSharedPtr<FJsonObject>&) { return BlenderAssetLibraryLocal::NotBuiltYet(TEXT("get_polyhaven_status")); }
	FTessaronActionResult GetPolyhavenCategories(const TSharedPtr<FJsonObject>&) { return BlenderAssetLibraryLocal::NotBuiltYet(TEXT("get_polyhaven_categories")); }
	FTessaronActionResult SearchPolyhavenAssets(const TSharedPtr<FJsonObject>&) { return BlenderAssetLibraryLocal::NotBuiltYet(TEXT("search_polyhaven_assets")); }
	FTessaronActionResult GetPolyhavenAssetPreview(const TSharedPtr<FJsonObject>&) { return BlenderAssetLibraryLocal::NotBuiltYet(TEXT("get_polyhaven_asset_preview")); }
	FTessaronActionResult DownloadPolyhavenAsset(const TSharedPtr<FJsonObject>&) { return BlenderAssetLibraryLocal::NotBuiltYet(TEXT("download_polyhaven_asset")); }
	FTessaronActionResult SetTexture(const TSharedPtr<FJsonObject>&) { return BlenderAssetLibraryLocal::NotBuiltYet(TEXT("set_texture")); }
	FTessaronActionResult GetSketchfabStatus(const TSharedPtr<FJsonObject>&) { return BlenderAssetLibraryLocal::NotBuiltYet(TEXT("get_sketchfab_status")); }
	FTessaronActionResult SearchSketchfabModels(const TSharedPtr<FJsonObject>&) { return BlenderAssetLibraryLocal::NotBuiltYet(TEXT("search_sketchfab_models")); }
	FTessaronActionResult GetSketchfabModelPreview(const TSharedPtr<FJsonObject>&) { return BlenderAssetLibraryLocal::NotBuiltYet(TEXT("get_sketchfab_model_preview")); }
	FTessaronActionResult DownloadSketchfabModel(const TSharedPtr<FJsonObject>&) { return BlenderAssetLibraryLocal::NotBuiltYet(TEXT("download_sketchfab_model")); }
	FTessaronActionResult GetPolypizzaStatus(const TSharedPtr<FJsonObject>&) { return BlenderAssetLibraryLocal::NotBuiltYet(TEXT("get_polypizza_status")); }
	FTessaronActionResult SearchPolypizzaModels(const TSharedPtr<FJsonObject>&) { return BlenderAssetLibraryLocal::NotBuiltYet(TEXT("search_polypizza_models")); }
	FTessaronActionResult DownloadPolypizzaModel(const TSharedPtr<FJsonObject>&) { return BlenderAssetLibraryLocal::NotBuiltYet(TEXT("download_polypizza_model")); }
	FTessaronActionResult GetHyper3DStatus(const TSharedPtr<FJsonObject>&) { return BlenderAssetLibraryLocal::NotBuiltYet(TEXT("get_hyper3d_status")); }
	FTessaronActionResult GenerateHyper3DModelViaText(const TSharedPtr<FJsonObject>&) { return BlenderAssetLibraryLocal::NotBuiltYet(TEXT("generate_hyper3d_model_via_text")); }
	FTessaronActionResult GenerateHyper3DModelViaImages(const TSharedPtr<FJsonObject>&) { return BlenderAssetLibraryLocal::NotBuiltYet(TEXT("generate_hyper3d_model_via_images")); }
	FTessaronActionResult PollRodinJobStatus(const TSharedPtr<FJsonObject>&) { return BlenderAssetLibraryLocal::NotBuiltYet(TEXT("poll_rodin_job_status")); }
	FTessaronActionResult ImportGeneratedAsset(const TSharedPtr<FJsonObject>&) { return BlenderAssetLibraryLocal::NotBuiltYet(TEXT("import_generated_asset")); }
	FTessaronActionResult GetHunyuan3DStatus(const TSharedPtr<FJsonObject>&) { return BlenderAssetLibraryLocal::NotBuiltYet(TEXT("get_hunyuan3d_status")); }
	FTessaronActionResult GenerateHunyuan3DModel(const TSharedPtr<FJsonObject>&) { return BlenderAssetLibraryLocal::NotBuiltYet(TEXT("generate_hunyuan3d_model")); }
	FTessaronActionResult PollHunyuanJobStatus(const TSharedPtr<FJsonObject>&) { return BlenderAssetLibraryLocal::NotBuiltYet(TEXT("poll_hunyuan_job_status")); }
	FTessaronActionResult ImportGeneratedAssetHunyuan(const TSharedPtr<FJsonObject>&) { return BlenderAssetLibraryLocal::NotBuiltYet(TEXT("import_generated_asset_hunyuan")); }
}
