/*
 * Sends image generation and edit jobs to the OpenAI Images API and turns the replies into staged
 * image files with a price per item. Both paths check the configuration, copy the request into a
 * shared state object and move forward only from callbacks, so nothing blocks. Generation loops
 * through Dispatch in batches; an edit first loads its input images one after another, then posts
 * a single multipart form. Both meet in Send, which streams and splits the reply, and in
 * ReadImagesReply, which matches data entries to decoded files. The state object owns the
 * completion callback until the finishing helper takes it out.
 */
#include "AssetGen/Providers/OpenAiImageGenProvider.h"
#include "TessaronClientFiles.h"

#include "Net/TessaronHttpDownload.h"
#include "AssetGen/Providers/OpenAiReplySplitter.h"
#include "AssetGen/TessaronAssetGenFiles.h"
#include "Async/Async.h"
#include "Instance/TessaronPlatformFiles.h"
#include "FalHttp.h"
#include "HAL/FileManager.h"
#include "HttpModule.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronJsonUtils.h"
#include "TessaronSettings.h"
#include "TessaronLogCategories.h"

namespace OpenAiImageGenLocal
{
	const TCHAR* const DefaultBaseUrl = TEXT("https://api.openai.com");
	// Files: the decoded images that the reply's "#<n>" values name (see OpenAiReplySplitter).
	using FReplyCallback = TFunction<void(bool bOk, TSharedPtr<FJsonObject> Json, const TArray<FString>& Files, const FString& Error)>;

	// The key is read from the settings at each request, so a key changed during a run applies
	// from the next batch. With no settings object the token is left blank; StartGenerate and
	// StartEdit have called IsConfigured before any request gets here.
	FString AuthHeaderValue()
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		return FString::Printf(TEXT("Bearer %s"), Settings ? *Settings->OpenAiApiKey : TEXT(""));
	}

	// Splits at the first "x" in either case and reads the leading digits of each side. Text
	// without an "x" gives 0 and 0, and so does a side that does not begin with a digit: "1024 x
	// 768" yields 1024 and 0, because the second part starts with a space. Callers must handle
	// zero edges themselves.
	void ParseSize(const FString& Size, int64& OutW, int64& OutH)
	{
		OutW = 0;
		OutH = 0;
		const int32 X = Size.Find(TEXT("x"), ESearchCase::IgnoreCase);
		if (X == INDEX_NONE)
		{
			return;
		}
		// Reading stops past a million: any such edge is refused anyway, and W × H stays far inside int64.
		auto LeadingInt = [](const FString& Text)
		{
			int64 Value = 0;
			for (TCHAR Char : Text)
			{
				// The limit is tested before the multiplication, so the value can pass a million
				// by one more digit: 1000000 followed by 9 gives 10000009, and the next digit ends
				// the loop.
				if (Char < TEXT('0') || Char > TEXT('9') || Value > 1000000)
				{
					break;
				}
				Value = Value * 10 + (Char - TEXT('0'));
			}
			return Value;
		};
		OutW = LeadingInt(Size.Left(X));
		OutH = LeadingInt(Size.Mid(X + 1));
	}

	FString MimeForExtension(const FString& Extension)
	{
		return Extension == TEXT("png") ? TEXT("image/png") : (Extension == TEXT("webp") ? TEXT("image/webp") : TEXT("image/jpeg"));
	}

	// This is 536,870,912 bytes of reply text. Base64 spends four characters on three bytes, so
	// the limit leaves room for roughly 384 MiB of decoded images across all entries of one reply.
	constexpr int64 MaxReplyBytes = 512ll * 1024 * 1024;

	// One POST with the key; the reply classified into a JSON object or an error text. The reply goes to a file as
	// it arrives, and its images are decoded from there into StagingDir on a worker thread, in bounded pieces: a
	// large image never sits in memory as text nor holds the game thread. OnDone runs on the game thread.
	void Send(const FString& Url, const FString& ContentType, const TArray<uint8>& Body, const FString& ErrorPrefix, const FString& StagingDir,
		FReplyCallback OnDone)
	{
		TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
		Request->SetURL(Url);
		Request->SetVerb(TEXT("POST"));
		Request->SetHeader(TEXT("Authorization"), AuthHeaderValue());
		Request->SetHeader(TEXT("Accept"), TEXT("application/json"));
		Request->SetHeader(TEXT("Content-Type"), ContentType);
		Request->SetContent(Body);
		Request->SetTimeout(120.0f);
		const FString ReplyPath = TessaronHttpDownload::NewScratchPath(TEXT("json"));
		TessaronHttpDownload::SendToFile(Request, ReplyPath, MaxReplyBytes, FString(),
			[ErrorPrefix, StagingDir, ReplyPath, OnDone = MoveTemp(OnDone)](const FTessaronDownloadOutcome& Outcome) mutable
			{
				static const TArray<FString> NoFiles;
				// The specific causes are tested before bAnswered, so a transfer stopped for its
				// size or a failed write is reported as such and not as a missing connection,
				// whatever bAnswered holds.
				if (Outcome.bTooLarge)
				{
					OnDone(false, nullptr, NoFiles, FString::Printf(TEXT("%s: the reply is larger than %s; stopped"), *ErrorPrefix, *TessaronHttpDownload::DescribeSize(MaxReplyBytes)));
					return;
				}
				if (Outcome.bWriteFailed)
				{
					OnDone(false, nullptr, NoFiles, FString::Printf(TEXT("%s: the reply could not be written to %s"), *ErrorPrefix, *ReplyPath));
					return;
				}
				if (!Outcome.bAnswered)
				{
					OnDone(false, nullptr, NoFiles, FString::Printf(TEXT("%s: HTTP failed (no connection)"), *ErrorPrefix));
					return;
				}
				// Only 2xx replies go on to the splitter. For the others the message is built from
				// Outcome.ErrorBody, so no worker task is started.
				if (Outcome.Status < 200 || Outcome.Status > 299)
				{
					OnDone(false, nullptr, NoFiles, FString::Printf(TEXT("%s HTTP %d: %s"), *ErrorPrefix, Outcome.Status, *FOpenAiImageGenProvider::ErrorDetail(Outcome.ErrorBody)));
					return;
				}

				AsyncTask(ENamedThreads::AnyBackgroundThreadNormalTask, [ErrorPrefix, StagingDir, ReplyPath, OnDone = MoveTemp(OnDone)]() mutable
				{
					FOpenAiSplitReply Split;
					FString SplitError;
					const bool bSplit = OpenAiReplySplitter::Split(ReplyPath, StagingDir, Split, SplitError);
					// The raw reply is deleted whether or not the split worked. From here on only
					// Split.Json and the files listed in Split.Files are used.
					TessaronAssetGen::DeleteWrittenFile(ReplyPath);
					TSharedPtr<FJsonObject> Json;
					if (bSplit && (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Split.Json), Json) || !Json.IsValid()))
					{
						// A failed parse may leave a partial object behind; clearing it makes
						// Json.IsValid() the one test needed back on the game thread.
						Json.Reset();
					}
					AsyncTask(ENamedThreads::GameThread, [ErrorPrefix, bSplit, SplitError, Split = MoveTemp(Split), Json, OnDone = MoveTemp(OnDone)]()
					{
						if (!bSplit)
						{
							OnDone(false, nullptr, NoFiles, FString::Printf(TEXT("%s: %s"), *ErrorPrefix, *SplitError));
							return;
						}
						if (!Json.IsValid())
						{
							// The split has already written images, but without JSON no entry can
							// name them. They are deleted here because the caller gets an empty
							// file list and could not remove them.
							for (const FString& File : Split.Files)
							{
								TessaronAssetGen::DeleteWrittenFile(File);
							}
							OnDone(false, nullptr, NoFiles, FString::Printf(TEXT("%s: response not JSON: %s"), *ErrorPrefix, *Split.Json.Left(512)));
							return;
						}
						OnDone(true, Json, Split.Files, FString());
					});
				});
			});
	}

	// Builds a result without items, for failures that happen before any image request is sent.
	FImageGenBatchResult Failed(const FString& Message)
	{
		FImageGenBatchResult Result;
		Result.ErrorMessage = Message;
		return Result;
	}

	// One successful item makes the whole result a success, even when others failed, and only
	// successful items are added to the cost. With three items at 4 cents and one failure, the
	// total is 8. NoneMessage fills the error only if nothing succeeded and no earlier error is
	// set.
	void Total(FImageGenBatchResult& Result, const TCHAR* NoneMessage)
	{
		Result.TotalCents = 0;
		Result.bSuccess = false;
		for (const FImageGenBatchItem& Item : Result.Items)
		{
			if (Item.bSuccess)
			{
				Result.bSuccess = true;
				Result.TotalCents += Item.CostCents;
			}
		}
		if (!Result.bSuccess && Result.ErrorMessage.IsEmpty())
		{
			Result.ErrorMessage = NoneMessage;
		}
	}

	// Everything one generation run needs between requests. The callbacks given to Send hold a
	// reference to it and pass through a worker thread, hence the thread-safe reference count.
	struct FGenerateState
	{
		FImageGenBatchResult Result;
		FString JobId;
		FString StagingDir;
		FString Prompt;
		FString Size;
		FString Quality = TEXT("medium");
		bool bTransparent = false;
		FString OutputFormat;
		// A negative value means unset: BuildGenerationsBody then leaves the field out, whereas 0
		// is a real setting and is sent.
		int32 OutputCompression = -1;
		FString Moderation;
		FString Model;
		int32 CentsPerImage = 0;
		int32 Count = 0;
		// Index of the first image not yet requested. Dispatch moves it forward before sending,
		// and the run is over once it reaches Count.
		int32 Next = 0;
		FImageBatchCallback OnComplete;
	};
	using FGenerateRef = TSharedRef<FGenerateState, ESPMode::ThreadSafe>;

	void FinishGenerate(const FGenerateRef& State)
	{
		Total(State->Result, TEXT("OpenAI Images: all items failed (see Items[].ErrorMessage)."));
		// The callback is moved out and the member cleared before the call, so the state no longer
		// holds what the callback captured, and code run by the callback does not find it still
		// stored here.
		FImageBatchCallback OnComplete = MoveTemp(State->OnComplete);
		State->OnComplete = nullptr;
		OnComplete(MoveTemp(State->Result));
	}

	// Ends the run: the failed batch gets one error item per requested image, and later batches
	// are not sent. Items from earlier batches stay, so the result can still be a success. With
	// Count 23 and a failure in the second batch, Items holds 10 results and 10 errors, and the
	// last 3 images are not requested.
	void FailBatch(const FGenerateRef& State, int32 Batch, const FString& Message)
	{
		for (int32 Index = 0; Index < Batch; ++Index)
		{
			FImageGenBatchItem Item;
			Item.Model = State->Model;
			Item.ErrorMessage = Message;
			State->Result.Items.Add(MoveTemp(Item));
		}
		FinishGenerate(State);
	}

	// One request at a time: the next batch leaves only after the previous one has been read.
	void Dispatch(const FGenerateRef& State)
	{
		if (State->Next >= State->Count)
		{
			FinishGenerate(State);
			return;
		}
		// Ten is also the upper clamp for "n" in BuildGenerationsBody; raising it only here would
		// ask for fewer images than Next counts. A Count of 23 gives batches of 10, 10 and 3,
		// starting at 0, 10 and 20.
		const int32 Batch = FMath::Min(State->Count - State->Next, 10);
		const int32 Start = State->Next;
		State->Next += Batch;
		// Progress counts images requested before this batch. For 23 images it reads 0.05 (raised
		// from 0), then about 0.43 and 0.87; the upper clamp keeps a running job below 1.
		const float Progress = FMath::Clamp(static_cast<float>(Start) / FMath::Max(1, State->Count), 0.05f, 0.95f);
		FTessaronAsyncJobRegistry::Get().UpdateProgress(State->JobId, Progress,
			FString::Printf(TEXT("OpenAI %s — dispatching items %d..%d / %d"), *State->Model, Start, Start + Batch - 1, State->Count));
		const TSharedPtr<FJsonObject> Body = FOpenAiImageGenProvider::BuildGenerationsBody(State->Model, State->Prompt, Batch, State->Size,
			State->Quality, State->bTransparent, State->OutputFormat, State->OutputCompression, State->Moderation);
		FTCHARToUTF8 Utf8(*FTessaronJsonUtils::Serialize(Body));
		// Length() is the number of UTF-8 bytes without the terminator, not the number of
		// characters, so prompts with non-ASCII text are sent whole and no trailing zero enters
		// the JSON.
		TArray<uint8> Bytes(reinterpret_cast<const uint8*>(Utf8.Get()), Utf8.Length());
		Send(FOpenAiImageGenProvider::BaseUrl() + TEXT("/v1/images/generations"), TEXT("application/json"), Bytes, TEXT("OpenAI Images"), State->StagingDir,
			[State, Batch, Start](bool bOk, TSharedPtr<FJsonObject> Json, const TArray<FString>& Files, const FString& Error)
		{
			if (!bOk)
			{
				FailBatch(State, Batch, Error);
				return;
			}
			// Start goes in as the first file number, so names continue across batches: the third
			// entry of the second batch becomes img_12. A false return means that no items were
			// added, which lets FailBatch add its own without duplicates.
			if (!FOpenAiImageGenProvider::ReadImagesReply(Json, Files, State->StagingDir, TEXT("img"), Start, Batch, State->Model, State->CentsPerImage,
					TEXT("OpenAI Images"), State->Result.Items))
			{
				FailBatch(State, Batch, TEXT("OpenAI Images: response missing data[]"));
				return;
			}
			Dispatch(State);
		});
	}

	// State of one edit, filled in stages: StartEdit sets the options and paths, LoadEditSources
	// fills Images and the mask, and SubmitEdit reads it all.
	struct FEditState
	{
		FString JobId;
		FString StagingDir;
		FString Prompt;
		FString Size;
		int32 N = 1;
		FString Model;
		FString Quality;
		bool bTransparent = false;
		int32 CentsPerImage = 0;
		TArray<FString> Sources;
		FString MaskPath;
		TArray<FOpenAiImageGenProvider::FEditImage> Images;
		TArray<uint8> MaskBytes;
		// MaskBytes counts only while this is set. It also tells LoadEditSources that the mask has
		// been loaded.
		bool bHasMask = false;
		FImageBatchCallback OnComplete;
	};
	using FEditRef = TSharedRef<FEditState, ESPMode::ThreadSafe>;

	// The single exit of an edit once its state exists. The callback is taken out and cleared
	// before it runs, as in FinishGenerate.
	void EndEdit(const FEditRef& State, FImageGenBatchResult Result)
	{
		FImageBatchCallback OnComplete = MoveTemp(State->OnComplete);
		State->OnComplete = nullptr;
		OnComplete(MoveTemp(Result));
	}

	// URLs are fetched without the OpenAI key; local files are read at once.
	void LoadSourceImage(const FString& Path, TFunction<void(bool, FOpenAiImageGenProvider::FEditImage, const FString&)> OnDone)
	{
		if (Path.StartsWith(TEXT("http://"), ESearchCase::IgnoreCase) || Path.StartsWith(TEXT("https://"), ESearchCase::IgnoreCase))
		{
			FalHttp::DownloadBytes(Path, [OnDone = MoveTemp(OnDone)](bool bOk, const TArray<uint8>& Bytes, const FString& ContentType, const FString& Error)
			{
				FOpenAiImageGenProvider::FEditImage Image;
				if (!bOk)
				{
					OnDone(false, MoveTemp(Image), Error);
					return;
				}
				// The type found in the bytes wins over the server's Content-Type header, which is
				// used only when the bytes are not recognised. If that is empty too, image/png is
				// assumed.
				const FString Extension = TessaronAssetGen::DetectImageExtension(Bytes);
				Image.Bytes = Bytes;
				Image.MimeType = Extension == TEXT("png") ? TEXT("image/png") : Extension == TEXT("webp") ? TEXT("image/webp")
					: Extension == TEXT("jpg") ? TEXT("image/jpeg") : (ContentType.IsEmpty() ? FString(TEXT("image/png")) : ContentType);
				OnDone(true, MoveTemp(Image), FString());
			});
			return;
		}
		FOpenAiImageGenProvider::FEditImage Image;
		FString ReadError;
		if (!TessaronClientFiles::Load(Path, TessaronClientFiles::ImageBytes, Image.Bytes, ReadError))
		{
			OnDone(false, MoveTemp(Image), FString::Printf(TEXT("OpenAI image edit: could not read local file '%s': %s"), *Path, *ReadError));
			return;
		}
		Image.MimeType = FalHttp::MimeTypeForFile(Path);
		OnDone(true, MoveTemp(Image), FString());
	}

	void SubmitEdit(const FEditRef& State)
	{
		// The boundary must not occur inside any part, or the form would be cut there. A fresh
		// GUID per request makes a clash with image bytes or prompt text practically impossible.
		// The same string goes into the header and the body.
		const FString Boundary = TEXT("----TessaronEditBoundary") + FGuid::NewGuid().ToString(EGuidFormats::Digits).ToUpper();
		const TArray<uint8> Body = FOpenAiImageGenProvider::BuildEditBody(Boundary, State->Model, State->Prompt, State->N, State->Quality,
			State->bTransparent, State->Size, State->Images, State->bHasMask ? &State->MaskBytes : nullptr);
		FTessaronAsyncJobRegistry::Get().UpdateProgress(State->JobId, 0.15f, FString::Printf(TEXT("OpenAI %s — submitting edit"), *State->Model));
		Send(FOpenAiImageGenProvider::BaseUrl() + TEXT("/v1/images/edits"), FString::Printf(TEXT("multipart/form-data; boundary=%s"), *Boundary), Body,
			TEXT("OpenAI edit"), State->StagingDir, [State](bool bOk, TSharedPtr<FJsonObject> Json, const TArray<FString>& Files, const FString& Error)
		{
			FImageGenBatchResult Result;
			if (!bOk)
			{
				// A 2xx body that is not an object carries no data array either.
				Result.ErrorMessage = Error.StartsWith(TEXT("OpenAI edit: response not JSON")) ? FString(TEXT("OpenAI edit: response missing data[]")) : Error;
				EndEdit(State, MoveTemp(Result));
				return;
			}
			if (!FOpenAiImageGenProvider::ReadImagesReply(Json, Files, State->StagingDir, TEXT("edit"), 0, State->N, State->Model, State->CentsPerImage, TEXT("OpenAI edit"), Result.Items))
			{
				Result.ErrorMessage = TEXT("OpenAI edit: response missing data[]");
				EndEdit(State, MoveTemp(Result));
				return;
			}
			Total(Result, TEXT("OpenAI edit: no images returned"));
			EndEdit(State, MoveTemp(Result));
		});
	}

	// Loads the sources strictly in order by calling itself with the next index from the callback,
	// so Images keeps the order of Sources. After the last source it loads the mask, if one is
	// given, and then submits. The first load that fails ends the edit before anything is sent to
	// OpenAI.
	void LoadEditSources(const FEditRef& State, int32 Index)
	{
		if (Index < State->Sources.Num())
		{
			LoadSourceImage(State->Sources[Index], [State, Index](bool bOk, FOpenAiImageGenProvider::FEditImage Image, const FString& Error)
			{
				if (!bOk)
				{
					EndEdit(State, Failed(Error));
					return;
				}
				State->Images.Add(MoveTemp(Image));
				LoadEditSources(State, Index + 1);
			});
			return;
		}
		if (State->MaskPath.IsEmpty() || State->bHasMask)
		{
			SubmitEdit(State);
			return;
		}
		LoadSourceImage(State->MaskPath, [State](bool bOk, FOpenAiImageGenProvider::FEditImage Image, const FString& Error)
		{
			if (!bOk)
			{
				EndEdit(State, Failed(Error));
				return;
			}
			// Only the bytes are kept; the detected type is dropped because BuildEditBody labels
			// the mask as image/png in any case.
			State->MaskBytes = MoveTemp(Image.Bytes);
			State->bHasMask = true;
			SubmitEdit(State);
		});
	}
}

FOpenAiImageGenProvider& FOpenAiImageGenProvider::Get()
{
	static FOpenAiImageGenProvider Instance;
	return Instance;
}

FString FOpenAiImageGenProvider::BaseUrl()
{
	return FalHttp::OriginFromEnvironment(TEXT("DRAVIK_OPENAI_API_URL"), OpenAiImageGenLocal::DefaultBaseUrl);
}

// Any setting other than the two tested, or no settings object at all, selects
// gpt-image-2.5-flare. ValidateOptions and EstimateCentsPerImage compare against the exact string
// "gpt-image-2", so the names must stay in step.
FString FOpenAiImageGenProvider::ModelName()
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	if (Settings && Settings->OpenAiImageModel == ETessaronOpenAiImageModel::GptImage25Sunburst)
	{
		return TEXT("gpt-image-2.5-sunburst");
	}
	if (Settings && Settings->OpenAiImageModel == ETessaronOpenAiImageModel::GptImage2)
	{
		return TEXT("gpt-image-2");
	}
	return TEXT("gpt-image-2.5-flare");
}

// Unknown ratios fall back to the square size. Each size returned here meets the limits in
// ValidateOptions, for example 1536x864 with edges of 96 and 54 times 16; a new entry should do so
// as well.
FString FOpenAiImageGenProvider::SizeForAspectRatio(const FString& AspectRatio)
{
	if (AspectRatio.Equals(TEXT("16:9"), ESearchCase::IgnoreCase))
	{
		return TEXT("1536x864");
	}
	if (AspectRatio.Equals(TEXT("9:16"), ESearchCase::IgnoreCase))
	{
		return TEXT("864x1536");
	}
	if (AspectRatio.Equals(TEXT("4:3"), ESearchCase::IgnoreCase))
	{
		return TEXT("1024x768");
	}
	return AspectRatio.Equals(TEXT("3:4"), ESearchCase::IgnoreCase) ? TEXT("768x1024") : TEXT("1024x1024");
}

FString FOpenAiImageGenProvider::MakeStagingDir(const FString& JobId)
{
	return FalHttp::MakeStagingDir(JobId, TEXT("openai"));
}

bool FOpenAiImageGenProvider::IsConfigured(FString& OutError) const
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	if (!Settings)
	{
		OutError = TEXT("Dravik settings not available.");
		return false;
	}
	if (Settings->OpenAiApiKey.IsEmpty())
	{
		OutError = TEXT("OpenAI API key is empty. Set OpenAiApiKey in Project Settings → Plugins → Dravik → Asset Generation → OpenAI.");
		return false;
	}
	return true;
}

bool FOpenAiImageGenProvider::ValidateOptions(const FString& Quality, const FString& Size, const FString& OutputFormat, FString& OutError)
{
	static const TSet<FString> Qualities = {TEXT("low"), TEXT("medium"), TEXT("high"), TEXT("xhigh"), TEXT("max"), TEXT("auto")};
	const FString LowerQuality = Quality.ToLower();
	if (!LowerQuality.IsEmpty() && !Qualities.Contains(LowerQuality))
	{
		OutError = TEXT("quality must be low | medium | high | xhigh | max | auto.");
		return false;
	}
	// The model is read from the current settings, so the same quality can pass or fail depending
	// on the chosen model.
	if ((LowerQuality == TEXT("xhigh") || LowerQuality == TEXT("max")) && ModelName() == TEXT("gpt-image-2"))
	{
		OutError = TEXT("quality xhigh/max needs gpt-image-2.5 (Project Settings → OpenAI Image Model).");
		return false;
	}
	if (!OutputFormat.IsEmpty() && !OutputFormat.Equals(TEXT("png"), ESearchCase::IgnoreCase) && !OutputFormat.Equals(TEXT("jpeg"), ESearchCase::IgnoreCase))
	{
		OutError = TEXT("output_format must be png | jpeg (webp can't be imported as a UE texture).");
		return false;
	}
	if (Size.IsEmpty())
	{
		return true;
	}
	int64 W = 0;
	int64 H = 0;
	OpenAiImageGenLocal::ParseSize(Size, W, H);
	const int64 Long = FMath::Max(W, H);
	const int64 Short = FMath::Min(W, H);
	const int64 Pixels = W * H;
	// A text that ParseSize cannot read arrives as zero and is refused by the first tests. The
	// pixel limits correspond to 1024x640 and 3840x2160. The ratio is checked without division:
	// 1536x512 passes because 3 × 512 equals 1536, while 2048x512 fails because 1536 is less than
	// 2048.
	if (W <= 0 || H <= 0 || W % 16 != 0 || H % 16 != 0 || Long > 3840 || Pixels < 655360 || Pixels > 8294400 || 3 * Short < Long)
	{
		OutError = TEXT("size must be \"WxH\": multiples of 16, max edge 3840, 655,360–8,294,400 px, aspect ≤ 3:1 (e.g. 2048x2048, 3840x2160).");
		return false;
	}
	return true;
}

// Takes a rate by model and quality, doubles it, scales it by megapixels and rounds up to whole
// cents. Medium on a 2.5 model at 1024x1024 gives 2 × 1.3 × 1 = 2.6, so 3 cents; at 2048x2048 it
// is 10.4, so 11. Sizes below one megapixel cost as much as a full one.
int32 FOpenAiImageGenProvider::EstimateCentsPerImage(const FString& Quality, const FString& Size)
{
	const bool bGpt2 = ModelName() == TEXT("gpt-image-2");
	const FString Lower = Quality.ToLower();
	// The starting rate serves medium, and also an empty, "auto" or unknown quality.
	float Rate = bGpt2 ? 5.0f : 1.3f;
	if (Lower == TEXT("low"))
	{
		Rate = 0.6f;
	}
	else if (Lower == TEXT("high"))
	{
		Rate = bGpt2 ? 21.0f : 5.3f;
	}
	else if (Lower == TEXT("xhigh"))
	{
		Rate = 10.6f;
	}
	else if (Lower == TEXT("max"))
	{
		Rate = 21.2f;
	}
	int64 W = 1024;
	int64 H = 1024;
	// A size without an "x", such as "auto", is priced as 1024x1024.
	if (Size.Contains(TEXT("x"), ESearchCase::IgnoreCase))
	{
		OpenAiImageGenLocal::ParseSize(Size, W, H);
		W = FMath::Max<int64>(W, 1);
		H = FMath::Max<int64>(H, 1);
	}
	const float Megapixels = static_cast<float>(W) * static_cast<float>(H) / 1048576.0f;
	return FMath::Max(1, FMath::CeilToInt(2.0f * Rate * FMath::Max(1.0f, Megapixels)));
}

// Uses the same size fallback and minimum count as StartGenerate, so the estimate matches what a
// fully successful run charges under the same settings. Four medium 16:9 images on a 2.5 model:
// 1.27 megapixels give 3.29, rounded up to 4 cents each, 16 in all.
int32 FOpenAiImageGenProvider::EstimateCostCents(const FImageGenRequest& Request) const
{
	const FString Size = Request.Size.IsEmpty() ? SizeForAspectRatio(Request.AspectRatio) : Request.Size;
	return FMath::Max(1, Request.Count) * EstimateCentsPerImage(Request.Quality, Size);
}

TSharedPtr<FJsonObject> FOpenAiImageGenProvider::BuildGenerationsBody(const FString& Model, const FString& Prompt, int32 Count, const FString& Size,
	const FString& Quality, bool bTransparent, const FString& OutputFormat, int32 OutputCompression, const FString& Moderation)
{
	TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
	Body->SetStringField(TEXT("model"), Model);
	Body->SetStringField(TEXT("prompt"), Prompt);
	Body->SetNumberField(TEXT("n"), FMath::Clamp(Count, 1, 10));
	Body->SetStringField(TEXT("size"), Size);
	Body->SetStringField(TEXT("quality"), Quality.IsEmpty() ? FString(TEXT("medium")) : Quality);
	if (bTransparent)
	{
		Body->SetStringField(TEXT("background"), TEXT("transparent"));
	}
	if (!OutputFormat.IsEmpty())
	{
		Body->SetStringField(TEXT("output_format"), OutputFormat);
	}
	if (OutputCompression >= 0)
	{
		Body->SetNumberField(TEXT("output_compression"), FMath::Clamp(OutputCompression, 0, 100));
	}
	if (!Moderation.IsEmpty())
	{
		Body->SetStringField(TEXT("moderation"), Moderation);
	}
	return Body;
}

// Writes each part as a boundary line, headers, a blank line, the content and a closing CRLF. N
// and Quality are written as given, so the caller must have clamped and defaulted them.
TArray<uint8> FOpenAiImageGenProvider::BuildEditBody(const FString& Boundary, const FString& Model, const FString& Prompt, int32 N, const FString& Quality,
	bool bTransparent, const FString& Size, const TArray<FEditImage>& Images, const TArray<uint8>* Mask)
{
	TArray<uint8> Body;
	auto Append = [&Body](const FString& Text)
	{
		FTCHARToUTF8 Utf8(*Text);
		Body.Append(reinterpret_cast<const uint8*>(Utf8.Get()), Utf8.Length());
	};
	auto Field = [&](const TCHAR* Name, const FString& Value)
	{
		Append(FString::Printf(TEXT("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n"), *Boundary, Name));
		Append(Value);
		Append(TEXT("\r\n"));
	};
	auto File = [&](const TCHAR* Name, const FString& FileName, const FString& Type, const TArray<uint8>& Bytes)
	{
		Append(FString::Printf(TEXT("--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\nContent-Type: %s\r\n\r\n"), *Boundary, Name, *FileName, *Type));
		// Image bytes are appended raw; sending them through Append would convert them as text and
		// corrupt them.
		Body.Append(Bytes);
		Append(TEXT("\r\n"));
	};
	Field(TEXT("model"), Model);
	Field(TEXT("prompt"), Prompt);
	Field(TEXT("n"), FString::FromInt(N));
	Field(TEXT("quality"), Quality);
	if (bTransparent)
	{
		Field(TEXT("background"), TEXT("transparent"));
		// PNG is requested along with the transparent background because JPEG has no alpha
		// channel.
		Field(TEXT("output_format"), TEXT("png"));
	}
	if (!Size.IsEmpty())
	{
		Field(TEXT("size"), Size);
	}
	for (int32 Index = 0; Index < Images.Num(); ++Index)
	{
		const FString Type = Images[Index].MimeType;
		const TCHAR* Extension = Type.Contains(TEXT("png"), ESearchCase::IgnoreCase) ? TEXT("png") : (Type.Contains(TEXT("webp"), ESearchCase::IgnoreCase) ? TEXT("webp") : TEXT("jpg"));
		File(TEXT("image[]"), FString::Printf(TEXT("image_%d.%s"), Index, Extension), Type, Images[Index].Bytes);
	}
	if (Mask)
	{
		File(TEXT("mask"), TEXT("mask.png"), TEXT("image/png"), *Mask);
	}
	// The two trailing hyphens mark the end of the form; without them the multipart body is
	// incomplete.
	Append(FString::Printf(TEXT("--%s--\r\n"), *Boundary));
	return Body;
}

FString FOpenAiImageGenProvider::ErrorDetail(const FString& Body)
{
	TSharedPtr<FJsonObject> Json;
	if (FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Body), Json) && Json.IsValid())
	{
		const TSharedPtr<FJsonObject>* Error = nullptr;
		FString Message;
		if (Json->TryGetObjectField(TEXT("error"), Error) && (*Error)->TryGetStringField(TEXT("message"), Message) && !Message.IsEmpty())
		{
			return Message;
		}
	}
	// Reached when the body is not JSON, such as a proxy's HTML page, or has no usable message.
	// The cut keeps a long page out of the error text.
	return Body.Left(512);
}

bool FOpenAiImageGenProvider::ReadImagesReply(const TSharedPtr<FJsonObject>& Reply, const TArray<FString>& Files, const FString& StagingDir,
	const FString& FilePrefix, int32 FirstIndex, int32 MaxItems, const FString& Model, int32 Cents, const FString& ErrorPrefix,
	TArray<FImageGenBatchItem>& OutItems)
{
	const TArray<TSharedPtr<FJsonValue>>* Data = nullptr;
	const bool bHasData = Reply.IsValid() && Reply->TryGetArrayField(TEXT("data"), Data);
	TSet<int32> Taken;
	// bHasData is tested first, so Data is not dereferenced when the array is absent. Each entry
	// read adds one item, successful or not: eight entries for a batch of ten add eight items.
	for (int32 Index = 0; bHasData && Index < FMath::Min(Data->Num(), MaxItems); ++Index)
	{
		FImageGenBatchItem Item;
		Item.Model = Model;
		const TSharedPtr<FJsonObject>* Element = nullptr;
		FString Reference;
		// The chain stops at the first missing piece, and each such case ends as INDEX_NONE, which
		// IsValidIndex rejects below. A null entry, a non-object and a missing b64_json therefore
		// share one error.
		const int32 FileIndex = (*Data)[Index].IsValid() && (*Data)[Index]->TryGetObject(Element) && (*Element)->TryGetStringField(TEXT("b64_json"), Reference)
			? OpenAiReplySplitter::FileIndex(Reference) : INDEX_NONE;
		// Each decoded file belongs to one item: a reply that names one twice gets it once.
		if (!Files.IsValidIndex(FileIndex) || Taken.Contains(FileIndex))
		{
			Item.ErrorMessage = FString::Printf(TEXT("%s: data[i].b64_json missing"), *ErrorPrefix);
		}
		else if (Files[FileIndex].IsEmpty() || IFileManager::Get().FileSize(*Files[FileIndex]) <= 0)
		{
			// FileSize returns -1 for a file that does not exist, so the test above covers a
			// missing file as well as an empty one.
			Taken.Add(FileIndex);
			Item.ErrorMessage = FString::Printf(TEXT("%s: base64 decode failed"), *ErrorPrefix);
		}
		else if (const FString Wrong = TessaronAssetGen::DescribeWrongResult(TessaronAssetGen::EGenResultKind::Image,
					 TessaronAssetGen::ReadFileHead(Files[FileIndex], 64), TEXT("b64_json"));
				 !Wrong.IsEmpty())
		{
			// Decoded text (an error page) is no image: not staged under an image name, not imported, not charged.
			// Left untaken, its file goes with the rest below.
			Item.ErrorMessage = FString::Printf(TEXT("%s: %s"), *ErrorPrefix, *Wrong);
		}
		else
		{
			Taken.Add(FileIndex);
			const FString Detected = TessaronAssetGen::DetectImageExtension(TessaronAssetGen::ReadFileHead(Files[FileIndex], 16));
			// An image whose format is not recognised is named .png. The MIME type is derived from
			// this extension, so the two agree.
			Item.Extension = Detected.IsEmpty() ? FString(TEXT("png")) : Detected;
			Item.MimeType = OpenAiImageGenLocal::MimeForExtension(Item.Extension);
			const FString Path = StagingDir / FString::Printf(TEXT("%s_%02d.%s"), *FilePrefix, FirstIndex + Index, *Item.Extension);
			// The target path comes first, the decoded file second. Send had the file decoded into
			// the same StagingDir, so this is a rename within one folder. Success and cost are set
			// only once it has worked, so an image that could not be staged is not charged.
			if (TessaronPlatformFiles::RenameReplacing(Path, Files[FileIndex]))
			{
				// The image stays in its file; the import reads it from there.
				Item.LocalPath = Path;
				Item.bSuccess = true;
				Item.CostCents = Cents;
			}
			else
			{
				Item.ErrorMessage = FString::Printf(TEXT("%s: could not write %s"), *ErrorPrefix, *Path);
			}
		}
		OutItems.Add(MoveTemp(Item));
	}
	// Decoded files no item took are not left behind.
	for (int32 Index = 0; Index < Files.Num(); ++Index)
	{
		// When the reply has no data array nothing was taken, so this removes all decoded files
		// before false is returned; callers have no files to clean up.
		if (!Taken.Contains(Index) && !Files[Index].IsEmpty())
		{
			TessaronAssetGen::DeleteWrittenFile(Files[Index]);
		}
	}
	return bHasData;
}

void FOpenAiImageGenProvider::StartGenerate(const FImageGenRequest& Request, const FString& JobId, FImageBatchCallback OnComplete) const
{
	using namespace OpenAiImageGenLocal;
	FString ConfigError;
	if (!IsConfigured(ConfigError))
	{
		OnComplete(Failed(ConfigError));
		return;
	}
	FGenerateRef State = MakeShared<FGenerateState, ESPMode::ThreadSafe>();
	State->JobId = JobId;
	State->StagingDir = MakeStagingDir(JobId);
	State->Prompt = Request.Prompt;
	State->Size = Request.Size.IsEmpty() ? SizeForAspectRatio(Request.AspectRatio) : Request.Size;
	State->Quality = Request.Quality;
	State->bTransparent = Request.bTransparent;
	State->OutputFormat = Request.OutputFormat;
	State->OutputCompression = Request.OutputCompression;
	State->Moderation = Request.Moderation;
	// The model and the price are fixed here for the whole run, so a settings change between
	// batches cannot mix models or prices in one result.
	State->Model = ModelName();
	State->CentsPerImage = EstimateCentsPerImage(Request.Quality, State->Size);
	State->Count = FMath::Max(1, Request.Count);
	State->OnComplete = MoveTemp(OnComplete);
	Dispatch(State);
}

void FOpenAiImageGenProvider::StartEdit(const FImageEditRequest& Request, const FString& JobId, FImageBatchCallback OnComplete) const
{
	using namespace OpenAiImageGenLocal;
	FString ConfigError;
	if (!IsConfigured(ConfigError))
	{
		OnComplete(Failed(ConfigError));
		return;
	}
	if (Request.SourceImage.IsEmpty())
	{
		OnComplete(Failed(TEXT("OpenAI image edit: source_image is required")));
		return;
	}
	FEditRef State = MakeShared<FEditState, ESPMode::ThreadSafe>();
	State->JobId = JobId;
	State->StagingDir = MakeStagingDir(JobId);
	State->Prompt = Request.Prompt;
	// An edit is a single request, so larger counts are cut to ten instead of being split into
	// batches as in Dispatch.
	State->N = FMath::Clamp(Request.Count, 1, 10);
	State->Model = ModelName();
	State->Quality = Request.Quality.IsEmpty() ? FString(TEXT("medium")) : Request.Quality.ToLower();
	State->bTransparent = Request.bTransparent;
	State->Sources.Add(Request.SourceImage);
	for (const FString& Reference : Request.ReferenceImages)
	{
		// Blank references are skipped because each source must load: one failure in
		// LoadSourceImage ends the whole edit.
		if (!Reference.IsEmpty())
		{
			State->Sources.Add(Reference);
		}
	}
	State->MaskPath = Request.Mask;
	// With no ratio or "auto" the size stays empty and BuildEditBody leaves the field out, so the
	// service decides. The price then assumes 1024x1024, since the real size is not known yet.
	State->Size = Request.AspectRatio.IsEmpty() || Request.AspectRatio.Equals(TEXT("auto"), ESearchCase::IgnoreCase) ? FString() : SizeForAspectRatio(Request.AspectRatio);
	State->CentsPerImage = EstimateCentsPerImage(State->Quality, State->Size.IsEmpty() ? FString(TEXT("1024x1024")) : State->Size);
	// The callback must be in place before LoadEditSources, because a local file that cannot be
	// read calls EndEdit before that function returns.
	State->OnComplete = MoveTemp(OnComplete);
	LoadEditSources(State, 0);
}
