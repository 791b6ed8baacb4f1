// The 22 asset-library actions as registered, against the fake Blender: each reaches the editor's bridge as
// the command of its own name with the agent's parameters, under its kind (answer, job or preview file), and
// the plain mcp-for-blender add-on gets the ones it knows while the others are refused without a send.
#include "blender_test_fixture.h"
#include "scene_test_support.h"

#include "BlenderSceneActions.h"
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronJsonUtils.h"
#include "TessaronToolRegistry.h"

namespace
{
	using namespace BlenderTest;
	using BlenderSceneTest::WaitForJob;

	enum class EExpect
	{
		Answer,
		Job,
		Preview,
	};

	struct FAssetCase
	{
		const TCHAR* Action;
		const char* Params;
		EExpect Expect;
		// On the plain add-on: refused, or the params it receives (nullptr: those the agent gave).
		bool bPlainRefused;
		const char* PlainSent;
	};

	const FAssetCase AssetCases[] = {
		{TEXT("get_polyhaven_status"), "{}", EExpect::Answer, false, nullptr},
		{TEXT("get_polyhaven_categories"), "{\"asset_type\":\"textures\"}", EExpect::Answer, false, nullptr},
		{TEXT("search_polyhaven_assets"), "{\"query\":\"brick\",\"limit\":5}", EExpect::Answer, false, nullptr},
		{TEXT("get_polyhaven_asset_preview"), "{\"asset_id\":\"red_brick\"}", EExpect::Preview, true, nullptr},
		{TEXT("download_polyhaven_asset"), "{\"asset_id\":\"red_brick\",\"asset_type\":\"textures\"}", EExpect::Job, false, nullptr},
		{TEXT("set_texture"), "{\"object_name\":\"Cube\",\"texture_id\":\"red_brick\"}", EExpect::Job, false, nullptr},
		{TEXT("get_sketchfab_status"), "{}", EExpect::Answer, false, nullptr},
		{TEXT("search_sketchfab_models"), "{\"query\":\"chair\",\"count\":3}", EExpect::Answer, false, nullptr},
		{TEXT("get_sketchfab_model_preview"), "{\"uid\":\"abc123\"}", EExpect::Preview, true, nullptr},
		{TEXT("download_sketchfab_model"), "{\"uid\":\"abc123\",\"target_size\":1.5}", EExpect::Job, false,
			"{\"uid\":\"abc123\",\"target_size\":1.5,\"normalize_size\":true}"},
		{TEXT("get_polypizza_status"), "{}", EExpect::Answer, false, nullptr},
		{TEXT("search_polypizza_models"), "{\"query\":\"tree\"}", EExpect::Answer, true, nullptr},
		{TEXT("download_polypizza_model"), "{\"model_id\":\"pp-tree-02\",\"normalize_size\":true}", EExpect::Job, false, nullptr},
		{TEXT("get_hyper3d_status"), "{}", EExpect::Answer, false, nullptr},
		{TEXT("generate_hyper3d_model_via_text"), "{\"text_prompt\":\"a cup\",\"bbox_condition\":[1,1,2]}", EExpect::Answer, true, nullptr},
		{TEXT("generate_hyper3d_model_via_images"), "{\"input_image_urls\":[\"https://example.com/a.png\"]}", EExpect::Answer, true, nullptr},
		{TEXT("poll_rodin_job_status"), "{\"subscription_key\":\"sub-1\"}", EExpect::Answer, false, nullptr},
		{TEXT("import_generated_asset"), "{\"name\":\"Cup\",\"task_uuid\":\"task-1\"}", EExpect::Job, false, nullptr},
		{TEXT("get_hunyuan3d_status"), "{}", EExpect::Answer, false, nullptr},
		{TEXT("generate_hunyuan3d_model"), "{\"text_prompt\":\"a teapot\"}", EExpect::Answer, true, nullptr},
		{TEXT("poll_hunyuan_job_status"), "{\"job_id\":\"job_1\"}", EExpect::Answer, false, nullptr},
		{TEXT("import_generated_asset_hunyuan"), "{\"name\":\"Teapot\",\"zip_file_url\":\"https://example.com/m.zip\"}", EExpect::Job, false, nullptr},
	};

	class FBlenderAssetLibraryActionsTest : public FBlenderTest
	{
	protected:
		void SetUp() override
		{
			FBlenderTest::SetUp();
			FTessaronBlenderSceneActions::RegisterActions(FTessaronToolRegistry::Get());
		}

		void TearDown() override
		{
			FBlenderSessionManager::Get().Stop(TEXT("all"), true);
			for (FProcHandle& Handle : Started)
			{
				FPlatformProcess::TerminateProc(Handle, true);
				FPlatformProcess::WaitForProc(Handle);
				FPlatformProcess::CloseProc(Handle);
			}
			FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("blender"));
			FBlenderTest::TearDown();
		}

		static FTessaronActionResult Call(const FAssetCase& Case)
		{
			TSharedPtr<FJsonObject> Params = Json(Case.Params);
			Params->SetBoolField(TEXT("auto_launch"), false);
			return FTessaronToolRegistry::Get().ExecuteAction(TEXT("blender"), Case.Action, Params);
		}

		std::vector<TSharedPtr<FJsonObject>> Commands() const { return BlenderSceneTest::BridgeCommands(FakeLog(FakePath, "requests.log")); }

		std::string FakePath;
		std::vector<FProcHandle> Started;
	};

	// The agent's own parameters, without the editor's keys and without save_to.
	std::string OwnParams(const TSharedPtr<FJsonObject>& Sent)
	{
		TSharedPtr<FJsonObject> Copy = MakeShared<FJsonObject>();
		for (const auto& Pair : Sent->Values)
		{
			if (Pair.Key != TEXT("save_to"))
			{
				Copy->SetField(Pair.Key, Pair.Value);
			}
		}
		return Text(Copy);
	}

	TEST_F(FBlenderAssetLibraryActionsTest, EachActionIsTheBridgeCommandOfItsNameUnderItsKind)
	{
		FakePath = PutFake("Blender/blender.exe");
		FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(FakePath));
		FString Error;
		ASSERT_TRUE(FBlenderSessionManager::Get().LaunchGui(FBlenderLaunchOptions(), Error).IsValid()) << U8(Error);
		const std::string Previews = ProjectDir + "/Saved/Dravik/Blender/previews/";
		for (const FAssetCase& Case : AssetCases)
		{
			SCOPED_TRACE(U8(Case.Action));
			const size_t Before = Commands().size();
			const FTessaronActionResult Result = Call(Case);
			ASSERT_TRUE(Result.bSuccess) << U8(Result.ErrorMessage);
			if (Case.Expect == EExpect::Job)
			{
				ASSERT_EQ(Str(Result.Result, TEXT("status")), "queued");
				const FTessaronAsyncJob Job = WaitForJob(Result.Result->GetStringField(TEXT("job_id")));
				ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << U8(Job.Error);
				EXPECT_EQ(Str(Job.Result, TEXT("echo")), U8(Case.Action)) << "the job's result is the add-on's, unchanged";
			}
			else
			{
				EXPECT_EQ(Str(Result.Result, TEXT("echo")), U8(Case.Action));
				EXPECT_EQ(Str(Result.Result, TEXT("backend")), "dravik_bridge");
			}
			const std::vector<TSharedPtr<FJsonObject>> After = Commands();
			ASSERT_EQ(After.size(), Before + 1) << "one command per call";
			const TSharedPtr<FJsonObject> Sent = After.back();
			EXPECT_EQ(Str(Sent, TEXT("type")), U8(Case.Action));
			const TSharedPtr<FJsonObject> SentParams = Sent->GetObjectField(TEXT("params"));
			EXPECT_EQ(OwnParams(SentParams), Text(Json(Case.Params))) << "no normalize_size on the bridge, no editor keys";
			const std::string SaveTo = Str(SentParams, TEXT("save_to"));
			if (Case.Expect == EExpect::Preview)
			{
				const std::string Id = Str(Json(Case.Params), U8(Case.Action) == "get_sketchfab_model_preview" ? TEXT("uid") : TEXT("asset_id"));
				EXPECT_EQ(SaveTo.rfind(Previews + Id + "_", 0), 0u) << SaveTo;
				EXPECT_TRUE(SaveTo.ends_with(".png")) << SaveTo;
			}
			else
			{
				EXPECT_EQ(SaveTo, "<absent>");
			}
		}
	}

	TEST_F(FBlenderAssetLibraryActionsTest, ThePlainAddonGetsWhatItKnowsAndTheRestIsRefusedUnsent)
	{
		FakePath = PutFake("Plain/blender.exe");
		ASSERT_NO_FATAL_FAILURE(BlenderSceneTest::AdoptPlainAddon(FakePath, Started));
		for (const FAssetCase& Case : AssetCases)
		{
			SCOPED_TRACE(U8(Case.Action));
			const size_t Before = Commands().size();
			const FTessaronActionResult Result = Call(Case);
			if (Case.bPlainRefused)
			{
				ASSERT_FALSE(Result.bSuccess);
				EXPECT_EQ(Result.ErrorCode, FTessaronJsonUtils::ErrInternalError);
				EXPECT_EQ(U8(Result.ErrorMessage), "'" + U8(Case.Action) +
					"' needs Dravik's bridge; the connected Blender runs the plain mcp-for-blender addon. Call blender.stop then blender.launch to use a Dravik-launched Blender.");
				EXPECT_EQ(Commands().size(), Before) << "nothing is sent";
				continue;
			}
			ASSERT_TRUE(Result.bSuccess) << U8(Result.ErrorMessage);
			if (Case.Expect == EExpect::Job)
			{
				const FTessaronAsyncJob Job = WaitForJob(Result.Result->GetStringField(TEXT("job_id")));
				ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << U8(Job.Error);
			}
			else
			{
				EXPECT_EQ(Str(Result.Result, TEXT("backend")), "mcp-for-blender");
			}
			const std::vector<TSharedPtr<FJsonObject>> After = Commands();
			ASSERT_EQ(After.size(), Before + 1);
			EXPECT_EQ(Str(After.back(), TEXT("type")), U8(Case.Action));
			EXPECT_EQ(Text(After.back()->GetObjectField(TEXT("params"))), Case.PlainSent ? std::string(Case.PlainSent) : Text(Json(Case.Params)));
		}
	}
}
