// The video actions through the tool registry, with the fal video provider against the loopback fake.
#include "AssetGen/Providers/FalVideoGenProvider.h"
#include "AssetGen/TessaronAssetGenVideoActions.h"
#include "AssetGenTestSupport.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "TessaronJsonUtils.h"
#include "TessaronToolRegistry.h"

#include <algorithm>

using namespace AssetGenTest;

namespace
{
	// Runs the video actions from JSON parameters to the finished job, with the real fal provider
	// talking to a local fake server. A call checks its input and the session cap, then answers at
	// once with a job id; local files are uploaded and one video is requested for each pair of
	// model and image. Tests drive the job on a virtual clock, then compare its result, the
	// requests the fake received and the cents booked. Settings, provider registry, job registry
	// and credit pool are shared by the whole process, so tests set the values they depend on
	// before calling.
	class VideoActionsTest : public FFalFixture
	{
	protected:
		void SetUp() override
		{
			// The base fixture comes first; the provider and actions are registered on top of what
			// it prepares.
			FFalFixture::SetUp();
			FTessaronVideoGenRegistry::Get().RegisterProvider(MakeUnique<FFalVideoGenProvider>());
			TessaronAssetGenActions::RegisterVideoActions(FTessaronToolRegistry::Get());
			// High enough that the cap does not refuse a call by accident. Tests about the cap set
			// their own.
			Settings()->VideoGenSessionCreditCap = 100000;
		}

		void TearDown() override
		{
			FFalFixture::TearDown();
			// Gives the registry a fresh provider after each test, also after the one that
			// unregisters it halfway.
			FTessaronVideoGenRegistry::Get().RegisterProvider(MakeUnique<FFalVideoGenProvider>());
		}

		static UTessaronSettings* Settings()
		{
			// The class default object, one for the whole process: a change made here is seen by
			// the actions at once and lasts until something sets it back.
			return GetMutableDefault<UTessaronSettings>();
		}

		FTessaronActionResult Call(const FString& Action, const FString& Json)
		{
			return FTessaronToolRegistry::Get().ExecuteAction(TEXT("asset"), Action, FTessaronJsonUtils::Parse(Json));
		}

		// Runs the job to its end on the virtual clock.
		FTessaronAsyncJob Finish(const FString& JobId)
		{
			// The job is looked up by id each time because its status changes as the clock runs.
			// Nothing here checks that it really ended, so callers must look at the status of the
			// returned job.
			RunClockUntil([&] { return FTessaronAsyncJobRegistry::IsTerminal(Job(JobId).Status); }, 5.0, 2000.0);
			return Job(JobId);
		}

		// Writes below the project folder because the provider refuses to upload local files from
		// elsewhere. The path is returned in absolute form.
		static FString ProjectFile(const FString& Name, const TArray<uint8>& Bytes)
		{
			const FString Path = FPaths::ConvertRelativePathToFull(FPaths::ProjectDir() / TEXT("Inputs") / Name);
			FFileHelper::SaveArrayToFile(Bytes, *Path);
			return Path;
		}

		static nlohmann::ordered_json ToJson(const TSharedPtr<FJsonObject>& Object)
		{
			// The ordered JSON type keeps fields in the order they were written, which lets tests
			// check that order as well as the values.
			return nlohmann::ordered_json::parse(Utf8(FTessaronJsonUtils::Serialize(Object)));
		}
	};
}

TEST_F(VideoActionsTest, TwoModelsTwoImagesPricedBookedAndReported)
{
	// 24 is 8 + 16, bits 3 and 4: seedance-2 and kling-3-pro, reported in that order.
	Settings()->FalVideoModelsMask = 24;
	// Must be at least the estimate of 666, or the call would be refused before a job exists.
	Settings()->VideoGenSessionCreditCap = 1000;
	const FTessaronActionResult Reply = Call(TEXT("generate_video"),
		TEXT("{\"prompt\":\"slow dolly in\",\"image_urls\":[\"https://img.test/a.png\",\"https://img.test/b.png\"]}"));
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	const nlohmann::ordered_json Queued = ToJson(Reply.Result);
	EXPECT_EQ(Queued["estimated_total_cost_cents"], 666);
	// Two models times two images gives four videos. The 666 cents cover all four, or 333 for each
	// image across both models.
	EXPECT_EQ(Queued["batch_size"], 4);
	EXPECT_EQ(Queued["model_count"], 2);
	EXPECT_EQ(Queued["input_image_count"], 2);
	std::vector<std::string> Keys;
	for (auto It = Queued.begin(); It != Queued.end(); ++It)
	{
		Keys.push_back(It.key());
	}
	// The order of the remaining fields is left open; only the id has to lead.
	EXPECT_EQ(Keys.front(), "job_id");

	const FTessaronAsyncJob Done = Finish(Reply.Result->GetStringField(TEXT("job_id")));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error) << Utf8(FTessaronJsonUtils::Serialize(Done.Result));
	const nlohmann::ordered_json Result = ToJson(Done.Result);
	EXPECT_EQ(Result["per_model"][0]["model"], "seedance-2");
	EXPECT_EQ(Result["per_model"][1]["model"], "kling-3-pro");
	EXPECT_EQ(Result["total_cost_cents"], 666);
	EXPECT_EQ(Result["success_count"], 4);
	EXPECT_EQ(Result["results"].size(), 4u);
	// If the action booked the cost as well as the provider, this would read 1332.
	EXPECT_EQ(FTessaronVideoGenRegistry::Get().GetSpentCents(), 666) << "the provider books what the videos cost, once";
	for (const auto& Item : Result["results"])
	{
		EXPECT_TRUE(FPaths::FileExists(Str(Item["local_video_path"].get<std::string>()))) << Item.dump();
	}

	auto Seedance = Fake.Submissions("bytedance/seedance-2.0/image-to-video");
	ASSERT_EQ(Seedance.size(), 2u);
	// The posts of a batch leave together and may arrive in any order.
	auto ByImage = [](const nlohmann::ordered_json& A, const nlohmann::ordered_json& B) { return A.dump() < B.dump(); };
	// Sorting by text works because the image address is the first field of each body: a.png comes
	// before b.png, so entry 0 is the first image and entry 1 the second.
	std::sort(Seedance.begin(), Seedance.end(), ByImage);
	// Comparing the whole text pins field names, order and types, such as the duration sent as a
	// string. The Kling body below names its image start_image_url and carries no resolution or
	// aspect ratio.
	EXPECT_EQ(Seedance[0].dump(), R"({"image_url":"https://img.test/a.png","prompt":"slow dolly in","duration":"8","resolution":"720p","aspect_ratio":"16:9","generate_audio":false})");
	auto Kling = Fake.Submissions("fal-ai/kling-video/v3/pro/image-to-video");
	ASSERT_EQ(Kling.size(), 2u);
	std::sort(Kling.begin(), Kling.end(), ByImage);
	EXPECT_EQ(Kling[1].dump(), R"({"start_image_url":"https://img.test/b.png","prompt":"slow dolly in","duration":"8","generate_audio":false})");
}

TEST_F(VideoActionsTest, FanOutOutcomes)
{
	struct FCase
	{
		const char* Name;
		std::vector<fake_fal::Fault> Faults;
		ETessaronAsyncJobStatus Status;
		int SuccessCount;
		std::vector<bool> ModelSuccess;
	};
	const std::string Reject = "{\"detail\":\"model unavailable\"}";
	// Three models and two images make six videos. Losing one model costs two of them and the job
	// still completes with 4; the job fails only when no video is left.
	const FCase Cases[] = {
		{"all succeed", {}, ETessaronAsyncJobStatus::Completed, 6, {true, true, true}},
		{"one model fails", {{"POST /fal-ai/kling-video/v3/pro", 422, {}, Reject, "application/json", 2}}, ETessaronAsyncJobStatus::Completed, 4,
			{true, false, true}},
		{"all fail", {{"POST /bytedance", 422, {}, Reject, "application/json", 2}, {"POST /fal-ai/kling-video", 422, {}, Reject, "application/json", 2},
			{"POST /fal-ai/pixverse", 422, {}, Reject, "application/json", 2}}, ETessaronAsyncJobStatus::Failed, 0, {false, false, false}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		for (const fake_fal::Fault& Fault : Case.Faults)
		{
			// The fake is not reset between rows, so a fault left unused by one row would hit the
			// next.
			Fake.AddFault(Fault);
		}
		const FTessaronActionResult Reply = Call(TEXT("generate_video"),
			TEXT("{\"prompt\":\"orbit\",\"image_url\":\"https://img.test/one.png\",\"image_urls\":[\"https://img.test/zero.png\"]}"));
		ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
		// No mask is set in this test. It relies on the fixture selecting three models: 6 videos
		// from 2 images.
		EXPECT_EQ(Reply.Result->GetNumberField(TEXT("batch_size")), 6);
		const FTessaronAsyncJob Done = Finish(Reply.Result->GetStringField(TEXT("job_id")));
		EXPECT_EQ(Done.Status, Case.Status) << Utf8(Done.Error);
		ASSERT_TRUE(Done.Result.IsValid()) << "a failed fan-out still carries its result";
		const nlohmann::ordered_json Result = ToJson(Done.Result);
		EXPECT_EQ(Result["success_count"], Case.SuccessCount);
		// Failed videos keep their place in the list, so the size is 6 in every row, even when the
		// success count is 0.
		EXPECT_EQ(Result["results"].size(), 6u);
		for (size_t Index = 0; Index < Case.ModelSuccess.size(); ++Index)
		{
			EXPECT_EQ(Result["per_model"][Index]["success"], Case.ModelSuccess[Index]) << Index;
			if (!Case.ModelSuccess[Index])
			{
				// The provider takes the detail text out of the JSON error body and puts the
				// method and HTTP status in front of it.
				EXPECT_EQ(Result["per_model"][Index]["items"][0]["error"], "fal POST HTTP 422: model unavailable");
			}
		}
		// The flat list goes through the images of one model before the next model. Entry 1 is
		// therefore the first model's second image; grouped by image it would be zero.png again.
		EXPECT_EQ(Result["results"][1]["source_image_url"], "https://img.test/one.png") << "image_urls first, then image_url";
		if (Case.Status == ETessaronAsyncJobStatus::Failed)
		{
			EXPECT_EQ(Done.Error, TEXT("All model fan-outs failed; see per_model[].error and per_model[].items[].error in result."));
		}
	}
}

TEST_F(VideoActionsTest, LocalInputsUploadAfterUrlsAndFailuresKeepTheirIndex)
{
	// Bit 4 selects Kling alone, so positions in the results are the same as image indexes.
	Settings()->FalVideoModelsMask = 1 << 4;
	const FString Inside = ProjectFile(TEXT("still.png"), {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
	const FString End = ProjectFile(TEXT("end.png"), {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1});
	const FString Outside = TEXT("/etc/hostname");
	TSharedPtr<FJsonObject> Params = MakeShared<FJsonObject>();
	Params->SetStringField(TEXT("prompt"), TEXT("pan"));
	Params->SetStringField(TEXT("image_url"), TEXT("https://img.test/u.png"));
	// The inputs are lined up as addresses, then the path array, then the single path: u.png is 0,
	// the outside file 1 and still.png 2. The order of the fields set here does not decide it.
	Params->SetArrayField(TEXT("local_image_paths"), {MakeShared<FJsonValueString>(Outside)});
	Params->SetStringField(TEXT("local_image_path"), Inside);
	Params->SetStringField(TEXT("end_image"), End);
	const FTessaronActionResult Reply = FTessaronToolRegistry::Get().ExecuteAction(TEXT("asset"), TEXT("generate_video"), Params);
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	EXPECT_EQ(Reply.Result->GetNumberField(TEXT("input_image_count")), 3);
	const FTessaronAsyncJob Done = Finish(Reply.Result->GetStringField(TEXT("job_id")));
	const nlohmann::ordered_json Result = ToJson(Done.Result);
	ASSERT_EQ(Result["results"].size(), 3u);
	const std::string Refused = Result["results"][1]["source_image_url"].get<std::string>();
	// A refused upload does not end the job. The image's address is replaced by an upload-failed
	// marker with the reason, which keeps index 1 occupied. Searching from position 0 only makes
	// this a test of the beginning of the text.
	EXPECT_EQ(Refused.rfind("upload-failed://fal upload: '/etc/hostname' is not a file inside the project folder", 0), 0u) << Refused;
	EXPECT_EQ(Result["results"][0]["source_image_url"], "https://img.test/u.png");
	EXPECT_EQ(Result["results"][1]["success"], false);
	// The marker is still submitted like an address, and the error reported for this video is the
	// server's answer to it. The upload reason stays readable in source_image_url.
	EXPECT_EQ(Result["results"][1]["error"], "fal POST HTTP 422: body.start_image_url: Failed to download the file.");
	EXPECT_NE(Result["results"][2]["source_image_url"].get<std::string>().find("/files/uploads/"), std::string::npos);
	EXPECT_EQ(Result["results"][2]["image_index"], 2);
	// The two uploads are still.png and end.png.
	EXPECT_EQ(Fake.RequestsMatching("POST /cdn/files/upload").size(), 2u) << "the refused file is never read or sent";
	const auto Bodies = Fake.Submissions("fal-ai/kling-video/v3/pro");
	ASSERT_FALSE(Bodies.empty());
	EXPECT_NE(Bodies[0]["end_image_url"].get<std::string>().find("/end.png"), std::string::npos) << "the local end image is uploaded";
}

TEST_F(VideoActionsTest, RefusalsCreateNoJob)
{
	const FString Outside = TEXT("/etc/hostname");
	struct FCase
	{
		const char* Name;
		// May be empty, for rows that need no special settings; the loop checks before calling it.
		std::function<void()> Arrange;
		FString Params;
		int32 Code;
		FString Message;
	};
	const FString LongPrompt = FString::ChrN(801, TEXT('p'));
	// Bad parameters give -32602, the JSON-RPC code for invalid params. Settings that prevent the
	// call, a missing key, no models or the cap, give -32603. In the row without an image, the
	// empty string, the null and the object are all skipped, which leaves no image. In the
	// nine-image row the single image_url counts with the eight in the array.
	const FCase Cases[] = {
		{"no prompt", nullptr, TEXT("{\"image_url\":\"https://x/a.png\"}"), -32602, TEXT("Missing or empty required param: prompt")},
		{"long prompt", nullptr, FString::Printf(TEXT("{\"prompt\":\"%s\",\"image_url\":\"https://x\"}"), *LongPrompt), -32602,
			TEXT("prompt exceeds 800-char ceiling (801 chars). Trim and resubmit.")},
		{"no image", nullptr, TEXT("{\"prompt\":\"p\",\"image_urls\":[\"\",null,{}]}"), -32602,
			TEXT("Supply at least one image via image_urls (array of URLs), image_url (single URL), local_image_paths (array of file paths), or local_image_path (single file path).")},
		{"nine images", nullptr, TEXT("{\"prompt\":\"p\",\"image_urls\":[\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",\"h\"],\"image_url\":\"i\"}"), -32602,
			TEXT("Batch size 9 exceeds the 8-image hard cap. Split the call or raise the limit in the action schema.")},
		{"loop and end image", nullptr, TEXT("{\"prompt\":\"p\",\"image_url\":\"a\",\"loop\":true,\"end_image\":\"https://x/e.png\"}"), -32602,
			TEXT("Pass either loop=true (end frame = start frame) or end_image, not both.")},
		{"end image missing", nullptr, TEXT("{\"prompt\":\"p\",\"image_url\":\"a\",\"end_image\":\"Inputs/none.png\"}"), -32602,
			TEXT("end_image not found: Inputs/none.png")},
		{"end image outside the project", nullptr, FString::Printf(TEXT("{\"prompt\":\"p\",\"image_url\":\"a\",\"end_image\":\"%s\"}"), *Outside), -32602,
			FString::Printf(TEXT("end_image: '%s' is not a file inside the project folder '%s'; local files sent to fal must lie there"), *Outside,
				*FPaths::ConvertRelativePathToFull(FPaths::ProjectDir()))},
		{"no key", [] { GetMutableDefault<UTessaronSettings>()->FalApiKey.Empty(); }, TEXT("{\"prompt\":\"p\",\"image_url\":\"a\"}"), -32603,
			TEXT("fal API key is empty. Set FalApiKey in Project Settings → Plugins → Dravik → Video Generation → fal.ai.")},
		{"no models", [] { GetMutableDefault<UTessaronSettings>()->FalVideoModelsMask = 0; }, TEXT("{\"prompt\":\"p\",\"image_url\":\"a\"}"), -32603,
			TEXT("No fal video models selected. Enable at least one in Project Settings → Plugins → Dravik → Video Generation → fal → Video Models (multi-select).")},
		{"cap", [] { GetMutableDefault<UTessaronSettings>()->VideoGenSessionCreditCap = 100; FTessaronVideoCreditPool::Get().AddSpentCents(10); },
			TEXT("{\"prompt\":\"p\",\"image_url\":\"a\"}"), -32603,
			TEXT("Would exceed session credit cap (10 cents already spent + estimated 369 across 3 model(s) × 1 image(s) > cap 100). Deselect models in Project Settings, raise VideoGenSessionCreditCap, or restart the editor.")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UTessaronSettings* S = Settings();
		S->FalApiKey = TEXT("fal-test-key");
		// 56 is 8 + 16 + 32, three models, as the cap message says. There 10 cents spent plus 369
		// estimated makes 379, over the cap of 100.
		S->FalVideoModelsMask = 56;
		S->VideoGenSessionCreditCap = 100000;
		// Earlier rows change the key, the mask, the cap and the total, so each row starts from
		// values that would be accepted. Arrange must run after this, or its change would be
		// overwritten.
		FTessaronVideoCreditPool::Get().ResetSession();
		if (Case.Arrange)
		{
			Case.Arrange();
		}
		// Compared as a difference because the job registry is shared and may still list jobs of
		// earlier tests.
		const int32 JobsBefore = FTessaronAsyncJobRegistry::Get().ListJobs().Num();
		// Calls the handler directly, so the code and message are checked as the handler returns
		// them.
		const FTessaronActionResult Reply = TessaronAssetGenActions::HandleGenerateVideo(FTessaronJsonUtils::Parse(Case.Params));
		EXPECT_FALSE(Reply.bSuccess);
		EXPECT_EQ(Reply.ErrorCode, Case.Code);
		EXPECT_EQ(Reply.ErrorMessage, Case.Message);
		EXPECT_EQ(FTessaronAsyncJobRegistry::Get().ListJobs().Num(), JobsBefore);
	}
	EXPECT_TRUE(Fake.Requests().empty()) << "no refusal sends anything";
}

TEST_F(VideoActionsTest, JobRunningAtShutDownNeverTouchesTheDestroyedProvider)
{
	Settings()->FalVideoModelsMask = 1 << 4;
	const FString First = ProjectFile(TEXT("first.png"), {1, 2, 3});
	const FString Second = ProjectFile(TEXT("second.png"), {4, 5, 6});
	TSharedPtr<FJsonObject> Params = MakeShared<FJsonObject>();
	Params->SetStringField(TEXT("prompt"), TEXT("pan"));
	// Two files are needed: the second upload is the step at which the job would turn to the
	// provider again.
	Params->SetArrayField(TEXT("local_image_paths"), {MakeShared<FJsonValueString>(First), MakeShared<FJsonValueString>(Second)});
	const FTessaronActionResult Reply = FTessaronToolRegistry::Get().ExecuteAction(TEXT("asset"), TEXT("generate_video"), Params);
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	// The first upload is under way when the registry lets go of the provider (process exit destroys it).
	FTessaronVideoGenRegistry::Get().UnregisterProvider(TEXT("fal_ai"));
	// The job still has to end by itself. It finds the provider gone and fails with a clear
	// message, instead of hanging or using a dead pointer.
	const FTessaronAsyncJob Done = Finish(Reply.Result->GetStringField(TEXT("job_id")));
	EXPECT_EQ(Done.Status, ETessaronAsyncJobStatus::Failed);
	EXPECT_EQ(Done.Error, TEXT("the video provider is no longer registered (editor shutting down)"));
	// Only the first file was sent; the second upload is not started once the provider is gone.
	EXPECT_EQ(Fake.RequestsMatching("POST /cdn/files/upload").size(), 1u);
}

TEST_F(VideoActionsTest, ACancelDuringTheUploadSendsNoVideoRequest)
{
	Settings()->FalVideoModelsMask = 1 << 4;
	const FString Still = ProjectFile(TEXT("slow.png"), {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
	// Set before the call, so the upload cannot finish before the cancel.
	Fake.HoldUploads();
	TSharedPtr<FJsonObject> Params = MakeShared<FJsonObject>();
	Params->SetStringField(TEXT("prompt"), TEXT("pan"));
	Params->SetStringField(TEXT("local_image_path"), Still);
	const FTessaronActionResult Reply = FTessaronToolRegistry::Get().ExecuteAction(TEXT("asset"), TEXT("generate_video"), Params);
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	const FString JobId = Reply.Result->GetStringField(TEXT("job_id"));
	// Waits until the request has really reached the fake. Cancelling earlier would test a job
	// that has not begun its upload.
	ASSERT_TRUE(PumpUntil([this] { return Fake.UploadsWaiting() == 1; }));
	FTessaronAsyncJobRegistry::Get().CancelJob(JobId, TEXT("changed my mind"));
	// Released after the cancel, so the upload completes for a job that is already canceled. That
	// late answer must not start the video request.
	Fake.ReleaseUploads();
	// The condition is never true, so the clock runs its full span and gives a wrongly sent
	// request time to show up.
	RunClockUntil([] { return false; }, 5.0, 60.0);
	EXPECT_EQ(Fake.RequestsMatching("POST /cdn/files/upload").size(), 1u);
	for (const auto& Request : Fake.RequestsMatching("POST /"))
	{
		EXPECT_EQ(Request.path.find("fal-ai/"), std::string::npos) << "a video request after the cancel: " << Request.path;
	}
	EXPECT_EQ(Job(JobId).Status, ETessaronAsyncJobStatus::Canceled);
	// The estimate is held in the pool while the job runs. A cancel must give it back, or it would
	// go on taking room under the cap.
	EXPECT_EQ(FTessaronVideoCreditPool::Get().GetHeldCents(), 0);
}

TEST_F(VideoActionsTest, ReferenceImages)
{
	struct FCase
	{
		int Count;
		int Asked;
	};
	// The count is brought into the range 1 to 4 instead of being refused: 0 and -3 become 1, 9
	// becomes 4, and 2 stays.
	for (const FCase& Case : {FCase{0, 1}, FCase{-3, 1}, FCase{9, 4}, FCase{2, 2}})
	{
		SCOPED_TRACE(Case.Count);
		// Without this the spent total would add up over the rows, and the check against this
		// row's count would fail from the second row on.
		FTessaronVideoCreditPool::Get().ResetSession();
		const FTessaronActionResult Reply = Call(TEXT("generate_video_reference_images"),
			FString::Printf(TEXT("{\"prompt\":\"a red fox\",\"count\":%d,\"aspect_ratio\":\"9:16\",\"seed\":5}"), Case.Count));
		ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
		EXPECT_EQ(Reply.Result->GetNumberField(TEXT("count")), Case.Asked);
		// One cent per image, so the estimate equals the adjusted count: asking for 9 is priced as
		// 4.
		EXPECT_EQ(Reply.Result->GetNumberField(TEXT("estimated_cost_cents")), Case.Asked);
		const FTessaronAsyncJob Done = Finish(Reply.Result->GetStringField(TEXT("job_id")));
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
		const nlohmann::ordered_json Result = ToJson(Done.Result);
		EXPECT_EQ(Result["model"], "flux/schnell");
		EXPECT_EQ(Result["count"], Case.Asked);
		EXPECT_EQ(Result["fal_urls"].size(), static_cast<size_t>(Case.Asked));
		EXPECT_EQ(FTessaronVideoGenRegistry::Get().GetSpentCents(), Case.Asked);
		// The fake keeps the submissions of earlier rows; the last one belongs to this row.
		const auto Body = Fake.Submissions("fal-ai/flux/schnell").back();
		// The adjusted count is what gets sent, not the one asked for. The 9:16 ratio is
		// translated to the model's own size name, and the seed is passed on unchanged.
		EXPECT_EQ(Body.dump(), "{\"prompt\":\"a red fox\",\"num_images\":" + std::to_string(Case.Asked) + ",\"image_size\":\"portrait_16_9\",\"seed\":5}");
	}
}
