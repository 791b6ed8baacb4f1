// The pipeline end to end in Debian's real Blender: the editor exports the demo crate and Blender counts it;
// the demo rock is decimated in a job and the result imported back into the project.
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
}
