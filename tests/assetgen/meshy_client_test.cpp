// The Meshy client on the virtual clock against the fake: retries, the poll loop's ends, task ids,
// model addresses, downloads and the pure request builders.
#include "AssetGen/TessaronMeshyParams.h"
#include "MeshyTestSupport.h"

using namespace AssetGenTest;

namespace
{
	// bDone is kept apart from bOk so a wait can tell a reply that has not arrived from one that
	// arrived and failed.
	struct FOutcome
	{
		bool bDone = false;
		bool bOk = false;
		FString Error;
	};

	class MeshyClient : public FMeshyFixture
	{
	protected:
		FOutcome Post(const std::string& Kind)
		{
			// The callback holds its own reference to the outcome. If the wait gives up before the
			// reply comes, a late callback still writes to live memory rather than to a dead stack
			// frame.
			auto Out = std::make_shared<FOutcome>();
			FMeshyAssetGenProvider::PostJson(FMeshyAssetGenProvider::BaseUrl() + Str("/openapi/v1/" + Kind), MakeShared<FJsonObject>(),
				[Out](bool bOk, TSharedPtr<FJsonObject>, const FString& Error) { *Out = {true, bOk, Error}; });
			RunClockUntil([Out] { return Out->bDone; }, 0.5, 600.0);
			// If no reply came in time this is the default outcome: bOk is false and Error is
			// empty, so a row that expects an error text still fails.
			return *Out;
		}

		FMeshyTaskResult Run(const std::string& Kind)
		{
			// The optional tells "no result yet" from a result that reports failure, which a plain
			// FMeshyTaskResult could not do.
			auto Out = std::make_shared<TOptional<FMeshyTaskResult>>();
			FMeshyAssetGenProvider Provider;
			// The 4 is the charge that comes back in CreditsSpent when the finished task reports
			// no usable count of its own. The tests below rely on that number, and on "label"
			// showing up in the error texts.
			Provider.RunTask(Str("/openapi/v1/" + Kind), MakeShared<FJsonObject>(), TEXT("job_x"), TEXT("label"), 0.1f, 0.9f, 4,
				[Out](FMeshyTaskResult Result) { *Out = MoveTemp(Result); });
			// The limit lies well above the 1800 s task deadline, so a task that never finishes is
			// ended by the poll loop itself and not by this wait.
			RunClockUntil([Out] { return Out->IsSet(); }, 1.0, 4000.0);
			return Out->IsSet() ? Out->GetValue() : FMeshyTaskResult();
		}
	};
}

TEST_F(MeshyClient, RetriesFollowTheStatusAndTheReply)
{
	struct FCase
	{
		fake_meshy::Fault Fault;
		// Counts every POST the fake sees, including the one that finally succeeds.
		size_t Tries;
		bool bOk;
		// An empty needle is found at position 0 of any string, so the success row passes this
		// check whatever Error holds.
		std::string Needle;
	};
	// The two 429 rows differ only in their message: the concurrency one is tried 10 times, the
	// other 5. The 503 fault is used up after two answers, so the third try gets the fake's normal
	// reply and succeeds. A 400 is final at once, and so is a 200 whose body is valid JSON but not
	// an object.
	const FCase Cases[] = {
		{{"POST /openapi/v1/remesh", 429, {}, "{\"message\":\"nomoreconcurrenttasks\"}", "application/json", 10}, 10, false, "Meshy POST HTTP 429"},
		{{"POST /openapi/v1/remesh", 429, {}, "{\"message\":\"slow down\"}", "application/json", 5}, 5, false, "Meshy POST HTTP 429"},
		{{"POST /openapi/v1/remesh", 503, {{"Retry-After", "0.2"}}, "busy", "text/plain", 2}, 3, true, ""},
		{{"POST /openapi/v1/remesh", 400, {}, "{\"message\":\"bad\"}", "application/json", 1}, 1, false, "Meshy POST HTTP 400"},
		{{"POST /openapi/v1/remesh", 200, {}, "[1,2]", "application/json", 1}, 1, false, "returned non-JSON: [1,2]"},
	};
	// Each fault answers exactly the tries expected of it, so none is left for the next row.
	for (const FCase& Case : Cases)
	{
		Meshy.AddFault(Case.Fault);
		// The fake's request log grows over the whole test, so each row compares against the count
		// taken just before it.
		const size_t Before = Meshy.RequestsMatching("POST /openapi/v1/remesh").size();
		const FOutcome Out = Post("remesh");
		EXPECT_EQ(Meshy.RequestsMatching("POST /openapi/v1/remesh").size() - Before, Case.Tries) << Case.Fault.body;
		EXPECT_EQ(Out.bOk, Case.bOk) << Utf8(Out.Error);
		EXPECT_NE(Utf8(Out.Error).find(Case.Needle), std::string::npos) << Utf8(Out.Error);
	}
	// The first column is the attempt, counted from 0, and the last is the wait in seconds. The
	// wait doubles each time, so attempt 4 gives 16, and attempt 5 would give 32 but is capped at
	// 30.
	const float Delays[][3] = {{0, 0, 1}, {4, 0, 16}, {5, 0, 30}, {9, 0, 30}};
	for (const auto& Row : Delays)
	{
		EXPECT_EQ(FMeshyAssetGenProvider::RetryDelaySeconds(int32(Row[0]), FString()), Row[2]);
	}
	// A Retry-After in seconds replaces the doubling but is held between 0.5 and 30. The date form
	// is not read as a number, so attempt 2 falls back to its doubled wait of 4.
	EXPECT_EQ(FMeshyAssetGenProvider::RetryDelaySeconds(0, TEXT("0.2")), 0.5f);
	EXPECT_EQ(FMeshyAssetGenProvider::RetryDelaySeconds(0, TEXT("120")), 30.0f);
	EXPECT_EQ(FMeshyAssetGenProvider::RetryDelaySeconds(2, TEXT("Wed, 21 Oct 2026 07:28:00 GMT")), 4.0f);
}

TEST_F(MeshyClient, TaskRunsEndInSuccessFailureOrTimeOut)
{
	Meshy.SetConsumedCredits("retexture", 2);
	FMeshyTaskResult Done = Run("retexture");
	EXPECT_TRUE(Done.bSuccess) << Utf8(Done.ErrorMessage);
	EXPECT_EQ(Done.CreditsSpent, 2);
	// No count was set for this kind, so the 4 that Run passes in is reported.
	EXPECT_EQ(Run("remesh").CreditsSpent, 4);
	// The reported count is truncated before its sign is looked at: -0.5 is a charge of 0, -1 is no count at all.
	const std::pair<double, int> Reported[] = {{2.9, 2}, {-0.5, 0}, {-1.0, 4}};
	for (const auto& [Credits, Spent] : Reported)
	{
		Meshy.SetTaskFields("multi-image-to-3d", {{"consumed_credits", Credits}});
		EXPECT_EQ(Run("multi-image-to-3d").CreditsSpent, Spent) << Credits;
	}

	// Three failed status reads in a row end the loop.
	Meshy.AddFault({"GET /openapi/v1/uv-unwrap/", 404, {}, "{\"message\":\"gone\"}", "application/json", 3});
	// The trailing slash in the fault's path lets the creating POST through, so the task is
	// accepted and only its status reads fail. Such a run still reports a charge of 0, unlike a
	// canceled one.
	Done = Run("uv-unwrap");
	EXPECT_FALSE(Done.bSuccess);
	EXPECT_EQ(Done.CreditsSpent, 0);
	EXPECT_NE(Utf8(Done.ErrorMessage).find("label failed: Meshy GET HTTP 404"), std::string::npos) << Utf8(Done.ErrorMessage);

	// A task that never finishes times out after 1800 s of the virtual clock.
	Meshy.SetPollsBeforeDone(100000);
	Done = Run("image-to-3d");
	EXPECT_EQ(Utf8(Done.ErrorMessage), "label failed: Meshy task label timed out after 1800 s");
}

TEST_F(MeshyClient, OnlyPlainTaskIdsEnterAPollUrl)
{
	Meshy.AddFault({"POST /openapi/v1/remesh", 200, {}, "{\"result\":\"../../files/model.glb?x=\"}", "application/json", 1});
	// An id holding slashes, dots and a query would change which address the poll asks for, so the
	// run has to end before any GET is built from it.
	const FMeshyTaskResult Done = Run("remesh");
	EXPECT_FALSE(Done.bSuccess);
	EXPECT_EQ(Utf8(Done.ErrorMessage), "label: response carries a malformed task id");
	EXPECT_TRUE(Meshy.RequestsMatching("GET /files").empty());
	EXPECT_TRUE(FMeshyAssetGenProvider::IsSafeTaskId(TEXT("0193a-b_C9")));
	EXPECT_FALSE(FMeshyAssetGenProvider::IsSafeTaskId(TEXT("a/b")));
}

TEST_F(MeshyClient, DownloadsCreateTheFolderAndReportAFailedWrite)
{
	const FString Url = Str(Meshy.BaseUrl() + "/files/model.glb");
	auto Out = std::make_shared<FOutcome>();
	// The first target needs two new folders. The second treats Proj.uproject as a folder, so its
	// write fails and the whole batch reports failure, while the file already written stays.
	FMeshyAssetGenProvider::DownloadAll({{Url, Path(ProjectDir / "new/folder/a.glb")}, {Url, Path(ProjectDir / "Proj.uproject/b.glb")}}, 0,
		[Out](bool bOk, const FString& Error) { *Out = {true, bOk, Error}; });
	PumpUntil([Out] { return Out->bDone; });
	EXPECT_FALSE(Out->bOk);
	EXPECT_NE(Utf8(Out->Error).find("could not write"), std::string::npos);
	EXPECT_TRUE(std::filesystem::exists(ProjectDir / "new/folder/a.glb"));
	// The file sits on the same origin that receives the key in API calls, yet a download is sent
	// without it.
	EXPECT_TRUE(Meshy.RequestsMatching("GET /files/")[0].headers.count("authorization") == 0);

	// A write that breaks off leaves no part of the file where it was going.
	*Out = {};
	{
		// The limit holds only inside these braces. The wait belongs in here too, because the
		// write happens while the loop is pumped.
		FFileSizeLimit Full(8);
		FMeshyAssetGenProvider::DownloadToFile(Url, Path(ProjectDir / "cut/c.glb"), [Out](bool bOk, const FString& Error) { *Out = {true, bOk, Error}; });
		PumpUntil([Out] { return Out->bDone; });
	}
	EXPECT_FALSE(Out->bOk);
	EXPECT_NE(Utf8(Out->Error).find("could not write"), std::string::npos) << Utf8(Out->Error);
	// is_empty throws if the folder is missing, so this also needs the folder to have been
	// created. It would catch a leftover under any name, not just c.glb.
	EXPECT_TRUE(std::filesystem::is_empty(ProjectDir / "cut"));
}

TEST_F(MeshyClient, TheKeyGoesOnlyToTheMeshyOrigin)
{
	fake_meshy::FakeMeshy Other;
	ASSERT_GT(Other.Start(), 0);
	// Both servers get the same path, so the origin is the only difference between the two
	// requests.
	for (const std::string& Base : {Meshy.BaseUrl(), Other.BaseUrl()})
	{
		auto Done = std::make_shared<bool>(false);
		FMeshyAssetGenProvider::SendRequest(TEXT("GET"), Str(Base + "/openapi/v1/remesh/abc"), FString(), 0,
			[Done](bool, TSharedPtr<FJsonObject>, const FString&) { *Done = true; });
		PumpUntil([Done] { return *Done; });
	}
	const auto Ours = Meshy.RequestsMatching("GET /openapi/v1/remesh/abc");
	ASSERT_EQ(Ours.size(), 1u);
	EXPECT_EQ(Ours[0].headers.at("authorization"), "Bearer msy_test_key");
	const auto Theirs = Other.RequestsMatching("GET /openapi/v1/remesh/abc");
	ASSERT_EQ(Theirs.size(), 1u);
	// The foreign request is still sent; it just carries no authorization header.
	EXPECT_EQ(Theirs[0].headers.count("authorization"), 0u);
	Other.Stop();
}

TEST_F(MeshyClient, ModelAddressesAndEstimates)
{
	const auto Parse = [](const char* Json) { return FTessaronJsonUtils::Parse(Str(Json)); };
	const TSharedPtr<FJsonObject> Both = Parse(R"({"model_urls":{"glb":"g","fbx":"f"}})");
	EXPECT_EQ(FMeshyAssetGenProvider::ExtractModelUrl(Both, TEXT("fbx")), TEXT("f"));
	EXPECT_EQ(FMeshyAssetGenProvider::ExtractModelUrl(Both, TEXT("glb")), TEXT("g"));
	const TSharedPtr<FJsonObject> Rigged = Parse(R"({"result":{"rigged_character_glb_url":"r"}})");
	// Only a glb address exists here, nested under "result", and it is returned even though fbx
	// was asked for.
	EXPECT_EQ(FMeshyAssetGenProvider::ExtractModelUrl(Rigged, TEXT("fbx")), TEXT("r"));
	// An empty "result" does not count as an id, so the lookup moves on to "id".
	EXPECT_EQ(FMeshyAssetGenProvider::TaskIdOf(Parse(R"({"result":"","id":"abc"})")), TEXT("abc"));

	struct FEstimate
	{
		const TCHAR* Model;
		bool bTexture;
		const TCHAR* Texture;
		const TCHAR* Geometry;
		int32 Credits;
	};
	const FEstimate Estimates[] = {
		{TEXT("meshy-6-lite"), true, TEXT("2k"), TEXT(""), 15},
		{TEXT("meshy-6"), true, TEXT("8k"), TEXT(""), 35},
		{TEXT("meshy-t2"), false, TEXT(""), TEXT(""), 5},
		{TEXT("meshy-7.1"), false, TEXT(""), TEXT("4k"), 25},
		{TEXT("latest"), true, TEXT(""), TEXT("Standard"), 30},
	};
	for (const FEstimate& Row : Estimates)
	{
		F3DGenOptions Options;
		Options.Model = Row.Model;
		Options.bTexture = Row.bTexture;
		Options.TextureResolution = Row.Texture;
		Options.GeometryResolution = Row.Geometry;
		EXPECT_EQ(FMeshyAssetGenProvider::Estimate3DCredits(Options), Row.Credits) << Utf8(Row.Model);
	}

	struct FPolycount
	{
		const TCHAR* Model;
		int32 Target;
		int32 Sent;
	};
	// A target is clamped to 100 through 300000, or to 15000 at most for meshy-t2, whose name
	// matches in any case. A negative target means none was chosen and sends 30000.
	const FPolycount Polycounts[] = {{TEXT(""), 50, 100}, {TEXT(""), 400000, 300000}, {TEXT("MESHY-T2"), 400000, 15000}, {TEXT(""), -1, 30000}};
	for (const FPolycount& Row : Polycounts)
	{
		F3DGenOptions Options;
		Options.Model = Row.Model;
		Options.TargetPolycount = Row.Target;
		TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
		FMeshyAssetGenProvider::Write3DOptions(Body, Options);
		EXPECT_EQ(Body->GetNumberField(TEXT("target_polycount")), Row.Sent);
		// The only named model in the table is meshy-t2, so this says that topology is left out
		// for it and sent for the default model.
		EXPECT_EQ(Body->HasField(TEXT("topology")), FString(Row.Model).IsEmpty());
	}

	TArray<int32> Ids;
	FString Error;
	ASSERT_TRUE(TessaronMeshyParams::ParseActionIds(Parse(R"({"animations":["walk",3," 14 ","3.9",null]})"), Ids, Error));
	// "walk" resolves to preset 1, " 14 " is trimmed, "3.9" is cut to 3 and null is skipped. Order
	// is kept and the repeated 3 is not merged.
	EXPECT_EQ(Ids, TArray<int32>({1, 3, 14, 3}));
	// Unlike null, a boolean is not skipped: it is looked up as the name 'true' and fails the
	// whole list.
	EXPECT_FALSE(TessaronMeshyParams::ParseActionIds(Parse(R"({"animations":[true]})"), Ids, Error));
	EXPECT_NE(Utf8(Error).find("unknown preset 'true'"), std::string::npos);
	int32 Clips = 0;
	// The -1 stands for no id given, so the name "wave" decides the action. ActionIdForName
	// returns the same -1 for a name it does not know.
	const TSharedPtr<FJsonObject> Wave = FMeshyAssetGenProvider::BuildAnimationBody(TEXT("rig"), {}, -1, TEXT("wave"), FString(), Clips);
	EXPECT_EQ(Wave->GetNumberField(TEXT("action_id")), 290);
	EXPECT_EQ(FMeshyAssetGenProvider::ActionIdForName(TEXT("Turn_Left")), 572);
	EXPECT_EQ(FMeshyAssetGenProvider::ActionIdForName(TEXT("dance")), -1);
}

TEST_F(MeshyClient, ACanceledJobStopsPollingAndCountsWhatMeshyTook)
{
	// The task can never finish by itself, so only the cancel can end the run within the waits
	// below.
	Meshy.SetPollsBeforeDone(100000);
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("remesh_mesh"));
	auto Out = std::make_shared<TOptional<FMeshyTaskResult>>();
	FMeshyAssetGenProvider Provider;
	Provider.RunTask(TEXT("/openapi/v1/remesh"), MakeShared<FJsonObject>(), JobId, TEXT("remesh"), 0.1f, 0.9f, 5,
		[Out](FMeshyTaskResult Result) { *Out = MoveTemp(Result); });
	// Waiting for two polls makes sure that the loop is really running when the cancel arrives,
	// not still busy creating the task.
	RunClockUntil([&] { return Meshy.RequestsMatching("GET /openapi/v1/remesh/").size() >= 2; }, 1.0, 60.0);
	FTessaronAsyncJobRegistry::Get().CancelJob(JobId, TEXT("stop"));
	RunClockUntil([Out] { return Out->IsSet(); }, 1.0, 60.0);
	ASSERT_TRUE(Out->IsSet()) << "the run ends with its job, not at the 1800 s deadline";
	EXPECT_FALSE(Out->GetValue().bSuccess);
	EXPECT_EQ(Utf8(Out->GetValue().ErrorMessage), "remesh failed: Meshy task remesh: its job was canceled");
	EXPECT_EQ(Out->GetValue().CreditsSpent, 5) << "Meshy charged when it took the task";
	const size_t Polls = Meshy.RequestsMatching("GET /openapi/v1/remesh/").size();
	// Requests are counted after the result arrived, then the clock moves on far enough for a poll
	// still scheduled to show up.
	AdvanceAndPump(30.0);
	EXPECT_EQ(Meshy.RequestsMatching("GET /openapi/v1/remesh/").size(), Polls) << "no poll after the cancel";
}
