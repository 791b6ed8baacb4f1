// asset.generate_images, asset.edit_image and asset.generate_vfx_texture: image batches on the fal or OpenAI
// client, imported as textures by one shared completion.
#include "AssetGen/TessaronAssetGenCancel.h"
#include "TessaronClientFiles.h"
#include "AssetGen/TessaronAssetGenActions.h"

#include "AssetGen/Providers/FalImageGenProvider.h"
#include "AssetGen/Providers/OpenAiImageGenProvider.h"
#include "AssetGen/TessaronAssetGen3DActions.h"
#include "AssetGen/TessaronAssetGenFiles.h"
#include "AssetGen/TessaronTextureFileImport.h"
#include "AssetGen/TessaronAssetGenParams.h"
#include "Async/Async.h"
#include "FalHttp.h"
#include "HAL/FileManager.h"
#include "Misc/Base64.h"
#include "Misc/FileHelper.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "TessaronAssetGenRegistry.h"
#include "Registry/TessaronJobFinish.h"
#include "TessaronAsyncJobRegistry.h"
#include "Editing/TessaronContentDestination.h"
#include "TessaronOutputPath.h"
#include "TessaronPackageSave.h"
#include "TessaronPackagePath.h"
#include "TessaronToolRegistry.h"

namespace TessaronAssetGenImageBatchLocal
{
	using namespace TessaronAssetGenParams;

	// Returned when "auto" finds neither key set. It goes out as Refused, like the other setup and
	// budget refusals here, while bad arguments go out as InvalidParams.
	const TCHAR* const NoBackend = TEXT("No backend available: set FalApiKey OR OpenAiApiKey in Project Settings → Plugins → Dravik → Asset Generation.");

	// Tests only the prefix, in any letter case. ResolveImageArg leaves URLs unchanged, so
	// StageEditSource gets the same answer when it asks again about the resolved input.
	bool IsUrl(const FString& Input)
	{
		return Input.StartsWith(TEXT("http://"), ESearchCase::IgnoreCase) || Input.StartsWith(TEXT("https://"), ESearchCase::IgnoreCase);
	}

	// A local image must lie inside the project folder; OutPath is its full path (URLs pass unchanged).
	bool ResolveImageArg(const TCHAR* Name, const FString& Input, FString& OutPath, FString& OutError)
	{
		if (IsUrl(Input))
		{
			OutPath = Input;
			return true;
		}
		// The lambda words the refusal once the project root is known. It holds Input by
		// reference, so it must not be kept past this call.
		return Tessaron::OutputPath::ResolveInsideProject(Input, OutPath, OutError, [Name, &Input](const FString& Root)
		{
			return FString::Printf(TEXT("%s: '%s' is not a file inside the project folder '%s'; local images must lie there"), Name, *Input, *Root);
		});
	}

	// bNewAsset: the path names an asset to be made, which may not go into the engine's content.
	bool ReadPackagePathParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, bool bNewAsset, FString& OutPath, FString& OutError)
	{
		const FString Value = String(Params, Name);
		// The parameter is optional: absent or empty succeeds with an empty OutPath, which
		// FinishVfx reads as "not given" for both the material path and the Niagara system.
		if (Value.IsEmpty())
		{
			OutPath.Reset();
			return true;
		}
		// Both validators return an error text that is empty on success, and they write the path
		// through OutPath.
		const FString Error = bNewAsset ? Tessaron::ContentDestination::Validate(Value, OutPath) : Tessaron::PackagePath::Validate(Value, OutPath);
		if (!Error.IsEmpty())
		{
			OutError = FString::Printf(TEXT("%s: %s"), Name, *Error);
			return false;
		}
		return true;
	}

	// "auto": fal when its key is set, else OpenAI when its key is set.
	bool ChooseAutoBackend(FString& OutBackend)
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		if (Settings && !Settings->FalApiKey.IsEmpty())
		{
			OutBackend = TEXT("fal");
			return true;
		}
		if (Settings && !Settings->OpenAiApiKey.IsEmpty())
		{
			OutBackend = TEXT("openai");
			return true;
		}
		// OutBackend keeps its old value here, so callers must stop on false and not go on with
		// "auto" as if it named a client.
		return false;
	}

	// `backend` lower-cased: "auto", "fal" or "openai".
	bool ReadBackend(const TSharedPtr<FJsonObject>& Params, FString& OutBackend, FTessaronActionResult& OutError)
	{
		// An absent parameter counts as "auto". The lower-cased text is also what the reply and
		// the finished job report as the backend.
		OutBackend = String(Params, TEXT("backend"), TEXT("auto")).ToLower();
		if (OutBackend == TEXT("auto") || OutBackend == TEXT("fal") || OutBackend == TEXT("openai"))
		{
			return true;
		}
		OutError = FTessaronActionResult::Error(FString::Printf(TEXT("backend must be 'auto' | 'fal' | 'openai' (got '%s')"), *OutBackend), InvalidParams);
		return false;
	}

	// Must run after "auto" has been resolved. An explicitly named backend never passes through
	// ChooseAutoBackend, so this is where its setup gets checked.
	bool CheckClientConfigured(bool bOpenAi, FTessaronActionResult& OutError)
	{
		FString ConfigError;
		// Only the chosen client is asked, so a missing key for the other one does not block the
		// call. The client writes its reason into ConfigError.
		if (bOpenAi ? FOpenAiImageGenProvider::Get().IsConfigured(ConfigError) : FFalImageGenProvider::Get().IsConfigured(ConfigError))
		{
			return true;
		}
		OutError = FTessaronActionResult::Error(ConfigError, Refused);
		return false;
	}

	// Builds the immediate answer to a started batch. Count is the number requested and Estimate
	// the amount reserved; what was delivered and charged appears later in the job's result.
	FTessaronActionResult QueuedBatch(const FString& JobId, const FString& Backend, int32 Count, int32 Estimate, const TCHAR* PollHint)
	{
		TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
		Reply->SetStringField(TEXT("job_id"), JobId);
		Reply->SetStringField(TEXT("status"), TEXT("queued"));
		Reply->SetStringField(TEXT("backend"), Backend);
		Reply->SetNumberField(TEXT("count"), Count);
		Reply->SetNumberField(TEXT("estimated_credits"), Estimate);
		Reply->SetStringField(TEXT("poll_hint"), PollHint);
		return FTessaronActionResult::Success(Reply);
	}

	// Describes one item as the service delivered it. FinishImageBatch later adds the asset path,
	// or turns "success" to false when the texture import fails.
	TSharedPtr<FJsonObject> ItemObject(const FImageGenBatchItem& Item, int32 Index, bool bReportSeed)
	{
		TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
		Object->SetNumberField(TEXT("index"), Index);
		Object->SetStringField(TEXT("model"), Item.Model);
		Object->SetBoolField(TEXT("success"), Item.bSuccess);
		Object->SetStringField(TEXT("local_image_path"), Item.LocalPath);
		if (!Item.FalUrl.IsEmpty())
		{
			Object->SetStringField(TEXT("fal_url"), Item.FalUrl);
		}
		Object->SetNumberField(TEXT("credits_spent"), Item.CostCents);
		// A seed of zero or less is left out, so a reader can take a missing field as "no seed
		// known". Edits pass false and never report one.
		if (bReportSeed && Item.Seed > 0)
		{
			Object->SetNumberField(TEXT("seed"), Item.Seed);
		}
		if (!Item.ErrorMessage.IsEmpty())
		{
			Object->SetStringField(TEXT("error"), Item.ErrorMessage);
		}
		return Object;
	}

	// State of one fal edit while its inputs are uploaded. Each upload callback holds a shared
	// reference, which keeps it alive after the handler has returned. Inputs[0] is the source
	// image and the rest are references; Urls fills in the same order, so Urls[i] belongs to
	// Inputs[i].
	struct FEditContext
	{
		FString JobId;
		TArray<FString> Inputs;
		TArray<FString> Urls;
		FImageEditRequest Request;
		FImageBatchCallback OnComplete;
	};
	using FEditContextRef = TSharedRef<FEditContext, ESPMode::ThreadSafe>;

	// Uploads the local inputs one after another, then starts the fal edit on their addresses.
	void StageEditSource(const FEditContextRef& Context, int32 Index)
	{
		// Every input now has its address. HandleEditImage always adds the source image first, so
		// Urls has at least one entry and Urls[0] below is valid.
		if (Index >= Context->Inputs.Num())
		{
			// Canceled while the inputs uploaded: the edit is the paid request, and it is never sent.
			if (TessaronAssetGen::IsJobCanceled(Context->JobId))
			{
				return;
			}
			FImageEditRequest Request = Context->Request;
			// Masked edits are sent to openai or refused by the handler, so a fal edit carries
			// none.
			Request.Mask.Reset();
			Request.SourceImage = Context->Urls[0];
			// Everything after the source: Urls of [S, R1, R2] gives [R1, R2], and a lone [S]
			// gives a count of 0 and thus an empty array.
			Request.ReferenceImages = TArray<FString>(Context->Urls.GetData() + 1, Context->Urls.Num() - 1);
			// The callback is moved out of the context, so this step may run only once per job.
			FFalImageGenProvider::Get().StartEdit(Request, Context->JobId, MoveTemp(Context->OnComplete));
			return;
		}
		const FString Input = Context->Inputs[Index];
		if (IsUrl(Input))
		{
			// An address needs no upload; it takes its place in Urls and the next input follows at
			// once.
			Context->Urls.Add(Input);
			StageEditSource(Context, Index + 1);
			return;
		}
		TArray<uint8> Bytes;
		FString ReadError;
		if (!TessaronClientFiles::Load(Input, TessaronClientFiles::ImageBytes, Bytes, ReadError))
		{
			// Ends the job here. OnComplete is not called, so FinishImageBatch never sees this job
			// and no edit is sent.
			TessaronJobFinish::Fail(Context->JobId, FString::Printf(TEXT("edit_image: could not read local file '%s': %s"), *Input, *ReadError));
			return;
		}
		// The fraction stays at 0.02 through all uploads and only the text moves on: Index 1 of 3
		// inputs reads "2/3".
		FTessaronAsyncJobRegistry::Get().UpdateProgress(Context->JobId, 0.02f,
			FString::Printf(TEXT("edit_image: uploading local image %d/%d"), Index + 1, Context->Inputs.Num()));
		const FString FileName = FPaths::GetCleanFilename(Input);
		// The next upload starts only from this callback. That keeps Urls in input order; parallel
		// uploads could finish out of order and swap the source with a reference.
		FalHttp::UploadBytes(Bytes, FileName, FalHttp::MimeTypeForFile(FileName), [Context, Index](bool bOk, const FString& Url, const FString& Error)
		{
			if (!bOk)
			{
				TessaronJobFinish::Fail(Context->JobId, FString::Printf(TEXT("edit_image: fal upload failed: %s"), *Error));
				return;
			}
			Context->Urls.Add(Url);
			StageEditSource(Context, Index + 1);
		});
	}

	// The request's settings, kept until the inner image job ends. The completion lambda holds its
	// own copy, because the handler has returned by then. An empty MaterialPath means "derive it
	// from the texture".
	struct FVfxContext
	{
		FString JobId;
		FString Destination;
		FString MaterialPath;
		FString BlendMode;
		bool bUnlit = true;
		bool bTwoSided = true;
		FString NiagaraSystem;
		FString Emitter;
		int32 RendererIndex = 0;
		// Tells an omitted index from an explicit 0, which is a valid renderer index and also the
		// default of RendererIndex.
		bool bHasRendererIndex = false;
		FString Prompt;
		FString Backend;
	};

	// "T_Smoke" → "M_Smoke", "Smoke" → "M_Smoke", in the destination folder.
	FString MaterialPathFor(const FString& TexturePath, const FString& Destination)
	{
		// An object path such as "/Game/VFX/T_Smoke.T_Smoke" shortens to "T_Smoke.T_Smoke";
		// cutting at the first dot leaves "T_Smoke". A plain package path has no dot and stays
		// whole.
		FString Short = FPackageName::GetShortName(TexturePath);
		int32 Dot = INDEX_NONE;
		if (Short.FindChar(TEXT('.'), Dot))
		{
			Short.LeftInline(Dot);
		}
		// The prefix is matched in any case and replaced, not stacked: "t_smoke" becomes "M_smoke"
		// rather than "M_t_smoke".
		const FString Name = Short.StartsWith(TEXT("T_"), ESearchCase::IgnoreCase) ? TEXT("M_") + Short.Mid(2) : TEXT("M_") + Short;
		return FPaths::Combine(Destination, Name);
	}

	// Second half of generate_vfx_texture, run when the inner generate_images job has ended. It
	// finds the imported texture, makes a material from it and, if asked, assigns that to a
	// Niagara renderer. Every path ends the outer job with either Fail or Finish, so a new early
	// return must do so too.
	void FinishVfx(const FVfxContext& Context, bool bSucceeded, const FTessaronAsyncJob& Inner)
	{
		if (!bSucceeded)
		{
			TessaronJobFinish::Fail(Context.JobId, Inner.Error.IsEmpty() ? FString(TEXT("Texture generation failed")) : Inner.Error);
			return;
		}
		double Credits = 0.0;
		FString TexturePath;
		if (Inner.Result.IsValid())
		{
			Inner.Result->TryGetNumberField(TEXT("credits_spent"), Credits);
			const TArray<TSharedPtr<FJsonValue>>* Items = nullptr;
			if (Inner.Result->TryGetArrayField(TEXT("items"), Items))
			{
				// Takes the first item that was both generated and imported. FinishImageBatch sets
				// "asset_path" only after a successful import, so the field proves that a texture
				// exists.
				for (const TSharedPtr<FJsonValue>& Value : *Items)
				{
					const TSharedPtr<FJsonObject>* Item = nullptr;
					bool bSuccess = false;
					FString Path;
					// The order of the tests matters: Item may be dereferenced only after
					// TryGetObject has succeeded.
					if (Value.IsValid() && Value->TryGetObject(Item) && (*Item)->TryGetBoolField(TEXT("success"), bSuccess) && bSuccess
						&& (*Item)->TryGetStringField(TEXT("asset_path"), Path) && !Path.IsEmpty())
					{
						TexturePath = Path;
						break;
					}
				}
			}
		}
		// The inner job can end without any imported texture, so its success alone is not enough
		// to build a material.
		if (TexturePath.IsEmpty())
		{
			TessaronJobFinish::Fail(Context.JobId, TEXT("Image generated but no texture was imported (no asset_path)"));
			return;
		}
		// A path given by the caller wins. Otherwise the name follows the texture: "T_GenImg_00_x"
		// gives "M_GenImg_00_x" in the destination folder.
		const FString MaterialPath = Context.MaterialPath.IsEmpty() ? MaterialPathFor(TexturePath, Context.Destination) : Context.MaterialPath;
		TSharedPtr<FJsonObject> MaterialParams = MakeShared<FJsonObject>();
		MaterialParams->SetStringField(TEXT("asset_path"), MaterialPath);
		MaterialParams->SetStringField(TEXT("texture"), TexturePath);
		MaterialParams->SetStringField(TEXT("blend_mode"), Context.BlendMode);
		MaterialParams->SetBoolField(TEXT("unlit"), Context.bUnlit);
		MaterialParams->SetBoolField(TEXT("two_sided"), Context.bTwoSided);
		const FTessaronActionResult Material = FTessaronToolRegistry::Get().ExecuteAction(TEXT("material"), TEXT("create_particle_material"), MaterialParams);
		// Without a material the job fails, but nothing here removes the texture, which the inner
		// job has already imported.
		if (!Material.bSuccess)
		{
			TessaronJobFinish::Fail(Context.JobId, FString::Printf(TEXT("Material creation failed: %s"), *Material.ErrorMessage));
			return;
		}
		bool bAssigned = false;
		FString AssignError;
		if (!Context.NiagaraSystem.IsEmpty())
		{
			// Assignment is an extra step. Missing details, or a failed assignment below, are
			// reported in "assign_error" while the job still finishes with its texture and
			// material.
			if (Context.Emitter.IsEmpty() || !Context.bHasRendererIndex)
			{
				AssignError = TEXT("niagara_system given but emitter and/or renderer_index missing — assignment skipped");
			}
			else
			{
				TSharedPtr<FJsonObject> AssignParams = MakeShared<FJsonObject>();
				AssignParams->SetStringField(TEXT("asset_path"), Context.NiagaraSystem);
				AssignParams->SetStringField(TEXT("emitter"), Context.Emitter);
				AssignParams->SetNumberField(TEXT("renderer_index"), Context.RendererIndex);
				AssignParams->SetStringField(TEXT("material"), MaterialPath);
				const FTessaronActionResult Assigned = FTessaronToolRegistry::Get().ExecuteAction(TEXT("niagara"), TEXT("set_renderer_material"), AssignParams);
				bAssigned = Assigned.bSuccess;
				if (!bAssigned)
				{
					AssignError = Assigned.ErrorMessage;
				}
			}
		}
		TSharedPtr<FJsonObject> Done = MakeShared<FJsonObject>();
		Done->SetStringField(TEXT("texture_path"), TexturePath);
		Done->SetStringField(TEXT("material_path"), MaterialPath);
		Done->SetBoolField(TEXT("assigned"), bAssigned);
		if (!AssignError.IsEmpty())
		{
			Done->SetStringField(TEXT("assign_error"), AssignError);
		}
		Done->SetStringField(TEXT("prompt"), Context.Prompt);
		Done->SetStringField(TEXT("backend"), Context.Backend);
		// For information only, copied from the inner job and cut to a whole number. Finish below
		// is given no credit pool, so the amount is not charged a second time.
		Done->SetNumberField(TEXT("credits_spent"), static_cast<int32>(Credits));
		// The texture's job charged for it; the material is this job's own asset.
		TessaronJobFinish::Finish(Context.JobId, { TessaronJobFinish::Output(MaterialPath) }, ETessaronCreditPool::None, Done,
			TEXT("The material was made but not saved"));
	}
}

// Index is padded to two digits, and dashes and dots become underscores: ("T_GenImg", 3,
// "nano-banana-pro") gives "T_GenImg_03_nano_banana_pro". Other characters pass unchanged. The
// name is not made unique here; FinishImageBatch does that.
FString TessaronAssetGenActions::MakeBatchTextureName(const FString& Prefix, int32 Index, const FString& Model)
{
	FString Name = FString::Printf(TEXT("%s_%02d_%s"), *Prefix, Index, *Model);
	Name.ReplaceInline(TEXT("-"), TEXT("_"));
	Name.ReplaceInline(TEXT("."), TEXT("_"));
	return Name;
}

// Shared end of generated and edited batches, called by either client with its result. It imports
// each delivered image as a texture, splits the batch's cost over the outputs and finishes the
// job.
void TessaronAssetGenActions::FinishImageBatch(const FString& JobId, const FString& Destination, const FString& Prompt, const FString& Backend, int32 Count,
	const FString& NamePrefix, bool bReportSeed, FImageGenBatchResult Result)
{
	using namespace TessaronAssetGenImageBatchLocal;
	// Only a failure with no items at all fails the job. A failed batch that still has items goes
	// on, so delivered images are kept and the error text becomes the "warning" field.
	if (!Result.bSuccess && Result.Items.Num() == 0)
	{
		TessaronJobFinish::Fail(JobId, Result.ErrorMessage);
		return;
	}
	// Importing creates assets, which Unreal allows only on the game thread, while a client may
	// call back from elsewhere. Everything is captured by value because the caller's arguments are
	// gone when the task runs.
	AsyncTask(ENamedThreads::GameThread, [JobId, Destination, Prompt, Backend, Count, NamePrefix, bReportSeed, Result = MoveTemp(Result)]()
	{
		// Must come before the import loop: a canceled job creates no assets. The whole batch
		// total is passed, since the images have already been generated.
		if (TessaronJobFinish::ChargeIfCanceled(JobId, ETessaronCreditPool::Generation, Result.TotalCents))
		{
			return;
		}
		TArray<TSharedPtr<FJsonValue>> Items;
		int32 Imported = 0;
		// One output per delivered image, charged once it is saved; what the batch cost beyond them (items the
		// service failed but billed) is charged as delivered.
		TArray<FTessaronJobOutput> Outputs;
		FTessaronJobOutput Rest;
		// Starts as the whole bill and shrinks by each image that reaches the import. With a total
		// of 30 and three items at 10, the last failed by the service, it goes 30, 20, 10; the
		// outputs are then 10, 10 and a rest of 10.
		Rest.Cost = Result.TotalCents;
		for (int32 Index = 0; Index < Result.Items.Num(); ++Index)
		{
			const FImageGenBatchItem& Item = Result.Items[Index];
			TSharedPtr<FJsonObject> Object = ItemObject(Item, Index, bReportSeed);
			// An image is imported from the file it was delivered to; only one whose file could not be written
			// goes through the texture import that takes its bytes.
			const bool bFromFile = !Item.LocalPath.IsEmpty() && IFileManager::Get().FileExists(*Item.LocalPath);
			// An item that fails this test gets no output of its own, so whatever it cost stays in
			// Rest.
			if (Item.bSuccess && (Item.Bytes.Num() > 0 || bFromFile))
			{
				// A repeat batch into the same folder meets its own names: it takes the next free one instead of
				// failing after the images were paid for.
				const FString AssetPath = TessaronAssetGen::FreeAssetPackage(FPaths::Combine(Destination, MakeBatchTextureName(NamePrefix, Index, Item.Model)));
				FTessaronActionResult Done;
				if (bFromFile)
				{
					// Uses the same compression, sRGB flag and texture group as the byte import
					// below. Change both together, or images would differ by the route they took.
					Done = TessaronAssetGen::ImportTextureFile(Item.LocalPath, AssetPath, TEXT("TC_Default"), true, TEXTUREGROUP_UI);
				}
				else
				{
					TSharedPtr<FJsonObject> Settings = MakeShared<FJsonObject>();
					Settings->SetStringField(TEXT("lod_group"), TEXT("TEXTUREGROUP_UI"));
					Settings->SetStringField(TEXT("compression_settings"), TEXT("TC_Default"));
					Settings->SetBoolField(TEXT("srgb"), true);
					TSharedPtr<FJsonObject> Import = MakeShared<FJsonObject>();
					Import->SetStringField(TEXT("destination"), AssetPath);
					// Action parameters are JSON, which cannot carry raw bytes, hence the Base64
					// text.
					Import->SetStringField(TEXT("bytes_b64"), FBase64::Encode(Item.Bytes));
					Import->SetStringField(TEXT("format_hint"), Item.Extension);
					Import->SetObjectField(TEXT("settings"), Settings);
					Done = FTessaronToolRegistry::Get().ExecuteAction(TEXT("ui"), TEXT("import_texture_from_bytes"), Import);
				}
				// Taken off before the import result is looked at, so the cost of an image whose
				// import failed does not slip back into the charge through Rest. A negative cost
				// counts as 0 and cannot raise it.
				Rest.Cost -= FMath::Max(0, Item.CostCents);
				if (Done.bSuccess)
				{
					++Imported;
					Outputs.Add(TessaronJobFinish::Output(AssetPath, FMath::Max(0, Item.CostCents)));
					Object->SetStringField(TEXT("asset_path"), AssetPath);
					if (Done.Result.IsValid())
					{
						for (const TPair<FString, TSharedPtr<FJsonValue>>& Field : Done.Result->Values)
						{
							// Import details are added only under unused names, so they cannot
							// overwrite fields set here such as "index", "success" or
							// "credits_spent".
							if (!Object->HasField(Field.Key))
							{
								Object->SetField(Field.Key, Field.Value);
							}
						}
					}
				}
				else
				{
					// Replaces the service's own success flag. FinishVfx skips items without it
					// when it looks for a texture.
					Object->SetBoolField(TEXT("success"), false);
					Object->SetStringField(TEXT("error"), FString::Printf(TEXT("Texture import failed: %s"), *Done.ErrorMessage));
					Outputs.Add(TessaronJobFinish::FailedOutput(FString::Printf(TEXT("image %d: Texture import failed: %s"), Index, *Done.ErrorMessage)));
				}
			}
			// Failed items are listed too, so the array position always equals the "index" field.
			Items.Add(MakeShared<FJsonValueObject>(Object));
		}
		// Item costs may add up to more than the total: 20 in all with two items at 12 leaves -4,
		// which becomes 0, and the outputs then sum to 24.
		Rest.Cost = FMath::Max(0, Rest.Cost);
		Outputs.Add(Rest);
		int32 Charged = 0;
		for (const FTessaronJobOutput& Output : Outputs)
		{
			// Summed from the same outputs that Finish receives, so the reported figure covers the
			// split above and not simply the batch total.
			Charged += Output.Cost;
		}
		TSharedPtr<FJsonObject> Final = MakeShared<FJsonObject>();
		Final->SetStringField(TEXT("backend"), Backend);
		Final->SetStringField(TEXT("prompt"), Prompt);
		Final->SetNumberField(TEXT("count"), Count);
		Final->SetNumberField(TEXT("imported"), Imported);
		Final->SetNumberField(TEXT("credits_spent"), Charged);
		Final->SetArrayField(TEXT("items"), Items);
		if (!Result.ErrorMessage.IsEmpty())
		{
			Final->SetStringField(TEXT("warning"), Result.ErrorMessage);
		}
		TessaronJobFinish::Finish(JobId, Outputs, ETessaronCreditPool::Generation, Final, TEXT("Not every generated image was saved"));
	});
}

// Checks every argument, settles the backend, reserves credits, and only then creates the job and
// starts the client. An error return therefore leaves no job behind. The images arrive later
// through FinishImageBatch.
FTessaronActionResult TessaronAssetGenActions::HandleGenerateImages(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronAssetGenImageBatchLocal;
	FString Prompt;
	FTessaronActionResult Error;
	if (!CheckPromptCall(Params, Prompt, Error, TEXT(" Trim and resubmit.")))
	{
		return Error;
	}
	FImageGenRequest Request;
	Request.Prompt = Prompt;
	Request.NegativePrompt = String(Params, TEXT("negative_prompt"));
	FString Backend;
	if (!ReadBackend(Params, Backend, Error))
	{
		return Error;
	}
	Request.AspectRatio = String(Params, TEXT("aspect_ratio"), TEXT("1:1"));
	Request.bTransparent = Bool(Params, TEXT("transparent"), false);
	Request.Seed = Int(Params, TEXT("seed"), 0);
	Request.Count = Int(Params, TEXT("count"), 0);
	// Zero passes on purpose: it also stands for an omitted count and is replaced below.
	if (Request.Count < 0 || Request.Count > 32)
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("count must be 1–32 (got %d). Use 0 to default to the fal-model count."), Request.Count), InvalidParams);
	}
	FString Destination;
	FString ParamError;
	if (!TessaronAssetGen3D::ReadDestination(Params, TessaronAssetGen3D::MakeGeneratedContentPath(TEXT("Images")), Destination, ParamError))
	{
		return FTessaronActionResult::Error(ParamError, InvalidParams);
	}
	// Has to be settled before the option checks and the estimate, which both depend on the
	// client. On success Backend holds "fal" or "openai", never "auto".
	if (Backend == TEXT("auto") && !ChooseAutoBackend(Backend))
	{
		return FTessaronActionResult::Error(NoBackend, Refused);
	}
	if (Request.Count == 0)
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		// One image per selected fal model, whichever backend is used: three selected models give
		// 3, and none selected or no settings gives 1.
		Request.Count = FMath::Max(1, Settings ? Settings->GetSelectedFalImageModels().Num() : 0);
	}
	Request.Quality = String(Params, TEXT("quality"), TEXT("medium")).ToLower();
	Request.Size = String(Params, TEXT("size"));
	Request.OutputFormat = String(Params, TEXT("output_format"));
	Request.OutputCompression = Int(Params, TEXT("output_compression"), -1);
	Request.Moderation = String(Params, TEXT("moderation"));
	const bool bOpenAi = Backend == TEXT("openai");
	// These options are checked only for openai; a fal request carries them along unchecked.
	if (bOpenAi)
	{
		if (!FOpenAiImageGenProvider::ValidateOptions(Request.Quality, Request.Size, Request.OutputFormat, ParamError))
		{
			return FTessaronActionResult::Error(ParamError, InvalidParams);
		}
		if (!Request.Moderation.IsEmpty() && !Request.Moderation.Equals(TEXT("auto"), ESearchCase::IgnoreCase) && !Request.Moderation.Equals(TEXT("low"), ESearchCase::IgnoreCase))
		{
			return FTessaronActionResult::Error(TEXT("moderation must be auto | low."), InvalidParams);
		}
	}
	if (!CheckClientConfigured(bOpenAi, Error))
	{
		return Error;
	}
	// Needs the final Count, so it must stay below the default set above; a count still at 0 would
	// give a wrong estimate.
	const int32 Estimate = bOpenAi ? FOpenAiImageGenProvider::Get().EstimateCostCents(Request) : FFalImageGenProvider::Get().EstimateCostCents(Request);
	FTessaronCreditHold Hold;
	if (!TessaronAssetGen3D::CheckSessionCreditCap(Estimate, Hold, ParamError))
	{
		return FTessaronActionResult::Error(ParamError, Refused);
	}
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("generate_images"));
	// Hold is a local of this call, but the job runs on after it. The job takes the reservation
	// over before the client starts.
	Hold.HandToJob(JobId);
	const int32 Count = Request.Count;
	// Captures by value, since the batch ends after this handler has returned. The true makes each
	// item report its seed.
	FImageBatchCallback OnComplete = [JobId, Destination, Prompt, Backend, Count](FImageGenBatchResult Result)
	{
		FinishImageBatch(JobId, Destination, Prompt, Backend, Count, TEXT("T_GenImg"), true, MoveTemp(Result));
	};
	if (bOpenAi)
	{
		FOpenAiImageGenProvider::Get().StartGenerate(Request, JobId, MoveTemp(OnComplete));
	}
	else
	{
		FFalImageGenProvider::Get().StartGenerate(Request, JobId, MoveTemp(OnComplete));
	}
	return QueuedBatch(JobId, Backend, Count, Estimate, TEXT("Call dravik_get_async_job(job_id) every 2–5s until status=completed. Image batches usually finish in 15–60s."));
}

// Follows the same order as HandleGenerateImages, with image inputs added. All paths are resolved
// before a job exists, so a file outside the project costs nothing.
FTessaronActionResult TessaronAssetGenActions::HandleEditImage(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronAssetGenImageBatchLocal;
	FString Prompt;
	FTessaronActionResult Error;
	if (!CheckPromptCall(Params, Prompt, Error, TEXT("")))
	{
		return Error;
	}
	FImageEditRequest Request;
	Request.Prompt = Prompt;
	FString ParamError;
	const FString SourceImage = String(Params, TEXT("source_image"));
	if (SourceImage.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("Missing or empty required param: source_image (URL or local path)"), InvalidParams);
	}
	if (!ResolveImageArg(TEXT("source_image"), SourceImage, Request.SourceImage, ParamError))
	{
		return FTessaronActionResult::Error(ParamError, InvalidParams);
	}
	const TArray<TSharedPtr<FJsonValue>>* References = nullptr;
	if (Params->TryGetArrayField(TEXT("reference_images"), References))
	{
		for (const TSharedPtr<FJsonValue>& Value : *References)
		{
			FString Reference;
			// Entries that are not non-empty strings are skipped, while a path outside the project
			// refuses the whole call. The type test matters because TryGetString would also turn a
			// number into text.
			if (Value.IsValid() && Value->Type == EJson::String && Value->TryGetString(Reference) && !Reference.IsEmpty())
			{
				FString Resolved;
				if (!ResolveImageArg(TEXT("reference_images"), Reference, Resolved, ParamError))
				{
					return FTessaronActionResult::Error(ParamError, InvalidParams);
				}
				Request.ReferenceImages.Add(Resolved);
			}
		}
	}
	const FString Mask = String(Params, TEXT("mask"));
	if (!Mask.IsEmpty() && !ResolveImageArg(TEXT("mask"), Mask, Request.Mask, ParamError))
	{
		return FTessaronActionResult::Error(ParamError, InvalidParams);
	}
	Request.NegativePrompt = String(Params, TEXT("negative_prompt"));
	Request.AspectRatio = String(Params, TEXT("aspect_ratio"), TEXT("auto"));
	Request.Seed = Int(Params, TEXT("seed"), 0);
	Request.Count = Int(Params, TEXT("count"), 1);
	Request.Model = String(Params, TEXT("model"), TEXT("nano-banana")).ToLower();
	// Applies to openai calls as well, because the backend is read only further down.
	if (Request.Model != TEXT("nano-banana") && Request.Model != TEXT("nano-banana-pro"))
	{
		return FTessaronActionResult::Error(TEXT("model must be 'nano-banana' | 'nano-banana-pro' (fal backend)."), InvalidParams);
	}
	Request.Quality = String(Params, TEXT("quality"), TEXT("medium")).ToLower();
	Request.bTransparent = Bool(Params, TEXT("transparent"), false);
	FString Backend;
	if (!ReadBackend(Params, Backend, Error))
	{
		return Error;
	}
	FString Destination;
	if (!TessaronAssetGen3D::ReadDestination(Params, TessaronAssetGen3D::MakeGeneratedContentPath(TEXT("Images")), Destination, ParamError))
	{
		return FTessaronActionResult::Error(ParamError, InvalidParams);
	}
	// Only an explicit "fal" conflicts with a mask; "auto" is steered to openai below.
	if (Backend == TEXT("fal") && !Request.Mask.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("Masked in-painting requires the openai backend; fal nano-banana edit is instruction-based (no mask). Drop `mask` to use fal, or set backend='openai'/'auto'."), InvalidParams);
	}
	if (Backend == TEXT("auto"))
	{
		if (!Request.Mask.IsEmpty())
		{
			// Chosen without looking at the key. If openai is not set up, CheckClientConfigured
			// refuses the call, and it does not fall back to fal, which could not use the mask.
			Backend = TEXT("openai");
		}
		else if (!ChooseAutoBackend(Backend))
		{
			return FTessaronActionResult::Error(NoBackend, Refused);
		}
	}
	const bool bOpenAi = Backend == TEXT("openai");
	// Depends on the resolved backend, so the count is checked this late: 6 images pass for openai
	// and are refused for fal.
	const int32 Limit = bOpenAi ? 10 : 4;
	if (Request.Count < 1 || Request.Count > Limit)
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("count must be 1–%d for the %s backend (got %d)."), Limit, *Backend, Request.Count), InvalidParams);
	}
	if (!CheckClientConfigured(bOpenAi, Error))
	{
		return Error;
	}
	// Openai is priced by quality at a fixed size, as this action reads no size. For fal, three
	// images cost an estimated 84 with the pro model and 24 with the other.
	const int32 PerImage = bOpenAi ? FOpenAiImageGenProvider::EstimateCentsPerImage(Request.Quality, TEXT("1024x1024"))
		: (FFalImageGenProvider::IsProEdit(Request.Model) ? 28 : 8);
	const int32 Estimate = PerImage * Request.Count;
	int32 Cap = 0;
	int32 Spent = 0;
	FTessaronCreditHold Hold;
	int32 Held = 0;
	// Checks the cap and reserves in one call. On refusal, Cap, Spent and Held supply the numbers
	// for the message.
	if (!FTessaronAssetGenRegistry::Get().ReserveCredits(Estimate, Cap, Spent, Hold, &Held))
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("Would exceed session credit cap (%s + est %d > cap %d)."),
			*DescribeCreditsCommitted(Spent, Held, TEXT("spent")), Estimate, Cap), Refused);
	}
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("edit_image"));
	Hold.HandToJob(JobId);
	const int32 Count = Request.Count;
	FImageBatchCallback OnComplete = [JobId, Destination, Prompt, Backend, Count](FImageGenBatchResult Result)
	{
		FinishImageBatch(JobId, Destination, Prompt, Backend, Count, TEXT("T_EditImg"), false, MoveTemp(Result));
	};
	if (bOpenAi)
	{
		// Openai gets the request with its resolved paths as they are; only fal needs local files
		// uploaded first.
		FOpenAiImageGenProvider::Get().StartEdit(Request, JobId, MoveTemp(OnComplete));
	}
	else
	{
		FEditContextRef Context = MakeShared<FEditContext, ESPMode::ThreadSafe>();
		Context->JobId = JobId;
		// The source must go in first: StageEditSource takes the first address as the image to
		// edit and the others as references.
		Context->Inputs.Add(Request.SourceImage);
		Context->Inputs.Append(Request.ReferenceImages);
		Context->Request = Request;
		Context->OnComplete = MoveTemp(OnComplete);
		// A local source is read within this call, so an unreadable one has already failed the job
		// when the "queued" reply goes out. The caller learns of it by polling.
		StageEditSource(Context, 0);
	}
	return QueuedBatch(JobId, Backend, Count, Estimate, TEXT("Call dravik_get_async_job(job_id) every 2–5s until status=completed. Edits usually finish in 10–40s."));
}

// Runs generate_images as an inner job and wraps it in an outer one, which FinishVfx ends after
// building the material. The caller sees only the outer job's id.
FTessaronActionResult TessaronAssetGenActions::HandleGenerateVfxTexture(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronAssetGenImageBatchLocal;
	if (!Params.IsValid())
	{
		return FTessaronActionResult::Error(TEXT("Missing params object"), InvalidParams);
	}
	FVfxContext Context;
	Context.Prompt = String(Params, TEXT("prompt"));
	if (Context.Prompt.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("Missing or empty required param: prompt"), InvalidParams);
	}
	if (!IsAssetGenEnabled())
	{
		return FTessaronActionResult::Error(DisabledMessage(), Refused);
	}
	FString ParamError;
	// Stops at the first bad path, so ParamError describes that one. The material is an asset to
	// be made, while the Niagara system is one to be changed, hence the different flags.
	if (!TessaronAssetGen3D::ReadDestination(Params, TessaronAssetGen3D::MakeGeneratedContentPath(TEXT("VFX")), Context.Destination, ParamError)
		|| !ReadPackagePathParam(Params, TEXT("material_path"), true, Context.MaterialPath, ParamError)
		|| !ReadPackagePathParam(Params, TEXT("niagara_system"), false, Context.NiagaraSystem, ParamError))
	{
		return FTessaronActionResult::Error(ParamError, InvalidParams);
	}
	// Not checked here. The inner action validates it, and a bad value shows up below as a job
	// that failed to start.
	Context.Backend = String(Params, TEXT("backend"), TEXT("auto"));
	const FString AspectRatio = String(Params, TEXT("aspect_ratio"), TEXT("1:1"));
	// Whole part, kept inside int32 like every other seed the actions read.
	const int32 Seed = Int(Params, TEXT("seed"), 0);
	Context.BlendMode = String(Params, TEXT("blend_mode"), TEXT("Additive"));
	Context.bUnlit = Bool(Params, TEXT("unlit"), true);
	Context.bTwoSided = Bool(Params, TEXT("two_sided"), true);
	Context.Emitter = String(Params, TEXT("emitter"));
	Context.bHasRendererIndex = Has(Params, TEXT("renderer_index"));
	Context.RendererIndex = Int(Params, TEXT("renderer_index"), 0);

	TSharedPtr<FJsonObject> Inner = MakeShared<FJsonObject>();
	Inner->SetStringField(TEXT("prompt"), Context.Prompt);
	Inner->SetStringField(TEXT("backend"), Context.Backend);
	// Set explicitly, because an omitted count would make one image per selected fal model, and
	// FinishVfx uses a single texture.
	Inner->SetNumberField(TEXT("count"), 1);
	Inner->SetStringField(TEXT("destination"), Context.Destination);
	Inner->SetStringField(TEXT("aspect_ratio"), AspectRatio);
	// Leaving out 0 changes nothing, since generate_images reads a missing seed as 0.
	if (Seed != 0)
	{
		Inner->SetNumberField(TEXT("seed"), Seed);
	}
	// Created before the inner job is started, so there is an id to return and to mark as failed
	// even when generation cannot start.
	Context.JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("generate_vfx_texture"));
	const FTessaronActionResult Started = FTessaronToolRegistry::Get().ExecuteAction(TEXT("asset"), TEXT("generate_images"), Inner);
	FString InnerJobId;
	// All four conditions are needed before waiting: without an inner job id nothing would ever
	// end the outer job.
	if (Started.bSuccess && Started.Result.IsValid() && Started.Result->TryGetStringField(TEXT("job_id"), InnerJobId) && !InnerJobId.IsEmpty())
	{
		FTessaronAsyncJobRegistry::Get().WhenComplete(InnerJobId, [Context](bool bSucceeded, const FTessaronAsyncJob& Job)
		{
			FinishVfx(Context, bSucceeded, Job);
		}, 0.25f);
		TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
		Reply->SetStringField(TEXT("job_id"), Context.JobId);
		Reply->SetStringField(TEXT("status"), TEXT("queued"));
		Reply->SetStringField(TEXT("poll_hint"), TEXT("Call dravik_get_async_job(job_id) until status=completed."));
		return FTessaronActionResult::Success(Reply);
	}
	const FString Reason = Started.bSuccess ? FString(TEXT("generate_images did not return a job_id")) : Started.ErrorMessage;
	const FString Message = FString::Printf(TEXT("Image generation could not start: %s"), *Reason);
	// The outer job already exists, so it must be failed here or it would stay open for anyone
	// polling it.
	TessaronJobFinish::Fail(Context.JobId, Message);
	TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
	Reply->SetStringField(TEXT("job_id"), Context.JobId);
	Reply->SetStringField(TEXT("status"), TEXT("failed"));
	Reply->SetStringField(TEXT("error"), Message);
	// The action itself succeeds, with "failed" as the job's status, so the caller gets the job id
	// together with the reason.
	return FTessaronActionResult::Success(Reply);
}
