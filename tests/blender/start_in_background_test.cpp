// Every action that needs a Blender which is not up yet, called as the editor's thread calls it: with a Blender
// that hangs in its start, each answers at once (a job, or a refusal that says to retry) while the start goes on in
// the background and the status lists it as starting; with a Blender that starts, the same call retried does its
// work.
#include "pipeline_fixture.h"

#include "BlenderLifecycleActions.h"
#include "BlenderPipelineActions.h"
#include "BlenderSceneActions.h"
#include "Engine/Texture2D.h"
#include "StandIn/GameThread.h"
#include "TessaronToolRegistry.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace
{
	using namespace BlenderTest;

	class FStartInBackgroundTest : public FBlenderActionsTest
	{
	protected:
		void UseBlender(const std::string& ConfigJson)
		{
			FakePath = PutFake("Blender/blender.exe", ConfigJson);
			std::filesystem::remove(Temp.Path("Blender/calls.log"));
			std::filesystem::remove(Temp.Path("Blender/requests.log"));
			FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(FakePath));
			FBlenderLocator::ResetAll();
		}

		// How often Blender was started with the bridge (not only asked its version).
		size_t BridgeStarts() const
		{
			const std::string Calls = FakeLog(FakePath, "calls.log");
			size_t Count = 0;
			for (size_t At = Calls.find("\"--python\""); At != std::string::npos; At = Calls.find("\"--python\"", At + 1))
			{
				++Count;
			}
			return Count;
		}

		static FTessaronActionResult CallBlender(const char* Action, const std::string& Params)
		{
			return FTessaronToolRegistry::Get().ExecuteAction(TEXT("blender"), F(Action), Json(Params.c_str()));
		}

		std::string FakePath;
	};

	// A refusal leaves nothing behind: the agent retries it as it says, and every retry would leave its job folder and
	// exports. What the call makes once Blender is up (its folder, a job's folder at once) is made once.
	TEST_F(FStartInBackgroundTest, EveryCallThatNeedsABlenderAnswersWhileItsStartHangs)
	{
		const std::string Mesh = ProjectFile("SourceArt/Box.obj", BoxObj);
		MakeMeshAsset(TEXT("/Game/Start/SM_Dense"));
		struct FCase
		{
			const char* Name;
			const char* Action;
			std::string Params;
			// "queued" for a job; otherwise the refusal, which says to retry.
			std::string WhileStarting;
			const char* Kind;
			// The job folders the call makes once it runs, and the inputs exported into them.
			size_t Folders;
			size_t Exports;
		};
		const std::string GuiStarting = U8(FBlenderSessionManager::GuiStartingError);
		const std::string WorkerStarting = U8(FBlenderSessionManager::WorkerStartingError);
		const FCase Cases[] = {
			{"launch", "launch", "{}", "queued", "gui", 0, 0},
			{"a scene command", "get_scene_info", "{}", GuiStarting, "gui", 0, 0},
			{"code, a job", "execute_blender_code", "{\"code\": \"x = 1\"}", "queued", "gui", 0, 0},
			{"send_to_blender of a file", "send_to_blender", "{\"assets\": \"" + Mesh + "\"}", GuiStarting, "gui", 1, 0},
			{"send_to_blender of an asset", "send_to_blender", "{\"assets\": \"/Game/Start/SM_Dense\"}", GuiStarting, "gui", 1, 1},
			{"pull_from_blender asked to launch", "pull_from_blender", "{\"destination\": \"/Game/Pulled\", \"auto_launch\": true, \"then_import\": false}",
				GuiStarting, "gui", 1, 0},
			{"analyze_mesh of a file", "analyze_mesh", "{\"input\": \"" + Mesh + "\"}", WorkerStarting, "worker", 1, 0},
			{"analyze_mesh of an asset", "analyze_mesh", "{\"input\": \"/Game/Start/SM_Dense\"}", WorkerStarting, "worker", 1, 1},
			{"a pipeline job", "decimate", "{\"input\": \"/Game/Start/SM_Dense\"}", "queued", "worker", 1, 1},
		};
		FBlenderSessionManager& Manager = FBlenderSessionManager::Get();
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			// A Blender that reports its version and then hangs in its start.
			UseBlender("{\"ready\": \"silent\"}");
			const std::vector<std::string> FoldersBefore = JobFolders();
			const auto Answer = std::make_shared<FTessaronActionResult>();
			const auto bAnswered = std::make_shared<std::atomic<bool>>(false);
			// The editor's thread, watched from here: a call that waited for the start would not end.
			std::thread EditorThread([&Case, Answer, bAnswered]() {
				StandIn::BecomeGameThread();
				*Answer = CallBlender(Case.Action, Case.Params);
				*bAnswered = true;
			});
			const bool bInTime = WaitUntil([&]() { return bAnswered->load(); }, 60.0);
			EXPECT_TRUE(bInTime) << "the call waited for Blender to start";
			if (!bInTime)
			{
				Manager.Stop(TEXT("all"), true);
			}
			EditorThread.join();
			StandIn::BecomeGameThread();
			EXPECT_TRUE(WaitUntil([&]() { return BridgeStarts() == 1; })) << "no Blender was started";
			if (Case.WhileStarting == "queued")
			{
				EXPECT_TRUE(Answer->bSuccess) << U8(Answer->ErrorMessage);
				EXPECT_EQ(Str(Answer->Result, TEXT("status")), "queued");
			}
			else
			{
				EXPECT_EQ(Answer->ErrorCode, -32603);
				EXPECT_EQ(U8(Answer->ErrorMessage), Case.WhileStarting);
			}
			EXPECT_EQ(Text(Manager.GetSessionsJson()), "{\"sessions\":[{\"kind\":\"" + std::string(Case.Kind) + "\",\"state\":\"starting\"}]}");
			// Called again meanwhile: no second Blender. (A second job would start one of its own should its thread
			// come to it only after the stop below, as a job asked for a Blender should.)
			if (Case.WhileStarting != "queued")
			{
				EXPECT_EQ(U8(CallBlender(Case.Action, Case.Params).ErrorMessage), Case.WhileStarting);
				EXPECT_EQ(BridgeStarts(), 1u);
				EXPECT_EQ(MadeSince(FoldersBefore), std::make_pair(size_t(0), size_t(0))) << "the refusals left folders or exports behind";
			}
			else
			{
				EXPECT_EQ(MadeSince(FoldersBefore), std::make_pair(Case.Folders, Case.Exports)) << "a job makes its own folder at once";
			}
			Manager.Stop(TEXT("all"), true);
			if (Case.WhileStarting == "queued" && Answer->bSuccess)
			{
				const FTessaronAsyncJob Job = WaitForJob(Answer->Result->GetStringField(TEXT("job_id")));
				EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
				EXPECT_NE(U8(Job.Error).find("Blender session stopped"), std::string::npos) << U8(Job.Error);
				EXPECT_EQ(MadeSince(FoldersBefore), std::make_pair(size_t(0), size_t(0))) << "a job Blender never got left its folder or exports behind";
			}
			EXPECT_TRUE(Manager.WaitForBackgroundWork(60.0));

			// The ordinary case: a Blender that starts, and the same call retried until it is up.
			UseBlender("{}");
			const std::vector<std::string> FoldersBeforeRetries = JobFolders();
			const FTessaronActionResult Done = RetryWhileStarting([&Case]() { return CallBlender(Case.Action, Case.Params); });
			EXPECT_TRUE(Done.bSuccess) << U8(Done.ErrorMessage);
			EXPECT_EQ(MadeSince(FoldersBeforeRetries), std::make_pair(Case.Folders, Case.Exports)) << "one call's folder and exports, however often retried";
			if (Done.bSuccess && Case.WhileStarting == "queued")
			{
				const FTessaronAsyncJob Job = WaitForJob(Done.Result->GetStringField(TEXT("job_id")));
				EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << U8(Job.Error);
			}
			EXPECT_EQ(BridgeStarts(), 1u) << "the retries started more than one Blender";
			Manager.Stop(TEXT("all"), true);
			EXPECT_TRUE(Manager.WaitForBackgroundWork(60.0));
		}
	}

	// A start begun in the background that fails is not lost: the next call says why (once), and the one after it
	// tries again. None of those refusals leaves a job folder.
	TEST_F(FStartInBackgroundTest, AFailedStartInTheBackgroundIsToldToTheNextCall)
	{
		const std::string Mesh = ProjectFile("SourceArt/Box.obj", BoxObj);
		struct FCase
		{
			const char* Action;
			std::string Params;
			std::string Starting;
		};
		const FCase Cases[] = {
			{"get_scene_info", "{}", U8(FBlenderSessionManager::GuiStartingError)},
			{"send_to_blender", "{\"assets\": \"" + Mesh + "\"}", U8(FBlenderSessionManager::GuiStartingError)},
			{"analyze_mesh", "{\"input\": \"" + Mesh + "\"}", U8(FBlenderSessionManager::WorkerStartingError)},
		};
		const std::vector<std::string> FoldersBefore = JobFolders();
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Action);
			// The failure of the previous row's last start is not this row's to hear.
			FBlenderSessionManager::Get().ResetForTests();
			UseBlender("{\"ready\": \"exit\"}");
			EXPECT_EQ(U8(CallBlender(Case.Action, Case.Params).ErrorMessage), Case.Starting);
			EXPECT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(60.0));
			const FTessaronActionResult Told = CallBlender(Case.Action, Case.Params);
			EXPECT_EQ(Told.ErrorCode, -32603);
			EXPECT_EQ(U8(Told.ErrorMessage).rfind("Blender 4.2.3 did not start the bridge. Output tail:\nBlender quit", 0), 0u) << U8(Told.ErrorMessage);
			EXPECT_EQ(U8(CallBlender(Case.Action, Case.Params).ErrorMessage), Case.Starting) << "tried again";
			EXPECT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(60.0));
		}
		EXPECT_EQ(JobFolders(), FoldersBefore) << "a refused call made a job folder";
	}

	// An input that can never be sent is refused before any Blender is looked for: an asset that loads but has no
	// glTF exporter (a texture) is answered at once, with no Blender started for it and no job folder left. Beside
	// it, a mesh asset still starts the Blender it needs and is refused until it is up.
	TEST_F(FStartInBackgroundTest, AnAssetThatCannotBeExportedIsRefusedBeforeABlenderIsStarted)
	{
		MakeMeshAsset(TEXT("/Game/Start/SM_Sendable"));
		UPackage* Package = CreatePackage(TEXT("/Game/Start/T_Flat"));
		ASSERT_NE(NewObject<UTexture2D>(Package, FName(TEXT("T_Flat")), RF_Public | RF_Standalone), nullptr);
		struct FCase
		{
			const char* Name;
			const char* Action;
			std::string Params;
			// The refusal's start; GUI or worker "starting" for an input that can be sent.
			std::string Refusal;
			size_t Starts;
		};
		const FCase Cases[] = {
			{"send_to_blender of a texture", "send_to_blender", "{\"assets\": \"/Game/Start/T_Flat\"}", "could not export /Game/Start/T_Flat to glTF", 0},
			{"send_to_blender of a mesh and a texture", "send_to_blender", "{\"assets\": [\"/Game/Start/SM_Sendable\", \"/Game/Start/T_Flat\"]}",
				"could not export /Game/Start/T_Flat to glTF", 0},
			{"analyze_mesh of a texture", "analyze_mesh", "{\"input\": \"/Game/Start/T_Flat\"}", "could not export /Game/Start/T_Flat to glTF", 0},
			{"send_to_blender of a mesh", "send_to_blender", "{\"assets\": \"/Game/Start/SM_Sendable\"}", U8(FBlenderSessionManager::GuiStartingError), 1},
			{"analyze_mesh of a mesh", "analyze_mesh", "{\"input\": \"/Game/Start/SM_Sendable\"}", U8(FBlenderSessionManager::WorkerStartingError), 1},
		};
		FBlenderSessionManager& Manager = FBlenderSessionManager::Get();
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			// A Blender that reports its version and then hangs in its start.
			UseBlender("{\"ready\": \"silent\"}");
			const std::vector<std::string> FoldersBefore = JobFolders();
			const FTessaronActionResult Answer = CallBlender(Case.Action, Case.Params);
			EXPECT_FALSE(Answer.bSuccess);
			EXPECT_EQ(U8(Answer.ErrorMessage).rfind(Case.Refusal, 0), 0u) << U8(Answer.ErrorMessage);
			if (Case.Starts > 0)
			{
				EXPECT_TRUE(WaitUntil([&]() { return BridgeStarts() == Case.Starts; })) << "no Blender was started";
			}
			else
			{
				EXPECT_EQ(Text(Manager.GetSessionsJson()), "{\"sessions\":[]}") << "a Blender was started for an input it can never take";
			}
			EXPECT_EQ(MadeSince(FoldersBefore), std::make_pair(size_t(0), size_t(0))) << "the refusal left a job folder behind";
			Manager.Stop(TEXT("all"), true);
			EXPECT_TRUE(Manager.WaitForBackgroundWork(60.0));
			EXPECT_EQ(BridgeStarts(), Case.Starts);
		}
	}
}
