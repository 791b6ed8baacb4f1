// The pipeline end to end in Debian's real Blender: the editor exports the demo crate and Blender counts it;
// the demo rock is decimated in a job and the result imported back into the project; an analysis while the worker
// runs a long script is refused with nothing made for it.
#include "pipeline_fixture.h"

#include "BlenderPipelineActions.h"
#include "UObject/UObjectGlobals.h"

namespace
{
	using namespace BlenderTest;

	class FRealBlenderPipelineTest : public FPipelineTest
	{
	protected:
		void SetUp() override
		{
			FPipelineTest::SetUp();
			ASSERT_TRUE(std::filesystem::exists("/usr/bin/blender")) << "these tests need Debian's blender package: scripts/install-deps installs it";
			FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), TEXT("/usr/bin/blender"));
			Settings().MinBlenderVersion = TEXT("3.4");
			FPlatformMisc::SetEnvironmentVar(TEXT("BLENDER_USER_CONFIG"), *F(Temp.Path("BlenderConfig")));
			const std::string Demo = std::string(DRAVIK_SOURCE_DIR) + "/examples/DemoProject";
			std::filesystem::create_directories(ProjectDir + "/Content/Demo");
			std::filesystem::create_directories(ProjectDir + "/SourceArt");
			std::filesystem::copy_file(Demo + "/Content/Demo/SM_Crate.uasset", ProjectDir + "/Content/Demo/SM_Crate.uasset");
			std::filesystem::copy_file(Demo + "/SourceArt/Rock.obj", ProjectDir + "/SourceArt/Rock.obj");
		}

		void TearDown() override
		{
			FPlatformMisc::SetEnvironmentVar(TEXT("BLENDER_USER_CONFIG"), TEXT(""));
			FPipelineTest::TearDown();
		}

		static const FBlenderPipelineActionSpec& Spec(const char* Name)
		{
			for (const FBlenderPipelineActionSpec& Candidate : BlenderPipeline::GetActionSpecs())
			{
				if (U8(Candidate.Name) == Name)
				{
					return Candidate;
				}
			}
			static FBlenderPipelineActionSpec None;
			return None;
		}

		static int32 ObjTriangles(const std::string& Path)
		{
			std::stringstream Lines(OsTest::ReadBytes(Path));
			std::string Line;
			int32 Count = 0;
			while (std::getline(Lines, Line))
			{
				if (Line.rfind("f ", 0) == 0)
				{
					std::stringstream Corners(Line.substr(2));
					std::string Corner;
					int32 Num = 0;
					while (Corners >> Corner)
					{
						++Num;
					}
					Count += Num - 2;
				}
			}
			return Count;
		}
	};

	TEST_F(FRealBlenderPipelineTest, BlenderCountsTheCrateAndDecimatesTheRock)
	{
		// The worker starts in the background; the call is retried until it is up, as an agent does.
		const FTessaronActionResult Analyzed = RetryWhileStarting(
			[]() { return BlenderPipeline::HandlePipelineAction(Spec("analyze_mesh"), Json("{\"input\":\"/Game/Demo/SM_Crate\",\"timeout_s\":120}")); });
		ASSERT_TRUE(Analyzed.bSuccess) << U8(Analyzed.ErrorMessage);
		EXPECT_EQ(Analyzed.Result->GetNumberField(TEXT("triangles")), 12);
		// The crate is flat-shaded, a face of its own per side: a metre cube, as glTF carries it (metres).
		const TArray<TSharedPtr<FJsonValue>>& Objects = Analyzed.Result->GetArrayField(TEXT("objects"));
		ASSERT_EQ(Objects.Num(), 1) << Text(Analyzed.Result);
		EXPECT_EQ(Text(Objects[0]->AsObject()).find("\"dimensions_cm\":[100,100,100]") != std::string::npos, true) << Text(Analyzed.Result);
		const std::string JobDir = U8(Analyzed.Result->GetStringField(TEXT("job_dir")));
		EXPECT_EQ(JobDir.rfind(ProjectDir + "/Saved/Dravik/Blender/jobs/analyze_mesh_", 0), 0u) << JobDir;
		EXPECT_TRUE(std::filesystem::is_regular_file(JobDir + "/in/SM_Crate.glb"));

		const std::string Rock = ProjectDir + "/SourceArt/Rock.obj";
		const FTessaronActionResult Queued = BlenderPipeline::HandlePipelineAction(Spec("decimate"),
			Json(("{\"input\":\"" + Rock + "\",\"ratio\":0.5,\"format\":\"obj\",\"destination\":\"/Game/Blender\"}").c_str()));
		ASSERT_TRUE(Queued.bSuccess) << U8(Queued.ErrorMessage);
		EXPECT_TRUE(Queued.Result->GetBoolField(TEXT("will_import")));
		const FTessaronAsyncJob Job = WaitForJob(Queued.Result->GetStringField(TEXT("job_id")));
		ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << U8(Job.Error);
		const std::string Output = U8(Job.Result->GetStringField(TEXT("output")));
		const int32 Triangles = ObjTriangles(Output);
		EXPECT_GE(Triangles, 150);
		EXPECT_LE(Triangles, 170);
		const TSharedPtr<FJsonObject> Meshes = Job.Result->GetObjectField(TEXT("imported"))->GetObjectField(TEXT("meshes"));
		const TArray<TSharedPtr<FJsonValue>>& Paths = Meshes->GetArrayField(TEXT("asset_paths"));
		ASSERT_EQ(Paths.Num(), 1);
		EXPECT_EQ(U8(Paths[0]->AsString()).rfind("/Game/Blender/", 0), 0u);
		const UStaticMesh* Imported = FindObject<UStaticMesh>(nullptr, *Paths[0]->AsString());
		ASSERT_NE(Imported, nullptr);
		EXPECT_EQ(Imported->GetNumTriangles(0), Triangles);
	}

	// The worker runs an agent's long script; an analysis meanwhile waits its 5 s and is refused as busy, as often as
	// the agent retries it, without a job folder or an export of the crate. Once the script is done it runs, once.
	TEST_F(FRealBlenderPipelineTest, AnAnalysisWhileTheWorkerRunsALongScriptIsRefusedWithNothingMade)
	{
		const std::string Started = Temp.Path("script_started");
		const std::string Release = Temp.Path("script_release");
		// As JSON text: each \\n is a line end of the script.
		const std::string Code = "import os, time\\nopen(inputs['started'], 'w').close()\\nwhile not os.path.exists(inputs['release']):\\n    time.sleep(0.05)\\n";
		const FTessaronActionResult Script = BlenderPipeline::HandlePipelineAction(Spec("run_script"),
			Json(("{\"code\":\"" + Code + "\",\"inputs\":{\"started\":\"" + Started + "\",\"release\":\"" + Release + "\"}}").c_str()));
		ASSERT_TRUE(Script.bSuccess) << U8(Script.ErrorMessage);
		const FString ScriptJob = Script.Result->GetStringField(TEXT("job_id"));
		FTessaronAsyncJob Running;
		ASSERT_TRUE(WaitUntil([&]() {
			return std::filesystem::exists(Started)
				|| (FTessaronAsyncJobRegistry::Get().GetJob(ScriptJob, Running) && FTessaronAsyncJobRegistry::IsTerminal(Running.Status));
		}));
		ASSERT_TRUE(std::filesystem::exists(Started)) << "the script never ran: " << U8(Running.Error) << " " << Text(Running.Result);

		const std::vector<std::string> Before = JobFolders();
		for (int32 Attempt = 0; Attempt < 2; ++Attempt)
		{
			const FTessaronActionResult Busy =
				BlenderPipeline::HandlePipelineAction(Spec("analyze_mesh"), Json("{\"input\":\"/Game/Demo/SM_Crate\",\"timeout_s\":120}"));
			EXPECT_EQ(Busy.ErrorCode, -32603);
			EXPECT_EQ(U8(Busy.ErrorMessage), "Blender session is busy with another request (a long job?). Retry when it finishes, or poll its job.");
			EXPECT_EQ(MadeSince(Before), std::make_pair(size_t(0), size_t(0))) << "a refused analysis left its folder or export behind";
		}

		OsTest::WriteBytes(Release, "");
		const FTessaronAsyncJob Job = WaitForJob(ScriptJob);
		EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << U8(Job.Error);
		const FTessaronActionResult Analyzed =
			BlenderPipeline::HandlePipelineAction(Spec("analyze_mesh"), Json("{\"input\":\"/Game/Demo/SM_Crate\",\"timeout_s\":120}"));
		ASSERT_TRUE(Analyzed.bSuccess) << U8(Analyzed.ErrorMessage);
		EXPECT_EQ(Analyzed.Result->GetNumberField(TEXT("triangles")), 12);
		EXPECT_EQ(MadeSince(Before), std::make_pair(size_t(1), size_t(1)));
	}
}
