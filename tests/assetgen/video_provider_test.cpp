// The fal video provider on its own against the loopback fake: what each model's request carries, how a
// batch with failing sub-jobs is booked, and how reference images are named on disk.
#include "AssetGen/Providers/FalVideoGenProvider.h"
#include "AssetGenTestSupport.h"
#include "FalHttp.h"
#include "HAL/FileManager.h"
#include "Misc/Paths.h"

#include <functional>

using namespace AssetGenTest;

namespace
{
	class FalVideoProviderTest : public FFalFixture
	{
	protected:
		// Starts one provider call on a new job and runs the clock until its single completion.
		template <typename TResult, typename TStart>
		TResult RunToCompletion(const TCHAR* Action, double StepSeconds, TStart Start, FString* OutJobId = nullptr)
		{
			TResult Out;
			int32 Calls = 0;
			const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), Action);
			if (OutJobId)
			{
				*OutJobId = JobId;
			}
			Start(JobId, [&](TResult Result)
			{
				++Calls;
				Out = MoveTemp(Result);
			});
			RunClockUntil([&] { return Calls > 0; }, StepSeconds, 2000.0);
			EXPECT_EQ(Calls, 1);
			return Out;
		}

		FVideoGenBatchResult RunVideos(const FVideoGenRequest& Request)
		{
			return RunToCompletion<FVideoGenBatchResult>(TEXT("generate_video"), 5.0,
				[&](const FString& JobId, TFunction<void(FVideoGenBatchResult)> Done) { Provider.StartImageToVideo(Request, JobId, MoveTemp(Done)); });
		}

		FVideoGenReferenceImagesResult RunReferences(const FVideoGenReferenceImagesRequest& Request, FString* OutJobId = nullptr)
		{
			return RunToCompletion<FVideoGenReferenceImagesResult>(TEXT("generate_video_reference_images"), 2.0,
				[&](const FString& JobId, TFunction<void(FVideoGenReferenceImagesResult)> Done)
				{ Provider.StartReferenceImages(Request, JobId, MoveTemp(Done)); },
				OutJobId);
		}

		FFalVideoGenProvider Provider;
	};
}

TEST_F(FalVideoProviderTest, EachModelGetsOnlyTheFieldsItTakes)
{
	struct FCase
	{
		const char* Name;
		std::function<void(FVideoGenRequest&)> Arrange;
		const char* Endpoint;
		const char* Body;
	};
	const FCase Cases[] = {
		{"loop sends the start image as the end frame",
			[](FVideoGenRequest& R) { R.Model = 4; R.bLoop = true; R.EndImageUrl = TEXT("https://img.test/end.png"); R.Seed = 7; R.bGenerateAudio = true; },
			"fal-ai/kling-video/v3/pro/image-to-video",
			R"({"start_image_url":"https://img.test/a.png","prompt":"orbit","duration":"8","negative_prompt":"blur","generate_audio":true,"end_image_url":"https://img.test/a.png"})"},
		{"a model without end frame ignores loop; seed above 0 is sent",
			[](FVideoGenRequest& R) { R.Model = 14; R.bLoop = true; R.Seed = 7; R.Resolution = TEXT("4K"); R.DurationSeconds = 5; },
			"fal-ai/veo3.1/image-to-video",
			R"({"image_url":"https://img.test/a.png","prompt":"orbit","duration":"6s","negative_prompt":"blur","resolution":"4k","aspect_ratio":"16:9","seed":7,"generate_audio":false})"},
		{"no negative prompt or seed where the model takes none",
			[](FVideoGenRequest& R) { R.Model = 3; R.Seed = 7; R.AspectRatio = TEXT("21:9"); R.Resolution = FString(); R.DurationSeconds = 40;
				R.EndImageUrl = TEXT("https://img.test/end.png"); },
			"bytedance/seedance-2.0/image-to-video",
			R"({"image_url":"https://img.test/a.png","prompt":"orbit","duration":"15","resolution":"720p","aspect_ratio":"21:9","generate_audio":false,"end_image_url":"https://img.test/end.png"})"},
		{"seed 0 means none; no audio or end-frame key without a field",
			[](FVideoGenRequest& R) { R.Model = 0; R.Resolution = TEXT("1080P"); R.DurationSeconds = 12; R.EndImageUrl = TEXT("https://img.test/end.png"); },
			"fal-ai/wan-25-preview/image-to-video",
			R"({"image_url":"https://img.test/a.png","prompt":"orbit","duration":"10","negative_prompt":"blur","resolution":"1080p"})"},
		{"model -1 is the lowest selected one; an empty prompt is still sent",
			[](FVideoGenRequest& R) { R.Prompt = FString(); R.NegativePrompt = FString(); },
			"bytedance/seedance-2.0/image-to-video",
			R"({"image_url":"https://img.test/a.png","prompt":"","duration":"8","resolution":"720p","aspect_ratio":"16:9","generate_audio":false})"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FVideoGenRequest Request;
		Request.ImageUrls = {TEXT("https://img.test/a.png")};
		Request.Prompt = TEXT("orbit");
		Request.NegativePrompt = TEXT("blur");
		Case.Arrange(Request);
		const size_t Before = Fake.Submissions(Case.Endpoint).size();
		const FVideoGenBatchResult Result = RunVideos(Request);
		EXPECT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
		const auto Bodies = Fake.Submissions(Case.Endpoint);
		ASSERT_EQ(Bodies.size(), Before + 1);
		EXPECT_EQ(Bodies.back().dump(), Case.Body);
	}
}

TEST_F(FalVideoProviderTest, FailedSubJobsCostNothingAndTheRestAreBooked)
{
	const std::string Reject = "{\"detail\":\"image rejected\"}";
	struct FCase
	{
		const char* Name;
		int Failing;
		bool bSuccess;
		FString Error;
	};
	const FCase Cases[] = {
		{"one of three fails", 1, true, FString()},
		{"all three fail", 3, false, TEXT("All sub-jobs in the batch failed; see Items[].ErrorMessage for per-image detail.")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTessaronVideoCreditPool::Get().ResetSession();
		Fake.AddFault({"POST /bytedance/seedance-2.0/image-to-video", 422, {}, Reject, "application/json", Case.Failing});
		FVideoGenRequest Request;
		Request.Model = 3;
		Request.Prompt = TEXT("orbit");
		Request.ImageUrls = {TEXT("https://img.test/0.png"), TEXT("https://img.test/1.png"), TEXT("https://img.test/2.png")};
		const FVideoGenBatchResult Result = RunVideos(Request);
		EXPECT_EQ(Result.bSuccess, Case.bSuccess);
		EXPECT_EQ(Result.ErrorMessage, Case.Error);
		EXPECT_EQ(Result.FailureCount, Case.Failing);
		EXPECT_EQ(Result.SuccessCount, 3 - Case.Failing);
		const int32 OneVideo = FFalVideoGenProvider::VideoCostCents(3, 8, TEXT("720p"), false);
		EXPECT_EQ(Result.TotalCostCents, OneVideo * (3 - Case.Failing));
		EXPECT_EQ(FTessaronVideoGenRegistry::Get().GetSpentCents(), Result.TotalCostCents);
		ASSERT_EQ(Result.Items.Num(), 3);
		for (int32 Index = 0; Index < 3; ++Index)
		{
			const FVideoGenBatchItem& Item = Result.Items[Index];
			EXPECT_EQ(Item.ImageIndex, Index);
			EXPECT_EQ(Item.SourceImageUrl, FString::Printf(TEXT("https://img.test/%d.png"), Index));
			if (Item.bSuccess)
			{
				EXPECT_EQ(Item.CostCents, OneVideo);
				EXPECT_EQ(FPaths::GetCleanFilename(Item.LocalVideoPath), FString::Printf(TEXT("video_seedance-2_img%d.mp4"), Index));
				EXPECT_TRUE(FPaths::FileExists(Item.LocalVideoPath));
			}
			else
			{
				EXPECT_EQ(Item.CostCents, 0);
				EXPECT_EQ(Item.ErrorMessage, TEXT("fal POST HTTP 422: image rejected"));
			}
		}
	}
}

TEST_F(FalVideoProviderTest, AJobCanceledWhileItsVideoComesInKeepsNoFileAndCountsWhatFalCharged)
{
	// fal has made the video (and charged for it) by the time it is fetched; the cancel stops the fetch.
	FTessaronVideoCreditPool::Get().ResetSession();
	FVideoGenRequest Request;
	Request.Model = 3;
	Request.Prompt = TEXT("orbit");
	Request.ImageUrls = {TEXT("https://img.test/a.png")};
	int32 Calls = 0;
	FVideoGenBatchResult Result;
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("generate_video"));
	Provider.StartImageToVideo(Request, JobId, [&](FVideoGenBatchResult Done)
	{
		++Calls;
		Result = MoveTemp(Done);
	});
	// Step by step, so the cancel lands between the last status and the fetch of the video.
	auto ResultReady = [&] { return Calls > 0 || Job(JobId).Message.Contains(TEXT("result ready")); };
	for (int32 Step = 0; Step < 400 && !ResultReady(); ++Step)
	{
		StandIn::AdvanceClock(5.0);
		StandIn::PumpGameThread();
		PumpUntil([&] { return ResultReady() || (StandIn::HttpClient::NumRequestsInFlight() == 0 && StandIn::NumQueuedGameThreadTasks() == 0); });
	}
	ASSERT_EQ(Calls, 0) << "the batch ended before its result was fetched";
	ASSERT_TRUE(ResultReady()) << Utf8(Job(JobId).Message);
	FTessaronAsyncJobRegistry::Get().CancelJob(JobId, TEXT("too late"));
	RunClockUntil([&] { return Calls > 0; }, 1.0, 600.0);
	ASSERT_EQ(Calls, 1);
	ASSERT_EQ(Result.Items.Num(), 1);
	EXPECT_FALSE(Result.Items[0].bSuccess);
	EXPECT_EQ(Result.Items[0].ErrorMessage, TEXT("fal download stopped: its job was canceled"));
	const int32 OneVideo = FFalVideoGenProvider::VideoCostCents(3, 8, TEXT("720p"), false);
	EXPECT_EQ(Result.Items[0].CostCents, OneVideo);
	EXPECT_EQ(FTessaronVideoGenRegistry::Get().GetSpentCents(), OneVideo) << "fal had done the work";
	TArray<FString> Left;
	IFileManager::Get().FindFiles(Left, *(FalHttp::MakeStagingDir(JobId, TEXT("fal")) / TEXT("*")), true, false);
	EXPECT_TRUE(Left.IsEmpty()) << Utf8(FString::Join(Left, TEXT(", ")));
}

TEST_F(FalVideoProviderTest, AVideoWriteThatBreaksOffLeavesNoFile)
{
	Fake.AddFault({"GET /files/clip_", 200, {}, std::string(4096, 'v'), "video/mp4"});
	FVideoGenRequest Request;
	Request.Model = 3;
	Request.ImageUrls = {TEXT("https://img.test/a.png")};
	FVideoGenBatchResult Result;
	{
		const FFileSizeLimit Limit(1024);
		Result = RunVideos(Request);
	}
	ASSERT_EQ(Result.Items.Num(), 1);
	EXPECT_FALSE(Result.Items[0].bSuccess);
	const FString Prefix = TEXT("fal sub-job: failed to write video to '");
	ASSERT_TRUE(Result.Items[0].ErrorMessage.StartsWith(Prefix)) << Utf8(Result.Items[0].ErrorMessage);
	const FString Path = Result.Items[0].ErrorMessage.Mid(Prefix.Len()).LeftChop(1);
	EXPECT_FALSE(FPaths::FileExists(Path)) << "a broken-off video is not left where the next step would take it for whole";
	TArray<FString> Left;
	IFileManager::Get().FindFiles(Left, *(FPaths::GetPath(Path) / TEXT("*")), true, false);
	EXPECT_TRUE(Left.IsEmpty()) << Utf8(FString::Join(Left, TEXT(", ")));
	EXPECT_EQ(FTessaronVideoGenRegistry::Get().GetSpentCents(), 0);
}

TEST_F(FalVideoProviderTest, ReferenceImagesAreNamedByTheirBytes)
{
	const std::string WebP("RIFF\x10\x00\x00\x00WEBPVP8 ", 16);
	Fake.AddFault({"GET /files/ref_0.png", 200, {}, WebP, "image/webp"});
	Fake.AddFault({"GET /files/ref_1.png", 404, {}, "gone", "text/plain"});
	Fake.AddFault({"GET /files/ref_2.png", 200, {}, "not an image", "image/jpeg"});
	FVideoGenReferenceImagesRequest Request;
	Request.Prompt = TEXT("a red fox");
	Request.Count = 3;
	const FVideoGenReferenceImagesResult Out = RunReferences(Request);
	EXPECT_TRUE(Out.bSuccess) << Utf8(Out.ErrorMessage);
	EXPECT_EQ(Out.FalUrls.Num(), 3);
	EXPECT_EQ(Out.CostCents, 3) << "the images the service made are paid for, saved or not";
	ASSERT_EQ(Out.LocalImagePaths.Num(), 1) << "bytes that are no image are not saved as one, whatever their content type says";
	EXPECT_EQ(FPaths::GetCleanFilename(Out.LocalImagePaths[0]), TEXT("ref_0.webp"));
}

TEST_F(FalVideoProviderTest, AReferenceImageWriteThatBreaksOffLeavesNoFile)
{
	std::string Png("\x89PNG\r\n\x1a\n", 8);
	Png.append(4096, 'p');
	Fake.AddFault({"GET /files/ref_0.png", 200, {}, Png, "image/png"});
	FVideoGenReferenceImagesRequest Request;
	Request.Prompt = TEXT("a red fox");
	Request.Count = 1;
	FVideoGenReferenceImagesResult Out;
	FString JobId;
	{
		const FFileSizeLimit Limit(1024);
		Out = RunReferences(Request, &JobId);
	}
	EXPECT_FALSE(Out.bSuccess);
	EXPECT_TRUE(Out.LocalImagePaths.IsEmpty());
	TArray<FString> Left;
	IFileManager::Get().FindFiles(Left, *(FalHttp::MakeStagingDir(JobId, TEXT("fal")) / TEXT("*")), true, false);
	EXPECT_TRUE(Left.IsEmpty()) << Utf8(FString::Join(Left, TEXT(", ")));
}

TEST_F(FalVideoProviderTest, WithoutAKeyEveryStartAnswersAtOnce)
{
	GetMutableDefault<UTessaronSettings>()->FalApiKey.Empty();
	const FString KeyMessage = TEXT("fal API key is empty. Set FalApiKey in Project Settings → Plugins → Dravik → Video Generation → fal.ai.");
	FVideoGenRequest Video;
	Video.ImageUrls = {TEXT("https://img.test/a.png")};
	FString VideoError;
	Provider.StartImageToVideo(Video, TEXT("job_none"), [&](FVideoGenBatchResult Result) { VideoError = Result.ErrorMessage; });
	EXPECT_EQ(VideoError, KeyMessage);
	FString ReferenceError;
	Provider.StartReferenceImages(FVideoGenReferenceImagesRequest(), TEXT("job_none"),
		[&](FVideoGenReferenceImagesResult Result) { ReferenceError = Result.ErrorMessage; });
	EXPECT_EQ(ReferenceError, KeyMessage);
	FString UploadError;
	Provider.UploadLocalFile(TEXT("Inputs/a.png"), [&](bool, FString, FString Error) { UploadError = Error; });
	EXPECT_EQ(UploadError, KeyMessage);
	EXPECT_GT(Provider.EstimateImageToVideoCents(Video), 0) << "estimates need no key";
	EXPECT_TRUE(Fake.Requests().empty());
}
