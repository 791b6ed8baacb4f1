/*
 * Runs image-to-3D jobs on fal. StartFal3D checks the request, prices it, reserves the credits and
 * creates the job, then returns a queued reply. UploadFalImages turns local images into URLs one
 * after another, and RunFal3D submits the request, downloads the model, checks that it is one and
 * gives it to the shared import. An FFal3DContext is copied from callback to callback and carries
 * all that the later steps need. A failure after the job exists is reported on the job and not in
 * the reply.
 */
#include "AssetGen/TessaronAssetGen3DActions.h"
#include "TessaronClientFiles.h"
#include "AssetGen/TessaronAssetGen3DLocal.h"

#include "AssetGen/TessaronAssetGenCancel.h"
#include "AssetGen/TessaronAssetGenFiles.h"
#include "FalHttp.h"
#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "TessaronAssetGenRegistry.h"
#include "Registry/TessaronJobFinish.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronSettings.h"

namespace TessaronAssetGen3DLocal
{
	struct FFal3DModel
	{
		const TCHAR* Name;
		const TCHAR* Path;
		int32 BaseCents;
	};

	// Names must be lower case, as StartFal3D lowers the parameter before comparing. They are
	// repeated in the pricing, the request body, the multi-view test and the error text. A new
	// entry without its own branch in BuildFal3DBody would be sent with the fields of the last
	// branch, those of tripo-h3.1.
	const FFal3DModel Fal3DModels[] = {
		{TEXT("hunyuan3d-3.1"), TEXT("fal-ai/hunyuan-3d/v3.1/pro/image-to-3d"), 38},
		{TEXT("trellis-2"), TEXT("fal-ai/trellis-2"), 30},
		{TEXT("rodin-v2.5"), TEXT("fal-ai/hyper3d/rodin/v2.5"), 40},
		{TEXT("tripo-h3.1"), TEXT("tripo3d/h3.1/image-to-3d"), 30},
	};

	struct FFal3DContext
	{
		FString JobId;
		// Points into the static Fal3DModels table, so copies of the context stay valid however
		// late a callback runs. It must be set before RunFal3D.
		const FFal3DModel* Model = nullptr;
		bool bTexture = true;
		bool bPbr = false;
		int32 Polycount = 0;
		FString Topology;
		int32 Credits = 0;
		FString Destination;
		FString AssetName;
	};

	// Adds the surcharges to the base price. hunyuan3d-3.1 with PBR, two images and a polycount
	// costs 38 + 15 + 15 + 15 = 83 cents; a third image adds nothing more. tripo-h3.1 with quads
	// costs 30 + 5 = 35. The conditions must match what BuildFal3DBody sends, or the estimate and
	// the request drift apart.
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

	// Urls must hold at least one entry, since the first is read unchecked. StartFal3D refuses an
	// empty list, and the upload yields one URL for each image.
	TSharedPtr<FJsonObject> BuildFal3DBody(const FFal3DContext& Context, const TArray<FString>& Urls)
	{
		TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
		const FString Name = Context.Model->Name;
		if (Name == TEXT("hunyuan3d-3.1"))
		{
			Body->SetStringField(TEXT("input_image_url"), Urls[0]);
			const TCHAR* const Views[] = {TEXT("back_image_url"), TEXT("left_image_url"), TEXT("right_image_url")};
			// The order of the images decides the view: the second is the back, then left, then
			// right. The limit of three keeps Index - 1 inside Views, so images past the fourth
			// are not sent.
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
				// A count outside the range is moved to its nearer end, so 10000 is sent as 40000.
				// Zero or less means no wish, and the field is left out.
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
			// Texture off wins over PBR: with both set that way the material is "None".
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

	// Handles the first entry and calls itself for the rest, from the upload's callback where
	// there is one, so the URLs keep the order of the images. OnUrls runs once all are done. After
	// a failure it does not run, because the job has been ended by then. With remote images only,
	// the whole chain runs inside the first call.
	void UploadFalImages(TArray<FString> Remaining, TArray<FString> Urls, FString JobId, TFunction<void(TArray<FString>)> OnUrls)
	{
		if (Remaining.Num() == 0)
		{
			OnUrls(MoveTemp(Urls));
			return;
		}
		// A copy, because RemoveAt shifts the array and a reference would then show the next
		// entry.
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
		FString ReadError;
		// Resolved again although StartFal3D has checked it: the full path was not kept, and
		// earlier uploads may have taken a while.
		if (!ResolveLocalFile(Entry, FullPath, ReadError) || !TessaronClientFiles::Load(FullPath, TessaronClientFiles::ImageBytes, Bytes, ReadError))
		{
			TessaronJobFinish::Fail(JobId, FString::Printf(TEXT("could not read image %s: %s"), *Entry, *ReadError));
			return;
		}
		FalHttp::UploadBytes(Bytes, FPaths::GetCleanFilename(FullPath), FalHttp::MimeTypeForFile(FullPath),
			[Remaining = MoveTemp(Remaining), Urls = MoveTemp(Urls), JobId, OnUrls = MoveTemp(OnUrls)](bool bOk, const FString& Url, const FString& Error) mutable
			{
				if (!bOk)
				{
					TessaronJobFinish::Fail(JobId, FString::Printf(TEXT("image upload failed: %s"), *Error));
					return;
				}
				Urls.Add(Url);
				UploadFalImages(MoveTemp(Remaining), MoveTemp(Urls), MoveTemp(JobId), MoveTemp(OnUrls));
			});
	}

	void RunFal3D(const FFal3DContext& Context, const TArray<FString>& Urls)
	{
		// The callbacks capture Context and Urls by value, since both references may be gone when
		// the queue answers.
		FalHttp::RunQueueJob(Context.Model->Path, BuildFal3DBody(Context, Urls), Context.JobId,
			FString::Printf(TEXT("fal 3D — %s"), Context.Model->Name), 0.1f, 0.9f, 5.0f, 900.0f,
			[Context, Urls](bool bOk, TSharedPtr<FJsonObject> Result, const FString& Error)
			{
				if (!bOk)
				{
					TessaronJobFinish::Fail(Context.JobId, Error);
					return;
				}
				const FString Url = FalHttp::FindFileUrl(Result, {TEXT("model_glb"), TEXT("model_urls.glb"), TEXT("model_mesh"), TEXT("model_urls.pbr_model")});
				if (Url.IsEmpty())
				{
					TessaronJobFinish::Fail(Context.JobId, TEXT("fal 3D: response has no model file url"));
					return;
				}
				const FString LocalPath = FalHttp::MakeStagingDir(Context.JobId, TEXT("fal3d"))
					/ (Url.Contains(TEXT(".fbx"), ESearchCase::IgnoreCase) ? TEXT("model.fbx") : TEXT("model.glb"));
				// The model goes to its file as it arrives: a large mesh is never held in memory.
				FalHttp::DownloadToFile(Url, LocalPath, Context.JobId, [Context, Urls, LocalPath](bool bFetched, const FString& ContentType, int64, const FString& FetchError)
				{
					if (!bFetched)
					{
						TessaronJobFinish::Fail(Context.JobId, FetchError);
						return;
					}
					// A 200 with an error page or nothing in it delivered no model: not charged, and not imported.
					const FString Wrong = TessaronAssetGen::DescribeWrongResult(TessaronAssetGen::EGenResultKind::Model,
						TessaronAssetGen::ReadFileHead(LocalPath, 64), ContentType);
					if (!Wrong.IsEmpty())
					{
						TessaronAssetGen::DeleteWrittenFile(LocalPath);
						TessaronJobFinish::Fail(Context.JobId, TEXT("fal 3D: ") + Wrong);
						return;
					}
					TSharedPtr<FJsonObject> Partial = MakeShared<FJsonObject>();
					Partial->SetStringField(TEXT("vendor"), TEXT("fal"));
					Partial->SetStringField(TEXT("fal_model"), Context.Model->Name);
					// Undoes the two credits per cent from StartFal3D: 166 credits are 83 cents.
					// Credits is always even, so nothing is lost in the division.
					Partial->SetNumberField(TEXT("cost_cents"), Context.Credits / 2);
					Partial->SetArrayField(TEXT("image_urls"), StringValues(Urls));
					// Credits goes in twice, as the amount reported and as the amount charged.
					TessaronAssetGen3D::ImportModelOnGameThread(LocalPath, Context.JobId, Context.Destination, Context.AssetName, Context.Credits, Context.Credits, Partial);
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
		// Candidate has to be a reference: its address is kept, and that of a loop copy would
		// dangle. Without a match Model stays null.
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
		// Two credits stand for one cent, so a plain trellis-2 job at 30 cents takes 60.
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
		// Created only after all the checks, so a refused request leaves no job behind.
		Context.JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("generate_3d"));
		// Handed over before the upload starts, because an unreadable first image can fail the job
		// inside that very call.
		Hold.HandToJob(Context.JobId);
		// The default name is built from the job id, so this has to follow CreateJob. It also has
		// to come before the lambda below, which takes its own copy of Context.
		Context.AssetName = TessaronAssetGen3D::ResolveAssetName(Params, TEXT("SM_Fal_"), Context.JobId);
		UploadFalImages(Images, {}, Context.JobId, [Context](TArray<FString> Urls) { RunFal3D(Context, Urls); });
		return FTessaronActionResult::Success(TessaronAssetGen3D::MakeQueuedReply(Context.JobId, Context.Credits, TEXT("fal 3D typically 1–5 min.")));
	}
}
