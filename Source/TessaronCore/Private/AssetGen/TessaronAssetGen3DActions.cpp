#include "AssetGen/TessaronAssetGen3DActions.h"

#include "AssetGen/TessaronAssetGenCancel.h"
#include "Async/Async.h"
#include "AssetGen/Providers/MeshyAssetGenProvider.h"
#include "AssetGen/TessaronAssetGenFiles.h"
#include "AssetGen/TessaronGlbSanitizer.h"
#include "AssetGen/TessaronMeshyParams.h"
#include "AssetGen/TessaronModelImport.h"
#include "Misc/Paths.h"
#include "TessaronAssetGenRegistry.h"
#include "TessaronAsyncJobRegistry.h"
#include "Editing/TessaronContentDestination.h"
#include "TessaronOutputPath.h"
#include "TessaronPackagePath.h"
#include "TessaronSettings.h"
#include "UObject/UObjectGlobals.h"

namespace TessaronAssetGen3DLocal
{
	constexpr int32 InvalidParams = -32602;
	constexpr int32 Refused = -32603;
	const TCHAR* const DisabledMessage = TEXT("Asset generation is disabled. Enable in Project Settings → Plugins → Dravik → Asset Generation.");
	// Characters an asset name cannot hold.
	const TCHAR* const InvalidNameCharacters = TEXT("\"' ,/.:|&!~\n\r\t@#(){}[]=;^%$`*?<>\\");

	bool IsAssetGenEnabled()
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		return Settings && Settings->bAssetGenEnabled;
	}

	FString StringParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, const FString& Default = FString())
	{
		FString Value;
		return Params.IsValid() && Params->TryGetStringField(Name, Value) ? Value : Default;
	}

	int32 IntParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, int32 Default)
	{
		double Number = 0.0;
		if (!Params.IsValid() || !Params->TryGetNumberField(Name, Number) || !(Number > -2147483648.0 && Number < 2147483648.0))
		{
			return Default;
		}
		return static_cast<int32>(Number);
	}

	bool BoolParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, bool Default)
	{
		bool Value = Default;
		if (Params.IsValid())
		{
			Params->TryGetBoolField(Name, Value);
		}
		return Value;
	}

	bool IsRemote(const FString& Input)
	{
		return Input.StartsWith(TEXT("http://"), ESearchCase::IgnoreCase) || Input.StartsWith(TEXT("https://"), ESearchCase::IgnoreCase);
	}

	// Local files sent to a service must lie inside the project folder (after ".." and without links).
	bool ResolveLocalFile(const FString& Path, FString& OutFullPath, FString& OutError)
	{
		const FString Root = FPaths::ConvertRelativePathToFull(FPaths::ProjectDir());
		FString Ignored;
		if (!Tessaron::OutputPath::ResolveInsideFolder(Path, Root, OutFullPath, Ignored))
		{
			OutError = FString::Printf(TEXT("'%s' is not a file inside the project folder '%s'; local files must lie there"), *Path, *Root);
			return false;
		}
		return true;
	}

	FTessaronActionResult Fail(const FString& Message, int32 Code)
	{
		return FTessaronActionResult::Error(Message, Code);
	}

	TArray<TSharedPtr<FJsonValue>> StringValues(const TArray<FString>& Strings)
	{
		TArray<TSharedPtr<FJsonValue>> Values;
		for (const FString& Text : Strings)
		{
			Values.Add(MakeShared<FJsonValueString>(Text));
		}
		return Values;
	}

	// ---- generate_3d, Meshy ----

	struct FMeshy3DContext
	{
		FMeshyAssetGenProvider* Provider = nullptr;
		F3DGenOptions Options;
		FString PoseMode;
		TArray<FString> Images;
		bool bMultiView = false;
		FString JobId;
		FString Destination;
		FString AssetName;
		FString Prompt;
	};

	void StartImageTo3D(const FMeshy3DContext& Context, const FString& ImageTaskId, int32 CreditsSoFar)
	{
		TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
		if (!ImageTaskId.IsEmpty())
		{
			Body->SetStringField(TEXT("input_task_id"), ImageTaskId);
		}
		else if (Context.bMultiView)
		{
			Body->SetArrayField(TEXT("image_urls"), StringValues(Context.Images));
		}
		else
		{
			Body->SetStringField(TEXT("image_url"), Context.Images[0]);
		}
		FMeshyAssetGenProvider::Write3DOptions(Body, Context.Options);
		if (!Context.PoseMode.IsEmpty() && !Context.bMultiView)
		{
			Body->SetStringField(TEXT("pose_mode"), Context.PoseMode);
		}
		const FString Endpoint = Context.bMultiView ? TEXT("/openapi/v1/multi-image-to-3d") : TEXT("/openapi/v1/image-to-3d");
		const FString Label = Context.bMultiView ? TEXT("multi-image-to-3d") : TEXT("image-to-3d");
		Context.Provider->RunTask(Endpoint, Body, Context.JobId, Label, 0.2f, 0.9f, FMeshyAssetGenProvider::Estimate3DCredits(Context.Options),
			[Context, ImageTaskId, CreditsSoFar](FMeshyTaskResult Task)
			{
				FTessaronAssetGenRegistry::Get().AddSpentCredits(Context.JobId, Task.CreditsSpent);
				if (!Task.bSuccess)
				{
					FTessaronAsyncJobRegistry::Get().FailJob(Context.JobId, Task.ErrorMessage);
					return;
				}
				TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
				Result->SetStringField(TEXT("vendor"), TEXT("meshy"));
				Result->SetStringField(TEXT("mode"), !ImageTaskId.IsEmpty() ? TEXT("text-to-3d") : (Context.bMultiView ? TEXT("multi-image-to-3d") : TEXT("image-to-3d")));
				if (!Context.Prompt.IsEmpty())
				{
					Result->SetStringField(TEXT("prompt"), Context.Prompt);
				}
				if (!ImageTaskId.IsEmpty())
				{
					Result->SetStringField(TEXT("image_task_id"), ImageTaskId);
				}
				Result->SetStringField(TEXT("meshy_task_id"), Task.TaskId);
				TessaronAssetGen3D::DownloadAndImportMeshyModel(*Context.Provider, Task, Context.JobId, Context.Destination, Context.AssetName,
					CreditsSoFar + Task.CreditsSpent, Result);
			});
	}

	// ---- generate_3d, fal ----

	struct FFal3DModel
	{
		const TCHAR* Name;
		const TCHAR* Path;
		int32 BaseCents;
	};

	const FFal3DModel Fal3DModels[] = {
		{TEXT("hunyuan3d-3.1"), TEXT("fal-ai/hunyuan-3d/v3.1/pro/image-to-3d"), 38},
		{TEXT("trellis-2"), TEXT("fal-ai/trellis-2"), 30},
		{TEXT("rodin-v2.5"), TEXT("fal-ai/hyper3d/rodin/v2.5"), 40},
		{TEXT("tripo-h3.1"), TEXT("tripo3d/h3.1/image-to-3d"), 30},
	};

	struct FFal3DContext
	{
		FString JobId;
		const FFal3DModel* Model = nullptr;
		bool bTexture = true;
		bool bPbr = false;
		int32 Polycount = 0;
		FString Topology;
		int32 Credits = 0;
		FString Destination;
		FString AssetName;
	};

	int32 Fal3DPriceCents(const FFal3DModel& Model, int32 ImageCount, bool bPbr, int32 Polycount, const FString& Topology)
	{
		int32 Cents = Model.BaseCents;
		if (FCString::Strcmp(Model.Name, TEXT("hunyuan3d-3.1")) == 0)
		{
			Cents += (bPbr ? 15 : 0) + (ImageCount > 1 ? 15 : 0) + (Polycount > 0 ? 15 : 0);
		}
		else if (FCString::Strcmp(Model.Name, TEXT("tripo-h3.1")) == 0 && Topology.Equals(TEXT("quad"), ESearchCase::IgnoreCase))
		{
			Cents += 5;
		}
		return Cents;
	}

	TSharedPtr<FJsonObject> BuildFal3DBody(const FFal3DContext& Context, const TArray<FString>& Urls)
	{
		TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
		const FString Name = Context.Model->Name;
		if (Name == TEXT("hunyuan3d-3.1"))
		{
			Body->SetStringField(TEXT("input_image_url"), Urls[0]);
			const TCHAR* const Views[] = {TEXT("back_image_url"), TEXT("left_image_url"), TEXT("right_image_url")};
			for (int32 Index = 1; Index < Urls.Num() && Index <= 3; ++Index)
			{
				Body->SetStringField(Views[Index - 1], Urls[Index]);
			}
			Body->SetStringField(TEXT("generate_type"), Context.bTexture ? TEXT("Normal") : TEXT("Geometry"));
			if (Context.bPbr)
			{
				Body->SetBoolField(TEXT("enable_pbr"), true);
			}
			if (Context.Polycount > 0)
			{
				Body->SetNumberField(TEXT("face_count"), FMath::Clamp(Context.Polycount, 40000, 1500000));
			}
		}
		else if (Name == TEXT("trellis-2"))
		{
			Body->SetStringField(TEXT("image_url"), Urls[0]);
			if (Context.Polycount > 0)
			{
				Body->SetNumberField(TEXT("decimation_target"), Context.Polycount);
			}
		}
		else if (Name == TEXT("rodin-v2.5"))
		{
			Body->SetArrayField(TEXT("image_urls"), StringValues(Urls));
			Body->SetStringField(TEXT("geometry_file_format"), TEXT("glb"));
			Body->SetStringField(TEXT("material"), !Context.bTexture ? TEXT("None") : (Context.bPbr ? TEXT("PBR") : TEXT("All")));
		}
		else
		{
			Body->SetStringField(TEXT("image_url"), Urls[0]);
			Body->SetBoolField(TEXT("texture"), Context.bTexture);
			Body->SetBoolField(TEXT("pbr"), Context.bPbr);
			if (Context.Polycount > 0)
			{
				Body->SetNumberField(TEXT("face_limit"), Context.Polycount);
			}
			if (Context.Topology.Equals(TEXT("quad"), ESearchCase::IgnoreCase))
			{
				Body->SetBoolField(TEXT("quad"), true);
			}
		}
		return Body;
	}
}

// Declared with the fal actions' upload helper set; the 3D branch uploads through the fal storage client.
#include "FalHttp.h"
#include "Misc/FileHelper.h"

namespace TessaronAssetGen3DLocal
{
	void UploadFalImages(TArray<FString> Remaining, TArray<FString> Urls, FString JobId, TFunction<void(TArray<FString>)> OnUrls)
	{
		if (Remaining.Num() == 0)
		{
			OnUrls(MoveTemp(Urls));
			return;
		}
		const FString Entry = Remaining[0];
		Remaining.RemoveAt(0);
		if (IsRemote(Entry))
		{
			Urls.Add(Entry);
			UploadFalImages(MoveTemp(Remaining), MoveTemp(Urls), MoveTemp(JobId), MoveTemp(OnUrls));
			return;
		}
		TArray<uint8> Bytes;
		FString FullPath;
		FString Ignored;
		if (!ResolveLocalFile(Entry, FullPath, Ignored) || !FFileHelper::LoadFileToArray(Bytes, *FullPath))
		{
			FTessaronAsyncJobRegistry::Get().FailJob(JobId, FString::Printf(TEXT("could not read image %s"), *Entry));
			return;
		}
		FalHttp::UploadBytes(Bytes, FPaths::GetCleanFilename(FullPath), FalHttp::MimeTypeForFile(FullPath),
			[Remaining = MoveTemp(Remaining), Urls = MoveTemp(Urls), JobId, OnUrls = MoveTemp(OnUrls)](bool bOk, const FString& Url, const FString& Error) mutable
			{
				if (!bOk)
				{
					FTessaronAsyncJobRegistry::Get().FailJob(JobId, FString::Printf(TEXT("image upload failed: %s"), *Error));
					return;
				}
				Urls.Add(Url);
				UploadFalImages(MoveTemp(Remaining), MoveTemp(Urls), MoveTemp(JobId), MoveTemp(OnUrls));
			});
	}

	void RunFal3D(const FFal3DContext& Context, const TArray<FString>& Urls)
	{
		FalHttp::RunQueueJob(Context.Model->Path, BuildFal3DBody(Context, Urls), Context.JobId,
			FString::Printf(TEXT("fal 3D — %s"), Context.Model->Name), 0.1f, 0.9f, 5.0f, 900.0f,
			[Context, Urls](bool bOk, TSharedPtr<FJsonObject> Result, const FString& Error)
			{
				if (!bOk)
				{
					FTessaronAsyncJobRegistry::Get().FailJob(Context.JobId, Error);
					return;
				}
				const FString Url = FalHttp::FindFileUrl(Result, {TEXT("model_glb"), TEXT("model_urls.glb"), TEXT("model_mesh"), TEXT("model_urls.pbr_model")});
				if (Url.IsEmpty())
				{
					FTessaronAsyncJobRegistry::Get().FailJob(Context.JobId, TEXT("fal 3D: response has no model file url"));
					return;
				}
				FTessaronAssetGenRegistry::Get().AddSpentCredits(Context.JobId, Context.Credits);
				const FString LocalPath = FalHttp::MakeStagingDir(Context.JobId, TEXT("fal3d"))
					/ (Url.Contains(TEXT(".fbx"), ESearchCase::IgnoreCase) ? TEXT("model.fbx") : TEXT("model.glb"));
				// The model goes to its file as it arrives: a large mesh is never held in memory.
				FalHttp::DownloadToFile(Url, LocalPath, Context.JobId, [Context, Urls, LocalPath](bool bFetched, const FString&, int64, const FString& FetchError)
				{
					if (!bFetched)
					{
						FTessaronAsyncJobRegistry::Get().FailJob(Context.JobId, FetchError);
						return;
					}
					TSharedPtr<FJsonObject> Partial = MakeShared<FJsonObject>();
					Partial->SetStringField(TEXT("vendor"), TEXT("fal"));
					Partial->SetStringField(TEXT("fal_model"), Context.Model->Name);
					Partial->SetNumberField(TEXT("cost_cents"), Context.Credits / 2);
					Partial->SetArrayField(TEXT("image_urls"), StringValues(Urls));
					TessaronAssetGen3D::ImportModelOnGameThread(LocalPath, Context.JobId, Context.Destination, Context.AssetName, Context.Credits, Partial);
				});
			});
	}

	FTessaronActionResult StartFal3D(const TSharedPtr<FJsonObject>& Params, const TArray<FString>& Images)
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		if (!Settings || Settings->FalApiKey.IsEmpty())
		{
			return Fail(TEXT("fal API key is empty — set it in Project Settings → Dravik → Video Generation (the fal section)."), Refused);
		}
		if (Images.Num() == 0)
		{
			return Fail(TEXT("vendor=fal needs `images` (image-to-3D). Generate one first with asset.generate_images."), InvalidParams);
		}
		const FString ModelName = StringParam(Params, TEXT("fal_model"), TEXT("hunyuan3d-3.1")).ToLower();
		const FFal3DModel* Model = nullptr;
		for (const FFal3DModel& Candidate : Fal3DModels)
		{
			Model = ModelName == Candidate.Name ? &Candidate : Model;
		}
		if (!Model)
		{
			return Fail(TEXT("fal_model — hunyuan3d-3.1 | trellis-2 | rodin-v2.5 | tripo-h3.1."), InvalidParams);
		}
		FFal3DContext Context;
		Context.Model = Model;
		Context.bTexture = BoolParam(Params, TEXT("texture"), true);
		Context.bPbr = BoolParam(Params, TEXT("enable_pbr"), false);
		Context.Polycount = IntParam(Params, TEXT("target_polycount"), 0);
		Context.Topology = StringParam(Params, TEXT("topology"));
		const bool bMultiViewModel = ModelName == TEXT("hunyuan3d-3.1") || ModelName == TEXT("rodin-v2.5");
		if (!bMultiViewModel && Images.Num() > 1)
		{
			return Fail(FString::Printf(TEXT("%s takes a single image; use hunyuan3d-3.1 or rodin-v2.5 for multi-view."), Model->Name), InvalidParams);
		}
		// Local images must lie inside the project folder; refused before a job exists.
		for (const FString& Image : Images)
		{
			FString FullPath;
			FString Error;
			if (!IsRemote(Image) && !ResolveLocalFile(Image, FullPath, Error))
			{
				return Fail(Error, InvalidParams);
			}
		}
		Context.Credits = 2 * Fal3DPriceCents(*Model, Images.Num(), Context.bPbr, Context.Polycount, Context.Topology);
		FString CapError;
		FTessaronCreditHold Hold;
		if (!TessaronAssetGen3D::CheckSessionCreditCap(Context.Credits, Hold, CapError))
		{
			return Fail(CapError, Refused);
		}
		FString ParamError;
		if (!TessaronAssetGen3D::ReadDestination(Params, TessaronAssetGen3D::MakeGeneratedContentPath(TEXT("Meshes")), Context.Destination, ParamError)
			|| !TessaronAssetGen3D::CheckAssetNameParam(Params, ParamError))
		{
			return Fail(ParamError, InvalidParams);
		}
		Context.JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("generate_3d"));
	Hold.HandToJob(Context.JobId);
		Hold.HandToJob(Context.JobId);
		Context.AssetName = TessaronAssetGen3D::ResolveAssetName(Params, TEXT("SM_Fal_"), Context.JobId);
		UploadFalImages(Images, {}, Context.JobId, [Context](TArray<FString> Urls) { RunFal3D(Context, Urls); });
		return FTessaronActionResult::Success(TessaronAssetGen3D::MakeQueuedReply(Context.JobId, Context.Credits, TEXT("fal 3D typically 1–5 min.")));
	}

	// ---- mesh processing ----

	struct FMeshActionRow
	{
		const TCHAR* Action;
		const TCHAR* Endpoint;
		const TCHAR* Prefix;
		int32 FaceLimit;
	};

	const FMeshActionRow RemeshRow{TEXT("remesh_mesh"), TEXT("/openapi/v1/remesh"), TEXT("SM_Remesh_"), 0};
	const FMeshActionRow UvUnwrapRow{TEXT("uv_unwrap_mesh"), TEXT("/openapi/v1/uv-unwrap"), TEXT("SM_UV_"), 40000};
	const FMeshActionRow RetextureRow{TEXT("retexture_mesh"), TEXT("/openapi/v1/retexture"), TEXT("SM_Retex_"), 0};

	struct FMeshInput
	{
		FString Key;
		FString Value;
		FString Source;
	};
}

#include "Engine/SkeletalMesh.h"
#include "Engine/StaticMesh.h"
#include "Misc/PackageName.h"
#include "TessaronGltfExport.h"
#include "UObject/UObjectGlobals.h"

namespace TessaronAssetGen3DLocal
{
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

	bool ResolveMeshInput(const TSharedPtr<FJsonObject>& Params, const FString& JobId, int32 FaceLimit, FMeshInput& Out, FString& OutError)
	{
		const FString TaskId = StringParam(Params, TEXT("input_task_id"));
		const FString ModelUrl = StringParam(Params, TEXT("model_url"));
		const FString LocalFile = StringParam(Params, TEXT("local_file"));
		const FString AssetPath = StringParam(Params, TEXT("asset_path"));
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
			if (!StaticMesh && !Cast<USkeletalMesh>(Asset))
			{
				OutError = FString::Printf(TEXT("asset_path is not a StaticMesh/SkeletalMesh: %s"), *AssetPath);
				return false;
			}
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
		const FString Shown = AssetPath.IsEmpty() ? LocalFile : AssetPath;
		if (!FPaths::FileExists(File))
		{
			OutError = FString::Printf(TEXT("file not found: %s"), *Shown);
			return false;
		}
		const FString DataUri = TessaronAssetGen::MakeDataUri(File);
		if (DataUri.IsEmpty())
		{
			OutError = FString::Printf(TEXT("could not read %s"), *Shown);
			return false;
		}
		Out = {TEXT("model_url"), DataUri, Shown};
		return true;
	}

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
		int32 Credits = 5;
		const FString Action = Row.Action;
		if (Action == RemeshRow.Action)
		{
			const FString Topology = StringParam(Params, TEXT("topology"), TEXT("triangle"));
			if (!Topology.Equals(TEXT("quad"), ESearchCase::IgnoreCase) && !Topology.Equals(TEXT("triangle"), ESearchCase::IgnoreCase))
			{
				return Fail(TEXT("topology — quad | triangle."), InvalidParams);
			}
			Body->SetNumberField(TEXT("target_polycount"), FMath::Clamp(IntParam(Params, TEXT("target_polycount"), 30000), 100, 300000));
			Body->SetStringField(TEXT("topology"), Topology);
			const int32 Decimation = IntParam(Params, TEXT("decimation_mode"), 0);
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
			Credits = Resolution == TEXT("8k") ? 15 : 10;
		}
		FString Destination;
		if (!TessaronAssetGen3D::ReadDestination(Params, TessaronAssetGen3D::MakeGeneratedContentPath(TEXT("Meshes")), Destination, Error)
			|| !TessaronAssetGen3D::CheckAssetNameParam(Params, Error))
		{
			return Fail(Error, InvalidParams);
		}
		FTessaronCreditHold Hold;
		if (!TessaronAssetGen3D::CheckSessionCreditCap(Credits, Hold, Error))
		{
			return Fail(Error, Refused);
		}
		const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), Action);
		Hold.HandToJob(JobId);
		FMeshInput Input;
		if (!ResolveMeshInput(Params, JobId, Row.FaceLimit, Input, Error))
		{
			FTessaronAsyncJobRegistry::Get().FailJob(JobId, Error);
			return Fail(Error, InvalidParams);
		}
		Body->SetStringField(Input.Key, Input.Value);
		const FString AssetName = TessaronAssetGen3D::ResolveAssetName(Params, Row.Prefix, JobId);
		Provider->RunTask(Row.Endpoint, Body, JobId, Action, 0.05f, 0.9f, Credits,
			[Provider, Action, Source = Input.Source, JobId, Destination, AssetName](FMeshyTaskResult Task)
			{
				FTessaronAssetGenRegistry::Get().AddSpentCredits(JobId, Task.CreditsSpent);
				if (!Task.bSuccess)
				{
					FTessaronAsyncJobRegistry::Get().FailJob(JobId, Task.ErrorMessage);
					return;
				}
				TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
				Result->SetStringField(TEXT("vendor"), TEXT("meshy"));
				Result->SetStringField(TEXT("operation"), Action);
				Result->SetStringField(TEXT("source"), Source);
				Result->SetStringField(TEXT("meshy_task_id"), Task.TaskId);
				TessaronAssetGen3D::DownloadAndImportMeshyModel(*Provider, Task, JobId, Destination, AssetName, Task.CreditsSpent, Result);
			});
		return FTessaronActionResult::Success(TessaronAssetGen3D::MakeQueuedReply(JobId, Credits, TEXT("Typically 30 s – 3 min.")));
	}

	// ---- motion ----

	struct FMotionContext
	{
		FMeshyAssetGenProvider* Provider = nullptr;
		FString RigTaskId;
		TArray<int32> ActionIds;
		FString JobId;
		FString Destination;
		FString AssetName;
		FString SkeletonPath;
	};
}

#include "Animation/Skeleton.h"

namespace TessaronAssetGen3DLocal
{
	void StartAnimationStep(const FMotionContext& Context, const FString& MotionTaskId, int32 CreditsSoFar)
	{
		TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
		Body->SetStringField(TEXT("rig_task_id"), Context.RigTaskId);
		if (!MotionTaskId.IsEmpty())
		{
			Body->SetStringField(TEXT("motion_task_id"), MotionTaskId);
		}
		else
		{
			TArray<TSharedPtr<FJsonValue>> Ids;
			for (int32 Id : Context.ActionIds)
			{
				Ids.Add(MakeShared<FJsonValueNumber>(Id));
			}
			Body->SetArrayField(TEXT("action_ids"), Ids);
		}
		Context.Provider->RunTask(TEXT("/openapi/v1/animations"), Body, Context.JobId, TEXT("animation"), 0.5f, 0.9f,
			FMath::Max(3, 3 * Context.ActionIds.Num()), [Context, MotionTaskId, CreditsSoFar](FMeshyTaskResult Task)
			{
				FTessaronAssetGenRegistry::Get().AddSpentCredits(Context.JobId, Task.CreditsSpent);
				if (!Task.bSuccess)
				{
					FTessaronAsyncJobRegistry::Get().FailJob(Context.JobId, Task.ErrorMessage);
					return;
				}
				const FString Url = FMeshyAssetGenProvider::ExtractModelUrl(Task.Task, TEXT("fbx"));
				if (Url.IsEmpty())
				{
					FTessaronAsyncJobRegistry::Get().FailJob(Context.JobId, TEXT("animation: no animation_fbx_url in result"));
					return;
				}
				const FString LocalPath = FMeshyAssetGenProvider::MakeStagingDir(Context.JobId) / TEXT("motion.fbx");
				const int32 Credits = CreditsSoFar + Task.CreditsSpent;
				FMeshyAssetGenProvider::DownloadToFile(Url, LocalPath, [Context, MotionTaskId, AnimationTaskId = Task.TaskId, LocalPath, Credits](bool bOk, const FString& Error)
				{
					if (!bOk)
					{
						FTessaronAsyncJobRegistry::Get().FailJob(Context.JobId, Error);
						return;
					}
					TessaronAssetGen::RunOnNextTick([Context, MotionTaskId, AnimationTaskId, LocalPath, Credits]()
					{
						if (TessaronAssetGen::IsJobCanceled(Context.JobId))
						{
							return;
						}
						TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
						Result->SetStringField(TEXT("vendor"), TEXT("meshy"));
						Result->SetStringField(TEXT("animation_task_id"), AnimationTaskId);
						if (!MotionTaskId.IsEmpty())
						{
							Result->SetStringField(TEXT("motion_task_id"), MotionTaskId);
						}
						Result->SetStringField(TEXT("local_fbx_path"), LocalPath);
						Result->SetNumberField(TEXT("credits_spent"), Credits);
						if (Context.SkeletonPath.IsEmpty())
						{
							const FTessaronModelImportResult Import = TessaronAssetGen::ImportModelFile(LocalPath, Context.Destination, Context.AssetName, true, true);
							if (!Import.bSuccess)
							{
								TessaronAssetGen::RemoveNewAssets(Import);
								FTessaronAsyncJobRegistry::Get().FailJob(Context.JobId, Import.Error);
								return;
							}
							TessaronAssetGen::WriteImportResult(Import, Result);
							FTessaronAsyncJobRegistry::Get().CompleteJob(Context.JobId, Result);
							return;
						}
						FString ImportError;
						USkeleton* Skeleton = Cast<USkeleton>(LoadAssetAt(Context.SkeletonPath));
						const TArray<FString> Paths = TessaronAssetGen::ImportAnimationOntoSkeleton(LocalPath, Context.Destination, Context.AssetName, Skeleton, ImportError);
						if (Paths.Num() == 0)
						{
							FTessaronAsyncJobRegistry::Get().FailJob(Context.JobId, ImportError);
							return;
						}
						Result->SetArrayField(TEXT("animation_paths"), StringValues(Paths));
						Result->SetStringField(TEXT("skeleton_path"), Context.SkeletonPath);
						FTessaronAsyncJobRegistry::Get().CompleteJob(Context.JobId, Result);
					});
				});
			});
	}
}

TSharedPtr<FJsonObject> TessaronAssetGen3D::MakeQueuedReply(const FString& JobId, int32 Estimate, const FString& Tail)
{
	TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
	Reply->SetStringField(TEXT("job_id"), JobId);
	Reply->SetStringField(TEXT("status"), TEXT("queued"));
	Reply->SetNumberField(TEXT("estimated_credits"), Estimate);
	Reply->SetStringField(TEXT("poll_hint"), FString::Printf(TEXT("Call dravik_get_async_job(job_id) every 3–5 s until status=completed. %s"), *Tail));
	return Reply;
}

bool TessaronAssetGen3D::CheckSessionCreditCap(int32 Estimate, FTessaronCreditHold& OutHold, FString& OutError)
{
	int32 Cap = 0;
	int32 Spent = 0;
	if (!FTessaronAssetGenRegistry::Get().ReserveCredits(Estimate, Cap, Spent, OutHold))
	{
		OutError = FString::Printf(TEXT("Would exceed session credit cap (%d already spent + estimated %d > cap %d). Raise AssetGenSessionCreditCap or restart the editor."),
			Spent, Estimate, Cap);
		return false;
	}
	return true;
}

FString TessaronAssetGen3D::ResolveAssetName(const TSharedPtr<FJsonObject>& Params, const FString& Prefix, const FString& JobId)
{
	const FString Name = TessaronAssetGen3DLocal::StringParam(Params, TEXT("asset_name")).TrimStartAndEnd();
	return Name.IsEmpty() ? Prefix + JobId.Mid(4) : Name;
}

FString TessaronAssetGen3D::MakeGeneratedContentPath(const FString& SubFolder)
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	FString Root = Settings ? Settings->AssetGenContentRoot : FString(TEXT("/Game/Generated"));
	while (Root.EndsWith(TEXT("/")))
	{
		Root.LeftChopInline(1);
	}
	return Root + TEXT("/") + SubFolder;
}

FMeshyAssetGenProvider* TessaronAssetGen3D::ResolveMeshyProvider(FString& OutError)
{
	ITessaronAssetGenProvider* Provider = FTessaronAssetGenRegistry::Get().Resolve(TEXT("meshy"));
	if (!Provider)
	{
		OutError = TEXT("Meshy provider not registered.");
		return nullptr;
	}
	if (!Provider->IsConfigured(OutError))
	{
		return nullptr;
	}
	return static_cast<FMeshyAssetGenProvider*>(Provider);
}

bool TessaronAssetGen3D::ResolveImageInput(const FString& Input, FString& OutValue, FString& OutError)
{
	if (TessaronAssetGen3DLocal::IsRemote(Input) || Input.StartsWith(TEXT("data:"), ESearchCase::IgnoreCase))
	{
		OutValue = Input;
		return true;
	}
	FString FullPath;
	if (!TessaronAssetGen3DLocal::ResolveLocalFile(Input, FullPath, OutError))
	{
		return false;
	}
	if (!FPaths::FileExists(FullPath))
	{
		OutError = FString::Printf(TEXT("image not found: %s"), *Input);
		return false;
	}
	OutValue = TessaronAssetGen::MakeDataUri(FullPath);
	if (OutValue.IsEmpty())
	{
		OutError = FString::Printf(TEXT("could not read image %s"), *Input);
		return false;
	}
	return true;
}

bool TessaronAssetGen3D::ReadDestination(const TSharedPtr<FJsonObject>& Params, const FString& Default, FString& OutDestination, FString& OutError)
{
	FString Destination;
	if (!Params.IsValid() || !Params->TryGetStringField(TEXT("destination"), Destination))
	{
		OutDestination = Default;
		return true;
	}
	FString Normalized;
	const FString Error = Tessaron::ContentDestination::Validate(Destination, Normalized);
	if (!Error.IsEmpty())
	{
		OutError = FString::Printf(TEXT("destination: %s"), *Error);
		return false;
	}
	OutDestination = Normalized;
	return true;
}

bool TessaronAssetGen3D::CheckAssetNameParam(const TSharedPtr<FJsonObject>& Params, FString& OutError)
{
	const FString Name = TessaronAssetGen3DLocal::StringParam(Params, TEXT("asset_name")).TrimStartAndEnd();
	for (TCHAR Char : Name)
	{
		int32 Unused = INDEX_NONE;
		if (FString(TessaronAssetGen3DLocal::InvalidNameCharacters).FindChar(Char, Unused))
		{
			OutError = FString::Printf(TEXT("asset_name '%s' holds a character an asset name cannot hold"), *Name);
			return false;
		}
	}
	if (Name.Len() > 100)
	{
		OutError = TEXT("asset_name is longer than 100 characters");
		return false;
	}
	return true;
}

void TessaronAssetGen3D::ImportModelOnGameThread(const FString& LocalPath, const FString& JobId, const FString& Destination, const FString& AssetName,
	int32 Credits, TSharedPtr<FJsonObject> Partial)
{
	auto Import = [LocalPath, JobId, Destination, AssetName, Credits, Partial](const FString& Note)
	{
		if (TessaronAssetGen::IsJobCanceled(JobId))
		{
			return;
		}
		const FTessaronModelImportResult Imported = TessaronAssetGen::ImportModelFile(LocalPath, Destination, AssetName, false, false);
		if (!Imported.bSuccess)
		{
			// Materials and textures of a file without a mesh are of no use and would stay saved in the folder.
			TessaronAssetGen::RemoveNewAssets(Imported);
			FTessaronAsyncJobRegistry::Get().FailJob(JobId, Imported.Error);
			return;
		}
		TSharedPtr<FJsonObject> Result = Partial.IsValid() ? Partial : MakeShared<FJsonObject>();
		TessaronAssetGen::WriteImportResult(Imported, Result);
		Result->SetStringField(TEXT("asset_name"), AssetName);
		Result->SetStringField(TEXT("local_model_path"), LocalPath);
		Result->SetNumberField(TEXT("credits_spent"), Credits);
		if (!Note.IsEmpty())
		{
			Result->SetStringField(TEXT("note"), Note);
		}
		FTessaronAsyncJobRegistry::Get().CompleteJob(JobId, Result);
	};
	if (!LocalPath.EndsWith(TEXT(".glb"), ESearchCase::IgnoreCase))
	{
		TessaronAssetGen::RunOnNextTick([Import]() { Import(FString()); });
		return;
	}
	// WebP conversions may take up to their time limit: they run on a worker, and only the import comes back
	// to the game thread, which stays free meanwhile.
	Async(EAsyncExecution::ThreadPool, [LocalPath, JobId, Import]()
	{
		FString Note;
		if (!TessaronAssetGen::IsJobCanceled(JobId))
		{
			TessaronAssetGen::SanitizeGlb(LocalPath, Note);
		}
		AsyncTask(ENamedThreads::GameThread, [Import, Note]() { Import(Note); });
	});
}

void TessaronAssetGen3D::DownloadAndImportMeshyModel(const FMeshyAssetGenProvider& Provider, const FMeshyTaskResult& Task, const FString& JobId,
	const FString& Destination, const FString& AssetName, int32 Credits, TSharedPtr<FJsonObject> Partial)
{
	const FString Url = FMeshyAssetGenProvider::ExtractModelUrl(Task.Task, TEXT("glb"));
	if (Url.IsEmpty())
	{
		FTessaronAsyncJobRegistry::Get().FailJob(JobId, TEXT("task succeeded but has no model_urls"));
		return;
	}
	const FString Type = Url.Contains(TEXT(".fbx"), ESearchCase::IgnoreCase) ? TEXT("fbx") : (Url.Contains(TEXT(".obj"), ESearchCase::IgnoreCase) ? TEXT("obj") : TEXT("glb"));
	const FString LocalPath = FMeshyAssetGenProvider::MakeStagingDir(JobId) / (TEXT("model.") + Type);
	FString Thumbnail;
	if (Task.Task.IsValid() && Task.Task->TryGetStringField(TEXT("thumbnail_url"), Thumbnail) && !Thumbnail.IsEmpty() && Partial.IsValid())
	{
		Partial->SetStringField(TEXT("thumbnail_url"), Thumbnail);
	}
	FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, 0.93f, TEXT("Meshy: downloading model"));
	FMeshyAssetGenProvider::DownloadToFile(Url, LocalPath, [LocalPath, JobId, Destination, AssetName, Credits, Partial](bool bOk, const FString& Error)
	{
		if (!bOk)
		{
			FTessaronAsyncJobRegistry::Get().FailJob(JobId, FString::Printf(TEXT("model download failed: %s"), *Error));
			return;
		}
		ImportModelOnGameThread(LocalPath, JobId, Destination, AssetName, Credits, Partial);
	});
}

FTessaronActionResult FTessaronAssetGen3DActions::HandleGenerate3D(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronAssetGen3DLocal;
	if (!Params.IsValid())
	{
		return Fail(TEXT("Missing params object"), InvalidParams);
	}
	if (!IsAssetGenEnabled())
	{
		return Fail(DisabledMessage, Refused);
	}
	const FString Prompt = StringParam(Params, TEXT("prompt"));
	const TArray<FString> Images = ReadStringList(Params, TEXT("images"));
	if (Prompt.IsEmpty() && Images.Num() == 0)
	{
		return Fail(TEXT("Provide `prompt` or `images` (1–4 local paths / URLs)."), InvalidParams);
	}
	if (Images.Num() > 4)
	{
		return Fail(TEXT("images: at most 4 views."), InvalidParams);
	}
	if (Prompt.Len() > 800)
	{
		return Fail(TEXT("prompt exceeds 800 chars."), InvalidParams);
	}
	const FString Vendor = StringParam(Params, TEXT("vendor"), TEXT("meshy")).ToLower();
	if (Vendor == TEXT("fal"))
	{
		return StartFal3D(Params, Images);
	}
	if (Vendor != TEXT("meshy"))
	{
		return Fail(TEXT("vendor — expected meshy | fal."), InvalidParams);
	}
	FString Error;
	FMeshyAssetGenProvider* Provider = TessaronAssetGen3D::ResolveMeshyProvider(Error);
	if (!Provider)
	{
		return Fail(Error, Refused);
	}
	FMeshy3DContext Context;
	if (!TessaronMeshyParams::Parse3DOptions(Params, Context.Options, Error))
	{
		return Fail(Error, InvalidParams);
	}
	if (Images.Num() >= 2 && FMeshyAssetGenProvider::Resolve3DModel(Context.Options).Equals(TEXT("meshy-t2"), ESearchCase::IgnoreCase))
	{
		return Fail(TEXT("multi-image-to-3d does not support meshy-t2."), InvalidParams);
	}
	Context.PoseMode = StringParam(Params, TEXT("pose_mode"));
	for (const FString& Image : Images)
	{
		FString Resolved;
		if (!TessaronAssetGen3D::ResolveImageInput(Image, Resolved, Error))
		{
			return Fail(Error, InvalidParams);
		}
		Context.Images.Add(Resolved);
	}
	if (!TessaronAssetGen3D::ReadDestination(Params, TessaronAssetGen3D::MakeGeneratedContentPath(TEXT("Meshes")), Context.Destination, Error)
		|| !TessaronAssetGen3D::CheckAssetNameParam(Params, Error))
	{
		return Fail(Error, InvalidParams);
	}
	const int32 Estimate = FMeshyAssetGenProvider::Estimate3DCredits(Context.Options) + (Images.Num() == 0 ? FMeshyAssetGenProvider::ImageModelCredits() : 0);
	FTessaronCreditHold Hold;
	if (!TessaronAssetGen3D::CheckSessionCreditCap(Estimate, Hold, Error))
	{
		return Fail(Error, Refused);
	}
	Context.Provider = Provider;
	Context.bMultiView = Images.Num() > 1;
	Context.Prompt = Prompt;
	Context.JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("generate_3d"));
	Hold.HandToJob(Context.JobId);
	Context.AssetName = TessaronAssetGen3D::ResolveAssetName(Params, TEXT("SM_Meshy_"), Context.JobId);
	if (Images.Num() > 0)
	{
		StartImageTo3D(Context, FString(), 0);
	}
	else
	{
		TSharedPtr<FJsonObject> Body = FMeshyAssetGenProvider::BuildTextToImageBody(Prompt, StringParam(Params, TEXT("negative_prompt")), FString(),
			TEXT("1:1"), Context.PoseMode, true);
		Provider->RunTask(TEXT("/openapi/v1/text-to-image"), Body, Context.JobId, TEXT("text-to-image"), 0.02f, 0.2f,
			FMeshyAssetGenProvider::ImageModelCredits(), [Context](FMeshyTaskResult Task)
			{
				FTessaronAssetGenRegistry::Get().AddSpentCredits(Context.JobId, Task.CreditsSpent);
				if (!Task.bSuccess)
				{
					FTessaronAsyncJobRegistry::Get().FailJob(Context.JobId, Task.ErrorMessage);
					return;
				}
				StartImageTo3D(Context, Task.TaskId, Task.CreditsSpent);
			});
	}
	return FTessaronActionResult::Success(TessaronAssetGen3D::MakeQueuedReply(Context.JobId, Estimate, TEXT("Typically 1–4 min.")));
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

FTessaronActionResult FTessaronAssetGen3DActions::HandleGenerateMotion(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronAssetGen3DLocal;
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
	FMotionContext Context;
	Context.Provider = Provider;
	Context.RigTaskId = StringParam(Params, TEXT("rig_task_id"));
	const FString Prompt = StringParam(Params, TEXT("prompt"));
	const FString Mode = StringParam(Params, TEXT("mode"), TEXT("prime"));
	Context.SkeletonPath = StringParam(Params, TEXT("skeleton_path"));
	double Duration = 4.0;
	Params->TryGetNumberField(TEXT("duration"), Duration);
	if (Context.RigTaskId.IsEmpty())
	{
		return Fail(TEXT("Missing required param: rig_task_id"), InvalidParams);
	}
	if (!TessaronMeshyParams::ParseActionIds(Params, Context.ActionIds, Error))
	{
		return Fail(Error, InvalidParams);
	}
	if (Prompt.IsEmpty() == (Context.ActionIds.Num() == 0))
	{
		return Fail(TEXT("Provide exactly one of `prompt` (text-to-motion) or `animations`."), InvalidParams);
	}
	const bool bSwift = Mode.Equals(TEXT("swift"), ESearchCase::IgnoreCase);
	if (!bSwift && !Mode.Equals(TEXT("prime"), ESearchCase::IgnoreCase))
	{
		return Fail(TEXT("mode — prime | swift."), InvalidParams);
	}
	if (!Context.SkeletonPath.IsEmpty() && !Cast<USkeleton>(LoadAssetAt(Context.SkeletonPath)))
	{
		return Fail(FString::Printf(TEXT("skeleton_path not found: %s"), *Context.SkeletonPath), InvalidParams);
	}
	if (!TessaronAssetGen3D::ReadDestination(Params, TessaronAssetGen3D::MakeGeneratedContentPath(TEXT("Animations")), Context.Destination, Error)
		|| !TessaronAssetGen3D::CheckAssetNameParam(Params, Error))
	{
		return Fail(Error, InvalidParams);
	}
	const int32 Estimate = !Prompt.IsEmpty() ? (bSwift ? 6 : 13) : 3 * Context.ActionIds.Num();
	FTessaronCreditHold Hold;
	if (!TessaronAssetGen3D::CheckSessionCreditCap(Estimate, Hold, Error))
	{
		return Fail(Error, Refused);
	}
	Context.JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("generate_motion"));
	Hold.HandToJob(Context.JobId);
	Context.AssetName = TessaronAssetGen3D::ResolveAssetName(Params, TEXT("Meshy_Motion_"), Context.JobId);
	if (Context.ActionIds.Num() > 0)
	{
		StartAnimationStep(Context, FString(), 0);
	}
	else
	{
		TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
		Body->SetStringField(TEXT("prompt"), Prompt.Left(400));
		Body->SetStringField(TEXT("mode"), Mode);
		Body->SetNumberField(TEXT("duration"), FMath::FloorToDouble(2.0 * FMath::Clamp(Duration, 2.0, 10.0) + 0.5) / 2.0);
		Provider->RunTask(TEXT("/openapi/v1/text-to-motion"), Body, Context.JobId, TEXT("text-to-motion"), 0.02f, 0.5f, bSwift ? 3 : 10,
			[Context](FMeshyTaskResult Task)
			{
				FTessaronAssetGenRegistry::Get().AddSpentCredits(Context.JobId, Task.CreditsSpent);
				if (!Task.bSuccess)
				{
					FTessaronAsyncJobRegistry::Get().FailJob(Context.JobId, Task.ErrorMessage);
					return;
				}
				StartAnimationStep(Context, Task.TaskId, Task.CreditsSpent);
			});
	}
	return FTessaronActionResult::Success(TessaronAssetGen3D::MakeQueuedReply(Context.JobId, Estimate, TEXT("Typically 1–3 min.")));
}

FTessaronActionResult FTessaronAssetGen3DActions::HandleListMeshyAnimations(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronAssetGen3DLocal;
	FString Error;
	if (!TessaronAssetGen3D::ResolveMeshyProvider(Error))
	{
		return Fail(Error, Refused);
	}
	const FString Search = StringParam(Params, TEXT("search"));
	const FString Category = StringParam(Params, TEXT("category"));
	const int32 Limit = FMath::Clamp(IntParam(Params, TEXT("limit"), 100), 1, 1000);
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("list_meshy_animations"));
	FMeshyAssetGenProvider::FetchAnimationLibrary(Search, Category, [JobId, Limit](bool bOk, const TArray<TSharedPtr<FJsonValue>>& Entries, const FString& FetchError)
	{
		if (!bOk)
		{
			FTessaronAsyncJobRegistry::Get().FailJob(JobId, FetchError);
			return;
		}
		TArray<TSharedPtr<FJsonValue>> Kept;
		for (int32 Index = 0; Index < Entries.Num() && Index < Limit; ++Index)
		{
			Kept.Add(Entries[Index]);
		}
		TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
		Result->SetNumberField(TEXT("total_matches"), Entries.Num());
		Result->SetNumberField(TEXT("count"), Kept.Num());
		Result->SetArrayField(TEXT("animations"), Kept);
		FTessaronAsyncJobRegistry::Get().CompleteJob(JobId, Result);
	});
	return FTessaronActionResult::Success(TessaronAssetGen3D::MakeQueuedReply(JobId, 0, TEXT("Usually completes in <2 s.")));
}
