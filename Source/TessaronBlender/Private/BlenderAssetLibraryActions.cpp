// The asset-library actions: each is the bridge command of its own name, run by the scene actions' handler
// under its kind. The service work happens in Blender's add-on with the keys and modes `configure` gave it.
#include "BlenderAssetLibraryActions.h"

#include "BlenderSceneActions.h"

namespace BlenderAssetLibraryActions
{
	namespace BlenderAssetLibraryLocal
	{
		FTessaronActionResult Sync(const TCHAR* Action, const TSharedPtr<FJsonObject>& Params)
		{
			return FTessaronBlenderSceneActions::HandleSceneAction(Action, EBlenderSceneActionKind::Sync, Params);
		}

		// Downloads and imports into Blender's scene: a queued job with the longer timeout.
		FTessaronActionResult Job(const TCHAR* Action, const TSharedPtr<FJsonObject>& Params)
		{
			return FTessaronBlenderSceneActions::HandleSceneAction(Action, EBlenderSceneActionKind::SceneJob, Params);
		}

		// A thumbnail the add-on saves under Saved/Dravik/Blender/previews, named after the asset's id.
		FTessaronActionResult Preview(const TCHAR* Action, const TSharedPtr<FJsonObject>& Params)
		{
			return FTessaronBlenderSceneActions::HandleSceneAction(Action, EBlenderSceneActionKind::Preview, Params);
		}
	}

	using namespace BlenderAssetLibraryLocal;

	FTessaronActionResult GetPolyhavenStatus(const TSharedPtr<FJsonObject>& Params) { return Sync(TEXT("get_polyhaven_status"), Params); }
	FTessaronActionResult GetPolyhavenCategories(const TSharedPtr<FJsonObject>& Params) { return Sync(TEXT("get_polyhaven_categories"), Params); }
	FTessaronActionResult SearchPolyhavenAssets(const TSharedPtr<FJsonObject>& Params) { return Sync(TEXT("search_polyhaven_assets"), Params); }
	FTessaronActionResult GetPolyhavenAssetPreview(const TSharedPtr<FJsonObject>& Params) { return Preview(TEXT("get_polyhaven_asset_preview"), Params); }
	FTessaronActionResult DownloadPolyhavenAsset(const TSharedPtr<FJsonObject>& Params) { return Job(TEXT("download_polyhaven_asset"), Params); }
	FTessaronActionResult SetTexture(const TSharedPtr<FJsonObject>& Params) { return Job(TEXT("set_texture"), Params); }
	FTessaronActionResult GetSketchfabStatus(const TSharedPtr<FJsonObject>& Params) { return Sync(TEXT("get_sketchfab_status"), Params); }
	FTessaronActionResult SearchSketchfabModels(const TSharedPtr<FJsonObject>& Params) { return Sync(TEXT("search_sketchfab_models"), Params); }
	FTessaronActionResult GetSketchfabModelPreview(const TSharedPtr<FJsonObject>& Params) { return Preview(TEXT("get_sketchfab_model_preview"), Params); }
	FTessaronActionResult DownloadSketchfabModel(const TSharedPtr<FJsonObject>& Params) { return Job(TEXT("download_sketchfab_model"), Params); }
	FTessaronActionResult GetPolypizzaStatus(const TSharedPtr<FJsonObject>& Params) { return Sync(TEXT("get_polypizza_status"), Params); }
	FTessaronActionResult SearchPolypizzaModels(const TSharedPtr<FJsonObject>& Params) { return Sync(TEXT("search_polypizza_models"), Params); }
	FTessaronActionResult DownloadPolypizzaModel(const TSharedPtr<FJsonObject>& Params) { return Job(TEXT("download_polypizza_model"), Params); }
	FTessaronActionResult GetHyper3DStatus(const TSharedPtr<FJsonObject>& Params) { return Sync(TEXT("get_hyper3d_status"), Params); }
	FTessaronActionResult GenerateHyper3DModelViaText(const TSharedPtr<FJsonObject>& Params) { return Sync(TEXT("generate_hyper3d_model_via_text"), Params); }
	FTessaronActionResult GenerateHyper3DModelViaImages(const TSharedPtr<FJsonObject>& Params) { return Sync(TEXT("generate_hyper3d_model_via_images"), Params); }
	FTessaronActionResult PollRodinJobStatus(const TSharedPtr<FJsonObject>& Params) { return Sync(TEXT("poll_rodin_job_status"), Params); }
	FTessaronActionResult ImportGeneratedAsset(const TSharedPtr<FJsonObject>& Params) { return Job(TEXT("import_generated_asset"), Params); }
	FTessaronActionResult GetHunyuan3DStatus(const TSharedPtr<FJsonObject>& Params) { return Sync(TEXT("get_hunyuan3d_status"), Params); }
	FTessaronActionResult GenerateHunyuan3DModel(const TSharedPtr<FJsonObject>& Params) { return Sync(TEXT("generate_hunyuan3d_model"), Params); }
	FTessaronActionResult PollHunyuanJobStatus(const TSharedPtr<FJsonObject>& Params) { return Sync(TEXT("poll_hunyuan_job_status"), Params); }
	FTessaronActionResult ImportGeneratedAssetHunyuan(const TSharedPtr<FJsonObject>& Params) { return Job(TEXT("import_generated_asset_hunyuan"), Params); }
}
