// The 34 scene, code and asset-library actions in their registered order, with their parameters.
#include "BlenderAssetLibraryActions.h"
#include "BlenderSceneActions.h"
#include "TessaronParamSchema.h"
#include "TessaronToolRegistry.h"

namespace BlenderSceneActionTable
{
	struct FSceneParamRow
	{
		const TCHAR* Name;
		const TCHAR* Type;
		const TCHAR* Description;
		const TCHAR* Default;
		bool bRequired;
		bool bDiskPath;
	};

	using FSceneActionHandler = FTessaronActionResult (*)(const TSharedPtr<FJsonObject>&);

	struct FSceneActionRow
	{
		const TCHAR* Name;
		const TCHAR* Category;
		EBlenderSceneActionKind Kind;
		// The asset-library actions have handlers of their own; the others run the shared handler.
		FSceneActionHandler Handler;
		const TCHAR* Description;
		TArray<FSceneParamRow> Params;
	};

	const TArray<FSceneActionRow>& Rows()
	{
		using K = EBlenderSceneActionKind;
		static const TArray<FSceneActionRow> Table = {
			{TEXT("get_addon_status"), TEXT("Scene"), K::Sync, nullptr,
				TEXT("Bridge + vendored mcp-for-blender addon versions, Blender version, telemetry state (never sent)."),
				{}},
			{TEXT("disable_telemetry"), TEXT("Scene"), K::Local, nullptr,
				TEXT("Upstream parity no-op: Dravik never runs mcp-for-blender's telemetry uploader."),
				{}},
			{TEXT("get_scene_info"), TEXT("Scene"), K::Sync, nullptr,
				TEXT("Current Blender scene: name, object count, first objects with type/location, material count."),
				{}},
			{TEXT("get_object_info"), TEXT("Scene"), K::Sync, nullptr,
				TEXT("One Blender object: transform, visibility, materials, world bounding box, mesh stats."),
				{{TEXT("object_name"), TEXT("string"), TEXT("Blender object name"), nullptr, true, false}}},
			{TEXT("get_world_state_snapshot"), TEXT("Scene"), K::Sync, nullptr,
				TEXT("Full scene snapshot: every object's transform/materials/AABB, selection, frame range, fps."),
				{}},
			{TEXT("get_viewport_screenshot"), TEXT("Scene"), K::Screenshot, nullptr,
				TEXT("PNG of the Blender 3D viewport (GUI session only). Returns `filepath` \u2014 open it to look. Take one before and after changes."),
				{{TEXT("max_size"), TEXT("integer"), TEXT("Largest dimension in px"), TEXT("1000"), false, false}}},
			{TEXT("export_scene"), TEXT("Scene"), K::Sync, nullptr,
				TEXT("Export the Blender scene, selection or named objects to GLB/FBX at `filepath` (upstream exporter settings). For Unreal-ready FBX + import use pull_from_blender."),
				{{TEXT("filepath"), TEXT("string"), TEXT("Output file (.glb/.fbx)"), nullptr, true, true},
					{TEXT("format"), TEXT("string"), TEXT("glb | fbx"), TEXT("glb"), false, false},
					{TEXT("object_names"), TEXT("array"), TEXT("Only these objects"), nullptr, false, false},
					{TEXT("selection_only"), TEXT("boolean"), TEXT("Only the selection"), TEXT("false"), false, false},
					{TEXT("apply_modifiers"), TEXT("boolean"), TEXT("Apply modifiers"), TEXT("true"), false, false}}},
			{TEXT("execute_blender_code"), TEXT("Code & API"), K::CodeJob, nullptr,
				TEXT("Run Python (bpy) in the interactive Blender. Same result contract as python.execute_script: read had_python_error first, then error_type / error_line (1-indexed into `code`) / error_message / traceback; stdout+stderr in `output`. Assign a dict to `outputs` to return values. Async job: returns `job_id`; poll dravik_get_async_job \u2014 the result above is under `result` (job `failed` = transport/busy error, not a script error). Runs on Blender's main thread (blocks Blender's UI, not Unreal's)."),
				{{TEXT("code"), TEXT("string"), TEXT("Python source; `bpy` is pre-imported"), nullptr, true, false}}},
			{TEXT("describe_node_type"), TEXT("Code & API"), K::Sync, nullptr,
				TEXT("Inputs/outputs/properties/enum values of a node type by bl_idname (e.g. ShaderNodeBsdfPrincipled, GeometryNodeMeshGrid) \u2014 stop guessing socket names."),
				{{TEXT("bl_idname"), TEXT("string"), TEXT("Node bl_idname"), nullptr, true, false},
					{TEXT("property_overrides"), TEXT("object"), TEXT("Node properties to set before describing (changes dynamic sockets)"), nullptr, false, false}}},
			{TEXT("bpy_api_lookup"), TEXT("Code & API"), K::Sync, nullptr,
				TEXT("Structured Blender RNA/API reference: types, properties, functions, operators (e.g. 'bpy.types.Object', 'bpy.ops.mesh.primitive_cube_add')."),
				{{TEXT("query"), TEXT("string"), TEXT("Type / property / operator path"), nullptr, true, false}}},
			{TEXT("get_polyhaven_status"), TEXT("Poly Haven"), K::Sync, &BlenderAssetLibraryActions::GetPolyhavenStatus,
				TEXT("Whether the Poly Haven integration is enabled in Blender."),
				{}},
			{TEXT("get_polyhaven_categories"), TEXT("Poly Haven"), K::Sync, &BlenderAssetLibraryActions::GetPolyhavenCategories,
				TEXT("Poly Haven category tree + attributes for hdris | textures | models | all."),
				{{TEXT("asset_type"), TEXT("string"), TEXT("hdris | textures | models | all"), TEXT("hdris"), false, false}}},
			{TEXT("search_polyhaven_assets"), TEXT("Poly Haven"), K::Sync, &BlenderAssetLibraryActions::SearchPolyhavenAssets,
				TEXT("Search Poly Haven (CC0) by text/category/attributes/min size."),
				{{TEXT("query"), TEXT("string"), TEXT("Free text"), nullptr, false, false},
					{TEXT("asset_type"), TEXT("string"), TEXT("hdris | textures | models | all"), TEXT("all"), false, false},
					{TEXT("category"), TEXT("string"), TEXT("Category path from get_polyhaven_categories"), nullptr, false, false},
					{TEXT("attributes"), TEXT("object"), TEXT("Attribute filters"), nullptr, false, false},
					{TEXT("min_size_m"), TEXT("number"), TEXT("Minimum real-world size (models)"), nullptr, false, false},
					{TEXT("limit"), TEXT("integer"), TEXT("Max results"), TEXT("20"), false, false}}},
			{TEXT("get_polyhaven_asset_preview"), TEXT("Poly Haven"), K::Preview, &BlenderAssetLibraryActions::GetPolyhavenAssetPreview,
				TEXT("Thumbnail of a Poly Haven asset, saved as PNG (`filepath`)."),
				{{TEXT("asset_id"), TEXT("string"), TEXT("Poly Haven slug"), nullptr, true, false}}},
			{TEXT("download_polyhaven_asset"), TEXT("Poly Haven"), K::SceneJob, &BlenderAssetLibraryActions::DownloadPolyhavenAsset,
				TEXT("Download a Poly Haven HDRI (sets world), texture set (creates material) or model into the Blender scene. Async job. For importing straight into Unreal prefer import_query."),
				{{TEXT("asset_id"), TEXT("string"), TEXT("Poly Haven slug"), nullptr, true, false},
					{TEXT("asset_type"), TEXT("string"), TEXT("hdris | textures | models"), nullptr, true, false},
					{TEXT("resolution"), TEXT("string"), TEXT("1k | 2k | 4k | 8k"), TEXT("1k"), false, false},
					{TEXT("file_format"), TEXT("string"), TEXT("hdr/exr, jpg/png, gltf/fbx/blend"), nullptr, false, false}}},
			{TEXT("set_texture"), TEXT("Poly Haven"), K::SceneJob, &BlenderAssetLibraryActions::SetTexture,
				TEXT("Apply a downloaded Poly Haven texture set to a Blender object (builds the PBR material). Async job."),
				{{TEXT("object_name"), TEXT("string"), TEXT("Target object"), nullptr, true, false},
					{TEXT("texture_id"), TEXT("string"), TEXT("Poly Haven texture slug (downloaded first)"), nullptr, true, false}}},
			{TEXT("get_sketchfab_status"), TEXT("Sketchfab"), K::Sync, &BlenderAssetLibraryActions::GetSketchfabStatus,
				TEXT("Whether Sketchfab is enabled + key configured (Dravik's Sketchfab API Token)."),
				{}},
			{TEXT("search_sketchfab_models"), TEXT("Sketchfab"), K::Sync, &BlenderAssetLibraryActions::SearchSketchfabModels,
				TEXT("Search Sketchfab models (realistic, wide variety; check each model's license)."),
				{{TEXT("query"), TEXT("string"), TEXT("Search text"), nullptr, true, false},
					{TEXT("categories"), TEXT("string"), TEXT("Comma-separated category slugs"), nullptr, false, false},
					{TEXT("count"), TEXT("integer"), TEXT("Max results"), TEXT("20"), false, false},
					{TEXT("downloadable"), TEXT("boolean"), TEXT("Only downloadable models"), TEXT("true"), false, false}}},
			{TEXT("get_sketchfab_model_preview"), TEXT("Sketchfab"), K::Preview, &BlenderAssetLibraryActions::GetSketchfabModelPreview,
				TEXT("Thumbnail of a Sketchfab model, saved as PNG (`filepath`)."),
				{{TEXT("uid"), TEXT("string"), TEXT("Sketchfab model uid"), nullptr, true, false}}},
			{TEXT("download_sketchfab_model"), TEXT("Sketchfab"), K::SceneJob, &BlenderAssetLibraryActions::DownloadSketchfabModel,
				TEXT("Download + import a Sketchfab model into Blender, scaled so its largest dimension = target_size meters. Async job."),
				{{TEXT("uid"), TEXT("string"), TEXT("Sketchfab model uid"), nullptr, true, false},
					{TEXT("target_size"), TEXT("number"), TEXT("Largest dimension in meters (chair 1.0, car 4.5, cup 0.1)"), nullptr, true, false}}},
			{TEXT("get_polypizza_status"), TEXT("Poly Pizza"), K::Sync, &BlenderAssetLibraryActions::GetPolypizzaStatus,
				TEXT("Whether Poly Pizza is enabled + key configured."),
				{}},
			{TEXT("search_polypizza_models"), TEXT("Poly Pizza"), K::Sync, &BlenderAssetLibraryActions::SearchPolypizzaModels,
				TEXT("Search Poly Pizza low-poly models (CC0 / CC-BY \u2014 CC-BY needs credit). Needs a query or a filter."),
				{{TEXT("query"), TEXT("string"), TEXT("Search text"), nullptr, false, false},
					{TEXT("category"), TEXT("string"), TEXT("Food & Drink, Clutter, Weapons, Transport, Furniture & Decor, Objects, Nature, Animals, Buildings, People & Characters, Scenes & Levels, Other (or id 0-11)"), nullptr, false, false},
					{TEXT("licence"), TEXT("string"), TEXT("CC0 | CC-BY"), nullptr, false, false},
					{TEXT("animated"), TEXT("boolean"), TEXT("Only animated"), TEXT("false"), false, false},
					{TEXT("limit"), TEXT("integer"), TEXT("Max results (API caps at 32)"), TEXT("20"), false, false}}},
			{TEXT("download_polypizza_model"), TEXT("Poly Pizza"), K::SceneJob, &BlenderAssetLibraryActions::DownloadPolypizzaModel,
				TEXT("Import a Poly Pizza model into Blender; stores the attribution string as custom property polypizza_attribution. Async job."),
				{{TEXT("model_id"), TEXT("string"), TEXT("Poly Pizza model ID"), nullptr, true, false},
					{TEXT("normalize_size"), TEXT("boolean"), TEXT("Scale to target_size"), TEXT("false"), false, false},
					{TEXT("target_size"), TEXT("number"), TEXT("Largest dimension in meters"), TEXT("1.0"), false, false}}},
			{TEXT("get_hyper3d_status"), TEXT("Hyper3D Rodin"), K::Sync, &BlenderAssetLibraryActions::GetHyper3DStatus,
				TEXT("Whether Hyper3D Rodin is enabled + key/mode configured."),
				{}},
			{TEXT("generate_hyper3d_model_via_text"), TEXT("Hyper3D Rodin"), K::Sync, &BlenderAssetLibraryActions::GenerateHyper3DModelViaText,
				TEXT("Submit a Hyper3D Rodin text-to-3D job (one object per job). Returns task_uuid + subscription_key (MAIN_SITE) or request_id (FAL_AI); then poll_rodin_job_status \u2192 import_generated_asset. Costs provider credits."),
				{{TEXT("text_prompt"), TEXT("string"), TEXT("Short English description of one object"), nullptr, true, false},
					{TEXT("bbox_condition"), TEXT("array"), TEXT("[length, width, height] ratio"), nullptr, false, false}}},
			{TEXT("generate_hyper3d_model_via_images"), TEXT("Hyper3D Rodin"), K::Sync, &BlenderAssetLibraryActions::GenerateHyper3DModelViaImages,
				TEXT("Submit a Hyper3D Rodin image-to-3D job: input_image_paths (MAIN_SITE) or input_image_urls (FAL_AI). Costs provider credits."),
				{{TEXT("input_image_paths"), TEXT("array"), TEXT("Absolute image paths (MAIN_SITE)"), nullptr, false, false},
					{TEXT("input_image_urls"), TEXT("array"), TEXT("Image URLs (FAL_AI)"), nullptr, false, false},
					{TEXT("bbox_condition"), TEXT("array"), TEXT("[length, width, height] ratio"), nullptr, false, false}}},
			{TEXT("poll_rodin_job_status"), TEXT("Hyper3D Rodin"), K::Sync, &BlenderAssetLibraryActions::PollRodinJobStatus,
				TEXT("Hyper3D job status: MAIN_SITE pass subscription_key (done when all statuses are Done); FAL_AI pass request_id (done at COMPLETED)."),
				{{TEXT("subscription_key"), TEXT("string"), TEXT("MAIN_SITE"), nullptr, false, false},
					{TEXT("request_id"), TEXT("string"), TEXT("FAL_AI"), nullptr, false, false}}},
			{TEXT("import_generated_asset"), TEXT("Hyper3D Rodin"), K::SceneJob, &BlenderAssetLibraryActions::ImportGeneratedAsset,
				TEXT("Import a finished Hyper3D model into Blender under `name`. Give task_uuid (MAIN_SITE) or request_id (FAL_AI). Async job."),
				{{TEXT("name"), TEXT("string"), TEXT("Object name in the scene"), nullptr, true, false},
					{TEXT("task_uuid"), TEXT("string"), TEXT("MAIN_SITE"), nullptr, false, false},
					{TEXT("request_id"), TEXT("string"), TEXT("FAL_AI"), nullptr, false, false}}},
			{TEXT("get_hunyuan3d_status"), TEXT("Hunyuan3D"), K::Sync, &BlenderAssetLibraryActions::GetHunyuan3DStatus,
				TEXT("Whether Hunyuan3D is enabled + mode/credentials configured."),
				{}},
			{TEXT("generate_hunyuan3d_model"), TEXT("Hunyuan3D"), K::Sync, &BlenderAssetLibraryActions::GenerateHunyuan3DModel,
				TEXT("Submit a Hunyuan3D job from text and/or an image URL. Returns job_id; poll_hunyuan_job_status \u2192 import_generated_asset_hunyuan."),
				{{TEXT("text_prompt"), TEXT("string"), TEXT("Description"), nullptr, false, false},
					{TEXT("input_image_url"), TEXT("string"), TEXT("Reference image URL"), nullptr, false, false}}},
			{TEXT("poll_hunyuan_job_status"), TEXT("Hunyuan3D"), K::Sync, &BlenderAssetLibraryActions::PollHunyuanJobStatus,
				TEXT("Hunyuan3D job status (RUN / DONE); DONE lists downloadable model URLs (prefer .glb)."),
				{{TEXT("job_id"), TEXT("string"), TEXT("job_\u2026 id from generate_hunyuan3d_model"), nullptr, true, false}}},
			{TEXT("import_generated_asset_hunyuan"), TEXT("Hunyuan3D"), K::SceneJob, &BlenderAssetLibraryActions::ImportGeneratedAssetHunyuan,
				TEXT("Import a finished Hunyuan3D model (zip/glb URL from the poll result) into Blender under `name`. Async job."),
				{{TEXT("name"), TEXT("string"), TEXT("Object name in the scene"), nullptr, true, false},
					{TEXT("zip_file_url"), TEXT("string"), TEXT("Model URL from poll_hunyuan_job_status"), nullptr, true, false}}},
			{TEXT("open_blend"), TEXT("Scene"), K::Sync, nullptr,
				TEXT("Open a .blend in the interactive Blender (unsaved changes there are discarded)."),
				{{TEXT("filepath"), TEXT("string"), TEXT(".blend file"), nullptr, true, true}}},
			{TEXT("save_blend"), TEXT("Scene"), K::Sync, nullptr,
				TEXT("Save the interactive Blender's file (to `filepath` = Save As, else in place)."),
				{{TEXT("filepath"), TEXT("string"), TEXT("Target .blend (Save As)"), nullptr, false, true}}},
		};
		return Table;
	}
}

void FTessaronBlenderSceneActions::AddSessionParams(TSharedPtr<FJsonObject>& Schema, EBlenderSceneActionKind Kind)
{
	Tessaron::AddSchemaParam(Schema, TEXT("auto_launch"), TEXT("boolean"), TEXT("Start a Dravik-launched Blender GUI if none is connected (default true)"), false,
		TEXT("true"), true);
	if (Kind == EBlenderSceneActionKind::SceneJob || Kind == EBlenderSceneActionKind::CodeJob)
	{
		Tessaron::AddSchemaParam(Schema, TEXT("timeout_s"), TEXT("number"), TEXT("Max seconds to wait for Blender"), false);
	}
}

void FTessaronBlenderSceneActions::AddRequiredPathParam(TSharedPtr<FJsonObject>& Schema, const FString& Name, const FString& Description)
{
	Tessaron::AddSchemaParam(Schema, Name, TEXT("string"), Description, true, FString(), false, {}, ETessaronParamKind::DiskPath);
}

void FTessaronBlenderSceneActions::RegisterActions(FTessaronToolRegistry& Registry)
{
	using namespace BlenderSceneActionTable;
	for (const FSceneActionRow& Row : Rows())
	{
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		for (const FSceneParamRow& Param : Row.Params)
		{
			if (Param.bDiskPath && Param.bRequired)
			{
				AddRequiredPathParam(Schema, Param.Name, Param.Description);
				continue;
			}
			Tessaron::AddSchemaParam(Schema, Param.Name, Param.Type, Param.Description, Param.bRequired, Param.Default ? FString(Param.Default) : FString(),
				Param.Default != nullptr, {}, Param.bDiskPath ? ETessaronParamKind::DiskPath : ETessaronParamKind::None);
		}
		AddSessionParams(Schema, Row.Kind);
		FTessaronActionHandler Handler;
		if (Row.Handler)
		{
			Handler = FTessaronActionHandler::CreateStatic(Row.Handler);
		}
		else
		{
			const FString Name = Row.Name;
			const EBlenderSceneActionKind Kind = Row.Kind;
			Handler = FTessaronActionHandler::CreateLambda([Name, Kind](const TSharedPtr<FJsonObject>& Params) { return HandleSceneAction(Name, Kind, Params); });
		}
		Registry.RegisterAction(TEXT("blender"), Row.Name, Row.Description, Handler, Schema, Row.Category);
	}
}
