#include "AssetGen/TessaronAssetGenFalActions.h"
#include "TessaronClientFiles.h"

#include "Async/Async.h"
#include "AssetGen/TessaronAssetGenCancel.h"
#include "AssetGen/TessaronAssetGenFiles.h"
#include "AssetGen/TessaronAssetGenParams.h"
#include "AssetGen/TessaronTextureFileImport.h"
#include "AudioGen/TessaronAudioGenActions.h"
#include "Engine/Texture2D.h"
#include "Exporters/Exporter.h"
#include "FalHttp.h"
#include "HAL/FileManager.h"
#include "Instance/TessaronPlatformFiles.h"
#include "Misc/Optional.h"
#include "Misc/PackageName.h"
#include "Net/TessaronHttpDownload.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "TessaronAssetGenRegistry.h"
#include "TessaronOwnedFiles.h"
#include "Registry/TessaronJobFinish.h"
#include "TessaronAsyncJobRegistry.h"
#include "Editing/TessaronContentDestination.h"
#include "Editing/TessaronExportTask.h"
#include "TessaronPackageSave.h"
#include "TessaronPackagePath.h"
#include "TessaronParamSchema.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"
#include "UObject/UObjectGlobals.h"

namespace TessaronFalActionsLocal
{
	using TessaronAssetGenParams::InvalidParams;
	using TessaronAssetGenParams::IsAssetGenEnabled;
	using TessaronAssetGenParams::Refused;
	const TCHAR* const DisabledMessage = TessaronAssetGenParams::DisabledMessage();
	const TCHAR* const KeyMessage = TEXT("fal API key is empty (Project Settings → Dravik → Video Generation → fal.ai).");
	const TCHAR* const SfxKeyMessage = TEXT("vendor=fal needs the fal API key (Project Settings → Dravik → Video Generation → fal.ai).");

	bool HasFalKey()
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		return Settings && !Settings->FalApiKey.IsEmpty();
	}

	// The estimate stays set aside in OutHold for the job the handler starts next.
	bool CheckCreditCap(int32 Estimate, FTessaronCreditHold& OutHold, FString& OutError)
	{
		int32 Cap = 0;
		int32 Spent = 0;
		int32 Held = 0;
		if (!FTessaronAssetGenRegistry::Get().ReserveCredits(Estimate, Cap, Spent, OutHold, &Held))
		{
			OutError = FString::Printf(TEXT("Would exceed session credit cap (%s + est %d > cap %d)."), *DescribeCreditsCommitted(Spent, Held, TEXT("spent")), Estimate, Cap);
			return false;
		}
		return true;
	}

	FString DefaultAssetFolder(const FString& SubFolder)
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		const FString Root = Settings ? Settings->AssetGenContentRoot : FString(TEXT("/Game/Generated"));
		return Root.EndsWith(TEXT("/")) ? Root + SubFolder : Root + TEXT("/") + SubFolder;
	}

	TSharedPtr<FJsonObject> MakeQueuedReply(const FString& JobId, int32 Estimate, const FString& Suffix)
	{
		TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
		Reply->SetStringField(TEXT("job_id"), JobId);
		Reply->SetStringField(TEXT("status"), TEXT("queued"));
		Reply->SetNumberField(TEXT("estimated_credits"), Estimate);
		Reply->SetStringField(TEXT("poll_hint"), FString::Printf(TEXT("Call dravik_get_async_job(job_id) every 2–5 s. %s"), *Suffix));
		return Reply;
	}

	bool IsUrl(const FString& Input)
	{
		return Input.StartsWith(TEXT("http://"), ESearchCase::IgnoreCase) || Input.StartsWith(TEXT("https://"), ESearchCase::IgnoreCase);
	}

	// Hands a URL on at once; a local file is uploaded first. A file the client named must lie inside the project;
	// one the job staged itself (bStaged: an exported texture) lies in the editor's own folder, which the user may
	// have linked elsewhere, and is taken as it is.
	void ResolveInputUrl(const FString& Input, const FString& JobId, TFunction<void(const FString&)> OnUrl, bool bStaged = false)
	{
		if (IsUrl(Input))
		{
			OnUrl(Input);
			return;
		}
		FString FullPath = Input;
		FString ConfineError;
		if (!bStaged && !TessaronAssetGen::ResolveProjectFile(Input, FullPath, ConfineError))
		{
			TessaronJobFinish::Fail(JobId, ConfineError);
			return;
		}
		const bool bVideo = Input.EndsWith(TEXT(".mp4"), ESearchCase::IgnoreCase);
		TArray<uint8> Bytes;
		FString ReadError;
		if (!TessaronClientFiles::Load(FullPath, bVideo ? TessaronClientFiles::MediaBytes : TessaronClientFiles::ImageBytes, Bytes, ReadError))
		{
			TessaronJobFinish::Fail(JobId, FString::Printf(TEXT("could not read %s: %s"), *Input, *ReadError));
			return;
		}
		const FString ContentType = bVideo ? FString(TEXT("video/mp4")) : FalHttp::MimeTypeForFile(Input);
		FalHttp::UploadBytes(Bytes, FPaths::GetCleanFilename(FullPath), ContentType,
			[JobId, OnUrl = MoveTemp(OnUrl)](bool bOk, const FString& Url, const FString& Error)
			{
				if (!bOk)
				{
					TessaronJobFinish::Fail(JobId, FString::Printf(TEXT("upload failed: %s"), *Error));
					return;
				}
				OnUrl(Url);
			});
	}

	// A job canceled after fal finished its request: fal charged for it, so the credits count, and nothing more
	// is fetched or imported.
	bool StopIfCanceled(const FString& JobId, int32 Credits)
	{
		return TessaronJobFinish::ChargeIfCanceled(JobId, ETessaronCreditPool::Generation, Credits);
	}

	// Downloads a result file named by one of the candidate fields of a fal result straight into Path, never
	// holding it in memory. A 200 that brings no file of the kind (an error page, a JSON message) fails the job,
	// is not charged and leaves no file.
	void FetchResultFile(const TSharedPtr<FJsonObject>& Result, const TCHAR* Candidate, const FString& JobId, int32 Credits, const FString& MissingMessage,
		TOptional<TessaronAssetGen::EGenResultKind> Kind, const FString& Path, TFunction<void(const FString& Url, int64 Size)> OnFile)
	{
		if (StopIfCanceled(JobId, Credits))
		{
			return;
		}
		const FString Url = FalHttp::FindFileUrl(Result, {Candidate});
		if (Url.IsEmpty())
		{
			TessaronJobFinish::Fail(JobId, MissingMessage);
			return;
		}
		FalHttp::DownloadToFile(Url, Path, JobId, [JobId, Credits, Url, Kind, MissingMessage, Path, OnFile = MoveTemp(OnFile)](bool bOk, const FString& ContentType,
			int64 Size, const FString& Error)
		{
			if (StopIfCanceled(JobId, Credits))
			{
				TessaronAssetGen::DeleteWrittenFile(Path);
				return;
			}
			if (!bOk)
			{
				TessaronJobFinish::Fail(JobId, Error);
				return;
			}
			const FString Wrong = Kind.IsSet() ? TessaronAssetGen::DescribeWrongResult(Kind.GetValue(), TessaronAssetGen::ReadFileHead(Path, 64), ContentType)
				: FString();
			if (!Wrong.IsEmpty())
			{
				TessaronAssetGen::DeleteWrittenFile(Path);
				// The label is what the missing-file text starts with ("MMAudio", "remove_background").
				FString Label;
				MissingMessage.Split(TEXT(":"), &Label, nullptr);
				TessaronJobFinish::Fail(JobId, Label + TEXT(": ") + Wrong);
				return;
			}
			OnFile(Url, Size);
		});
	}

	// The import action's result with the job's own keys added after it; Credits are charged once the asset
	// the import made is saved.
	void CompleteWithImport(const FString& JobId, const FTessaronActionResult& Import, int32 Credits, const FString& FailurePrefix,
		const FString& UnsavedPrefix, TFunction<void(const TSharedPtr<FJsonObject>&)> AddKeys)
	{
		if (!Import.bSuccess)
		{
			TessaronJobFinish::Fail(JobId, FailurePrefix + Import.ErrorMessage);
			return;
		}
		TSharedPtr<FJsonObject> Out = MakeShared<FJsonObject>();
		if (Import.Result.IsValid())
		{
			for (const auto& Pair : Import.Result->Values)
			{
				Out->SetField(Pair.Key, Pair.Value);
			}
		}
		AddKeys(Out);
		FString AssetPath;
		Out->TryGetStringField(TEXT("asset_path"), AssetPath);
		TessaronJobFinish::Finish(JobId, { TessaronJobFinish::Output(AssetPath, Credits) }, ETessaronCreditPool::Generation, Out, UnsavedPrefix);
	}

	void AddSeed(const TSharedPtr<FJsonObject>& Body, int32 Seed)
	{
		if (Seed >= 0)
		{
			Body->SetNumberField(TEXT("seed"), FMath::Clamp(Seed, 0, 65535));
		}
	}

	int32 IntParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, int32 Default)
	{
		return TessaronAssetGenParams::Int(Params, Name, Default);
	}

	// The checks both actions make first: parameters, the switch, the key.
	TOptional<FTessaronActionResult> CheckHandlerPreconditions(const TSharedPtr<FJsonObject>& Params)
	{
		if (!Params.IsValid())
		{
			return FTessaronActionResult::Error(TEXT("Missing params object"), InvalidParams);
		}
		if (!IsAssetGenEnabled())
		{
			return FTessaronActionResult::Error(DisabledMessage, Refused);
		}
		if (!HasFalKey())
		{
			return FTessaronActionResult::Error(KeyMessage, Refused);
		}
		return {};
	}

	// The texture's source image as a PNG file, through the engine's PNG exporter.
	bool ExportTextureToPng(const FString& TexturePath, const FString& PngPath, FString& OutError)
	{
		// A bare package name means the asset of the same name inside it.
		const FString ObjectPath = TexturePath.Contains(TEXT(".")) ? TexturePath : TexturePath + TEXT(".") + FPackageName::GetShortName(TexturePath);
		UTexture2D* Texture = LoadObject<UTexture2D>(nullptr, *ObjectPath);
		if (!Texture)
		{
			OutError = FString::Printf(TEXT("texture_path is not a Texture2D: %s"), *TexturePath);
			return false;
		}
		UExporter* Exporter = UExporter::FindExporter(Texture, TEXT("PNG"));
		if (!Exporter)
		{
			OutError = TEXT("no PNG exporter for Texture2D");
			return false;
		}
		if (!Tessaron::RunUnattendedExportTask(Texture, Exporter, PngPath) || !FPaths::FileExists(PngPath))
		{
			OutError = FString::Printf(TEXT("PNG export of %s failed"), *TexturePath);
			return false;
		}
		return true;
	}

	double NumberParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, double Default)
	{
		double Number = Default;
		return Params->TryGetNumberField(Name, Number) && FMath::IsFinite(Number) ? Number : Default;
	}
}


FTessaronActionResult FTessaronAssetGenFalActions::HandleRemoveBackground(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronFalActionsLocal;
	if (TOptional<FTessaronActionResult> Refusal = CheckHandlerPreconditions(Params))
	{
		return *Refusal;
	}
	FString TexturePath;
	FString Image;
	FString Model = TEXT("birefnet");
	FString Variant;
	Params->TryGetStringField(TEXT("texture_path"), TexturePath);
	Params->TryGetStringField(TEXT("image"), Image);
	Params->TryGetStringField(TEXT("model"), Model);
	Params->TryGetStringField(TEXT("birefnet_variant"), Variant);
	Model = Model.ToLower();
	if (TexturePath.IsEmpty() == Image.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("Provide exactly one of texture_path | image."), InvalidParams);
	}
	if (Model != TEXT("birefnet") && Model != TEXT("bria"))
	{
		return FTessaronActionResult::Error(TEXT("model must be birefnet | bria."), InvalidParams);
	}
	FString Destination;
	Params->TryGetStringField(TEXT("destination"), Destination);
	if (!Destination.IsEmpty())
	{
		// An object path ("/Game/T.T") names its package: that is where the cut-out goes.
		const FString PathError = Tessaron::ContentDestination::ValidateInPlace(Destination);
		if (!PathError.IsEmpty())
		{
			return FTessaronActionResult::Error(TEXT("destination: ") + PathError, InvalidParams);
		}
	}
	// The package part of an object path ("/Game/T.T") names the texture's package.
	int32 Dot = INDEX_NONE;
	const FString TexturePackage = TexturePath.FindChar(TEXT('.'), Dot) ? TexturePath.Left(Dot) : TexturePath;
	if (!TexturePath.IsEmpty())
	{
		FString Normalized;
		const FString PathError = Tessaron::PackagePath::Validate(TexturePackage, Normalized);
		if (!PathError.IsEmpty())
		{
			return FTessaronActionResult::Error(TEXT("texture_path: ") + PathError, InvalidParams);
		}
	}
	const int32 Credits = Model == TEXT("bria") ? 4 : 1;
	FString CapError;
	FTessaronCreditHold Hold;
	if (!CheckCreditCap(Credits, Hold, CapError))
	{
		return FTessaronActionResult::Error(CapError, Refused);
	}
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("remove_background"));
	Hold.HandToJob(JobId);
	FString Input = Image;
	if (!TexturePath.IsEmpty())
	{
		Input = FalHttp::MakeStagingDir(JobId, TEXT("fal_rmbg")) / TEXT("source.png");
		FString ExportError;
		if (!ExportTextureToPng(TexturePath, Input, ExportError))
		{
			TessaronJobFinish::Fail(JobId, ExportError);
			return FTessaronActionResult::Error(ExportError, InvalidParams);
		}
	}
	if (Destination.IsEmpty())
	{
		const FString BaseName = TexturePath.IsEmpty() ? FPaths::GetBaseFilename(Image) : FPackageName::GetShortName(TexturePackage);
		// A file or an address may name the image with what a package name cannot hold ("Cat & Dog.v2").
		const FString Name = TessaronAssetGen::MakeSafeAssetName(BaseName, TEXT("Image")) + TEXT("_NoBG");
		Destination = DefaultAssetFolder(TEXT("Images")) + TEXT("/") + Name;
	}
	ResolveInputUrl(Input, JobId, [JobId, Model, Variant, Destination, Credits](const FString& Url)
	{
		TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
		Body->SetStringField(TEXT("image_url"), Url);
		if (Model == TEXT("birefnet"))
		{
			Body->SetStringField(TEXT("output_format"), TEXT("png"));
			if (!Variant.IsEmpty())
			{
				Body->SetStringField(TEXT("model"), Variant);
			}
		}
		const FString Path = Model == TEXT("bria") ? TEXT("fal-ai/bria/background/remove") : TEXT("fal-ai/birefnet/v2");
		FalHttp::RunQueueJob(Path, Body, JobId, FString::Printf(TEXT("remove_background — %s"), *Model), 0.1f, 0.8f, 2.0f, 180.0f,
			[JobId, Model, Destination, Credits](bool bOk, TSharedPtr<FJsonObject> Result, const FString& Error)
			{
				if (!bOk)
				{
					TessaronJobFinish::Fail(JobId, Error);
					return;
				}
				// The cut-out goes straight to its staging file and is imported from there.
				const FString CutoutPath = FalHttp::MakeStagingDir(JobId, TEXT("fal_rmbg")) / TEXT("cutout.png");
				FetchResultFile(Result, TEXT("image"), JobId, Credits, TEXT("remove_background: no image in response"), {}, CutoutPath,
					[JobId, Model, Destination, Credits, CutoutPath](const FString&, int64)
					{
						const FString Detected = TessaronAssetGen::DetectImageExtension(TessaronAssetGen::ReadFileHead(CutoutPath, 16));
						if (!Detected.Equals(TEXT("png"), ESearchCase::IgnoreCase))
						{
							TessaronAssetGen::DeleteWrittenFile(CutoutPath);
							TessaronJobFinish::Fail(JobId, FString::Printf(TEXT("remove_background: expected PNG, got '%s'"), *Detected));
							return;
						}
						AsyncTask(ENamedThreads::GameThread, [JobId, Model, Destination, Credits, CutoutPath]()
						{
							if (StopIfCanceled(JobId, Credits))
							{
								return;
							}
							// A second cut-out of the same image keeps the first: the next free name, not a failed import.
							const FTessaronActionResult Imported = TessaronAssetGen::ImportTextureFile(CutoutPath, TessaronAssetGen::FreeAssetPackage(Destination),
								TEXT("TC_Default"), true);
							CompleteWithImport(JobId, Imported, Credits, TEXT("Texture import failed: "), TEXT("The texture was imported but not saved"),
								[&](const TSharedPtr<FJsonObject>& Out)
							{
								Out->SetStringField(TEXT("model"), Model);
								Out->SetStringField(TEXT("local_image_path"), CutoutPath);
								Out->SetNumberField(TEXT("credits_spent"), Credits);
							});
						});
					});
			});
	}, !TexturePath.IsEmpty());
	return FTessaronActionResult::Success(MakeQueuedReply(JobId, Credits, TEXT("Usually 5–20 s.")));
}

FTessaronActionResult FTessaronAssetGenFalActions::HandleGenerateVideoAudio(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronFalActionsLocal;
	if (TOptional<FTessaronActionResult> Refusal = CheckHandlerPreconditions(Params))
	{
		return *Refusal;
	}
	FString Video;
	FString Prompt;
	FString NegativePrompt;
	Params->TryGetStringField(TEXT("video"), Video);
	Params->TryGetStringField(TEXT("prompt"), Prompt);
	Params->TryGetStringField(TEXT("negative_prompt"), NegativePrompt);
	const double Duration = FMath::Clamp(NumberParam(Params, TEXT("duration_seconds"), 8.0), 1.0, 30.0);
	const int32 Seed = IntParam(Params, TEXT("seed"), -1);
	if (Video.IsEmpty() || Prompt.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("video and prompt are required."), InvalidParams);
	}
	const bool bRemote = Video.StartsWith(TEXT("http"), ESearchCase::IgnoreCase);
	FString LocalVideo;
	if (!bRemote)
	{
		FString ConfineError;
		if (!TessaronAssetGen::ResolveProjectFile(Video, LocalVideo, ConfineError))
		{
			return FTessaronActionResult::Error(TEXT("video: ") + ConfineError, InvalidParams);
		}
		if (!FPaths::FileExists(LocalVideo))
		{
			return FTessaronActionResult::Error(FString::Printf(TEXT("video not found: %s"), *Video), InvalidParams);
		}
	}
	FString CapError;
	FTessaronCreditHold Hold;
	if (!CheckCreditCap(1, Hold, CapError))
	{
		return FTessaronActionResult::Error(CapError, Refused);
	}
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("generate_video_audio"));
	Hold.HandToJob(JobId);
	const FString OutputPath = bRemote ? FalHttp::MakeStagingDir(JobId, TEXT("fal_mmaudio")) / TEXT("video_audio.mp4")
		: FPaths::GetPath(LocalVideo) / FPaths::GetBaseFilename(LocalVideo) + TEXT("_audio.mp4");
	ResolveInputUrl(Video, JobId, [JobId, Prompt, NegativePrompt, Duration, Seed, OutputPath](const FString& Url)
	{
		TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
		Body->SetStringField(TEXT("video_url"), Url);
		Body->SetStringField(TEXT("prompt"), Prompt);
		if (!NegativePrompt.IsEmpty())
		{
			Body->SetStringField(TEXT("negative_prompt"), NegativePrompt);
		}
		Body->SetNumberField(TEXT("duration"), Duration);
		AddSeed(Body, Seed);
		FalHttp::RunQueueJob(TEXT("fal-ai/mmaudio-v2"), Body, JobId, TEXT("MMAudio video-to-audio"), 0.1f, 0.85f, 3.0f, 300.0f,
			[JobId, OutputPath](bool bOk, TSharedPtr<FJsonObject> Result, const FString& Error)
			{
				if (!bOk)
				{
					TessaronJobFinish::Fail(JobId, Error);
					return;
				}
				// Fetched into the job's staging folder and only then moved over an earlier output next to the user's clip:
				// a wrong or broken result never replaces it.
				const FString Fetched = FalHttp::MakeStagingDir(JobId, TEXT("fal_mmaudio")) / TEXT("video_audio.mp4");
				FetchResultFile(Result, TEXT("video"), JobId, 1, TEXT("MMAudio: no video in response"), TessaronAssetGen::EGenResultKind::Video, Fetched,
					[JobId, OutputPath, Fetched](const FString& VideoUrl, int64 Size)
					{
						// A result that did not reach the disk is a failure, not a path to nothing. It goes next to the
						// user's clip, where a file of the same name may be the user's own: never replaced, the next free name.
						// A clip given by address has its output in the staging folder already: there is nothing to move.
						FString Written = Fetched;
						if (Fetched != OutputPath && !TessaronAssetGen::MoveFileAsNewFile(Fetched, OutputPath, Written))
						{
							TessaronAssetGen::DeleteWrittenFile(Fetched);
							TessaronJobFinish::Fail(JobId, FString::Printf(TEXT("could not write %s"), *OutputPath));
							return;
						}
						TSharedPtr<FJsonObject> Out = MakeShared<FJsonObject>();
						Out->SetStringField(TEXT("local_video_path"), Written);
						Out->SetStringField(TEXT("fal_url"), VideoUrl);
						Out->SetNumberField(TEXT("file_size_bytes"), static_cast<double>(Size));
						Out->SetNumberField(TEXT("credits_spent"), 1);
						// A file, not an asset: written above, so it is charged as delivered.
						FTessaronJobOutput Video;
						Video.Cost = 1;
						TessaronJobFinish::Finish(JobId, { Video }, ETessaronCreditPool::Generation, Out);
					});
			});
	});
	return FTessaronActionResult::Success(MakeQueuedReply(JobId, 1, TEXT("Usually 20–60 s.")));
}

FTessaronActionResult FTessaronAssetGenFalActions::StartFalSfx(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronFalActionsLocal;
	if (!HasFalKey())
	{
		return FTessaronActionResult::Error(SfxKeyMessage, Refused);
	}
	FString Prompt;
	FString NegativePrompt;
	if (Params.IsValid())
	{
		Params->TryGetStringField(TEXT("prompt"), Prompt);
		Params->TryGetStringField(TEXT("negative_prompt"), NegativePrompt);
	}
	if (Prompt.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("Missing or empty required param: prompt"), InvalidParams);
	}
	const double Duration = FMath::Clamp(NumberParam(Params, TEXT("duration_seconds"), 5.0), 1.0, 30.0);
	const int32 Seed = IntParam(Params, TEXT("seed"), -1);
	bool bLoop = false;
	bool bReplace = false;
	Params->TryGetBoolField(TEXT("loop"), bLoop);
	Params->TryGetBoolField(TEXT("replace_existing"), bReplace);
	FString Destination;
	Params->TryGetStringField(TEXT("destination"), Destination);
	if (Destination.IsEmpty())
	{
		Destination = DefaultAssetFolder(TEXT("Audio")) + TEXT("/SFX_Fal");
	}
	else
	{
		const FString PathError = Tessaron::ContentDestination::ValidateInPlace(Destination);
		if (!PathError.IsEmpty())
		{
			return FTessaronActionResult::Error(TEXT("destination: ") + PathError, InvalidParams);
		}
	}
	FString TargetError;
	if (!TessaronAudioGen::CheckSoundReplaceTarget(Destination, bReplace, TargetError))
	{
		return FTessaronActionResult::Error(TargetError, InvalidParams);
	}
	FString CapError;
	FTessaronCreditHold Hold;
	if (!CheckCreditCap(1, Hold, CapError))
	{
		return FTessaronActionResult::Error(CapError, Refused);
	}
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("generate_sfx"));
	Hold.HandToJob(JobId);
	TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
	Body->SetStringField(TEXT("prompt"), Prompt);
	if (!NegativePrompt.IsEmpty())
	{
		Body->SetStringField(TEXT("negative_prompt"), NegativePrompt);
	}
	Body->SetNumberField(TEXT("duration"), Duration);
	AddSeed(Body, Seed);
	FalHttp::RunQueueJob(TEXT("fal-ai/mmaudio-v2/text-to-audio"), Body, JobId, TEXT("MMAudio text-to-audio"), 0.1f, 0.85f, 2.0f, 180.0f,
		[JobId, Prompt, Destination, bLoop, bReplace](bool bOk, TSharedPtr<FJsonObject> Result, const FString& Error)
		{
			if (!bOk)
			{
				TessaronJobFinish::Fail(JobId, Error);
				return;
			}
			const FString AudioPath = FalHttp::MakeStagingDir(JobId, TEXT("fal_mmaudio")) / TEXT("sfx_audio");
			FetchResultFile(Result, TEXT("audio"), JobId, 1, TEXT("MMAudio: no audio in response"), TessaronAssetGen::EGenResultKind::Audio, AudioPath,
				[JobId, Prompt, Destination, bLoop, bReplace, AudioPath](const FString& AudioUrl, int64)
				{
					// The sound import reads the file by its extension: the download is named for what it holds.
					const FString Format = TessaronAssetGen::SniffAudioFormat(TessaronAssetGen::ReadFileHead(AudioPath, 16));
					const FString SoundPath = AudioPath + TEXT(".") + Format;
					FString RenameError;
					if (!TessaronOwnedFiles::Rename(TessaronOwnedFiles::ProjectRoot(), AudioPath, SoundPath, RenameError))
					{
						TessaronAssetGen::DeleteWrittenFile(AudioPath);
						TessaronJobFinish::Fail(JobId, FString::Printf(TEXT("Sound import failed: could not name the download %s: %s"), *SoundPath, *RenameError));
						return;
					}
					TessaronAudioGen::ImportSoundFile(Destination, SoundPath, bLoop, bReplace,
						[JobId, Prompt, AudioUrl, SoundPath](bool bImported, const TSharedPtr<FJsonObject>& Imported, const FString& ImportError)
					{
						TessaronAssetGen::DeleteWrittenFile(SoundPath);
						if (!bImported)
						{
							TessaronJobFinish::Fail(JobId, ImportError);
							return;
						}
						Imported->SetStringField(TEXT("vendor"), TEXT("fal"));
						Imported->SetStringField(TEXT("model"), TEXT("mmaudio-v2"));
						Imported->SetStringField(TEXT("prompt"), Prompt);
						Imported->SetStringField(TEXT("fal_url"), AudioUrl);
						Imported->SetNumberField(TEXT("credits_spent"), 1);
						TessaronJobFinish::Finish(JobId, { TessaronJobFinish::Output(Imported->GetStringField(TEXT("asset_path")), 1) },
							ETessaronCreditPool::Generation, Imported, TEXT("The sound was imported but not saved"));
					});
				});
		});
	return FTessaronActionResult::Success(MakeQueuedReply(JobId, 1, TEXT("Usually 5–20 s.")));
}

void FTessaronAssetGenFalActions::Register(FTessaronToolRegistry& Registry)
{
	using namespace TessaronFalActionsLocal;
	{
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Tessaron::AddSchemaParam(Schema, TEXT("texture_path"), TEXT("string"), TEXT("UE Texture2D asset to cut out (exported to PNG first)."), false);
		Tessaron::AddSchemaParam(Schema, TEXT("image"), TEXT("string"), TEXT("Local image path or URL (alternative to texture_path)."), false);
		Tessaron::AddSchemaParam(Schema, TEXT("model"), TEXT("string"), TEXT("birefnet (default) | bria."), false, TEXT("birefnet"), true);
		Tessaron::AddSchemaParam(Schema, TEXT("birefnet_variant"), TEXT("string"), TEXT("BiRefNet model: 'General Use (Light)' (default) | 'General Use (Light 2K)' | 'General Use (Heavy)' | 'Matting' | 'Portrait' | 'General Use (Dynamic)'."), false);
		Tessaron::AddSchemaParam(Schema, TEXT("destination"), TEXT("string"), TEXT("Long-package path of the new texture (default /Game/Generated/Images/<name>_NoBG)."), false);
		Registry.RegisterAction(TEXT("asset"), TEXT("remove_background"),
			TEXT("Cut out the subject of an image (transparent background) via fal and import the RGBA result as a UTexture2D. Input: `texture_path` (UE texture, exported to PNG) or `image` (local path / URL). model: birefnet (BiRefNet v2, default, ~free) | bria (Bria RMBG 2.0, $0.018, cleaner hair/edges). Returns a job_id."),
			FTessaronActionHandler::CreateStatic(&FTessaronAssetGenFalActions::HandleRemoveBackground), Schema, FString(), &IsAssetGenEnabled, DisabledMessage);
	}
	{
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Tessaron::AddSchemaParam(Schema, TEXT("video"), TEXT("string"), TEXT("Local .mp4 path or URL."), true);
		Tessaron::AddSchemaParam(Schema, TEXT("prompt"), TEXT("string"), TEXT("Sound description, e.g. 'crackling campfire, distant owl, light wind'."), true);
		Tessaron::AddSchemaParam(Schema, TEXT("negative_prompt"), TEXT("string"), TEXT("Sounds to avoid (e.g. 'music, speech')."), false);
		Tessaron::AddSchemaParam(Schema, TEXT("duration_seconds"), TEXT("number"), TEXT("Audio length 1–30 s (match the clip)."), false, TEXT("8"), true);
		Tessaron::AddSchemaParam(Schema, TEXT("seed"), TEXT("integer"), TEXT("0–65535 for reproducible output."), false);
		Registry.RegisterAction(TEXT("asset"), TEXT("generate_video_audio"),
			TEXT("Add a synced soundtrack/SFX to a (silent) video via fal MMAudio v2 ($0.001 per generated second). Input `video` = local .mp4 (e.g. a generate_video local_video_path) or URL, plus a sound `prompt`. Writes the muxed video next to the input (…_audio.mp4) and returns its path + fal URL. Returns a job_id."),
			FTessaronActionHandler::CreateStatic(&FTessaronAssetGenFalActions::HandleGenerateVideoAudio), Schema, FString(), &IsAssetGenEnabled, DisabledMessage);
	}
}
