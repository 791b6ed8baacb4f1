/*
 * Runs two video actions, reference images from a prompt and videos from images, and registers
 * them with their schemas. Both validate, reserve the estimate in the video pool, create a job,
 * hand it the hold and reply at once, while results arrive through provider callbacks. For videos,
 * local images are uploaded one after another, then a local end image if there is one, and then
 * one request goes out per selected model. The models share one fan-out state, and the last to
 * report builds the result and ends the job.
 */
#include "AssetGen/TessaronAssetGenVideoActions.h"

#include "AssetGen/Providers/FalVideoGenProvider.h"
#include "AssetGen/TessaronAssetGenFiles.h"
#include "AssetGen/TessaronAssetGenParams.h"
#include "Dom/JsonValue.h"
#include "Misc/Optional.h"
#include "Misc/Paths.h"
#include "TessaronAssetGenRegistry.h"
#include "AssetGen/TessaronAssetGenCancel.h"
#include "Registry/TessaronJobFinish.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronParamSchema.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"

namespace TessaronVideoActionsLocal
{
	using TessaronAssetGenParams::InvalidParams;
	using TessaronAssetGenParams::MaxPromptChars;
	using TessaronAssetGenParams::Refused;
	// Counts URLs and local files together. The refusal text and the schema descriptions spell out
	// 8 as well, so they have to change with it.
	constexpr int32 MaxImages = 8;
	const TCHAR* const DisabledMessage = TEXT("Video generation is disabled. Enable in Project Settings → Plugins → Dravik → Video Generation.");
	const TCHAR* const NoProviderMessage = TEXT("No video-gen provider registered for the active vendor. Check Video Generation → Active Provider.");

	// Reads the setting on each call, so the handlers follow a change of the switch without a new
	// registration. It serves both as their own check and as the availability function passed to
	// RegisterAction.
	bool IsVideoGenAvailable()
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		return Settings && Settings->bVideoGenEnabled;
	}

	// Empty when the prompt is usable, else the refusal.
	FString CheckPrompt(const TSharedPtr<FJsonObject>& Params, FString& OutPrompt)
	{
		if (!Params->TryGetStringField(TEXT("prompt"), OutPrompt) || OutPrompt.IsEmpty())
		{
			return TEXT("Missing or empty required param: prompt");
		}
		if (OutPrompt.Len() > MaxPromptChars)
		{
			return FString::Printf(TEXT("prompt exceeds 800-char ceiling (%d chars). Trim and resubmit."), OutPrompt.Len());
		}
		return FString();
	}

	int32 IntParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, int32 Default)
	{
		return TessaronAssetGenParams::Int(Params, Name, Default);
	}

	FString StringParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, const TCHAR* Default)
	{
		return TessaronAssetGenParams::String(Params, Name, FString(Default));
	}

	bool BoolParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, bool Default)
	{
		return TessaronAssetGenParams::Bool(Params, Name, Default);
	}

	// Appends the array form first and the single form after it, so both may be given: two
	// image_urls plus one image_url make three. Entries that are null, empty or not readable as
	// text are skipped without an error, duplicates are kept, and Out is not cleared.
	void AppendStrings(const TSharedPtr<FJsonObject>& Params, const TCHAR* ArrayName, const TCHAR* SingleName, TArray<FString>& Out)
	{
		const TArray<TSharedPtr<FJsonValue>>* Array = nullptr;
		if (Params->TryGetArrayField(ArrayName, Array))
		{
			for (const TSharedPtr<FJsonValue>& Value : *Array)
			{
				FString Text;
				if (Value.IsValid() && Value->TryGetString(Text) && !Text.IsEmpty())
				{
					Out.Add(Text);
				}
			}
		}
		FString Single;
		if (Params->TryGetStringField(SingleName, Single) && !Single.IsEmpty())
		{
			Out.Add(Single);
		}
	}

	// An empty optional means go on; a set one is the refusal to return. Params is tested first
	// because CheckPrompt dereferences it, and parameter errors come before the feature switch, so
	// a bad call gets InvalidParams even with video generation off.
	TOptional<FTessaronActionResult> CheckParamsPromptAndSwitch(const TSharedPtr<FJsonObject>& Params, FString& OutPrompt)
	{
		if (!Params.IsValid())
		{
			return FTessaronActionResult::Error(TEXT("Missing params object"), InvalidParams);
		}
		const FString PromptError = CheckPrompt(Params, OutPrompt);
		if (!PromptError.IsEmpty())
		{
			return FTessaronActionResult::Error(PromptError, InvalidParams);
		}
		if (!IsVideoGenAvailable())
		{
			return FTessaronActionResult::Error(DisabledMessage, Refused);
		}
		return {};
	}

	// Must run before the handlers use the pointer, since ResolveActive returns null when video
	// generation is off or the vendor is unknown.
	TOptional<FTessaronActionResult> CheckProvider(ITessaronVideoGenProvider* Provider)
	{
		if (!Provider)
		{
			return FTessaronActionResult::Error(NoProviderMessage, Refused);
		}
		FString ConfigError;
		if (!Provider->IsConfigured(ConfigError))
		{
			return FTessaronActionResult::Error(ConfigError, Refused);
		}
		return {};
	}

	// Looked up at each step instead of keeping a pointer, because uploads finish later and the
	// provider may be unregistered by then.
	ITessaronVideoGenProvider* ProviderOf(const FVideoJobContext& Context)
	{
		return FTessaronVideoGenRegistry::Get().Resolve(Context.VendorId);
	}

	const TCHAR* const ProviderGone = TEXT("the video provider is no longer registered (editor shutting down)");

	// A successful item has a path and a size, a failed one an error text. The cost is present in
	// both, so a charge on a failed item remains visible.
	TSharedPtr<FJsonObject> ItemObject(const FString& Label, const FVideoGenBatchItem& Item)
	{
		TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
		Object->SetStringField(TEXT("model"), Label);
		Object->SetNumberField(TEXT("image_index"), Item.ImageIndex);
		Object->SetBoolField(TEXT("success"), Item.bSuccess);
		Object->SetStringField(TEXT("source_image_url"), Item.SourceImageUrl);
		Object->SetNumberField(TEXT("cost_cents"), Item.CostCents);
		if (Item.bSuccess)
		{
			Object->SetStringField(TEXT("local_video_path"), Item.LocalVideoPath);
			Object->SetNumberField(TEXT("file_size_bytes"), static_cast<double>(Item.FileSizeBytes));
		}
		else
		{
			Object->SetStringField(TEXT("error"), Item.ErrorMessage);
		}
		return Object;
	}

	// Turns the finished slots into the job result. It takes no lock, so it must run once and
	// after the last slot is written; the Pending counter in StartVideoModels sees to both.
	void Aggregate(const TSharedRef<FVideoFanOutState>& State)
	{
		int32 Successes = 0;
		int32 Failures = 0;
		int64 TotalCents = 0;
		TArray<TSharedPtr<FJsonValue>> PerModel;
		TArray<TSharedPtr<FJsonValue>> Results;
		for (const FVideoFanOutSlot& Slot : State->Slots)
		{
			const FString Label = FFalVideoGenProvider::ModelLabel(Slot.Model);
			TSharedPtr<FJsonObject> ModelObject = MakeShared<FJsonObject>();
			ModelObject->SetStringField(TEXT("model"), Label);
			ModelObject->SetBoolField(TEXT("success"), Slot.Result.bSuccess);
			ModelObject->SetNumberField(TEXT("success_count"), Slot.Result.SuccessCount);
			ModelObject->SetNumberField(TEXT("failure_count"), Slot.Result.FailureCount);
			ModelObject->SetNumberField(TEXT("total_cost_cents"), Slot.Result.TotalCostCents);
			if (!Slot.Result.ErrorMessage.IsEmpty())
			{
				ModelObject->SetStringField(TEXT("error"), Slot.Result.ErrorMessage);
			}
			TArray<TSharedPtr<FJsonValue>> Items;
			for (const FVideoGenBatchItem& Item : Slot.Result.Items)
			{
				TSharedPtr<FJsonValue> ItemValue = MakeShared<FJsonValueObject>(ItemObject(Label, Item));
				Items.Add(ItemValue);
				Results.Add(ItemValue);
			}
			ModelObject->SetArrayField(TEXT("items"), Items);
			PerModel.Add(MakeShared<FJsonValueObject>(ModelObject));
			Successes += Slot.Result.SuccessCount;
			Failures += Slot.Result.FailureCount;
			TotalCents += Slot.Result.TotalCostCents;
		}
		TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
		Result->SetStringField(TEXT("vendor"), State->VendorId);
		Result->SetStringField(TEXT("prompt"), State->Prompt);
		Result->SetNumberField(TEXT("duration_seconds"), State->DurationSeconds);
		Result->SetStringField(TEXT("resolution"), State->Resolution);
		Result->SetNumberField(TEXT("input_image_count"), State->InputImageCount);
		Result->SetNumberField(TEXT("model_count"), State->Slots.Num());
		// The planned number of videos, such as 3 images * 2 models = 6. The success and failure
		// counts come from the provider's results and are not derived from it.
		Result->SetNumberField(TEXT("batch_size"), State->InputImageCount * State->Slots.Num());
		Result->SetNumberField(TEXT("success_count"), Successes);
		Result->SetNumberField(TEXT("failure_count"), Failures);
		Result->SetNumberField(TEXT("total_cost_cents"), static_cast<double>(TotalCents));
		Result->SetArrayField(TEXT("per_model"), PerModel);
		Result->SetArrayField(TEXT("results"), Results);
		// One success is enough to finish the job: with 6 videos planned and 5 failed, the job
		// completes and failure_count tells the rest. The result object is passed along in both
		// cases, so the errors per item stay available after a failure too.
		if (Successes < 1)
		{
			TessaronJobFinish::Fail(State->JobId,
				TEXT("All model fan-outs failed; see per_model[].error and per_model[].items[].error in result."), Result);
		}
		else
		{
			// Videos are files, written and charged by the provider as each run ends: no asset to check.
			TessaronJobFinish::Finish(State->JobId, {}, ETessaronCreditPool::None, Result);
		}
	}

	// Last step before the video requests. An empty end image, or one that starts with http, which
	// covers https, goes straight on; a local file is uploaded first.
	void StartWithEndImage(const TSharedRef<FVideoJobContext>& Context, const TArray<FString>& Urls)
	{
		const FString& EndImage = Context->EndImage;
		if (EndImage.IsEmpty() || EndImage.StartsWith(TEXT("http"), ESearchCase::IgnoreCase))
		{
			TessaronAssetGenActions::StartVideoModels(Context, Urls, EndImage);
			return;
		}
		ITessaronVideoGenProvider* Provider = ProviderOf(*Context);
		if (!Provider)
		{
			TessaronJobFinish::Fail(Context->JobId, ProviderGone);
			return;
		}
		Provider->UploadLocalFile(EndImage, [Context, Urls](bool bOk, FString Url, FString Error)
		{
			// A failed end image stops the whole job, because each model's request would carry it.
			// A failed input image, by contrast, spoils one entry of the list in UploadStep.
			if (!bOk)
			{
				TessaronJobFinish::Fail(Context->JobId, FString::Printf(TEXT("end_image upload failed: %s"), *Error));
				return;
			}
			TessaronAssetGenActions::StartVideoModels(Context, Urls, Url);
		});
	}

	// Urls starts with the caller's URLs and gains one entry per local file, in the order of
	// LocalFiles. LocalFiles itself is not changed while Index walks it.
	struct FUploadChain
	{
		TArray<FString> LocalFiles;
		TArray<FString> Urls;
	};

	// Uploads the file at Index and calls itself for the next one from the callback, so uploads
	// run one at a time and the URLs keep their order. Running past the end moves on to the end
	// image. A missing provider ends the job, which gives back its held cents.
	void UploadStep(const TSharedRef<FVideoJobContext>& Context, const TSharedRef<FUploadChain>& Chain, int32 Index)
	{
		const int32 Count = Chain->LocalFiles.Num();
		if (Index >= Count)
		{
			StartWithEndImage(Context, Chain->Urls);
			return;
		}
		ITessaronVideoGenProvider* Provider = ProviderOf(*Context);
		if (!Provider)
		{
			TessaronJobFinish::Fail(Context->JobId, ProviderGone);
			return;
		}
		// The float factor comes first, so the division is not an integer one: with 4 files, Index
		// 2 reports 0.01 + 0.01 * 2 / 4 = 0.015. Count can't be 0 here because of the test above.
		FTessaronAsyncJobRegistry::Get().UpdateProgress(Context->JobId, 0.01f + 0.01f * Index / Count,
			FString::Printf(TEXT("fal: uploading local image %d/%d"), Index + 1, Count));
		Provider->UploadLocalFile(Chain->LocalFiles[Index], [Context, Chain, Index](bool bOk, FString Url, FString Error)
		{
			if (bOk)
			{
				Chain->Urls.Add(Url);
			}
			else
			{
				FTessaronAsyncJobRegistry::Get().UpdateProgress(Context->JobId, 0.02f, FString::Printf(TEXT("fal: upload %d failed: %s"), Index, *Error));
				// A placeholder takes the place of the failed upload, so the list keeps one entry
				// per input and later images keep their index. The chain goes on, so one bad file
				// does not stop the others from being uploaded.
				Chain->Urls.Add(FString::Printf(TEXT("upload-failed://%s"), *Error));
			}
			UploadStep(Context, Chain, Index + 1);
		});
	}
}

// Sends one request per model, each with the whole image list. Context->FanOut must be set and
// have one slot per entry of Models in the same order, as SlotIndex is used for both.
void TessaronAssetGenActions::StartVideoModels(const TSharedRef<FVideoJobContext>& Context, const TArray<FString>& ImageUrls, const FString& EndImageUrl)
{
	using namespace TessaronVideoActionsLocal;
	// Canceled while the images uploaded: the video requests are the paid ones, and none is sent.
	if (TessaronAssetGen::IsJobCanceled(Context->JobId))
	{
		return;
	}
	TSharedRef<FVideoFanOutState> State = Context->FanOut.ToSharedRef();
	for (int32 SlotIndex = 0; SlotIndex < Context->Models.Num(); ++SlotIndex)
	{
		FVideoGenRequest Request;
		Request.ImageUrls = ImageUrls;
		Request.Prompt = Context->Prompt;
		Request.NegativePrompt = Context->NegativePrompt;
		Request.DurationSeconds = Context->DurationSeconds;
		Request.AspectRatio = Context->AspectRatio;
		Request.Resolution = Context->Resolution;
		Request.Seed = Context->Seed;
		Request.bGenerateAudio = Context->bEnableAudio;
		Request.EndImageUrl = EndImageUrl;
		Request.bLoop = Context->bLoop;
		Request.Model = Context->Models[SlotIndex];
		// Holds State by shared reference, so the slots outlive this call and the Context. Each
		// model writes the slot of its own index, so no two of them touch the same one.
		auto OnModelDone = [State, SlotIndex](FVideoGenBatchResult Result)
		{
			FVideoFanOutSlot& Slot = State->Slots[SlotIndex];
			Slot.Result = MoveTemp(Result);
			Slot.bDone = true;
			// fetch_sub returns the value before the subtraction: with three models the calls see
			// 3, 2 and 1, and the one that sees 1 builds the result. The slot has to be written
			// before this line, because the aggregating call may run on another thread and reads
			// the slots of the others. A model that did not report would leave the job open.
			if (State->Pending.fetch_sub(1) == 1)
			{
				Aggregate(State);
			}
		};
		ITessaronVideoGenProvider* Provider = ProviderOf(*Context);
		// A lost provider is reported as a failed slot and not just skipped; otherwise Pending
		// would not reach 0 and the job would not end.
		if (!Provider)
		{
			FVideoGenBatchResult Gone;
			Gone.ErrorMessage = ProviderGone;
			OnModelDone(MoveTemp(Gone));
			continue;
		}
		Provider->StartImageToVideo(Request, Context->JobId, OnModelDone);
	}
}

// Checks, reserves, creates the job and starts it, in that order, so a refusal leaves neither a
// job nor held cents behind. The images arrive in the callback.
FTessaronActionResult TessaronAssetGenActions::HandleGenerateVideoReferenceImages(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronVideoActionsLocal;
	FString Prompt;
	if (TOptional<FTessaronActionResult> Refusal = CheckParamsPromptAndSwitch(Params, Prompt))
	{
		return *Refusal;
	}
	FVideoGenReferenceImagesRequest Request;
	Request.Prompt = Prompt;
	// Counts out of range are bent into 1 to 4 and not refused: 0 becomes 1 and 10 becomes 4. The
	// estimate and the reply use the clamped value.
	Request.Count = FMath::Clamp(IntParam(Params, TEXT("count"), 4), 1, 4);
	Request.AspectRatio = StringParam(Params, TEXT("aspect_ratio"), TEXT("16:9"));
	Request.Seed = IntParam(Params, TEXT("seed"), 0);

	ITessaronVideoGenProvider* Provider = FTessaronVideoGenRegistry::Get().ResolveActive();
	if (TOptional<FTessaronActionResult> Refusal = CheckProvider(Provider))
	{
		return *Refusal;
	}
	const int32 Estimate = Provider->EstimateReferenceImagesCents(Request);
	int32 Cap = 0;
	int32 Spent = 0;
	int32 Held = 0;
	FTessaronCreditHold Hold;
	// Spent comes back with held cents included; Held lets the refusal show them apart, since
	// those may return when running jobs end.
	if (!FTessaronVideoGenRegistry::Get().ReserveCents(Estimate, Cap, Spent, Hold, &Held))
	{
		return FTessaronActionResult::Error(FString::Printf(
			TEXT("Would exceed session credit cap (%s + estimated %d > cap %d). Raise VideoGenSessionCreditCap or restart the editor."),
			*DescribeCreditsCommitted(Spent, Held, TEXT("already spent"), TEXT("cents")), Estimate, Cap), Refused);
	}
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("generate_video_reference_images"));
	// Done before the provider starts, because a callback may end the job within that call, and by
	// then the hold must be the job's to be charged and given back.
	Hold.HandToJob(JobId);
	const FString VendorId = Provider->GetVendorId();
	Provider->StartReferenceImages(Request, JobId, [JobId, VendorId, Prompt](FVideoGenReferenceImagesResult Result)
	{
		if (!Result.bSuccess)
		{
			TessaronJobFinish::Fail(JobId, Result.ErrorMessage);
			return;
		}
		TSharedPtr<FJsonObject> Out = MakeShared<FJsonObject>();
		Out->SetStringField(TEXT("vendor"), VendorId);
		Out->SetStringField(TEXT("model"), TEXT("flux/schnell"));
		Out->SetStringField(TEXT("prompt"), Prompt);
		Out->SetNumberField(TEXT("count"), Result.LocalImagePaths.Num());
		Out->SetNumberField(TEXT("cost_cents"), Result.CostCents);
		TArray<TSharedPtr<FJsonValue>> Paths;
		for (const FString& Path : Result.LocalImagePaths)
		{
			Paths.Add(MakeShared<FJsonValueString>(Path));
		}
		TArray<TSharedPtr<FJsonValue>> Urls;
		for (const FString& Url : Result.FalUrls)
		{
			Urls.Add(MakeShared<FJsonValueString>(Url));
		}
		Out->SetArrayField(TEXT("local_image_paths"), Paths);
		Out->SetArrayField(TEXT("fal_urls"), Urls);
		// Files the provider has written, not assets: charged as delivered.
		FTessaronJobOutput Images;
		Images.Cost = Result.CostCents;
		TessaronJobFinish::Finish(JobId, { Images }, ETessaronCreditPool::Video, Out);
	});

	TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
	Reply->SetStringField(TEXT("job_id"), JobId);
	Reply->SetStringField(TEXT("status"), TEXT("queued"));
	Reply->SetNumberField(TEXT("estimated_cost_cents"), Estimate);
	Reply->SetNumberField(TEXT("count"), Request.Count);
	Reply->SetStringField(TEXT("poll_hint"), TEXT("Call dravik_get_async_job(job_id) every 2–5s until status=completed. Reference-image gen usually finishes in 10–30 s."));
	return FTessaronActionResult::Success(Reply);
}

// Checks parameters, provider and model selection before it reserves, so a refused call leaves no
// job and starts no upload. After that it fills one shared context, which the upload callbacks
// keep alive once this handler has returned.
FTessaronActionResult TessaronAssetGenActions::HandleGenerateVideo(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronVideoActionsLocal;
	FString Prompt;
	if (TOptional<FTessaronActionResult> Refusal = CheckParamsPromptAndSwitch(Params, Prompt))
	{
		return *Refusal;
	}
	TArray<FString> Urls;
	TArray<FString> LocalFiles;
	AppendStrings(Params, TEXT("image_urls"), TEXT("image_url"), Urls);
	AppendStrings(Params, TEXT("local_image_paths"), TEXT("local_image_path"), LocalFiles);
	const int32 ImageCount = Urls.Num() + LocalFiles.Num();
	if (ImageCount == 0)
	{
		return FTessaronActionResult::Error(TEXT("Supply at least one image via image_urls (array of URLs), image_url (single URL), local_image_paths (array of file paths), or local_image_path (single file path)."), InvalidParams);
	}
	if (ImageCount > MaxImages)
	{
		return FTessaronActionResult::Error(FString::Printf(
			TEXT("Batch size %d exceeds the 8-image hard cap. Split the call or raise the limit in the action schema."), ImageCount), InvalidParams);
	}

	TSharedRef<FVideoJobContext> Context = MakeShared<FVideoJobContext>();
	Context->Prompt = Prompt;
	Context->NegativePrompt = StringParam(Params, TEXT("negative_prompt"), TEXT(""));
	Context->DurationSeconds = IntParam(Params, TEXT("duration_seconds"), 8);
	Context->AspectRatio = StringParam(Params, TEXT("aspect_ratio"), TEXT("16:9"));
	Context->Resolution = StringParam(Params, TEXT("resolution"), TEXT("720p"));
	Context->Seed = IntParam(Params, TEXT("seed"), 0);
	Context->bEnableAudio = BoolParam(Params, TEXT("enable_audio"), false);
	Context->EndImage = StringParam(Params, TEXT("end_image"), TEXT(""));
	Context->bLoop = BoolParam(Params, TEXT("loop"), false);
	if (Context->bLoop && !Context->EndImage.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("Pass either loop=true (end frame = start frame) or end_image, not both."), InvalidParams);
	}
	// A local end image is tested now, so that a bad path is refused before cents are held or
	// input images are uploaded.
	if (!Context->bLoop && !Context->EndImage.IsEmpty() && !Context->EndImage.StartsWith(TEXT("http"), ESearchCase::IgnoreCase))
	{
		FString FullPath;
		FString ConfineError;
		if (!TessaronAssetGen::ResolveProjectFile(Context->EndImage, FullPath, ConfineError))
		{
			return FTessaronActionResult::Error(TEXT("end_image: ") + ConfineError, InvalidParams);
		}
		if (!FPaths::FileExists(FullPath))
		{
			return FTessaronActionResult::Error(FString::Printf(TEXT("end_image not found: %s"), *Context->EndImage), InvalidParams);
		}
	}

	ITessaronVideoGenProvider* Provider = FTessaronVideoGenRegistry::Get().ResolveActive();
	if (TOptional<FTessaronActionResult> Refusal = CheckProvider(Provider))
	{
		return *Refusal;
	}
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	// The models come from the project settings and not from the call, so the same parameters can
	// cost more after the selection changes.
	const TArray<ETessaronFalVideoModel> Selected = Settings ? Settings->GetSelectedFalVideoModels() : TArray<ETessaronFalVideoModel>();
	if (Selected.Num() == 0)
	{
		return FTessaronActionResult::Error(TEXT("No fal video models selected. Enable at least one in Project Settings → Plugins → Dravik → Video Generation → fal → Video Models (multi-select)."), Refused);
	}
	int64 EstimateSum = 0;
	for (ETessaronFalVideoModel Model : Selected)
	{
		FVideoGenRequest Estimate;
		// Local files have no URL yet, so the estimate gets the right number of empty strings. It
		// has to be worked out from that number, the duration, the resolution, the audio switch
		// and the model.
		Estimate.ImageUrls.SetNum(ImageCount);
		Estimate.DurationSeconds = Context->DurationSeconds;
		Estimate.Resolution = Context->Resolution;
		Estimate.bGenerateAudio = Context->bEnableAudio;
		Estimate.Model = static_cast<int32>(Model);
		EstimateSum += Provider->EstimateImageToVideoCents(Estimate);
		Context->Models.Add(static_cast<uint8>(Model));
	}
	// Summed in 64 bits and limited to the int32 maximum, so a huge sum runs into a set cap
	// instead of wrapping to a negative estimate that would pass.
	const int32 Estimated = static_cast<int32>(FMath::Min<int64>(EstimateSum, MAX_int32));
	int32 Cap = 0;
	int32 Spent = 0;
	int32 Held = 0;
	FTessaronCreditHold Hold;
	// One reservation covers the whole batch, so it is all or nothing: if the sum over the models
	// exceeds the cap, none of them starts.
	if (!FTessaronVideoGenRegistry::Get().ReserveCents(Estimated, Cap, Spent, Hold, &Held))
	{
		return FTessaronActionResult::Error(FString::Printf(
			TEXT("Would exceed session credit cap (%s + estimated %d across %d model(s) × %d image(s) > cap %d). Deselect models in Project Settings, raise VideoGenSessionCreditCap, or restart the editor."),
			*DescribeCreditsCommitted(Spent, Held, TEXT("already spent"), TEXT("cents")), Estimated, Selected.Num(), ImageCount, Cap), Refused);
	}

	Context->JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("generate_video"));
	Hold.HandToJob(Context->JobId);
	Context->VendorId = Provider->GetVendorId();
	TSharedRef<FVideoFanOutState> FanOut = MakeShared<FVideoFanOutState>();
	// Slots follow the order of Models, because StartVideoModels addresses both by one index.
	for (uint8 Model : Context->Models)
	{
		FVideoFanOutSlot& Slot = FanOut->Slots.AddDefaulted_GetRef();
		Slot.Model = Model;
	}
	// Set to the full number before a request goes out. Counting up while starting would let a
	// model that answers at once bring it to 0 and end the job early.
	FanOut->Pending = Context->Models.Num();
	FanOut->JobId = Context->JobId;
	FanOut->Prompt = Prompt;
	FanOut->VendorId = Context->VendorId;
	FanOut->DurationSeconds = Context->DurationSeconds;
	FanOut->Resolution = Context->Resolution;
	FanOut->InputImageCount = ImageCount;
	// Has to be in place before the chain starts below: StartVideoModels turns it into a shared
	// reference, needs it non-null for that, and may be reached before this handler returns.
	Context->FanOut = FanOut;

	if (LocalFiles.Num() > 0)
	{
		TSharedRef<FUploadChain> Chain = MakeShared<FUploadChain>();
		Chain->LocalFiles = LocalFiles;
		Chain->Urls = Urls;
		UploadStep(Context, Chain, 0);
	}
	else
	{
		StartWithEndImage(Context, Urls);
	}

	TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
	Reply->SetStringField(TEXT("job_id"), Context->JobId);
	Reply->SetStringField(TEXT("status"), TEXT("queued"));
	Reply->SetNumberField(TEXT("estimated_total_cost_cents"), Estimated);
	Reply->SetNumberField(TEXT("model_count"), Context->Models.Num());
	Reply->SetNumberField(TEXT("input_image_count"), ImageCount);
	Reply->SetNumberField(TEXT("batch_size"), ImageCount * Context->Models.Num());
	Reply->SetStringField(TEXT("poll_hint"), TEXT("Call dravik_get_async_job(job_id) every 5–10s until status=completed. Video gen typically takes 60–180s per item; sub-jobs run in parallel across N images × M models."));
	return FTessaronActionResult::Success(Reply);
}

// Publishes both actions. The defaults in the schemas are separate from those the handlers pass
// when they read a parameter, so a changed default has to be changed in both places.
void TessaronAssetGenActions::RegisterVideoActions(FTessaronToolRegistry& Registry)
{
	using namespace TessaronVideoActionsLocal;
	{
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Tessaron::AddSchemaParam(Schema, TEXT("prompt"), TEXT("string"), TEXT("Appearance prompt (≤800 chars). Describes subject/materials/lighting/composition. Do NOT describe motion — that goes in the video prompt at the next step."), true);
		Tessaron::AddSchemaParam(Schema, TEXT("count"), TEXT("integer"), TEXT("Number of candidate images to generate (1–4)."), false, TEXT("4"), true);
		Tessaron::AddSchemaParam(Schema, TEXT("aspect_ratio"), TEXT("string"), TEXT("Aspect ratio — should match the planned video aspect. 16:9 | 9:16 | 1:1 | 4:3 | 3:4."), false, TEXT("16:9"), true);
		Tessaron::AddSchemaParam(Schema, TEXT("seed"), TEXT("integer"), TEXT("Seed for reproducible generation. 0 = random."), false, TEXT("0"), true);
		Registry.RegisterAction(TEXT("asset"), TEXT("generate_video_reference_images"),
			TEXT("Generate N (1–4) candidate reference images from a text prompt via fal Flux Schnell. Returns a job_id immediately — poll dravik_get_async_job until completed. The result carries both local PNG paths and public fal CDN URLs; the URLs can be passed directly into asset.generate_video's image_urls without re-uploading. Cost is negligible (~1 cent per image). Prompt describes APPEARANCE (subject, materials, lighting, composition) — not motion. Motion goes in the separate video prompt at the next step. ≤800 chars."),
			FTessaronActionHandler::CreateStatic(&TessaronAssetGenActions::HandleGenerateVideoReferenceImages), Schema, FString(),
			&IsVideoGenAvailable, DisabledMessage);
	}
	{
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Tessaron::AddSchemaParam(Schema, TEXT("prompt"), TEXT("string"), TEXT("Motion prompt (≤800 chars). Describes camera moves, subject action, timing — NOT appearance. Must differ from the prompt used to generate the reference image."), true);
		// The four image parameters are optional one by one, because one of them suffices; the
		// handler refuses a call that supplies no image.
		Tessaron::AddSchemaParam(Schema, TEXT("image_urls"), TEXT("array"), TEXT("1–8 public HTTPS URLs. Each becomes one video. Use this for batches; for a single image, use image_url alias."), false);
		Tessaron::AddSchemaParam(Schema, TEXT("image_url"), TEXT("string"), TEXT("Convenience: a single public HTTPS URL. Auto-promoted to a 1-element image_urls array."), false);
		Tessaron::AddSchemaParam(Schema, TEXT("local_image_paths"), TEXT("array"), TEXT("1–8 absolute local file paths. Plugin uploads each to fal CDN. Combined with image_urls (urls first, then uploaded locals)."), false);
		Tessaron::AddSchemaParam(Schema, TEXT("local_image_path"), TEXT("string"), TEXT("Convenience: a single absolute local file path. Auto-promoted to a 1-element local_image_paths array."), false);
		Tessaron::AddSchemaParam(Schema, TEXT("negative_prompt"), TEXT("string"), TEXT("Things to exclude from the video. Wan/Veo defaults to none; Kling defaults to 'blur, distort, and low quality' unless overridden."), false);
		// The handler passes the seconds on unclamped, both to the estimate and to the requests,
		// so fitting them to a model is left to the provider.
		Tessaron::AddSchemaParam(Schema, TEXT("duration_seconds"), TEXT("integer"), TEXT("Clip duration, clamped per model: Wan 2.5 / Kling 2.5 → 5|10; Veo 3.1 (Fast) → 4|6|8; Kling 3 / O3 → 3–15; Seedance 2.0 (Fast) 4–15, 2.5 4–30; Wan 3.0 2–30; PixVerse 1–15; Happy Horse 3–15; MiniMax H3 5–15. The cost gate uses the clamped value."), false, TEXT("8"), true);
		Tessaron::AddSchemaParam(Schema, TEXT("aspect_ratio"), TEXT("string"), TEXT("Output aspect, sent only to models whose schema has it (Veo, Seedance 2.0, Wan 3.0); others follow the input image."), false, TEXT("16:9"), true);
		Tessaron::AddSchemaParam(Schema, TEXT("resolution"), TEXT("string"), TEXT("480p | 720p | 1080p | 4k — mapped onto each model's supported set (MiniMax: 480P/768P/2K/4K); models without a resolution field ignore it. Drives the cost estimate."), false, TEXT("720p"), true);
		Tessaron::AddSchemaParam(Schema, TEXT("seed"), TEXT("integer"), TEXT("Reproducible seed (models with a seed field: Wan, Veo, PixVerse, Happy Horse, MiniMax). Same seed reused across inputs and models."), false, TEXT("0"), true);
		Tessaron::AddSchemaParam(Schema, TEXT("enable_audio"), TEXT("boolean"), TEXT("Generate audio. Sent explicitly to every model with an audio toggle (Veo, Seedance, Kling 3 / O3, PixVerse, Wan 3.0) — several default ON and bill more, so false saves money. Happy Horse / MiniMax / Wan 2.5 / Kling 2.5 have no toggle."), false, TEXT("false"), true);
		Tessaron::AddSchemaParam(Schema, TEXT("loop"), TEXT("boolean"), TEXT("Seamless loop: end frame = start frame. Only models with an end-frame field (Kling 2.5 / 3 / O3, Seedance, Wan 3.0, MiniMax H3); ignored elsewhere."), false, TEXT("false"), true);
		// Can't be combined with loop=true; the handler, not the schema, refuses the pair.
		Tessaron::AddSchemaParam(Schema, TEXT("end_image"), TEXT("string"), TEXT("Last-frame image (URL or local path) for start→end transitions, same model set as loop."), false);
		Registry.RegisterAction(TEXT("asset"), TEXT("generate_video"),
			TEXT("Generate video(s) from image(s) + a motion-focused text prompt via the configured video provider (fal). Batch shape: 1 prompt × N images × M selected models = N×M videos (N ≤ 8). The selected models come from Project Settings → Video Generation → fal → Video Models (multi-select); each runs in parallel and per-item results are reported individually under per_model[].items[]. Inputs may be public HTTPS URLs (image_urls / image_url) or absolute local file paths (local_image_paths / local_image_path) — the plugin uploads local files to fal CDN once and reuses the URL across all M models. Prompt describes MOTION (camera moves, subject action, timing) — must be DIFFERENT from the appearance prompt used to generate the reference image. ≤800 chars. Session cap pre-flight sums per-model cost × N images atomically before any HTTP traffic. Returns a job_id; poll dravik_get_async_job."),
			FTessaronActionHandler::CreateStatic(&TessaronAssetGenActions::HandleGenerateVideo), Schema, FString(),
			&IsVideoGenAvailable, DisabledMessage);
	}
}
