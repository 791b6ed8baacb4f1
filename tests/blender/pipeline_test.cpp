// The pipeline and round-trip actions against the fake Blender: what reaches Blender, the job's progress and
// result, and what is imported into the project.
#include "pipeline_fixture.h"

#include "BlenderPipelineActions.h"
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include "StandIn/MediaFiles.h"
#include "TessaronToolRegistry.h"
#include "UObject/UObjectGlobals.h"

#include <sstream>

namespace
{
	using namespace BlenderTest;

	// Finds the spec that Run hands to the handler. The reference points into the list from
	// GetActionSpecs, so that list has to outlive this call. An unknown name fails the test and
	// gives a static blank spec, which keeps the returned reference valid.
	const FBlenderPipelineActionSpec& SpecOf(const char* Name)
	{
		for (const FBlenderPipelineActionSpec& Spec : BlenderPipeline::GetActionSpecs())
		{
			if (U8(Spec.Name) == Name)
			{
				return Spec;
			}
		}
		static FBlenderPipelineActionSpec None;
		ADD_FAILURE() << "no spec " << Name;
		return None;
	}

	// Offers two ways in: Run calls the pipeline handler directly with a spec, and Call goes
	// through the tool registry. In both cases a fake Blender answers from the JSON given to
	// UseFake and logs what it received, and OpRequests reads that log back. UseFake therefore
	// comes before any action that needs Blender.
	class FPipelineActionTest : public FPipelineTest
	{
	protected:
		void SetUp() override
		{
			FPipelineTest::SetUp();
			// Clears whatever is registered under blender, so that only the pipeline's actions
			// answer Call.
			FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("blender"));
			RegisterBlenderPipelineActions(FTessaronToolRegistry::Get());
		}

		void TearDown() override
		{
			// The release file lets go of an op that the fake is holding. Writing it here as well
			// means that a test stopped by a failed assertion does not leave the fake waiting. The
			// path is empty when a test never called UseFake.
			if (!FakePath.empty())
			{
				OsTest::WriteBytes((std::filesystem::path(FakePath).parent_path() / "release").string(), "");
			}
			FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("blender"));
			FPipelineTest::TearDown();
		}

		void UseFake(const std::string& ConfigJson)
		{
			FakePath = PutFake("Blender/blender.exe", ConfigJson);
			FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(FakePath));
		}

		// The "op" requests the fake received, their params as JSON objects.
		std::vector<TSharedPtr<FJsonObject>> OpRequests() const
		{
			// Reads the whole log again on each call, so the list grows over a test: callers take
			// the last entry or compare a running count. Lines that are not valid JSON or have
			// another type, such as the requests around an op, are skipped.
			std::vector<TSharedPtr<FJsonObject>> Ops;
			std::stringstream Lines(FakeLog(FakePath, "requests.log"));
			std::string Line;
			while (std::getline(Lines, Line))
			{
				TSharedPtr<FJsonObject> Request = Json(Line.c_str());
				FString Type;
				if (Request.IsValid() && Request->TryGetStringField(TEXT("type"), Type) && Type == TEXT("op"))
				{
					Ops.push_back(Request->GetObjectField(TEXT("params")));
				}
			}
			return Ops;
		}

		static FTessaronActionResult Run(const char* Action, const std::string& Params)
		{
			// Goes past the registry, so what comes back is the handler's own reply. The action
			// name only serves to pick the spec.
			return BlenderPipeline::HandlePipelineAction(SpecOf(Action), Json(Params.c_str()));
		}

		// Calls an action by name through the registry, as clients call it.
		static FTessaronActionResult Call(const char* Action, const std::string& Params)
		{
			return FTessaronToolRegistry::Get().ExecuteAction(TEXT("blender"), F(Action), Json(Params.c_str()));
		}

		// Runs a job action, called by name, to its end.
		FTessaronAsyncJob RunJob(const char* Action, const std::string& Params, TSharedPtr<FJsonObject>* OutReply = nullptr)
		{
			const FTessaronActionResult Reply = Call(Action, Params);
			// An expectation and a plain return, because Google Test's ASSERT macros can only be
			// used in functions returning void. On a refusal the caller gets a default job and its
			// OutReply stays untouched.
			EXPECT_TRUE(Reply.bSuccess) << U8(Reply.ErrorMessage);
			if (!Reply.bSuccess)
			{
				return FTessaronAsyncJob();
			}
			if (OutReply)
			{
				*OutReply = Reply.Result;
			}
			// The first reply only names the job. Its end comes from the registry while WaitForJob
			// pumps the game thread, on which the imports depend.
			return WaitForJob(Reply.Result->GetStringField(TEXT("job_id")));
		}

		// Path of the fake's executable, whose folder also holds its logs and the release file.
		// Empty until UseFake is called.
		std::string FakePath;
	};

	TEST(BlenderPipelineProgress, BlendersFractionFillsFiveToEightyFivePercent)
	{
		// The fraction is clamped to 0..1 and then scaled as 0.05 + 0.8 x fraction: 0.5 gives
		// 0.45, -1 counts as 0 and gives 0.05, and 1.5 counts as 1 and gives 0.85. The rest of the
		// range is left for the work before and after the op.
		const std::pair<float, float> Cases[] = {{-1.0f, 0.05f}, {0.0f, 0.05f}, {0.5f, 0.45f}, {1.0f, 0.85f}, {1.5f, 0.85f}};
		for (const auto& [In, Out] : Cases)
		{
			EXPECT_FLOAT_EQ(BlenderPipeline::MapOpProgress(In), Out) << In;
		}
	}

	TEST(BlenderPipelineOutputs, CollectOpOutputFiles)
	{
		// In the first case only the objects with an "output" count: the view entry and the bare
		// string b.fbx are passed over, and z.fbx is ignored because the list already gave files.
		// The second list yields nothing, so the single top-level output is used instead.
		const std::pair<const char*, const char*> Cases[] = {
			{"{\"outputs\":[{\"output\":\"a.fbx\"},{\"view\":1},\"b.fbx\",{\"output\":\"c.fbx\"}],\"output\":\"z.fbx\"}", "a.fbx,c.fbx"},
			{"{\"outputs\":[{\"view\":1}],\"output\":\"z.fbx\"}", "z.fbx"},
			{"{\"outputs\":[],\"output\":\"\"}", ""},
		};
		for (const auto& [Result, Files] : Cases)
		{
			EXPECT_EQ(U8(FString::Join(BlenderPipeline::CollectOpOutputFiles(Json(Result)), TEXT(","))), Files) << Result;
		}
	}

	TEST_F(FPipelineActionTest, AnalyzeMeshAnswersWithinTheRequestFromTheAssetsGlb)
	{
		UseFake("{\"op\":{\"analyze_mesh\":{\"result\":{\"triangles\":12,\"issues\":[]}}}}");
		MakeMeshAsset(TEXT("/Game/Pipe/SM_Crate"));
		// This action answers in its own reply, so the number of registered jobs must be the same
		// afterwards.
		const int32 JobsBefore = FTessaronAsyncJobRegistry::Get().ListJobs().Num();
		// The worker is started in the background: the first call says so at once, and a retry gets the answer.
		const auto Analyze = []() { return Run("analyze_mesh", "{\"input\":\"/Game/Pipe/SM_Crate\",\"timeout_s\":30}"); };
		const FTessaronActionResult First = Analyze();
		// -32603 is JSON-RPC's internal error, used here for a state that can pass; -32602 further
		// down means invalid parameters, which no retry will cure.
		EXPECT_EQ(First.ErrorCode, -32603);
		EXPECT_EQ(U8(First.ErrorMessage), U8(FBlenderSessionManager::WorkerStartingError));
		const FTessaronActionResult Reply = RetryWhileStarting(Analyze);
		ASSERT_TRUE(Reply.bSuccess) << U8(Reply.ErrorMessage);
		EXPECT_EQ(Reply.Result->GetNumberField(TEXT("triangles")), 12);
		const std::string JobDir = U8(Reply.Result->GetStringField(TEXT("job_dir")));
		EXPECT_EQ(JobDir.rfind(ProjectDir + "/Saved/Dravik/Blender/jobs/analyze_mesh_", 0), 0u) << JobDir;
		EXPECT_EQ(FTessaronAsyncJobRegistry::Get().ListJobs().Num(), JobsBefore) << "no job";
		const auto Ops = OpRequests();
		// One op although the action was called at least twice: a call turned away while the
		// worker starts sends nothing.
		ASSERT_EQ(Ops.size(), 1u);
		// The exact text shows what is changed on the way: the asset path has become the GLB
		// exported into this call's job folder, and timeout_s stays behind as a matter for the
		// editor.
		EXPECT_EQ(Text(Ops[0]), "{\"name\":\"analyze_mesh\",\"params\":{\"input\":\"" + JobDir + "/in/SM_Crate.glb\"},\"job_dir\":\"" + JobDir + "\"}");
		EXPECT_TRUE(std::filesystem::is_regular_file(JobDir + "/in/SM_Crate.glb"));

		const FTessaronActionResult Missing = Run("analyze_mesh", "{}");
		EXPECT_EQ(Missing.ErrorCode, -32602);
		EXPECT_EQ(U8(Missing.ErrorMessage), "'input' is required: a mesh file path, a UE asset path (/Game/...), or a list of them");
		EXPECT_EQ(OpRequests().size(), 1u) << "nothing sent";
	}

	TEST_F(FPipelineActionTest, InputsReachBlenderAsAStringOrAnArray)
	{
		UseFake("{}");
		const std::string A = ProjectFile("SourceArt/A.obj", BoxObj);
		const std::string B = ProjectFile("SourceArt/B.obj", BoxObj);
		struct FCase
		{
			const char* Action;
			std::string Params;
			std::string ForwardedInput; // "<absent>" when the key must not reach Blender
		};
		// The shape of the input is kept: one path goes as a string and a list as an array.
		// Actions called without an input must not gain an empty one, hence the marker for an
		// absent key.
		const FCase Cases[] = {
			{"convert", "{\"input\":\"" + A + "\"}", "\"" + A + "\""},
			{"convert", "{\"input\":[\"" + A + "\",\"" + B + "\"]}", "[\"" + A + "\",\"" + B + "\"]"},
			{"run_script", "{\"code\":\"pass\"}", "<absent>"},
			{"geometry_nodes", "{\"library\":\"" + ProjectDir + "/SourceArt/lib.blend\",\"node_group\":\"G\"}", "<absent>"},
		};
		size_t Seen = 0;
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Params);
			const FTessaronAsyncJob Job = RunJob(Case.Action, Case.Params);
			EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << U8(Job.Error);
			const auto Ops = OpRequests();
			// The log is not cleared between cases, so each one has to add exactly one op for the
			// last entry to be its own.
			ASSERT_EQ(Ops.size(), ++Seen);
			const TSharedPtr<FJsonObject> Forwarded = Ops.back()->GetObjectField(TEXT("params"));
			const TSharedPtr<FJsonValue> Input = Forwarded->TryGetField(TEXT("input"));
			std::string Got = "<absent>";
			if (Input.IsValid())
			{
				TSharedPtr<FJsonObject> Holder = MakeShared<FJsonObject>();
				Holder->SetField(TEXT("v"), Input);
				// The value is wrapped as {"v":...} to turn it into text, then unwrapped: the
				// first 5 characters and the closing brace go. For {"v":"a"}, 9 characters long,
				// that leaves 9 - 6 = 3, the quoted a.
				Got = Text(Holder).substr(5, Text(Holder).size() - 6);
			}
			EXPECT_EQ(Got, Case.ForwardedInput);
		}
	}

	TEST_F(FPipelineActionTest, DiskPathsForBlenderStayInsideTheProject)
	{
		UseFake("{}");
		const std::string A = ProjectFile("SourceArt/A.obj", BoxObj);
		const std::string Root = ProjectDir;
		struct FCase
		{
			const char* Action;
			std::string Params;
			std::string Error; // empty: accepted
		};
		// The second case starts inside the project and leaves it: Saved/../.. is the project's
		// parent. The names cover separators of both kinds, an absolute path, the parent folder
		// and a drive prefix, and each is refused whatever system the test runs on.
		const FCase Cases[] = {
			{"decimate", "{\"input\":\"" + A + "\",\"output\":\"/tmp/elsewhere.fbx\"}", "output: /tmp/elsewhere.fbx is not inside the project folder " + Root},
			{"decimate", "{\"input\":\"" + A + "\",\"output\":\"Saved/../../x.fbx\"}", "output: Saved/../../x.fbx is not inside the project folder " + Root},
			{"geometry_nodes", "{\"library\":\"/etc/passwd\",\"node_group\":\"G\"}", "library: /etc/passwd is not inside the project folder " + Root},
			{"bake_maps", "{\"input\":\"" + A + "\",\"high\":\"/etc/hostname\"}", "/etc/hostname is not inside the project folder " + Root},
			// The add-on writes <output folder>/<name>.<format>: a stem with folders in it would leave the project.
			{"decimate", "{\"input\":\"" + A + "\",\"name\":\"../../../../tmp/evil\"}", "name: ../../../../tmp/evil is not a plain file stem"},
			{"auto_rig", "{\"input\":\"" + A + "\",\"name\":\"/tmp/evil\"}", "name: /tmp/evil is not a plain file stem"},
			{"bake_maps", "{\"input\":\"" + A + "\",\"name\":\"..\"}", "name: .. is not a plain file stem"},
			{"convert", "{\"input\":\"" + A + "\",\"name\":\"sub\\\\evil\"}", "name: sub\\evil is not a plain file stem"},
			{"convert", "{\"input\":\"" + A + "\",\"name\":\"D:evil\"}", "name: D:evil is not a plain file stem"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Params);
			const FTessaronActionResult Reply = Run(Case.Action, Case.Params);
			EXPECT_FALSE(Reply.bSuccess);
			EXPECT_EQ(Reply.ErrorCode, -32602);
			// Checks that the message begins with the expected text; more may follow it.
			EXPECT_EQ(U8(Reply.ErrorMessage).rfind(Case.Error, 0), 0u) << U8(Reply.ErrorMessage);
		}
		// The refusals come before any op is sent, so a bad path costs no work in Blender.
		EXPECT_EQ(OpRequests().size(), 0u) << "nothing reached Blender";

		// An output inside the project is sent as a full path; relative ones count from the project.
		const FTessaronAsyncJob Job = RunJob("decimate", "{\"input\":\"" + A + "\",\"output\":\"Saved/Out/rock.fbx\",\"name\":\"rock.v2\"}");
		// The dot in rock.v2 is fine: a stem may contain dots, while the name made of two dots
		// alone was refused above.
		EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed);
		ASSERT_EQ(OpRequests().size(), 1u);
		EXPECT_EQ(U8(OpRequests()[0]->GetObjectField(TEXT("params"))->GetStringField(TEXT("output"))), ProjectDir + "/Saved/Out/rock.fbx");
	}

	TEST_F(FPipelineActionTest, AJobReportsBlendersProgressAndHoldsTheWorkerFromOthers)
	{
		// The fake reports one progress step of 1.5 and then holds the op until the release file
		// appears, which gives the test a job that is surely still running.
		UseFake("{\"op\":{\"decimate\":{\"progress\":[1.5],\"hold\":true,\"result\":{\"output\":\"{job_dir}/x.obj\"}}}}");
		const std::string A = ProjectFile("SourceArt/A.obj", BoxObj);
		const FTessaronActionResult Reply = Run("decimate", "{\"input\":\"" + A + "\"}");
		ASSERT_TRUE(Reply.bSuccess);
		// The reply describes the job as it was queued. Without a destination it already promises
		// that nothing will be imported.
		EXPECT_EQ(U8(Reply.Result->GetStringField(TEXT("status"))), "queued");
		EXPECT_FALSE(Reply.Result->GetBoolField(TEXT("will_import")));
		EXPECT_EQ(U8(Reply.Result->GetStringField(TEXT("poll_hint"))), "dravik_get_async_job(job_id) every 2-5 s (first call also starts the headless worker, ~1 s)");
		const FString JobId = Reply.Result->GetStringField(TEXT("job_id"));
		FTessaronAsyncJob Job;
		// Waits up to 3000 x 20 ms, a minute, for the step's message. The game thread is not
		// pumped here, so the progress has to reach the job registry without it.
		for (int32 Round = 0; Round < 3000 && !(FTessaronAsyncJobRegistry::Get().GetJob(JobId, Job) && Job.Message == TEXT("step 1.5")); ++Round)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		}
		EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Running);
		// The reported 1.5 is clamped, so the job stands at 85 percent and not beyond.
		EXPECT_FLOAT_EQ(Job.Progress, 0.85f);

		// The worker is busy with the job: the synchronous action gives up after its 5 s.
		const FTessaronActionResult Busy = Run("analyze_mesh", "{\"input\":\"" + A + "\"}");
		EXPECT_EQ(Busy.ErrorCode, -32603);
		EXPECT_EQ(U8(Busy.ErrorMessage), "Blender session is busy with another request (a long job?). Retry when it finishes, or poll its job.");

		// The release file lets the held op finish, and only then can the job come to its end.
		OsTest::WriteBytes((std::filesystem::path(FakePath).parent_path() / "release").string(), "");
		Job = WaitForJob(JobId);
		EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed);
		// The finished job names the same folder as the first reply, so a client can rely on the
		// path before the job has ended.
		EXPECT_EQ(U8(Job.Result->GetStringField(TEXT("job_dir"))), U8(Reply.Result->GetStringField(TEXT("job_dir"))));
		EXPECT_FALSE(Job.Result->HasField(TEXT("imported")));
	}

	TEST_F(FPipelineActionTest, JobImportsWhatBlenderWrote)
	{
		TArray<uint8> Rgba;
		// 4 x 4 pixels of 4 bytes each. The texture import has to decode this file, so it is a
		// real PNG.
		Rgba.Init(200, 4 * 4 * 4);
		const TArray<uint8> Png = StandIn::EncodePng(4, 4, Rgba);
		// The length is passed along because PNG data contains zero bytes, at which a string made
		// from the pointer alone would end.
		const std::string NormalPng = ProjectFile("Saved/bake/T_Rock_normal.png", std::string(reinterpret_cast<const char*>(Png.GetData()), Png.Num()));
		const std::string Box = std::string(BoxObj);
		std::string Escaped;
		for (char C : Box)
		{
			// The OBJ text goes inside a JSON string, which may not hold a raw line break, so each
			// one is written as a backslash and an n.
			Escaped += C == '\n' ? std::string("\\n") : std::string(1, C);
		}
		// One fake serves all cases, with an answer for each op. The fake writes what is under
		// "files" into the job folder and puts that folder in place of {job_dir}. Rock_uv.FBX and
		// Rig.fbx are named but not written, so their imports are requested and then fail. Among
		// the baked maps only the normal map is a string; the null, the object and the list must
		// be passed over.
		UseFake("{\"op\":{"
				"\"decimate\":{\"files\":{\"Rock_decimated.obj\":\"" + Escaped + "\"},\"result\":{\"outputs\":[{\"output\":\"{job_dir}/Rock_decimated.obj\"}],\"after\":{\"triangles\":12}}},"
				"\"convert\":{\"files\":{\"a.obj\":\"" + Escaped + "\"},\"result\":{\"outputs\":[{\"output\":\"{job_dir}/preview.png\"},{\"output\":\"{job_dir}/a.obj\"}]}},"
				"\"cleanup_mesh\":{\"result\":{\"output\":\"{job_dir}/Rock.stl\"}},"
				"\"uv_unwrap\":{\"result\":{\"output\":\"{job_dir}/Rock_uv.FBX\"}},"
				"\"auto_rig\":{\"result\":{\"output\":\"{job_dir}/Rig.fbx\",\"has_armature\":true}},"
				"\"remesh\":{\"error\":\"Quadriflow crashed\"},"
				"\"split_blend\":{\"files\":{\"Chair.obj\":\"" + Escaped + "\",\"Table.obj\":\"" + Escaped + "\"},"
				"\"result\":{\"outputs\":[{\"output\":\"{job_dir}/Chair.obj\"},{\"output\":\"{job_dir}/Table.obj\"}]}},"
				"\"bake_maps\":{\"files\":{\"low.obj\":\"" + Escaped + "\"},\"result\":{\"outputs\":[{\"output\":\"{job_dir}/low.obj\"}],"
				"\"maps\":{\"normal\":\"" + NormalPng + "\",\"ao\":null,\"extra\":{\"a\":1},\"list\":[1]}}}}}");
		const std::string Rock = ProjectFile("SourceArt/Rock.obj", BoxObj);
		const std::string In = "\"input\":\"" + Rock + "\"";

		struct FCase
		{
			const char* Name;
			const char* Action;
			std::string Params;
			// Announced in the first reply, before Blender has run. It states the intention only,
			// so it is true as well for jobs that later fail to import.
			bool bWillImport;
			ETessaronAsyncJobStatus Status;
			std::string Error;
			std::string Imported;      // the imported object, when the job completed with one
			std::string ImportRequest; // a part of the mesh.import_mesh request that must be there, or "<none>"
		};
		// Importing takes a destination, then_import not set to false, and an action that makes
		// assets, which run_script and render_preview do not. The convert case lists preview.png
		// before a.obj and fails, so a usable second file does not rescue it. PNG and STL are
		// rejected before mesh.import_mesh is called, whereas the two FBX cases get as far as a
		// request, which is why their errors differ.
		const FCase Cases[] = {
			{"no destination: files only", "decimate", "{" + In + "}", false, ETessaronAsyncJobStatus::Completed, "", "<absent>", "<none>"},
			{"then_import false with a destination", "decimate", "{" + In + ",\"destination\":\"/Game/Blender\",\"then_import\":false}", false,
				ETessaronAsyncJobStatus::Completed, "", "<absent>", "<none>"},
			{"destination imports the output", "decimate", "{" + In + ",\"destination\":\"/Game/Blender\",\"destination_name\":\"SM_Rock\"}", true,
				ETessaronAsyncJobStatus::Completed, "",
				"{\"meshes\":{\"asset_paths\":[\"/Game/Blender/SM_Rock.SM_Rock\"]", "\"destination_name\":\"SM_Rock\""},
			{"a PNG first fails the import", "convert", "{" + In + ",\"destination\":\"/Game/Blender\"}", true, ETessaronAsyncJobStatus::Failed,
				"nothing importable in the op result (use format fbx/glb/obj)", "", "<none>"},
			{"stl is not importable", "cleanup_mesh", "{" + In + ",\"destination\":\"/Game/Blender\",\"format\":\"stl\"}", true,
				ETessaronAsyncJobStatus::Failed, "nothing importable in the op result (use format fbx/glb/obj)", "", "<none>"},
			{"FBX in capitals counts as fbx", "uv_unwrap", "{" + In + ",\"destination\":\"/Game/Blender\"}", true, ETessaronAsyncJobStatus::Failed,
				"import into Unreal failed: ", "", "Rock_uv.FBX\"]"},
			{"auto_rig imports skeletal meshes", "auto_rig", "{" + In + ",\"destination\":\"/Game/Blender\"}", true, ETessaronAsyncJobStatus::Failed,
				"import into Unreal failed: ", "", "\"import_as_skeletal\":true"},
			{"an op error fails the job", "remesh", "{" + In + ",\"destination\":\"/Game/Blender\"}", true, ETessaronAsyncJobStatus::Failed,
				"remesh failed in Blender: Quadriflow crashed", "", "<none>"},
			{"run_script never imports", "run_script", "{\"code\":\"pass\",\"destination\":\"/Game/Blender\"}", false,
				ETessaronAsyncJobStatus::Completed, "", "<absent>", "<none>"},
			{"render_preview never imports", "render_preview", "{" + In + ",\"destination\":\"/Game/Blender\"}", false,
				ETessaronAsyncJobStatus::Completed, "", "<absent>", "<none>"},
			{"bake_maps imports the string maps only", "bake_maps", "{" + In + ",\"destination\":\"/Game/Bake\"}", true,
				ETessaronAsyncJobStatus::Completed, "", "\"textures\":[\"/Game/Bake/T_Rock_normal.T_Rock_normal\"]}", "low.obj"},
			{"split_blend imports one asset per piece", "split_blend", "{" + In + ",\"destination\":\"/Game/Kit\"}", true,
				ETessaronAsyncJobStatus::Completed, "", "\"/Game/Kit/Table.Table\"", "Table.obj"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			// Cleared for each case, so the number of requests below belongs to this case alone.
			StandIn::MeshImport::ResetRequests();
			TSharedPtr<FJsonObject> Reply;
			const FTessaronAsyncJob Job = RunJob(Case.Action, Case.Params, &Reply);
			ASSERT_TRUE(Reply.IsValid());
			EXPECT_EQ(Reply->GetBoolField(TEXT("will_import")), Case.bWillImport);
			EXPECT_EQ(Job.Status, Case.Status) << U8(Job.Error);
			EXPECT_EQ(U8(Job.Error).rfind(Case.Error, 0), 0u) << U8(Job.Error);
			if (Case.Status == ETessaronAsyncJobStatus::Completed)
			{
				const TSharedPtr<FJsonObject>* Imported = nullptr;
				const std::string Got = Job.Result->TryGetObjectField(TEXT("imported"), Imported) ? Text(*Imported) : "<absent>";
				if (Case.Imported == "<absent>")
				{
					EXPECT_EQ(Got, "<absent>");
				}
				else
				{
					// Only a part of the JSON is looked for, which leaves room for further fields
					// around it.
					EXPECT_NE(Got.find(Case.Imported), std::string::npos) << Got;
				}
			}
			else if (Case.Error.rfind("remesh", 0) != 0)
			{
				ASSERT_TRUE(Job.Result.IsValid()) << "the op result stays with the failed job";
				EXPECT_TRUE(Job.Result->HasField(TEXT("job_dir")));
			}
			const TArray<FString> Requests = StandIn::MeshImport::GetRequests();
			if (Case.ImportRequest == "<none>")
			{
				EXPECT_EQ(Requests.Num(), 0);
			}
			else
			{
				// One request even when there are several files: the pieces of split_blend travel
				// together. The baked texture does not go through mesh.import_mesh, so that case
				// has a single request too, for low.obj.
				ASSERT_EQ(Requests.Num(), 1);
				EXPECT_NE(U8(Requests[0]).find(Case.ImportRequest), std::string::npos) << U8(Requests[0]);
			}
		}
	}

	// A suite name for send_to_blender and pull_from_blender, which work with the interactive
	// Blender rather than the headless worker. All helpers are inherited.
	class FRoundTripTest : public FPipelineActionTest
	{
	};

	TEST_F(FRoundTripTest, SendToBlenderPutsTheFilesIntoTheInteractiveScene)
	{
		UseFake("{}");
		MakeMeshAsset(TEXT("/Game/Trip/SM_Chair"));
		const std::string Rock = ProjectFile("SourceArt/Rock.obj", BoxObj);
		struct FCase
		{
			std::string Params;
			std::string OpParams; // with <job> for the call's folder
		};
		// An asset is exported into the job folder, while a file already on disk is sent under its
		// own path. The first case shows the defaults for collection and clear_scene. The timeout
		// of the second is not passed on to Blender.
		const FCase Cases[] = {
			{"{\"assets\":\"/Game/Trip/SM_Chair\"}", "{\"files\":[\"<job>/in/SM_Chair.glb\"],\"collection\":\"Unreal\",\"clear_scene\":false}"},
			{"{\"assets\":[\"" + Rock + "\",\"/Game/Trip/SM_Chair\"],\"collection\":\"\",\"clear_scene\":true,\"timeout_s\":5000}",
				"{\"files\":[\"" + Rock + "\",\"<job>/in/SM_Chair.glb\"],\"collection\":\"\",\"clear_scene\":true}"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Params);
			// No case asks for auto_launch: sending starts an interactive Blender by default, and
			// the call is repeated until it is up. Pulling, in contrast, has to be told to.
			const FTessaronActionResult Reply = RetryWhileStarting([&Case]() { return Call("send_to_blender", Case.Params); });
			ASSERT_TRUE(Reply.bSuccess) << U8(Reply.ErrorMessage);
			EXPECT_EQ(U8(Reply.Result->GetStringField(TEXT("note"))), "UE exports glTF in meters with UE's axes converted; edit in Blender, then pull_from_blender.");
			const TSharedPtr<FJsonObject> Op = OpRequests().back();
			const std::string JobDir = U8(Op->GetStringField(TEXT("job_dir")));
			EXPECT_NE(JobDir.find("/Saved/Dravik/Blender/jobs/send_"), std::string::npos);
			EXPECT_EQ(U8(Op->GetStringField(TEXT("name"))), "import_files");
			// The folder name is different for each call, so it is taken from the op and put into
			// the expected text.
			EXPECT_EQ(Text(Op->GetObjectField(TEXT("params"))), TessaronTest::Replace(Case.OpParams, "<job>", JobDir));
		}
		// An asset that cannot be loaded is a parameter error. The handler is called directly, and
		// a single call is enough because Blender is running by now.
		const FTessaronActionResult Missing = BlenderPipeline::HandleSendToBlender(Json("{\"assets\":\"/Game/Trip/Nope\"}"));
		EXPECT_EQ(Missing.ErrorCode, -32602);
		EXPECT_EQ(U8(Missing.ErrorMessage), "could not load asset /Game/Trip/Nope");
	}

	// The user's Saved/ may live on another disk, linked into the project: the asset is exported into the job folder
	// there and sent to Blender, the link staying a link.
	TEST_F(FRoundTripTest, SendToBlenderExportsThroughALinkedSaved)
	{
		const std::string Disk = Temp.Path("disk");
		// Makes sure there is a Saved folder to move. The rename then frees its name for the link.
		std::filesystem::create_directories(ProjectDir + "/Saved");
		std::filesystem::rename(ProjectDir + "/Saved", Disk);
		std::filesystem::create_directory_symlink(Disk, ProjectDir + "/Saved");
		UseFake("{}");
		MakeMeshAsset(TEXT("/Game/Linked/SM_Stool"));
		const FTessaronActionResult Reply = RetryWhileStarting([]() { return Call("send_to_blender", "{\"assets\":\"/Game/Linked/SM_Stool\"}"); });
		ASSERT_TRUE(Reply.bSuccess) << U8(Reply.ErrorMessage);
		const std::string JobDir = U8(OpRequests().back()->GetStringField(TEXT("job_dir")));
		// The job folder is reported by its path in the project, not by the place the link leads
		// to.
		ASSERT_EQ(JobDir.rfind(ProjectDir + "/Saved/Dravik/Blender/jobs/send_", 0), 0u) << JobDir;
		// Swaps the <project>/Saved at the front for the linked disk, so the file is looked for
		// where it really lies and not through the link.
		const std::string OnDisk = Disk + JobDir.substr((ProjectDir + "/Saved").size()) + "/in/SM_Stool.glb";
		EXPECT_TRUE(std::filesystem::is_regular_file(OnDisk)) << OnDisk;
		// An export that replaced the link with a real folder would pass the earlier checks on the
		// path, so the link itself is checked too.
		EXPECT_TRUE(std::filesystem::is_symlink(ProjectDir + "/Saved"));
	}

	TEST_F(FRoundTripTest, PullFromBlenderExportsAndImports)
	{
		// The fake writes this one triangle whatever format is asked for, so the cases below can
		// request fbx or glb and still import an OBJ.
		UseFake("{\"op\":{\"export_objects\":{\"files\":{\"Chair.obj\":\"v 0 0 0\\nv 1 0 0\\nv 0 1 0\\nf 1 2 3\\n\"},"
				"\"result\":{\"output\":\"{job_dir}/Chair.obj\",\"has_armature\":false}}}}");
		// No interactive Blender and auto_launch left out: nothing is started.
		const FTessaronActionResult NotRunning = BlenderPipeline::HandlePullFromBlender(Json("{\"destination\":\"/Game/Pulled\"}"));
		EXPECT_EQ(NotRunning.ErrorCode, -32603);
		EXPECT_EQ(U8(NotRunning.ErrorMessage), "No interactive Blender session. Call blender.launch, or pass auto_launch:true.");
		EXPECT_EQ(FakeLog(FakePath, "calls.log"), "") << "no Blender was launched";
		const FTessaronActionResult NoDestination = BlenderPipeline::HandlePullFromBlender(Json("{\"auto_launch\":true}"));
		// Refused as a parameter error even with auto_launch set: the missing destination is what
		// the caller hears about.
		EXPECT_EQ(NoDestination.ErrorCode, -32602);
		EXPECT_EQ(U8(NoDestination.ErrorMessage), "destination (/Game/... folder) is required");

		struct FCase
		{
			std::string Params;
			std::string Forwarded;
			bool bImported;
		};
		// The format defaults to fbx. A destination_name also serves as the file name when no name
		// is given; when both are there, name goes to Blender and destination_name stays with the
		// import. Only the first case passes auto_launch, and the later ones rely on the Blender
		// it started.
		const FCase Cases[] = {
			{"{\"destination\":\"/Game/Pulled\",\"auto_launch\":true,\"destination_name\":\"SM_Chair\"}", "{\"format\":\"fbx\",\"name\":\"SM_Chair\"}", true},
			{"{\"destination\":\"/Game/Pulled\",\"name\":\"Stem\",\"destination_name\":\"SM_Other\",\"format\":\"glb\",\"object_names\":[\"Chair\"]}",
				"{\"name\":\"Stem\",\"format\":\"glb\",\"object_names\":[\"Chair\"]}", true},
			{"{\"destination\":\"/Game/Pulled\",\"then_import\":false}", "{\"format\":\"fbx\"}", false},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Params);
			StandIn::MeshImport::ResetRequests();
			const FTessaronActionResult Reply = RetryWhileStarting([&Case]() { return Call("pull_from_blender", Case.Params); });
			ASSERT_TRUE(Reply.bSuccess) << U8(Reply.ErrorMessage);
			const TSharedPtr<FJsonObject> Op = OpRequests().back();
			EXPECT_EQ(U8(Op->GetStringField(TEXT("name"))), "export_objects");
			EXPECT_NE(U8(Op->GetStringField(TEXT("job_dir"))).find("/Saved/Dravik/Blender/jobs/pull_"), std::string::npos);
			EXPECT_EQ(Text(Op->GetObjectField(TEXT("params"))), Case.Forwarded);
			EXPECT_EQ(Reply.Result->HasField(TEXT("imported")), Case.bImported);
			// With then_import false the file is still exported, but mesh.import_mesh is not
			// called at all.
			EXPECT_EQ(StandIn::MeshImport::GetRequests().Num(), Case.bImported ? 1 : 0);
		}
		const TArray<FString> Requests = StandIn::MeshImport::GetRequests();
		// The first case's asset carries its destination_name, although the file Blender wrote is
		// called Chair.obj.
		EXPECT_NE(FindObject<UStaticMesh>(nullptr, TEXT("/Game/Pulled/SM_Chair.SM_Chair")), nullptr);
	}

	TEST_F(FRoundTripTest, PullImportsAsSkeletalWhenBlenderReportsAnArmature)
	{
		// Rig.fbx is reported but never written, so the import fails. The test is about the
		// request, which is recorded all the same.
		UseFake("{\"op\":{\"export_objects\":{\"result\":{\"output\":\"{job_dir}/Rig.fbx\",\"has_armature\":true}}}}");
		const FTessaronActionResult Reply =
			RetryWhileStarting([]() { return BlenderPipeline::HandlePullFromBlender(Json("{\"destination\":\"/Game/Pulled\",\"auto_launch\":true}")); });
		EXPECT_EQ(Reply.ErrorCode, -32603);
		EXPECT_EQ(U8(Reply.ErrorMessage).rfind("import into Unreal failed: ", 0), 0u) << U8(Reply.ErrorMessage);
		const TArray<FString> Requests = StandIn::MeshImport::GetRequests();
		ASSERT_EQ(Requests.Num(), 1);
		// The caller said nothing about a skeleton: the flag comes from has_armature in Blender's
		// answer.
		EXPECT_NE(U8(Requests[0]).find("\"import_as_skeletal\":true"), std::string::npos) << U8(Requests[0]);
	}

	TEST_F(FRoundTripTest, BothNeedTheEditorsOwnBridge)
	{
		// A Blender the user started with only the plain add-on: adopted, but it cannot run ops.
		UseFake("{\"plain_protocol_version\": 9}");
		// Started by the test and not by the session manager, as a user would start it, so the
		// manager can only discover it by probing the port.
		FProcHandle Plain = FPlatformProcess::CreateProc(*F(FakePath), TEXT("--fake-plain-addon"), false, true, true, nullptr, 0, nullptr, nullptr);
		ASSERT_TRUE(Plain.IsValid());
		bool bListening = false;
		// The process needs a moment before it listens. Each round tries a new connection for up
		// to 0.2 s and then pauses 50 ms, and a Blender that never listens fails the expectation
		// after 100 rounds.
		for (int32 Attempt = 0; Attempt < 100 && !bListening; ++Attempt)
		{
			FBlenderBridgeClient Probe(FBlenderSessionManager::GetPlainAddonPort(), FString(), true);
			FString Error;
			bListening = Probe.Connect(0.2, Error);
			if (!bListening)
			{
				std::this_thread::sleep_for(std::chrono::milliseconds(50));
			}
		}
		EXPECT_TRUE(bListening);
		MakeMeshAsset(TEXT("/Game/Plain/SM_Chair"));
		// Past the session manager's 2 s between probes for a Blender the user started.
		StandIn::UseVirtualClock(FPlatformTime::Seconds());
		// The virtual clock begins at the present time, so it does not jump back, and 3 s is more
		// than the 2 s interval: the next call probes again and finds the plain add-on.
		StandIn::AdvanceClock(3.0);
		const FTessaronActionResult Send =
			RetryWhileStarting([]() { return BlenderPipeline::HandleSendToBlender(Json("{\"assets\":\"/Game/Plain/SM_Chair\",\"auto_launch\":false}")); });
		// Here auto_launch is false because sending would otherwise be free to start a Blender
		// with the bridge, and the error would not appear.
		EXPECT_EQ(Send.ErrorCode, -32603);
		EXPECT_EQ(U8(Send.ErrorMessage), "send_to_blender needs Dravik's bridge (call blender.launch).");
		const FTessaronActionResult Pull = BlenderPipeline::HandlePullFromBlender(Json("{\"destination\":\"/Game/Plain\"}"));
		EXPECT_EQ(Pull.ErrorCode, -32603);
		EXPECT_EQ(U8(Pull.ErrorMessage), "pull_from_blender needs Dravik's bridge (call blender.launch).");
		// The refusal has to come from the editor's side, before anything is sent to a Blender
		// that does not know ops.
		EXPECT_EQ(FakeLog(FakePath, "requests.log").find("\"op\""), std::string::npos) << "no op reached it";
		// The manager lets go of its sessions first. The process was created by the test, which
		// then ends it, waits for it and closes the handle.
		FBlenderSessionManager::Get().Stop(TEXT("all"), true);
		FPlatformProcess::TerminateProc(Plain, true);
		FPlatformProcess::WaitForProc(Plain);
		FPlatformProcess::CloseProc(Plain);
	}
}
