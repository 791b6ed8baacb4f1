// A call that Blender never runs leaves nothing behind: no job folder and no glTF export, whatever refused it (a
// Blender busy with another command or still busy with one that timed out, a user's Blender that refuses the
// connection, a worker that cannot start). The agent retries such a call as the refusal says, and every retry
// would leave its own. A call that reached Blender keeps its folder, as before: Blender may have written into it.
#include "pipeline_fixture.h"

#include "HAL/PlatformProcess.h"
#include "Misc/PackageName.h"
#include "TessaronToolRegistry.h"
#include "UObject/UObjectGlobals.h"

#include <functional>
#include <string>
#include <vector>

namespace
{
	using namespace BlenderTest;

	const char* const BusyText = "Blender session is busy with another request (a long job?). Retry when it finishes, or poll its job.";

	class FRefusedCallTest : public FBlenderActionsTest
	{
	protected:
		void TearDown() override
		{
			// Held commands end, so nothing of this test still waits when the sessions are stopped.
			for (const std::string& Fake : Fakes)
			{
				OsTest::WriteBytes((std::filesystem::path(Fake).parent_path() / "release").string(), "");
			}
			FBlenderSessionManager::Get().Stop(TEXT("all"), true);
			QuitUserBlenders();
			FBlenderActionsTest::TearDown();
		}

		// The editor's Blender: the fake in a folder of its own, scripted by ConfigJson.
		void UseBlender(const std::string& Folder, const std::string& ConfigJson)
		{
			FakePath = PutFake(Folder + "/blender.exe", ConfigJson);
			Fakes.push_back(FakePath);
			FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(FakePath));
			FBlenderLocator::ResetAll();
		}

		void Release() const { OsTest::WriteBytes((std::filesystem::path(FakePath).parent_path() / "release").string(), ""); }

		// How many requests of this text ("\"op\"", a command's or an op's name) the fake was sent.
		size_t Sent(const std::string& What) const
		{
			const std::string Log = FakeLog(FakePath, "requests.log");
			size_t Count = 0;
			for (size_t At = Log.find(What); At != std::string::npos; At = Log.find(What, At + 1))
			{
				++Count;
			}
			return Count;
		}

		static FTessaronActionResult CallBlender(const char* Action, const std::string& Params)
		{
			return FTessaronToolRegistry::Get().ExecuteAction(TEXT("blender"), F(Action), Json(Params.c_str()));
		}

		// The mesh asset at PackageName, made once per run of the program.
		static void UseMeshAsset(const TCHAR* PackageName)
		{
			if (!FindObject<UStaticMesh>(nullptr, *(FString(PackageName) + TEXT(".") + FPackageName::GetShortName(PackageName))))
			{
				ASSERT_NE(MakeMeshAsset(PackageName), nullptr);
			}
		}

		void QuitUserBlenders()
		{
			for (FProcHandle& Handle : UserBlenders)
			{
				FPlatformProcess::TerminateProc(Handle, true);
				FPlatformProcess::WaitForProc(Handle);
				FPlatformProcess::CloseProc(Handle);
			}
			UserBlenders.clear();
		}

		// A Blender the user started with the bridge on Port, scripted by ConfigJson.
		void StartUserBlender(const std::string& Folder, const std::string& ConfigJson, int32 Port)
		{
			const std::string Fake = PutFake(Folder + "/blender.exe", ConfigJson);
			Fakes.push_back(Fake);
			// It knows the editor's token, from the file they share.
			FBlenderSessionManager::Get().GetToken();
			UserBlenders.push_back(FPlatformProcess::CreateProc(*F(Fake), *FString::Printf(TEXT("--python x -- --mode gui --port %d --port-max %d"), Port, Port),
				false, true, true, nullptr, 0, nullptr, nullptr));
			EXPECT_TRUE(WaitUntil([Port]() { return BlenderListenerOwner::FindListener(Port) != BlenderListenerOwner::EListener::None; }))
				<< "the user's Blender never listened";
		}

		std::string FakePath;
		std::vector<std::string> Fakes;
		std::vector<FProcHandle> UserBlenders;
	};

	// One call of the tables below, and what it makes once Blender runs it: its job folder and the exported inputs.
	struct FRefusedCall
	{
		const char* Action;
		std::string Params;
		size_t Folders;
		size_t Exports;
		// A job: accepted at once with its folder; refused in its run.
		bool bJob = false;
	};

	// A Blender busy with another command is known to be busy before the call makes anything: it is refused as it
	// was, with nothing made, as often as it is retried. Once Blender is free the same call does its work and makes
	// its one folder.
	TEST_F(FRefusedCallTest, ACallRefusedAsBusyMakesNoFolderAndNoExport)
	{
		UseMeshAsset(TEXT("/Game/Refused/SM_Crate"));
		const std::string Send = "{\"assets\": \"/Game/Refused/SM_Crate\", \"auto_launch\": false}";
		const std::string Pull = "{\"destination\": \"/Game/Pulled\", \"then_import\": false}";
		const std::string Analyze = "{\"input\": \"/Game/Refused/SM_Crate\"}";
		struct FCase
		{
			const char* Name;
			std::string Config;
			// Starts the interactive Blender first (the worker starts on first use).
			bool bGui;
			// Leaves Blender busy and returns once it is.
			std::function<void()> MakeBusy;
			std::string Refusal;
			std::vector<FRefusedCall> Calls;
		};
		const FCase Cases[] = {
			{"the interactive Blender runs an agent's code job", "{\"behaviour\": {\"execute_blender_code\": \"hold\"}}", true,
				[this]() {
					const FTessaronActionResult Code = CallBlender("execute_blender_code", "{\"code\": \"x = 1\", \"auto_launch\": false}");
					ASSERT_TRUE(Code.bSuccess) << U8(Code.ErrorMessage);
					ASSERT_TRUE(WaitUntil([this]() { return Sent("\"execute_blender_code\"") == 1; })) << "the code never reached Blender";
				},
				BusyText, {{"send_to_blender", Send, 1, 1}, {"pull_from_blender", Pull, 1, 0}}},
			{"the interactive Blender is still busy with a send that timed out", "{\"one_main_thread\": true, \"op\": {\"import_files\": {\"hold\": true}}}", true,
				[this]() {
					const std::vector<std::string> Before = JobFolders();
					const FTessaronActionResult TimedOut =
						CallBlender("send_to_blender", "{\"assets\": \"/Game/Refused/SM_Crate\", \"auto_launch\": false, \"timeout_s\": 1}");
					EXPECT_EQ(U8(TimedOut.ErrorMessage).rfind("timed out waiting for Blender after 1 s; Blender is still busy", 0), 0u) << U8(TimedOut.ErrorMessage);
					// Blender got that one, and may be writing into its folder: it stays.
					EXPECT_EQ(MadeSince(Before), std::make_pair(size_t(1), size_t(1))) << "the send Blender got lost its folder";
				},
				U8(FBlenderSessionManager::StillBusyError), {{"send_to_blender", Send, 1, 1}, {"pull_from_blender", Pull, 1, 0}}},
			{"the worker runs a long run_script job", "{\"op\": {\"run_script\": {\"hold\": true}}}", false,
				[this]() {
					const FTessaronActionResult Script = CallBlender("run_script", "{\"code\": \"pass\"}");
					ASSERT_TRUE(Script.bSuccess) << U8(Script.ErrorMessage);
					ASSERT_TRUE(WaitUntil([this]() { return Sent("\"run_script\"") == 1; })) << "the script never reached Blender";
				},
				BusyText,
				{{"analyze_mesh", Analyze, 1, 1},
					// A job waits for the worker up to its timeout, then fails with the refusal.
					{"decimate", "{\"input\": \"/Game/Refused/SM_Crate\", \"timeout_s\": 1}", 1, 1, true}}},
		};
		FBlenderSessionManager& Manager = FBlenderSessionManager::Get();
		int32 Round = 0;
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			UseBlender("Blender" + std::to_string(Round++), Case.Config);
			if (Case.bGui)
			{
				FString Error;
				ASSERT_TRUE(Manager.LaunchGui(FBlenderLaunchOptions(), Error).IsValid()) << U8(Error);
			}
			Case.MakeBusy();
			const size_t OpsBefore = Sent("\"op\"");
			for (const FRefusedCall& Call : Case.Calls)
			{
				SCOPED_TRACE(Call.Action);
				const std::vector<std::string> Before = JobFolders();
				// Retried, as the refusal says.
				for (int32 Attempt = 0; Attempt < 2; ++Attempt)
				{
					const FTessaronActionResult Answer = CallBlender(Call.Action, Call.Params);
					if (Call.bJob)
					{
						ASSERT_TRUE(Answer.bSuccess) << U8(Answer.ErrorMessage);
						EXPECT_EQ(MadeSince(Before), std::make_pair(Call.Folders, Call.Exports)) << "a job makes its folder at once";
						const FTessaronAsyncJob Job = WaitForJob(Answer.Result->GetStringField(TEXT("job_id")));
						EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
						EXPECT_EQ(U8(Job.Error), std::string(Call.Action) + " failed in Blender: " + Case.Refusal);
					}
					else
					{
						EXPECT_EQ(Answer.ErrorCode, -32603);
						EXPECT_EQ(U8(Answer.ErrorMessage), Case.Refusal);
					}
					EXPECT_EQ(MadeSince(Before), std::make_pair(size_t(0), size_t(0))) << "a refused call left its folder or exports behind";
				}
			}
			EXPECT_EQ(Sent("\"op\""), OpsBefore) << "a refused call reached Blender";

			// Free again: each call does its work, once, with its one folder.
			Release();
			for (const FRefusedCall& Call : Case.Calls)
			{
				SCOPED_TRACE(Call.Action);
				const std::vector<std::string> Before = JobFolders();
				FTessaronActionResult Answer = CallBlender(Call.Action, Call.Params);
				// The busy command ends, and a Blender still busy is heard answering again, in the background.
				WaitUntil([&]() {
					if (Answer.bSuccess || U8(Answer.ErrorMessage) != Case.Refusal)
					{
						return true;
					}
					Answer = CallBlender(Call.Action, Call.Params);
					return false;
				});
				ASSERT_TRUE(Answer.bSuccess) << U8(Answer.ErrorMessage);
				if (Call.bJob)
				{
					const FTessaronAsyncJob Job = WaitForJob(Answer.Result->GetStringField(TEXT("job_id")));
					EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << U8(Job.Error);
				}
				EXPECT_EQ(MadeSince(Before), std::make_pair(Call.Folders, Call.Exports));
			}
			Manager.Stop(TEXT("all"), true);
			EXPECT_TRUE(Manager.WaitForBackgroundWork(60.0));
		}
	}

	// Where only the send finds that Blender will not take the call (the connection is refused, the worker never
	// comes up), what the call made is taken back before it answers. A call Blender got and failed keeps its folder.
	TEST_F(FRefusedCallTest, ACallBlenderNeverGotTakesBackWhatItMade)
	{
		struct FCase
		{
			const char* Name;
			// Sets up the Blender the call meets.
			std::function<void()> Setup;
			FRefusedCall Call;
			// The answer (or the job's failure) begins with this.
			std::string Error;
			// What stays once the call has answered or its job has ended.
			size_t FoldersLeft;
			size_t ExportsLeft;
		};
		UseMeshAsset(TEXT("/Game/Unsent/SM_Crate"));
		const std::string Send = "{\"assets\": \"/Game/Unsent/SM_Crate\", \"auto_launch\": false}";
		const std::string Pull = "{\"destination\": \"/Game/Pulled\", \"then_import\": false}";
		const std::string Decimate = "{\"input\": \"/Game/Unsent/SM_Crate\"}";
		const std::string Failing = "{\"op\": {\"import_files\": {\"error\": \"bad file\"}, \"export_objects\": {\"error\": \"nothing selected\"}, "
									"\"analyze_mesh\": {\"error\": \"no mesh\"}, \"decimate\": {\"error\": \"crashed\"}}}";
		const auto UserRefuses = [this](const char* Folder) {
			return [this, Folder]() {
				UseBlender(std::string(Folder) + "Own", "{}");
				StartUserBlender(Folder, "{\"configure\": \"reject\"}", PortMin);
			};
		};
		const auto EditorsFailing = [this, Failing](const char* Folder, bool bGui) {
			return [this, Failing, Folder, bGui]() {
				UseBlender(Folder, Failing);
				if (bGui)
				{
					FString Error;
					ASSERT_TRUE(FBlenderSessionManager::Get().LaunchGui(FBlenderLaunchOptions(), Error).IsValid()) << U8(Error);
				}
			};
		};
		const FCase Cases[] = {
			{"send to a user's Blender that refuses the connection", UserRefuses("UserSend"), {"send_to_blender", Send, 0, 0},
				"bridge rejected the connection: configure refused", 0, 0},
			{"pull from a user's Blender that refuses the connection", UserRefuses("UserPull"), {"pull_from_blender", Pull, 0, 0},
				"bridge rejected the connection: configure refused", 0, 0},
			{"a job whose worker cannot start", [this]() { UseBlender("Exits", "{\"ready\": \"exit\"}"); }, {"decimate", Decimate, 1, 1, true},
				"Blender 4.2.3 did not start the bridge. Output tail:\nBlender quit", 0, 0},
			// Beside them: calls Blender got, which failed there, keep their folders and exports.
			{"a send Blender failed", EditorsFailing("FailsSend", true), {"send_to_blender", Send, 0, 0}, "bad file", 1, 1},
			{"a pull Blender failed", EditorsFailing("FailsPull", true), {"pull_from_blender", Pull, 0, 0}, "nothing selected", 1, 0},
			{"an analysis Blender failed", EditorsFailing("FailsAnalyze", false), {"analyze_mesh", "{\"input\": \"/Game/Unsent/SM_Crate\"}", 0, 0},
				"no mesh", 1, 1},
			{"a job Blender failed", EditorsFailing("FailsJob", false), {"decimate", Decimate, 1, 1, true}, "decimate failed in Blender: crashed", 1, 1},
		};
		FBlenderSessionManager& Manager = FBlenderSessionManager::Get();
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			Manager.ResetForTests();
			Case.Setup();
			const std::vector<std::string> Before = JobFolders();
			// Answered once Blender has been looked for or started, as an agent retries; a user's Blender is looked
			// for at most every 2 s.
			const auto Answer = [&]() {
				FTessaronActionResult Result = CallBlender(Case.Call.Action, Case.Call.Params);
				WaitUntil([&]() {
					if (Result.bSuccess || (!SaysRetryShortly(Result.ErrorMessage) && Result.ErrorMessage != FBlenderSessionManager::NoGuiSessionError))
					{
						return true;
					}
					Result = CallBlender(Case.Call.Action, Case.Call.Params);
					return false;
				});
				return Result;
			};
			const FTessaronActionResult Result = Answer();
			std::string Error = U8(Result.ErrorMessage);
			if (Case.Call.bJob)
			{
				ASSERT_TRUE(Result.bSuccess) << Error;
				EXPECT_EQ(MadeSince(Before), std::make_pair(Case.Call.Folders, Case.Call.Exports)) << "a job makes its folder at once";
				const FTessaronAsyncJob Job = WaitForJob(Result.Result->GetStringField(TEXT("job_id")));
				EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
				Error = U8(Job.Error);
			}
			else
			{
				EXPECT_EQ(Result.ErrorCode, -32603);
			}
			EXPECT_EQ(Error.rfind(Case.Error, 0), 0u) << Error;
			EXPECT_EQ(MadeSince(Before), std::make_pair(Case.FoldersLeft, Case.ExportsLeft));
			Manager.Stop(TEXT("all"), true);
			QuitUserBlenders();
			EXPECT_TRUE(Manager.WaitForBackgroundWork(60.0));
		}
	}
}
