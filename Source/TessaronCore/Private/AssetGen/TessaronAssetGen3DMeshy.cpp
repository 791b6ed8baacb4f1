#include "AssetGen/TessaronAssetGen3DActions.h"
#include "AssetGen/TessaronAssetGen3DLocal.h"

#include "AssetGen/Providers/MeshyAssetGenProvider.h"
#include "AssetGen/TessaronMeshyParams.h"
#include "TessaronAssetGenRegistry.h"
#include "Registry/TessaronJobFinish.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronSettings.h"

namespace TessaronAssetGen3DLocal
{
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

	// CreditsSoFar: what the text-to-image step cost, charged with the model once it is saved (a job that
	// saved nothing is charged nothing), or with the failed task that ends the job.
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
				// A model is charged once it is saved; a failed task costs what the vendor says it did.
				if (!Task.bSuccess)
				{
					FTessaronAssetGenRegistry::Get().AddSpentCredits(Context.JobId, CreditsSoFar + Task.CreditsSpent);
					TessaronJobFinish::Fail(Context.JobId, Task.ErrorMessage);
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
					CreditsSoFar + Task.CreditsSpent, CreditsSoFar + Task.CreditsSpent, Result);
			});
	}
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
				if (!Task.bSuccess)
				{
					FTessaronAssetGenRegistry::Get().AddSpentCredits(Context.JobId, Task.CreditsSpent);
					TessaronJobFinish::Fail(Context.JobId, Task.ErrorMessage);
					return;
				}
				StartImageTo3D(Context, Task.TaskId, Task.CreditsSpent);
			});
	}
	return FTessaronActionResult::Success(TessaronAssetGen3D::MakeQueuedReply(Context.JobId, Estimate, TEXT("Typically 1–4 min.")));
}
