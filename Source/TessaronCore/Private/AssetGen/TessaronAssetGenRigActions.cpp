// asset.rig_mesh: the provider's humanoid auto-rig on an exported and uploaded mesh, or the rigid rig of
// the `animation` module.
#include "AssetGen/TessaronAssetGenActions.h"

#include "AssetGen/TessaronAssetGen3DActions.h"
#include "AssetGen/TessaronAssetGenParams.h"
#include "AssetGen/TessaronMeshyParams.h"
#include "Engine/SkeletalMesh.h"
#include "Engine/StaticMesh.h"
#include "FalHttp.h"
#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "TessaronAssetGenRegistry.h"
#include "Registry/TessaronJobFinish.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronGltfExport.h"
#include "TessaronPackagePath.h"
#include "TessaronToolRegistry.h"
#include "UObject/UObjectGlobals.h"

namespace TessaronAssetGenRigActionsLocal
{
	using namespace TessaronAssetGenParams;
	// Checked against LOD 0 of a static mesh; the refusal text states the limit as 300k and has to
	// change with it.
	constexpr int32 MaxMeshyTriangles = 300000;

	// An asset path whose package part is a valid long package name; "/Game/A/B" names the object B.B.
	bool ReadAssetPath(const FString& AssetPath, FString& OutObjectPath, FString& OutError)
	{
		FString PackagePart = AssetPath;
		FString ObjectName;
		// Split leaves both outputs untouched when there is no dot, so PackagePart keeps the whole
		// path and ObjectName stays empty, which selects the short package name below.
		AssetPath.Split(TEXT("."), &PackagePart, &ObjectName);
		FString Normalized;
		const FString Error = Tessaron::PackagePath::Validate(PackagePart, Normalized);
		if (!Error.IsEmpty())
		{
			OutError = FString::Printf(TEXT("asset_path: %s"), *Error);
			return false;
		}
		OutObjectPath = Normalized + TEXT(".") + (ObjectName.IsEmpty() ? FPackageName::GetShortName(Normalized) : ObjectName);
		return true;
	}

	// Hands the work to the animation module's action and returns its result unchanged; no credits
	// are held and no job is created here. Params is dereferenced, so the caller must have checked
	// it. The asset path goes on as the caller wrote it, not in its normalized form.
	FTessaronActionResult RunNative(const FString& AssetPath, const FString& Destination, const TSharedPtr<FJsonObject>& Params)
	{
		TSharedPtr<FJsonObject> Forwarded = MakeShared<FJsonObject>();
		Forwarded->SetStringField(TEXT("asset_path"), AssetPath);
		Forwarded->SetStringField(TEXT("destination"), Destination);
		FString RootBone;
		if (Params->TryGetStringField(TEXT("root_bone_name"), RootBone) && !RootBone.IsEmpty())
		{
			Forwarded->SetStringField(TEXT("root_bone_name"), RootBone);
		}
		return FTessaronToolRegistry::Get().ExecuteAction(TEXT("animation"), TEXT("rig_static_mesh"), Forwarded);
	}

	// State the upload callback needs after HandleRigMesh has returned. The model URL in Request
	// is not known until the upload ends, and OnUploaded fills it in.
	struct FRigUpload
	{
		FString JobId;
		FString VendorId;
		FString Destination;
		FString AssetName;
		FAssetGenRigRequest Request;
	};

	// Continues the job once the GLB upload has ended: it starts the rig and passes the result to
	// FinishRigMesh. An error can't be returned to the action's caller from here, so it is
	// reported by failing the job, which also gives back the held credits.
	void OnUploaded(const FRigUpload& Upload, bool bOk, const FString& Url, const FString& Error)
	{
		if (!bOk)
		{
			TessaronJobFinish::Fail(Upload.JobId, FString::Printf(TEXT("GLB upload failed: %s"), *Error));
			return;
		}
		// Found again by vendor: a job still uploading at shut-down never reaches a destroyed provider.
		ITessaronAssetGenProvider* Provider = FTessaronAssetGenRegistry::Get().Resolve(Upload.VendorId);
		if (!Provider)
		{
			TessaronJobFinish::Fail(Upload.JobId, TEXT("rig_mesh meshy: no asset-gen provider available"));
			return;
		}
		FAssetGenRigRequest Request = Upload.Request;
		Request.ModelUrl = Url;
		const FString JobId = Upload.JobId;
		const FString Destination = Upload.Destination;
		const FString AssetName = Upload.AssetName;
		// Read from the request because naming action ids turns animation on even when the caller
		// passed animate=false.
		const bool bAnimate = Request.bAnimate;
		Provider->StartRigModel(Request, JobId, [JobId, Destination, AssetName, bAnimate](FAssetGenRigResult Result)
		{
			TessaronAssetGenActions::FinishRigMesh(JobId, Destination, AssetName, bAnimate, MoveTemp(Result));
		});
	}
}

// Validates, reserves credits, exports a GLB and starts its upload, then replies with a job id
// while the rig goes on in callbacks. The checks come before the costly steps: parameters,
// provider, asset and credit cap, then the export.
FTessaronActionResult TessaronAssetGenActions::HandleRigMesh(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronAssetGenRigActionsLocal;
	if (!Params.IsValid())
	{
		return FTessaronActionResult::Error(TEXT("Missing params object"), InvalidParams);
	}
	const FString AssetPath = String(Params, TEXT("asset_path"));
	if (AssetPath.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("Missing or empty required param: asset_path"), InvalidParams);
	}
	const FString Method = String(Params, TEXT("method"), TEXT("auto")).ToLower();
	if (Method != TEXT("auto") && Method != TEXT("meshy") && Method != TEXT("native"))
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("method must be 'auto' | 'meshy' | 'native' (got '%s')"), *Method), InvalidParams);
	}
	FString ObjectPath;
	FString Destination;
	FString ParamError;
	if (!ReadAssetPath(AssetPath, ObjectPath, ParamError)
		|| !TessaronAssetGen3D::ReadDestination(Params, TessaronAssetGen3D::MakeGeneratedContentPath(TEXT("Characters")), Destination, ParamError)
		|| !TessaronAssetGen3D::CheckAssetNameParam(Params, ParamError))
	{
		return FTessaronActionResult::Error(ParamError, InvalidParams);
	}
	// Decided before the provider is looked up, so the native rig does not depend on asset
	// generation being enabled.
	if (Method == TEXT("native"))
	{
		return RunNative(AssetPath, Destination, Params);
	}
	ITessaronAssetGenProvider* Provider = FTessaronAssetGenRegistry::Get().ResolveActive();
	FString ConfigError;
	// The order matters: the null test guards the calls after it, and IsConfigured is asked of a
	// Meshy provider alone, so ConfigError stays empty for another vendor.
	const bool bMeshyUsable = Provider && Provider->GetVendorId().Equals(TEXT("meshy"), ESearchCase::IgnoreCase) && Provider->IsConfigured(ConfigError);
	if (!bMeshyUsable)
	{
		// With auto, an unusable provider is no error but a reason to go native; an explicit meshy
		// request is refused instead of silently getting another kind of rig.
		if (Method == TEXT("auto"))
		{
			return RunNative(AssetPath, Destination, Params);
		}
		if (!Provider)
		{
			return FTessaronActionResult::Error(TEXT("rig_mesh meshy: no asset-gen provider available"), Refused);
		}
		return FTessaronActionResult::Error(FString::Printf(TEXT("rig_mesh meshy: active asset-gen vendor is not Meshy or not configured: %s"), *ConfigError), Refused);
	}
	UObject* Asset = StaticLoadObject(UObject::StaticClass(), nullptr, *ObjectPath);
	if (!Asset)
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("Failed to load asset: %s"), *AssetPath), InvalidParams);
	}
	UStaticMesh* StaticMesh = Cast<UStaticMesh>(Asset);
	if (!StaticMesh && !Cast<USkeletalMesh>(Asset))
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("Asset is not a StaticMesh or SkeletalMesh: %s (%s)"), *AssetPath, *Asset->GetClass()->GetName()), InvalidParams);
	}
	if (StaticMesh && StaticMesh->GetNumTriangles(0) > MaxMeshyTriangles)
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("Mesh has %d triangles; Meshy rigging supports <=300k faces. Reduce with mesh.fix_mesh_quality / a remesh first."),
			StaticMesh->GetNumTriangles(0)), InvalidParams);
	}
	FRigUpload Upload;
	Upload.VendorId = Provider->GetVendorId();
	Upload.Destination = Destination;
	const double Height = Number(Params, TEXT("height_meters"), 1.7);
	// A height of 0.1 or less, zero and negative values included, falls back to 1.7.
	Upload.Request.HeightMeters = Height > 0.1 ? static_cast<float>(Height) : 1.7f;
	Upload.Request.bAnimate = Bool(Params, TEXT("animate"), false);
	Upload.Request.AnimationPreset = String(Params, TEXT("animation_preset"), TEXT("idle"));
	Upload.Request.ActionId = Int(Params, TEXT("action_id"), -1);
	if (!TessaronMeshyParams::ParseActionIds(Params, Upload.Request.ActionIds, ParamError))
	{
		return FTessaronActionResult::Error(ParamError, InvalidParams);
	}
	Upload.Request.bImportBasicAnimations = Bool(Params, TEXT("import_basic_animations"), true);
	// Named actions imply animation. This has to precede the estimate, which would otherwise come
	// to 5 for a request with action ids.
	if (Upload.Request.ActionIds.Num() > 0)
	{
		Upload.Request.bAnimate = true;
	}
	// The rig counts 5 and each animation 3: no animation gives 5, animation without ids gives 5 +
	// 3 * 1 = 8, and three ids give 5 + 3 * 3 = 14.
	const int32 Estimate = Upload.Request.bAnimate ? 5 + 3 * FMath::Max(1, Upload.Request.ActionIds.Num()) : 5;
	// Checked before any job exists, like every other paid generation.
	FTessaronCreditHold Hold;
	// A return between here and HandToJob gives the credits back through the destructor of Hold.
	if (!TessaronAssetGen3D::CheckSessionCreditCap(Estimate, Hold, ParamError))
	{
		return FTessaronActionResult::Error(ParamError, Refused);
	}
	Upload.JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("rig_mesh"));
	// From here the job owns the credits, so a failing step has to end the job as well as return
	// an error; otherwise the credits would stay held.
	Hold.HandToJob(Upload.JobId);
	// Mid(4) drops the first four characters of the job id. The folder is named after the job to
	// keep the source.glb of parallel runs apart.
	const FString StagingDir = FPaths::ConvertRelativePathToFull(FPaths::ProjectIntermediateDir() / TEXT("TessaronAssetGen") / TEXT("meshy_rig") / Upload.JobId.Mid(4));
	IFileManager::Get().MakeDirectory(*StagingDir, true);
	const FString GlbPath = StagingDir / TEXT("source.glb");
	FString ExportError;
	if (!TessaronGltfExport::ExportObjectToGlbInFolder(Asset, GlbPath, StagingDir, ExportError))
	{
		const FString Message = FString::Printf(TEXT("GLB export failed: %s"), *ExportError);
		TessaronJobFinish::Fail(Upload.JobId, Message);
		return FTessaronActionResult::Error(Message, Refused);
	}
	TArray<uint8> Bytes;
	// An empty file counts as a failed export, so no upload is started for it.
	if (!FFileHelper::LoadFileToArray(Bytes, *GlbPath) || Bytes.Num() == 0)
	{
		TessaronJobFinish::Fail(Upload.JobId, TEXT("GLB export produced no readable file"));
		return FTessaronActionResult::Error(TEXT("GLB export produced no readable file"), Refused);
	}
	Upload.AssetName = String(Params, TEXT("asset_name"));
	if (Upload.AssetName.IsEmpty())
	{
		Upload.AssetName = TEXT("SK_Rig_") + Upload.JobId.Mid(4);
	}
	FTessaronAsyncJobRegistry::Get().UpdateProgress(Upload.JobId, 0.02f, TEXT("rig_mesh: uploading GLB"));
	// The lambda copies Upload, since the local is gone once this handler returns. A field set
	// after this line would not reach OnUploaded.
	FalHttp::UploadBytes(Bytes, TEXT("source.glb"), TEXT("model/gltf-binary"), [Upload](bool bOk, const FString& Url, const FString& Error)
	{
		OnUploaded(Upload, bOk, Url, Error);
	});
	TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
	Reply->SetStringField(TEXT("job_id"), Upload.JobId);
	Reply->SetStringField(TEXT("status"), TEXT("queued"));
	Reply->SetStringField(TEXT("method"), TEXT("meshy"));
	Reply->SetNumberField(TEXT("estimated_credits"), Estimate);
	Reply->SetStringField(TEXT("poll_hint"), TEXT("Call dravik_get_async_job(job_id) every 3-5s until status=completed. Meshy rigging runs export->upload->rig(+animation when animate=true)->import; typically 30-120s."));
	return FTessaronActionResult::Success(Reply);
}
