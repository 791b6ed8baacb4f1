/*
 * Sends an existing mesh to Meshy to be remeshed, UV-unwrapped or retextured, and imports the
 * answer as a new model. The three handlers each pass a constant row to one shared function, which
 * checks the parameters, takes a credit hold, creates a job, resolves the input mesh and starts
 * the vendor task. The caller gets a queued reply at once; the task's callback later fails the job
 * or hands it on to download and import. Input is resolved after the job exists because an
 * exported asset is staged in a folder named by the job id.
 */
#include "AssetGen/TessaronAssetGen3DActions.h"
#include "AssetGen/TessaronAssetGen3DLocal.h"

#include "AssetGen/Providers/MeshyAssetGenProvider.h"
#include "AssetGen/TessaronAssetGenFiles.h"
#include "AssetGen/TessaronGlbSanitizer.h"
#include "TessaronClientFiles.h"
#include "Engine/SkeletalMesh.h"
#include "Engine/StaticMesh.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "TessaronAssetGenRegistry.h"
#include "Registry/TessaronJobFinish.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronGltfExport.h"
#include "TessaronPackagePath.h"
#include "UObject/UObjectGlobals.h"

namespace TessaronAssetGen3DLocal
{
	// What differs between the operations as plain data. Action is both the job's action name and
	// the key HandleMeshAction compares to choose the body fields, so a new row also needs a
	// branch there if it takes its own parameters.
	struct FMeshActionRow
	{
		const TCHAR* Action;
		const TCHAR* Endpoint;
		const TCHAR* Prefix;
		// Highest triangle count accepted for a static mesh given by asset_path; 0 turns the check
		// off.
		int32 FaceLimit;
	};

	const FMeshActionRow RemeshRow{TEXT("remesh_mesh"), TEXT("/openapi/v1/remesh"), TEXT("SM_Remesh_"), 0};
	const FMeshActionRow UvUnwrapRow{TEXT("uv_unwrap_mesh"), TEXT("/openapi/v1/uv-unwrap"), TEXT("SM_UV_"), 40000};
	const FMeshActionRow RetextureRow{TEXT("retexture_mesh"), TEXT("/openapi/v1/retexture"), TEXT("SM_Retex_"), 0};

	// The resolved mesh as one request field: Key is the field name, Value its content. Source is
	// the short form reported in the job result, kept apart because Value may be a data URI
	// holding a whole file.
	struct FMeshInput
	{
		FString Key;
		FString Value;
		FString Source;
	};

	// Validate returns an error text, so empty means the path is good. The object path repeats the
	// short name: /Game/Meshes/SM_Rock is loaded as /Game/Meshes/SM_Rock.SM_Rock. Returns null for
	// an invalid path or a failed load, which callers catch through their Cast.
	UObject* LoadAssetAt(const FString& Path)
	{
		FString PackagePath;
		if (!Tessaron::PackagePath::Validate(Path, PackagePath).IsEmpty())
		{
			return nullptr;
		}
		const FString ObjectPath = PackagePath + TEXT(".") + FPackageName::GetShortName(PackagePath);
		return StaticLoadObject(UObject::StaticClass(), nullptr, *ObjectPath);
	}

	// Task ids and URLs pass through as given. An asset is first exported to GLB, a local file is
	// resolved to a path, and both then become a data URI under model_url. On false, OutError
	// holds the text for the caller and the job.
	bool ResolveMeshInput(const TSharedPtr<FJsonObject>& Params, const FString& JobId, int32 FaceLimit, FMeshInput& Out, FString& OutError)
	{
		const FString TaskId = StringParam(Params, TEXT("input_task_id"));
		const FString ModelUrl = StringParam(Params, TEXT("model_url"));
		const FString LocalFile = StringParam(Params, TEXT("local_file"));
		const FString AssetPath = StringParam(Params, TEXT("asset_path"));
		// Each non-empty source counts as 1, so none gives 0 and two give 2; both are refused
		// instead of one source silently winning.
		if (int32(!TaskId.IsEmpty()) + int32(!ModelUrl.IsEmpty()) + int32(!LocalFile.IsEmpty()) + int32(!AssetPath.IsEmpty()) != 1)
		{
			OutError = TEXT("Provide exactly one of asset_path | input_task_id | model_url | local_file.");
			return false;
		}
		if (!TaskId.IsEmpty())
		{
			Out = {TEXT("input_task_id"), TaskId, TEXT("task:") + TaskId};
			return true;
		}
		if (!ModelUrl.IsEmpty())
		{
			Out = {TEXT("model_url"), ModelUrl, ModelUrl};
			return true;
		}
		FString File;
		if (!AssetPath.IsEmpty())
		{
			UObject* Asset = LoadAssetAt(AssetPath);
			UStaticMesh* StaticMesh = Cast<UStaticMesh>(Asset);
			// A null Asset fails both casts, so a path that does not load gets this same error.
			if (!StaticMesh && !Cast<USkeletalMesh>(Asset))
			{
				OutError = FString::Printf(TEXT("asset_path is not a StaticMesh/SkeletalMesh: %s"), *AssetPath);
				return false;
			}
			// Counted on LOD 0 and before the export, so an oversized mesh costs no export or
			// upload. With a limit of 40000, a mesh of 40000 triangles passes and one of 40001 is
			// refused.
			if (StaticMesh && FaceLimit > 0 && StaticMesh->GetNumTriangles(0) > FaceLimit)
			{
				OutError = FString::Printf(TEXT("%s has %d triangles; this operation accepts ≤%d. Run asset.remesh_mesh first."), *AssetPath,
					StaticMesh->GetNumTriangles(0), FaceLimit);
				return false;
			}
			// The glTF export writes only under Saved/, so the exported source is staged there.
			File = FPaths::ConvertRelativePathToFull(FPaths::ProjectSavedDir() / TEXT("TessaronAssetGen") / TEXT("meshy") / JobId / TEXT("source.glb"));
			if (!TessaronGltfExport::ExportObjectToGlb(Asset, File, OutError))
			{
				return false;
			}
		}
		else
		{
			FString ConfineError;
			if (!ResolveLocalFile(LocalFile, File, ConfineError))
			{
				OutError = ConfineError;
				return false;
			}
		}
		// Errors and the result name what the caller passed, not the staged or resolved file path.
		const FString Shown = AssetPath.IsEmpty() ? LocalFile : AssetPath;
		if (!FPaths::FileExists(File))
		{
			OutError = FString::Printf(TEXT("file not found: %s"), *Shown);
			return false;
		}
		FString Reason;
		const FString DataUri = TessaronAssetGen::MakeDataUri(File, TessaronClientFiles::ModelBytes, Reason);
		if (DataUri.IsEmpty())
		{
			OutError = FString::Printf(TEXT("could not read %s: %s"), *Shown, *Reason);
			return false;
		}
		Out = {TEXT("model_url"), DataUri, Shown};
		return true;
	}

	// Shared body of the three handlers. Everything that can be refused from the parameters alone
	// is refused before the credit hold and the job, so those errors leave nothing to undo.
	FTessaronActionResult HandleMeshAction(const FMeshActionRow& Row, const TSharedPtr<FJsonObject>& Params)
	{
		if (!Params.IsValid())
		{
			return Fail(TEXT("Missing params object"), InvalidParams);
		}
		if (!IsAssetGenEnabled())
		{
			return Fail(DisabledMessage, Refused);
		}
		FString Error;
		FMeshyAssetGenProvider* Provider = TessaronAssetGen3D::ResolveMeshyProvider(Error);
		if (!Provider)
		{
			return Fail(Error, Refused);
		}
		TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
		// Estimate for remesh and UV unwrap; the retexture branch replaces it.
		int32 Credits = 5;
		const FString Action = Row.Action;
		// The UV unwrap row matches neither branch, so its request carries just the mesh input.
		if (Action == RemeshRow.Action)
		{
			const FString Topology = StringParam(Params, TEXT("topology"), TEXT("triangle"));
			if (!Topology.Equals(TEXT("quad"), ESearchCase::IgnoreCase) && !Topology.Equals(TEXT("triangle"), ESearchCase::IgnoreCase))
			{
				return Fail(TEXT("topology — quad | triangle."), InvalidParams);
			}
			// Out-of-range counts are pulled to the nearest bound, not refused: 50 becomes 100 and
			// 500000 becomes 300000.
			Body->SetNumberField(TEXT("target_polycount"), FMath::Clamp(IntParam(Params, TEXT("target_polycount"), 30000), 100, 300000));
			Body->SetStringField(TEXT("topology"), Topology);
			const int32 Decimation = IntParam(Params, TEXT("decimation_mode"), 0);
			// The default 0 and other values outside 1 to 4 leave the field out of the request.
			if (Decimation >= 1 && Decimation <= 4)
			{
				Body->SetNumberField(TEXT("decimation_mode"), Decimation);
			}
			Body->SetArrayField(TEXT("target_formats"), StringValues({TEXT("glb")}));
		}
		else if (Action == RetextureRow.Action)
		{
			const FString Text = StringParam(Params, TEXT("text_style_prompt"));
			const FString StyleImage = StringParam(Params, TEXT("style_image"));
			// Text wins when both styles are given, and the style image is then not even resolved.
			// Text beyond 800 characters is cut.
			if (!Text.IsEmpty())
			{
				Body->SetStringField(TEXT("text_style_prompt"), Text.Left(800));
			}
			else if (StyleImage.IsEmpty())
			{
				return Fail(TEXT("retexture_mesh: provide text_style_prompt or style_image."), InvalidParams);
			}
			else
			{
				FString Resolved;
				if (!TessaronAssetGen3D::ResolveImageInput(StyleImage, Resolved, Error))
				{
					return Fail(Error, InvalidParams);
				}
				Body->SetStringField(TEXT("image_style_url"), Resolved);
			}
			const FString Resolution = StringParam(Params, TEXT("texture_resolution"), TEXT("2k")).ToLower();
			Body->SetStringField(TEXT("ai_model"), StringParam(Params, TEXT("ai_model"), TEXT("latest")));
			Body->SetStringField(TEXT("texture_resolution"), Resolution);
			Body->SetBoolField(TEXT("enable_original_uv"), BoolParam(Params, TEXT("enable_original_uv"), false));
			Body->SetBoolField(TEXT("enable_pbr"), BoolParam(Params, TEXT("enable_pbr"), false));
			Body->SetBoolField(TEXT("remove_lighting"), BoolParam(Params, TEXT("remove_lighting"), true));
			Body->SetArrayField(TEXT("target_formats"), StringValues({TEXT("glb")}));
			// The estimate follows the resolution: 8k gives 15, while the default 2k and other
			// values give 10.
			Credits = Resolution == TEXT("8k") ? 15 : 10;
		}
		FString Destination;
		if (!TessaronAssetGen3D::ReadDestination(Params, TessaronAssetGen3D::MakeGeneratedContentPath(TEXT("Meshes")), Destination, Error)
			|| !TessaronAssetGen3D::CheckAssetNameParam(Params, Error))
		{
			return Fail(Error, InvalidParams);
		}
		// The cap check fills the hold before there is a job; it is handed over as soon as the id
		// exists, so the held credits belong to the job and not to this call.
		FTessaronCreditHold Hold;
		if (!TessaronAssetGen3D::CheckSessionCreditCap(Credits, Hold, Error))
		{
			return Fail(Error, Refused);
		}
		const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), Action);
		Hold.HandToJob(JobId);
		FMeshInput Input;
		// From here on a failure has to end the job as well as return the error, or the job would
		// stay open with no task working on it.
		if (!ResolveMeshInput(Params, JobId, Row.FaceLimit, Input, Error))
		{
			TessaronJobFinish::Fail(JobId, Error);
			return Fail(Error, InvalidParams);
		}
		Body->SetStringField(Input.Key, Input.Value);
		const FString AssetName = TessaronAssetGen3D::ResolveAssetName(Params, Row.Prefix, JobId);
		// The callback runs after this function has returned, so it captures copies of the strings
		// it needs. Provider is captured as a raw pointer and must outlive the task.
		Provider->RunTask(Row.Endpoint, Body, JobId, Action, 0.05f, 0.9f, Credits,
			[Provider, Action, Source = Input.Source, JobId, Destination, AssetName](FMeshyTaskResult Task)
			{
				// The new model is charged once it is saved; a failed task costs what the vendor says it did.
				if (!Task.bSuccess)
				{
					FTessaronAssetGenRegistry::Get().AddSpentCredits(JobId, Task.CreditsSpent);
					TessaronJobFinish::Fail(JobId, Task.ErrorMessage);
					return;
				}
				TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
				Result->SetStringField(TEXT("vendor"), TEXT("meshy"));
				Result->SetStringField(TEXT("operation"), Action);
				Result->SetStringField(TEXT("source"), Source);
				Result->SetStringField(TEXT("meshy_task_id"), Task.TaskId);
				// The job is not ended here: the download and import step gets the job id and the
				// partly filled Result to carry on with.
				TessaronAssetGen3D::DownloadAndImportMeshyModel(*Provider, Task, JobId, Destination, AssetName, Task.CreditsSpent, Task.CreditsSpent, Result);
			});
		return FTessaronActionResult::Success(TessaronAssetGen3D::MakeQueuedReply(JobId, Credits, TEXT("Typically 30 s – 3 min.")));
	}
}

FTessaronActionResult FTessaronAssetGen3DActions::HandleRemesh(const TSharedPtr<FJsonObject>& Params)
{
	return TessaronAssetGen3DLocal::HandleMeshAction(TessaronAssetGen3DLocal::RemeshRow, Params);
}

FTessaronActionResult FTessaronAssetGen3DActions::HandleUvUnwrap(const TSharedPtr<FJsonObject>& Params)
{
	return TessaronAssetGen3DLocal::HandleMeshAction(TessaronAssetGen3DLocal::UvUnwrapRow, Params);
}

FTessaronActionResult FTessaronAssetGen3DActions::HandleRetexture(const TSharedPtr<FJsonObject>& Params)
{
	return TessaronAssetGen3DLocal::HandleMeshAction(TessaronAssetGen3DLocal::RetextureRow, Params);
}
