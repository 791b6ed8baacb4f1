// Registration of the 3D actions: descriptions and parameter schemas.
#include "AssetGen/TessaronAssetGen3DActions.h"

#include "TessaronParamSchema.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"

namespace TessaronAssetGen3DRegister
{
	const TCHAR* const DisabledMessage = TEXT("Asset generation is disabled. Enable in Project Settings → Plugins → Dravik → Asset Generation.");

	bool IsAvailable()
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		return Settings && Settings->bAssetGenEnabled;
	}

	void Param(TSharedPtr<FJsonObject>& Schema, const TCHAR* Name, const TCHAR* Type, const TCHAR* Description, const TCHAR* Default = nullptr,
		bool bRequired = false)
	{
		Tessaron::AddSchemaParam(Schema, Name, Type, Description, bRequired, Default ? FString(Default) : FString(), Default != nullptr);
	}

	void Add(FTessaronToolRegistry& Registry, const TCHAR* Action, const FString& Description,
		FTessaronActionResult (*Handler)(const TSharedPtr<FJsonObject>&), const TSharedPtr<FJsonObject>& Schema)
	{
		Registry.RegisterAction(TEXT("asset"), Action, Description, FTessaronActionHandler::CreateStatic(Handler), Schema, FString(),
			&IsAvailable, DisabledMessage);
	}

	TSharedPtr<FJsonObject> MeshSchema()
	{
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Param(Schema, TEXT("asset_path"), TEXT("string"), TEXT("UE StaticMesh/SkeletalMesh to process (exported to GLB and sent inline)."));
		Param(Schema, TEXT("input_task_id"), TEXT("string"), TEXT("A succeeded Meshy task id (image-to-3d / generate_3d meshy_task_id / retexture …)."));
		Param(Schema, TEXT("model_url"), TEXT("string"), TEXT("Public URL of a .glb/.gltf/.obj/.fbx/.stl."));
		Param(Schema, TEXT("local_file"), TEXT("string"), TEXT("Path of a model file inside the project folder (absolute, or relative to the project folder); files elsewhere are refused."));
		Param(Schema, TEXT("destination"), TEXT("string"), TEXT("Long-package path (default /Game/Generated/Meshes)."), TEXT("/Game/Generated/Meshes"));
		Param(Schema, TEXT("asset_name"), TEXT("string"), TEXT("Imported asset basename."));
		return Schema;
	}

	FString MeshDescription(const TCHAR* Head)
	{
		return FString(Head) + TEXT("Input: exactly one of asset_path (UE mesh, exported to GLB) | input_task_id (succeeded Meshy task) | model_url | local_file.")
			+ TEXT(" Returns a job_id.");
	}
}

void FTessaronAssetGen3DActions::Register(FTessaronToolRegistry& Registry)
{
	using namespace TessaronAssetGen3DRegister;
	{
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Param(Schema, TEXT("search"), TEXT("string"), TEXT("Substring match on name/key (e.g. 'walk', 'sword')."));
		Param(Schema, TEXT("category"), TEXT("string"), TEXT("Exact category or sub_category: WalkAndRun | BodyMovements | DailyActions | Fighting | Dancing | …"));
		Param(Schema, TEXT("limit"), TEXT("integer"), TEXT("Max entries returned (1–1000)."), TEXT("100"));
		Add(Registry, TEXT("list_meshy_animations"),
			TEXT("List Meshy's animation library (free, no credits): action_id, name, key, category, sub_category, preview_url. Use the ids in generate_animated_3d / rig_mesh / generate_motion `animations`. Returns a job_id (cached after the first call)."),
			&FTessaronAssetGen3DActions::HandleListMeshyAnimations, Schema);
	}
	{
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Param(Schema, TEXT("prompt"), TEXT("string"), TEXT("Text → image → 3D (≤800 chars). Describe ONE object, neutral background, full view."));
		Param(Schema, TEXT("negative_prompt"), TEXT("string"), TEXT("Folded into the text-to-image prompt as 'Avoid: …'."));
		Param(Schema, TEXT("images"), TEXT("array"), TEXT("1–4 local image paths or URLs of the same object (2–4 = multi-view → multi-image-to-3d)."));
		Param(Schema, TEXT("vendor"), TEXT("string"), TEXT("meshy (default) | fal."), TEXT("meshy"));
		Param(Schema, TEXT("fal_model"), TEXT("string"), TEXT("[fal] hunyuan3d-3.1 (default, $0.375 +$0.15 PBR +$0.15 multi-view) | trellis-2 ($0.30) | rodin-v2.5 ($0.40) | tripo-h3.1 ($0.30 textured)."), TEXT("hunyuan3d-3.1"));
		Param(Schema, TEXT("ai_model"), TEXT("string"), TEXT("[meshy] meshy-6-lite | meshy-6 | meshy-7.1 | meshy-t2 (game topology) | latest. Default: Project Settings 3D Model."));
		Param(Schema, TEXT("topology"), TEXT("string"), TEXT("[meshy] quad | triangle (default: Project Settings)."));
		Param(Schema, TEXT("target_polycount"), TEXT("integer"), TEXT("[meshy] 100–300000 (meshy-t2: 100–15000). [fal] face count hint."));
		Param(Schema, TEXT("texture"), TEXT("boolean"), TEXT("Generate textures (false = geometry only, cheaper)."), TEXT("true"));
		Param(Schema, TEXT("enable_pbr"), TEXT("boolean"), TEXT("Metallic/roughness/normal maps in addition to base color."), TEXT("false"));
		Param(Schema, TEXT("texture_resolution"), TEXT("string"), TEXT("[meshy] 2k | 4k | 8k (4k/8k need meshy-6 / 7.1 / t2)."));
		Param(Schema, TEXT("texture_prompt"), TEXT("string"), TEXT("[meshy] Extra texture guidance (≤800)."));
		Param(Schema, TEXT("geometry_resolution"), TEXT("string"), TEXT("[meshy] standard | 2k | 4k (meshy-7.1 / latest, +5 credits)."));
		Param(Schema, TEXT("auto_size"), TEXT("boolean"), TEXT("[meshy] AI-estimated real-world size."), TEXT("false"));
		Param(Schema, TEXT("origin_at"), TEXT("string"), TEXT("[meshy] bottom | center (with auto_size)."));
		Param(Schema, TEXT("pose_mode"), TEXT("string"), TEXT("[meshy] '' | t-pose | a-pose (characters you plan to rig)."));
		Param(Schema, TEXT("destination"), TEXT("string"), TEXT("Long-package path (default /Game/Generated/Meshes)."), TEXT("/Game/Generated/Meshes"));
		Param(Schema, TEXT("asset_name"), TEXT("string"), TEXT("Imported asset basename (default SM_Meshy_<job> / SM_Fal_<job>)."));
		Add(Registry, TEXT("generate_3d"),
			TEXT("Generate a textured static 3D model and import it as a StaticMesh (+ PBR materials/textures) under /Game/. Inputs: `prompt` (text → Meshy text-to-image → image-to-3d) OR `images` (1 image → image-to-3d; 2–4 views of the same object → multi-image-to-3d). vendor='meshy' (default; credits per docs.meshy.ai pricing) or 'fal' with fal_model hunyuan3d-3.1 | trellis-2 | rodin-v2.5 | tripo-h3.1 (image input required). Returns a job_id; the result carries meshy task ids reusable with remesh_mesh / retexture_mesh / uv_unwrap_mesh."),
			&FTessaronAssetGen3DActions::HandleGenerate3D, Schema);
	}
	{
		TSharedPtr<FJsonObject> Schema = MeshSchema();
		Param(Schema, TEXT("target_polycount"), TEXT("integer"), TEXT("100–300000."), TEXT("30000"));
		Param(Schema, TEXT("topology"), TEXT("string"), TEXT("quad | triangle."), TEXT("triangle"));
		Param(Schema, TEXT("decimation_mode"), TEXT("integer"), TEXT("1 adaptive-ultra … 4 adaptive-low (overrides target_polycount)."));
		Add(Registry, TEXT("remesh_mesh"),
			MeshDescription(TEXT("Remesh a model with Meshy (5 credits): new quad/triangle topology at a target polycount, output imported as a StaticMesh. ")),
			&FTessaronAssetGen3DActions::HandleRemesh, Schema);
	}
	Add(Registry, TEXT("uv_unwrap_mesh"),
		MeshDescription(TEXT("Generate a clean UV layout with Meshy (5 credits; ≤40k faces, output is triangulated), imported as a StaticMesh. ")),
		&FTessaronAssetGen3DActions::HandleUvUnwrap, MeshSchema());
	{
		TSharedPtr<FJsonObject> Schema = MeshSchema();
		Param(Schema, TEXT("text_style_prompt"), TEXT("string"), TEXT("Texture description (≤800). One of text_style_prompt / style_image required."));
		Param(Schema, TEXT("style_image"), TEXT("string"), TEXT("Local path or URL of a style reference image."));
		Param(Schema, TEXT("ai_model"), TEXT("string"), TEXT("meshy-6-lite | meshy-6 | meshy-7 | latest."), TEXT("latest"));
		Param(Schema, TEXT("enable_original_uv"), TEXT("boolean"), TEXT("Keep the model's existing UV layout."), TEXT("false"));
		Param(Schema, TEXT("enable_pbr"), TEXT("boolean"), TEXT("Metallic/roughness/normal maps."), TEXT("false"));
		Param(Schema, TEXT("texture_resolution"), TEXT("string"), TEXT("2k | 4k | 8k."), TEXT("2k"));
		Param(Schema, TEXT("remove_lighting"), TEXT("boolean"), TEXT("Strip baked highlights/shadows (meshy-6)."), TEXT("true"));
		Add(Registry, TEXT("retexture_mesh"),
			MeshDescription(TEXT("Re-texture a model with Meshy (10 credits, 15 at 8k) from a text prompt or a style image, imported as a StaticMesh with new materials. ")),
			&FTessaronAssetGen3DActions::HandleRetexture, Schema);
	}
	{
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Param(Schema, TEXT("rig_task_id"), TEXT("string"), TEXT("Meshy rigging task id (generate_animated_3d / rig_mesh result `rig_task_id`)."), nullptr, true);
		Param(Schema, TEXT("prompt"), TEXT("string"), TEXT("Text-to-motion description (≤400 chars), e.g. 'a boxer throws a jab-cross then steps back'. Biped rigs only."));
		Param(Schema, TEXT("duration"), TEXT("number"), TEXT("Text-to-motion length 2–10 s (0.5 s steps)."), TEXT("4"));
		Param(Schema, TEXT("mode"), TEXT("string"), TEXT("Text-to-motion mode: prime (10 credits) | swift (3 credits)."), TEXT("prime"));
		Param(Schema, TEXT("animations"), TEXT("array"), TEXT("≤10 library action ids or preset labels (alternative to prompt)."));
		Param(Schema, TEXT("skeleton_path"), TEXT("string"), TEXT("Existing Skeleton to import the clips onto (e.g. the one generate_animated_3d created)."));
		Param(Schema, TEXT("destination"), TEXT("string"), TEXT("Long-package path (default /Game/Generated/Animations)."), TEXT("/Game/Generated/Animations"));
		Param(Schema, TEXT("asset_name"), TEXT("string"), TEXT("Imported asset basename."));
		Add(Registry, TEXT("generate_motion"),
			TEXT("Animate an existing Meshy rig (rig_task_id from generate_animated_3d / rig_mesh, valid ~3 days). Either `prompt` → Meshy text-to-motion (prime 10 credits FBX / swift 3 credits BVH) or `animations` (≤10 library ids / preset labels, 3 credits each, one file with one clip per action). With `skeleton_path` the clips import as AnimSequences onto that skeleton; otherwise the animated character imports as a new SkeletalMesh + AnimSequences. Returns a job_id."),
			&FTessaronAssetGen3DActions::HandleGenerateMotion, Schema);
	}
}
