// The action table of the image, character, rigging and video actions of the `asset` namespace.
#include "AssetGen/TessaronAssetGenActions.h"

#include "AssetGen/TessaronAssetGenParams.h"
#include "AssetGen/TessaronAssetGenVideoActions.h"
#include "TessaronParamSchema.h"
#include "TessaronToolRegistry.h"

namespace TessaronAssetGenActionsTable
{
	using FHandlerFunction = FTessaronActionResult (*)(const TSharedPtr<FJsonObject>&);

	bool IsAssetGenAvailable()
	{
		return TessaronAssetGenParams::IsAssetGenEnabled();
	}

	void AddGated(FTessaronToolRegistry& Registry, const TCHAR* Action, const FString& Description, FHandlerFunction Handler, const TSharedPtr<FJsonObject>& Schema)
	{
		Registry.RegisterAction(TEXT("asset"), Action, Description, FTessaronActionHandler::CreateStatic(Handler), Schema, FString(),
			&IsAssetGenAvailable, TessaronAssetGenParams::DisabledMessage());
	}

	FString Lines(std::initializer_list<const TCHAR*> Parts)
	{
		FString Text;
		for (const TCHAR* Part : Parts)
		{
			Text += Text.IsEmpty() ? FString(Part) : FString(TEXT("\n")) + Part;
		}
		return Text;
	}

	void RegisterGenerateImage(FTessaronToolRegistry& Registry)
	{
		TSharedPtr<FJsonObject> Schema = Tessaron::MakeSchema({
			{TEXT("prompt"), TEXT("string"), true, nullptr, TEXT("Generation prompt. Target 750–800 chars. Must state photoreal vs cartoon explicitly, plus subject/pose/scene/camera/style/negatives.")},
			{TEXT("negative_prompt"), TEXT("string"), false, nullptr, TEXT("Things to exclude. Meshy has no negative_prompt field, so it is appended to the prompt as 'Avoid: …'.")},
			{TEXT("destination"), TEXT("string"), false, TEXT("/Game/Generated/Images"), TEXT("Long-package path for the output texture (default /Game/Generated/Images).")},
			{TEXT("aspect_ratio"), TEXT("string"), false, nullptr, TEXT("1:1 (default) | 16:9 | 9:16 | 4:3 | 3:4 | 3:2 | 2:3 (model-dependent).")},
			{TEXT("pose_mode"), TEXT("string"), false, nullptr, TEXT("'' | t-pose | a-pose — for character sheets you plan to turn into rigged 3D.")},
			{TEXT("remove_background"), TEXT("boolean"), false, TEXT("false"), TEXT("Transparent/clean background (good image-to-3d input).")},
			{TEXT("resolution"), TEXT("integer"), false, nullptr, TEXT("Ignored by Meshy (no resolution param; size follows aspect_ratio) — kept for compatibility, the result carries a note.")},
			{TEXT("style_preset"), TEXT("string"), false, nullptr, TEXT("Style hint; Meshy has no style field, so it is appended to the prompt as 'Style: …'.")},
		});
		AddGated(Registry, TEXT("generate_image"),
			TEXT("Generate a 2D reference image from a text prompt via the configured AI vendor (Meshy by default), and import the result as a UTexture2D under /Game/. Returns a job_id immediately — poll via dravik_get_async_job until status is 'completed'. Prompt guidance: target 750–800 characters; explicitly state photoreal vs cartoon/stylised; include subject, pose, scene, camera angle, style anchors, and negatives."),
			&TessaronAssetGenActions::HandleGenerateImage, Schema);
	}

	void RegisterGenerateAnimated3D(FTessaronToolRegistry& Registry)
	{
		TSharedPtr<FJsonObject> Schema = Tessaron::MakeSchema({
			{TEXT("prompt"), TEXT("string"), true, nullptr, TEXT("Generation prompt. Target 750–800 chars. Mandatory: humanoid, T-pose, both arms visible, both feet on ground. State photoreal vs cartoon explicitly.")},
			{TEXT("negative_prompt"), TEXT("string"), false, nullptr, TEXT("Things to exclude. Reinforce style: add 'photorealistic, scanned textures' when generating cartoon, or 'low-poly, flat-shaded' when generating photoreal.")},
			{TEXT("destination"), TEXT("string"), false, TEXT("/Game/Generated/Characters"), TEXT("Long-package path for the imported assets (default /Game/Generated/Characters).")},
			{TEXT("size_class"), TEXT("string"), false, TEXT("character"), TEXT("Size class for import-scale guidance: hand_prop | character | vehicle | building.")},
			{TEXT("target_height_cm"), TEXT("number"), false, nullptr, TEXT("Override the size-class default height in centimetres (e.g. 175 for an adult human).")},
			{TEXT("animation_preset"), TEXT("string"), false, TEXT("idle"), TEXT("Curated label mapping to a Meshy action_id. Accepted: idle (default — a low-amplitude breathing loop by design; if the result looks 'barely moving' that is correct, try 'walk' to verify the rig), walk, jog, run, crouch, turn_left, wave, sit_stand, talk, combat_idle, punch, kick, sword, hit, death, jump, stand_up. Unknown values fall back to idle. For the full 500+ library, pass action_id directly.")},
			{TEXT("action_id"), TEXT("integer"), false, nullptr, TEXT("Raw Meshy Animation Library action_id (0–585+). When provided, overrides animation_preset and unlocks the full 500+ library. See https://docs.meshy.ai/en/api/animation-library for the full catalog. Common ids: 0=Idle, 1=Walking_Woman, 14=Run_02, 290=Wave_One_Hand, 466=Regular_Jump.")},
			{TEXT("pose_mode"), TEXT("string"), false, TEXT("t-pose"), TEXT("Pose Meshy generates the model in — strongly affects rigging quality for humanoid characters. 't-pose' (default, Meshy's recommendation) | 'a-pose' (fallback when T-pose fails — Meshy explicitly notes T-pose doesn't succeed 100% of the time) | '' to let Meshy choose.")},
			{TEXT("animations"), TEXT("array"), false, nullptr, TEXT("≤10 preset labels and/or library action ids → Meshy action_ids: ONE file with one clip per action (3 credits each). Wins over animation_preset/action_id. Browse ids with asset.list_meshy_animations.")},
			{TEXT("motion_prompt"), TEXT("string"), false, nullptr, TEXT("Text-to-motion description (≤400 chars) instead of a library clip (biped rigs; +10 credits prime / +3 swift).")},
			{TEXT("motion_duration"), TEXT("number"), false, TEXT("4"), TEXT("Text-to-motion clip length 2–10 s.")},
			{TEXT("motion_mode"), TEXT("string"), false, TEXT("prime"), TEXT("Text-to-motion mode prime | swift.")},
			{TEXT("import_basic_animations"), TEXT("boolean"), false, TEXT("true"), TEXT("Also import the rig's free walking/running clips as AnimSequences; a clip that cannot be imported or saved is named with why in not_imported.")},
			{TEXT("remove_background"), TEXT("boolean"), false, TEXT("true"), TEXT("Stage-1 image with a clean background (better image-to-3d).")},
			{TEXT("ai_model"), TEXT("string"), false, nullptr, TEXT("Image-to-3d model: meshy-6-lite | meshy-6 | meshy-7.1 | meshy-t2 | latest (default: Project Settings 3D Model).")},
			{TEXT("topology"), TEXT("string"), false, nullptr, TEXT("quad | triangle (default: Project Settings).")},
			{TEXT("target_polycount"), TEXT("integer"), false, nullptr, TEXT("100–300000 (meshy-t2 100–15000; default: Project Settings).")},
			{TEXT("enable_pbr"), TEXT("boolean"), false, TEXT("false"), TEXT("Metallic/roughness/normal maps.")},
			{TEXT("texture_resolution"), TEXT("string"), false, nullptr, TEXT("2k | 4k | 8k (4k/8k need meshy-6 / 7.1 / t2).")},
			{TEXT("texture_prompt"), TEXT("string"), false, nullptr, TEXT("Extra texture guidance (≤800).")},
			{TEXT("geometry_resolution"), TEXT("string"), false, nullptr, TEXT("standard | 2k | 4k (meshy-7.1 / latest, +5 credits).")},
			{TEXT("auto_rig"), TEXT("boolean"), false, TEXT("true"), TEXT("Run rigging + animation stages (humanoid only — Meshy's animation library is biped-only, so quadrupeds rig but won't animate visibly). Set false for a refined static mesh.")},
			{TEXT("asset_name"), TEXT("string"), false, nullptr, TEXT("Override the imported asset basename. Defaults to Meshy_<jobid-suffix> for per-run uniqueness. A generation under the same asset_name replaces its own earlier assets; any other asset of a name the import makes (mesh, skeleton, materials, textures) is kept, and the import takes the next free name (_1, _2 …), listed in renamed_assets. UE derives the paired Skeleton as <asset_name>_Skeleton automatically. Recommended: a project convention like 'SK_MyCharacter'.")},
		});
		AddGated(Registry, TEXT("generate_animated_3d"),
			TEXT("Generate a rigged, animated humanoid SkeletalMesh from a text prompt via Meshy's text→image→3D→rig→animation pipeline, and import the result as a SkeletalMesh + Skeleton + AnimSequence under /Game/. Returns a job_id immediately — poll dravik_get_async_job. Humanoid + T-pose required; non-humanoid prompts fail at the rigging stage. Prompt guidance: target 750–800 chars, explicit photoreal vs stylised."),
			&TessaronAssetGenActions::HandleGenerateAnimated3D, Schema);
	}

	void RegisterRigMesh(FTessaronToolRegistry& Registry)
	{
		TSharedPtr<FJsonObject> Schema = Tessaron::MakeSchema({
			{TEXT("asset_path"), TEXT("string"), true, nullptr, TEXT("Asset path of the StaticMesh (or SkeletalMesh) to rig.")},
			{TEXT("method"), TEXT("string"), false, TEXT("auto"), TEXT("'auto' (meshy if active vendor is Meshy & configured, else native) | 'meshy' (AI humanoid auto-rig - textured humanoid, <=300k faces, +Z) | 'native' (UE single-bone rigid rig, any mesh, offline).")},
			{TEXT("height_meters"), TEXT("number"), false, TEXT("1.7"), TEXT("[meshy] Approximate character height in metres (Meshy rig scale). Default 1.7.")},
			{TEXT("animate"), TEXT("boolean"), false, TEXT("false"), TEXT("[meshy] Run an animation pass after rigging and return the animated take (FBX). Default false.")},
			{TEXT("animation_preset"), TEXT("string"), false, TEXT("idle"), TEXT("[meshy] Curated animation label when animate=true (idle, walk, run, wave, ...). Default idle.")},
			{TEXT("action_id"), TEXT("integer"), false, nullptr, TEXT("[meshy] Raw Meshy Animation Library action_id; overrides animation_preset when >=0.")},
			{TEXT("animations"), TEXT("array"), false, nullptr, TEXT("[meshy] ≤10 preset labels / library ids → one animated file with one clip each (implies animate=true, 3 credits each).")},
			{TEXT("import_basic_animations"), TEXT("boolean"), false, TEXT("true"), TEXT("[meshy] Also import the rig's free walking/running clips; a clip that cannot be imported or saved is named with why in not_imported.")},
			{TEXT("root_bone_name"), TEXT("string"), false, TEXT("root"), TEXT("[native] Name of the single root bone the rigid rig binds to. Default 'root'.")},
			{TEXT("destination"), TEXT("string"), false, TEXT("/Game/Generated/Characters"), TEXT("Long-package path for the imported rigged assets (default /Game/Generated/Characters).")},
		});
		// No switch: the native rig works offline, so it stays callable with generation switched off.
		Registry.RegisterAction(TEXT("asset"), TEXT("rig_mesh"), Lines({
				TEXT("Rig an existing StaticMesh (or SkeletalMesh) into a rigged SkeletalMesh. Two methods:"),
				TEXT("  meshy  -> AI humanoid auto-rig: exports the mesh to GLB, uploads it, runs Meshy /rigging, imports the rigged SkeletalMesh. REQUIRES a textured HUMANOID mesh, <=300k faces, facing +Z. Optional `animate`."),
				TEXT("  native -> UE-native rigid rig: converts the mesh to a single-root-bone SkeletalMesh (props, doors, wheels, weapons). Works on ANY mesh, offline, but is rigid (no deformable skinning)."),
				TEXT("  auto   -> meshy when the active asset-gen vendor is Meshy & configured, else native."),
				TEXT("meshy returns a job_id (poll dravik_get_async_job); native returns synchronously."),
			}),
			FTessaronActionHandler::CreateStatic(&TessaronAssetGenActions::HandleRigMesh), Schema, FString());
	}

	void RegisterGenerateImages(FTessaronToolRegistry& Registry)
	{
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Tessaron::AddRequiredSchemaParam(Schema, TEXT("prompt"), TEXT("string"), TEXT("Image prompt (≤800 chars). Describes appearance/composition/style. For concept art / icons / scene refs — NOT 3D-pipeline inputs."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("backend"), TEXT("string"), TEXT("Backend selection: 'auto' (prefer fal if keyed, else openai) | 'fal' (multi-model fan-out across FalImageModelsMask) | 'openai' (direct gpt-image-2). Never silently falls back."), TEXT("auto"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("count"), TEXT("integer"), TEXT("Number of images (1–32). Default 0 = use selected-fal-model count (backend-parity rule)."), TEXT("0"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("aspect_ratio"), TEXT("string"), TEXT("Output aspect: 1:1 | 16:9 | 9:16 | 4:3 | 3:4."), TEXT("1:1"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("transparent"), TEXT("boolean"), TEXT("Transparent background. OpenAI and fal GPT-Image models (2 / 2.5): background=transparent; other fal models have no transparency parameter (use asset.remove_background afterwards)."), TEXT("false"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("quality"), TEXT("string"), TEXT("[openai] low | medium | high | xhigh | max (xhigh/max: gpt-image-2.5). Model = Project Settings → OpenAI Image Model."), TEXT("medium"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("size"), TEXT("string"), TEXT("[openai] Explicit WxH (multiples of 16, max edge 3840, ≤3:1), e.g. 2048x2048 / 3840x2160. Overrides aspect_ratio; cost scales with area."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("output_format"), TEXT("string"), TEXT("[openai] png (default) | jpeg."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("output_compression"), TEXT("integer"), TEXT("[openai] 0–100 (jpeg)."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("moderation"), TEXT("string"), TEXT("[openai] auto (default) | low."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("negative_prompt"), TEXT("string"), TEXT("Things to exclude. Honored by fal Flux models; ignored by gpt-image-2 / Nano Banana."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("seed"), TEXT("integer"), TEXT("Base seed. fal: per-item seed = base + index. OpenAI: ignored (gpt-image-2 has no seed param)."), TEXT("0"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("destination"), TEXT("string"), TEXT("Long-package folder for the imported textures (default /Game/Generated/Images). Auto-named T_GenImg_<NN>_<model> per item."), TEXT("/Game/Generated/Images"));
		AddGated(Registry, TEXT("generate_images"), Lines({
				TEXT("Generate N (1–32) general-purpose 2D images from a single text prompt. Use this for concept art, mood boards, scene/UI/icon references — NOT for 3D-asset pipeline inputs (use asset.generate_image for those). Two backends, picked by the `backend` param:"),
				TEXT("  fal    → multi-model fan-out across the models selected in FalImageModelsMask (default: Nano Banana 2 + Flux Schnell + GPT-Image-2 + Flux Dev). Round-robins N images across the selected models — N=count if given, else the selected-model count."),
				TEXT("  openai → direct gpt-image-2 (OpenAI Images API). All N images from one model."),
				TEXT("  auto   → fal if FalApiKey is configured, else openai if OpenAiApiKey is set."),
				TEXT("Returns a job_id immediately — poll dravik_get_async_job until status='completed'. Each image is imported as a UTexture2D under `destination` with auto-name T_GenImg_<NN>_<model>. Cost charged against the same AssetGenSessionCreditCap pool as asset.generate_image. Prompt ≤800 chars. `transparent` requests transparent backgrounds (best-effort per model)."),
			}),
			&TessaronAssetGenActions::HandleGenerateImages, Schema);
	}

	void RegisterGenerateVfxTexture(FTessaronToolRegistry& Registry)
	{
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Tessaron::AddRequiredSchemaParam(Schema, TEXT("prompt"), TEXT("string"), TEXT("Texture prompt (≤800 chars). E.g. 'soft round smoke puff, white on black, radial soft alpha'."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("destination"), TEXT("string"), TEXT("Folder for the texture + material (default <AssetGenRoot>/VFX)."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("backend"), TEXT("string"), TEXT("auto | fal | openai"), TEXT("auto"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("aspect_ratio"), TEXT("string"), TEXT("1:1 | 16:9 | 9:16 | 4:3 | 3:4"), TEXT("1:1"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("seed"), TEXT("integer"), TEXT("Generation seed (0 = random)"), TEXT("0"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("blend_mode"), TEXT("string"), TEXT("Material blend: Additive | Translucent | Masked | Modulate | ..."), TEXT("Additive"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("unlit"), TEXT("bool"), TEXT("Unlit material"), TEXT("true"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("two_sided"), TEXT("bool"), TEXT("Two-sided material"), TEXT("true"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("material_path"), TEXT("string"), TEXT("Explicit /Game path for the material (default: texture folder, T_ -> M_)"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("niagara_system"), TEXT("string"), TEXT("Niagara system asset to assign the material into (optional)"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("emitter"), TEXT("string"), TEXT("Emitter name (required with niagara_system)"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("renderer_index"), TEXT("integer"), TEXT("Renderer index on the emitter (required with niagara_system)"));
		AddGated(Registry, TEXT("generate_vfx_texture"),
			TEXT("VFX auto-textures: generate an image from a prompt (asset.generate_images), build a particle material from it (material.create_particle_material), and optionally assign that material to a Niagara renderer (niagara.set_renderer_material). Returns a job_id immediately — poll dravik_get_async_job. Provide niagara_system + emitter + renderer_index to auto-assign; omit them to just get a ready-to-use texture + material. Same credit cap as generate_image."),
			&TessaronAssetGenActions::HandleGenerateVfxTexture, Schema);
	}

	void RegisterEditImage(FTessaronToolRegistry& Registry)
	{
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Tessaron::AddRequiredSchemaParam(Schema, TEXT("prompt"), TEXT("string"), TEXT("Edit instruction (≤800 chars). Describes the change, e.g. 'make it night', 'add a red scarf', 'replace the background with a forest'."));
		Tessaron::AddRequiredSchemaParam(Schema, TEXT("source_image"), TEXT("string"), TEXT("Image to edit: public URL OR absolute local path. For iterative editing, pass a previous edit's local_image_path."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("reference_images"), TEXT("array"), TEXT("0–6 style/subject reference images (URLs or local paths) — the reference panel. fal nano-banana & OpenAI both accept multiple."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("mask"), TEXT("string"), TEXT("PNG mask (URL or local path) for in-painting: edits land where the mask is transparent. Forces the openai backend."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("backend"), TEXT("string"), TEXT("'auto' (openai if mask, else fal, else openai) | 'fal' (nano-banana/edit, no mask) | 'openai' (/v1/images/edits, supports mask)."), TEXT("auto"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("count"), TEXT("integer"), TEXT("Number of variations: fal 1–4, openai 1–10."), TEXT("1"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("model"), TEXT("string"), TEXT("[fal] nano-banana ($0.039/img) | nano-banana-pro ($0.15/img, higher fidelity)."), TEXT("nano-banana"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("quality"), TEXT("string"), TEXT("[openai] low | medium | high | xhigh | max (xhigh/max: gpt-image-2.5 only)."), TEXT("medium"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("transparent"), TEXT("boolean"), TEXT("[openai] Transparent background (PNG/WebP output)."), TEXT("false"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("aspect_ratio"), TEXT("string"), TEXT("'auto' (preserve source) | 1:1 | 16:9 | 9:16 | 4:3 | 3:4."), TEXT("auto"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("negative_prompt"), TEXT("string"), TEXT("Things to avoid (honored by some models)."));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("seed"), TEXT("integer"), TEXT("Base seed (fal). OpenAI ignores it."), TEXT("0"));
		Tessaron::AddOptionalSchemaParam(Schema, TEXT("destination"), TEXT("string"), TEXT("Long-package folder for imported textures (default /Game/Generated/Images). Auto-named T_EditImg_<NN>."), TEXT("/Game/Generated/Images"));
		AddGated(Registry, TEXT("edit_image"), Lines({
				TEXT("Edit an existing image from a text instruction, optionally steered by reference images and/or confined to a masked region (in-painting). Backends:"),
				TEXT("  fal    → nano-banana/edit: instruction edit + up to several reference images (the reference panel). No mask."),
				TEXT("  openai → /v1/images/edits: true masked in-painting (edits land where the mask PNG is transparent); also accepts the source + references as input images."),
				TEXT("  auto   → openai when a mask is given, else fal if FalApiKey is set, else openai."),
				TEXT("Each image arg (source_image, reference_images[], mask) is a public URL OR an absolute local path. Returns a job_id immediately — poll dravik_get_async_job until status='completed'. Results import as UTexture2D under `destination` (T_EditImg_<NN>). Iterative editing needs no session: feed a returned local_image_path back as source_image. Same credit cap as generate_image."),
			}),
			&TessaronAssetGenActions::HandleEditImage, Schema);
	}
}

void FTessaronAssetGenActions::Register(FTessaronToolRegistry& Registry)
{
	using namespace TessaronAssetGenActionsTable;
	RegisterGenerateImage(Registry);
	RegisterGenerateAnimated3D(Registry);
	RegisterRigMesh(Registry);
	TessaronAssetGenActions::RegisterVideoActions(Registry);
	RegisterGenerateImages(Registry);
	RegisterGenerateVfxTexture(Registry);
	RegisterEditImage(Registry);
}
