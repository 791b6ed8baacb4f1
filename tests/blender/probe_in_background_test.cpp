// Blender's version probe never runs on the editor's thread: every action that needs a version answers from the
// caches, or starts the probe in the background and says it is still checking; a Blender replaced in place is
// probed again; a stop or the editor's exit ends what waits on a probe that hangs.
#include "pipeline_fixture.h"

#include "BlenderLifecycleActions.h"
#include "BlenderPipelineActions.h"
#include "BlenderSceneActions.h"
#include "Misc/CommandLine.h"
#include "TessaronToolRegistry.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <sstream>

namespace
{
	using namespace BlenderTest;

	class FProbeInBackgroundTest : public FBlenderActionsTest
	{
	protected:
		void TearDown() override
		{
			FCommandLine::Set(TEXT(""));
			FBlenderActionsTest::TearDown();
		}

		static FTessaronActionResult CallBlender(const char* Action, const std::string& Params)
		{
			return FTessaronToolRegistry::Get().ExecuteAction(TEXT("blender"), F(Action), Json(Params.c_str()));
		}

		// The process ids of the fake's version runs so far.
		std::vector<pid_t> VersionRuns(const std::string& FakePath) const
		{
			std::istringstream Lines(FakeLog(FakePath, "version_pids.log"));
			std::vector<pid_t> Pids;
			for (std::string Line; std::getline(Lines, Line);)
			{
				Pids.push_back(static_cast<pid_t>(std::stol(Line)));
			}
			return Pids;
		}

		// Whether the process runs (a child the probe has reaped is gone).
		static bool Runs(pid_t Pid) { return ::kill(Pid, 0) == 0; }
	};

	// Where the downloader unpacks the pinned build: a cache candidate for detect, the build install looks for, and
	// (through DRAVIK_BLENDER) the Blender every search picks.
	constexpr const char* PinnedRelative = "LocalAppData/Dravik/blender/5.2.2/blender-5.2.2-windows-x64/blender.exe";

	TEST_F(FProbeInBackgroundTest, EveryCallThatNeedsAVersionAnswersWhileItsProbeHangs)
	{
		const std::string Fake = Temp.Path(PinnedRelative);
		const std::string Checking = "Still checking the Blender at " + Fake + " (its version probe runs in the background); retry in a few seconds.";
		struct FCase
		{
			const char* Action;
			std::string Params;
			// Once the probe has answered: the result's text begins with this, or the error is this.
			bool bOk;
			std::string Answer;
		};
		const FCase Cases[] = {
			{"status", "{}", true, "{\"found\":true,\"blender\":{\"executable\":\"" + Fake + "\",\"version\":\"5.2.2\""},
			{"status", "{\"rescan\": true}", true, "{\"found\":true,\"blender\":{\"executable\":\"" + Fake + "\",\"version\":\"5.2.2\""},
			{"detect", "{}", true, "{\"candidates\":[{\"executable\":\"" + Fake + "\",\"version\":\"5.2.2\""},
			{"set_path", "{\"path\": \"" + Fake + "\"}", true, "{\"blender\":{\"executable\":\"" + Fake + "\",\"version\":\"5.2.2\""},
			{"install_addon", "{}", false,
				"blender.install_addon writes into the user's Blender config and needs a click in the Unreal Editor; this editor is unattended."},
			{"install", "{}", true, "{\"already_installed\":true,\"executable\":\"" + Fake + "\",\"version\":\"5.2.2\"}"},
		};
		FCommandLine::Set(TEXT("Demo.uproject -unattended"));
		FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(Fake));
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(std::string(Case.Action) + " " + Case.Params);
			Settings().BlenderExecutablePath.Reset();
			FBlenderLocator::ResetAll();
			PutFake(PinnedRelative, "{\"version_hang\": true}");
			std::filesystem::remove(Temp.Path("LocalAppData/Dravik/blender/5.2.2/blender-5.2.2-windows-x64/version_pids.log"));

			// Asked twice while the probe hangs: both answer now, and Blender is asked for its version once.
			for (int Ask = 0; Ask < 2; ++Ask)
			{
				const FTessaronActionResult Answer = CallBlender(Case.Action, Case.Params);
				if (std::string(Case.Action) == "status" || std::string(Case.Action) == "detect")
				{
					ASSERT_TRUE(Answer.bSuccess) << U8(Answer.ErrorMessage);
					EXPECT_EQ(Str(Answer.Result, TEXT("error")), Checking);
					EXPECT_TRUE(Answer.Result->HasField(TEXT("probing")));
					EXPECT_FALSE(Answer.Result->HasField(TEXT("blender")) || Answer.Result->HasField(TEXT("selected")));
				}
				else
				{
					EXPECT_FALSE(Answer.bSuccess);
					EXPECT_EQ(Answer.ErrorCode, -32603);
					EXPECT_EQ(U8(Answer.ErrorMessage), Checking);
				}
			}
			ASSERT_TRUE(WaitUntil([&]() { return VersionRuns(Fake).size() == 1; })) << "the probe was not started";
			EXPECT_TRUE(Runs(VersionRuns(Fake)[0])) << "the call waited for the probe to end";
			EXPECT_EQ(U8(Settings().BlenderExecutablePath), "") << "nothing is stored while the probe runs";

			// The ordinary case: a Blender that answers, and the same call asked again until its probe has.
			FBlenderLocator::ResetAll();
			Script(Fake, "{\"version_text\": \"Blender 5.2.2\"}");
			const FTessaronActionResult Done = RetryWhileChecking([&Case]() { return CallBlender(Case.Action, Case.Params); });
			EXPECT_EQ(Done.bSuccess, Case.bOk) << U8(Done.ErrorMessage);
			if (Case.bOk)
			{
				EXPECT_EQ(Text(Done.Result).substr(0, Case.Answer.size()), Case.Answer);
			}
			else
			{
				EXPECT_EQ(U8(Done.ErrorMessage), Case.Answer);
			}
			EXPECT_EQ(VersionRuns(Fake).size(), 2u) << "one probe of the hanging Blender, one of the answering one";
		}
	}

	// The ordinary case with Debian's real Blender, headless: each call that needs its version, asked again as an
	// agent does while the probe runs, ends with that version; the status after it answers from what was learnt.
	// (set_path takes only a file named blender.exe, so it is not among them.)
	TEST_F(FProbeInBackgroundTest, TheRealBlendersVersionIsLearntAndThenAnswered)
	{
		const std::string Real = "/usr/bin/blender";
		ASSERT_TRUE(std::filesystem::exists(Real)) << "this needs Debian's blender package: scripts/install-deps installs it";
		Settings().MinBlenderVersion = TEXT("3.4");
		FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(Real));
		struct FCase
		{
			const char* Action;
			std::string Params;
			// Where the probed Blender is in the answer.
			const TCHAR* Field;
		};
		const FCase Cases[] = {
			{"status", "{}", TEXT("blender")},
			{"status", "{\"rescan\": true}", TEXT("blender")},
			// Found through the environment, not among the candidates: its probe is still said to be under way.
			{"detect", "{}", TEXT("selected")},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(std::string(Case.Action) + " " + Case.Params);
			Settings().BlenderExecutablePath.Reset();
			FBlenderLocator::ResetAll();
			const FTessaronActionResult Done = RetryWhileChecking([&Case]() { return CallBlender(Case.Action, Case.Params); });
			ASSERT_TRUE(Done.bSuccess) << U8(Done.ErrorMessage);
			ASSERT_TRUE(Done.Result->HasField(Case.Field)) << Text(Done.Result);
			const TSharedPtr<FJsonObject> Blender = Done.Result->GetObjectField(Case.Field);
			EXPECT_EQ(Str(Blender, TEXT("version")), "3.4.1");
			EXPECT_EQ(Str(Blender, TEXT("executable")), Real);

			// Learnt once: the next status answers at once with it, asking Blender nothing.
			const FTessaronActionResult Status = CallBlender("status", "{}");
			ASSERT_TRUE(Status.bSuccess) << U8(Status.ErrorMessage);
			EXPECT_FALSE(Status.Result->HasField(TEXT("probing"))) << Text(Status.Result);
			ASSERT_TRUE(Status.Result->HasField(TEXT("blender"))) << Text(Status.Result);
			EXPECT_EQ(Str(Status.Result->GetObjectField(TEXT("blender")), TEXT("version")), "3.4.1");
		}
	}

	// The chosen Blender is remembered only as long as its file is the one probed: replaced in place, it is probed
	// again; unchanged, it is never run twice.
	TEST_F(FProbeInBackgroundTest, AChosenBlenderReplacedInPlaceIsProbedAgain)
	{
		struct FCase
		{
			const char* Name;
			std::function<void(const std::string&)> Change;
			const char* Version;
			size_t Probes;
		};
		const auto Age = [](const std::string& Path) { return std::filesystem::last_write_time(Path); };
		const FCase Cases[] = {
			{"unchanged", [](const std::string&) {}, "4.2.3", 1},
			{"a new time stamp", [&Age](const std::string& Path) { std::filesystem::last_write_time(Path, Age(Path) + std::chrono::seconds(5)); }, "4.4.1", 2},
			{"the same time stamp, another size",
				[&Age](const std::string& Path) {
					const auto Before = Age(Path);
					OsTest::WriteBytes(Path, OsTest::ReadBytes(Path) + "\n# another build\n");
					std::filesystem::last_write_time(Path, Before);
				},
				"4.4.1", 2},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			FBlenderLocator::ResetAll();
			const std::string Fake = PutFake("Blender/blender.exe", "{\"version_text\": \"Blender 4.2.3\"}");
			std::filesystem::remove(Temp.Path("Blender/version_pids.log"));
			FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(Fake));
			const auto Status = []() { return RetryWhileChecking([]() { return CallBlender("status", "{}"); }); };
			EXPECT_EQ(Str(Status().Result->GetObjectField(TEXT("blender")), TEXT("version")), "4.2.3");

			Script(Fake, "{\"version_text\": \"Blender 4.4.1\"}");
			Case.Change(Fake);
			const FTessaronActionResult After = Status();
			EXPECT_EQ(Str(After.Result->GetObjectField(TEXT("blender")), TEXT("version")), Case.Version);
			EXPECT_EQ(VersionRuns(Fake).size(), Case.Probes);
		}
	}

	// A start waiting on a version probe that hangs is ended by a stop at once; the probe is left to its time limit
	// and serves whoever asks next.
	TEST_F(FProbeInBackgroundTest, AStopEndsAStartWaitingOnAHungVersionProbe)
	{
		const std::string Mesh = ProjectFile("SourceArt/Box.obj", BoxObj);
		struct FCase
		{
			const char* Action;
			std::string Params;
		};
		const FCase Cases[] = {
			{"launch", "{}"},
			{"decimate", "{\"input\": \"" + Mesh + "\"}"},
		};
		FBlenderSessionManager& Manager = FBlenderSessionManager::Get();
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Action);
			FBlenderLocator::ResetAll();
			const std::string Fake = PutFake("Blender/blender.exe", "{\"version_hang\": true}");
			std::filesystem::remove(Temp.Path("Blender/version_pids.log"));
			FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(Fake));
			const FTessaronActionResult Queued = CallBlender(Case.Action, Case.Params);
			ASSERT_TRUE(Queued.bSuccess) << U8(Queued.ErrorMessage);
			ASSERT_TRUE(WaitUntil([&]() { return VersionRuns(Fake).size() == 1; })) << "the start did not ask for Blender's version";
			Manager.Stop(TEXT("all"), false);
			const FTessaronAsyncJob Stopped = WaitForJob(Queued.Result->GetStringField(TEXT("job_id")));
			EXPECT_EQ(Stopped.Status, ETessaronAsyncJobStatus::Failed);
			EXPECT_NE(U8(Stopped.Error).find("Blender session stopped"), std::string::npos) << U8(Stopped.Error);
			EXPECT_TRUE(Runs(VersionRuns(Fake)[0])) << "the job ended only with the probe";

			// The ordinary case: a Blender that answers; the job completes.
			FBlenderLocator::ResetAll();
			Script(Fake, "{}");
			const FTessaronActionResult Again = CallBlender(Case.Action, Case.Params);
			ASSERT_TRUE(Again.bSuccess) << U8(Again.ErrorMessage);
			const FTessaronAsyncJob Done = WaitForJob(Again.Result->GetStringField(TEXT("job_id")));
			EXPECT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << U8(Done.Error);
			Manager.Stop(TEXT("all"), true);
			EXPECT_TRUE(Manager.WaitForBackgroundWork(60.0));
		}
	}

	// The editor's exit ends a version probe that hangs: its Blender is killed and nothing is left running.
	TEST_F(FProbeInBackgroundTest, TheEditorsExitEndsAHungVersionProbe)
	{
		const std::string Fake = PutFake("Blender/blender.exe", "{\"version_hang\": true}");
		FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(Fake));
		EXPECT_TRUE(CallBlender("status", "{}").Result->HasField(TEXT("probing")));
		ASSERT_TRUE(WaitUntil([&]() { return VersionRuns(Fake).size() == 1; }));
		const pid_t Probe = VersionRuns(Fake)[0];
		FBlenderSessionManager::Get().ShutdownAll();
		EXPECT_TRUE(WaitUntil([&]() { return !Runs(Probe); }, 30.0)) << "the hung probe outlived the editor's exit";
		EXPECT_TRUE(FBlenderSessionManager::Get().WaitForBackgroundWork(30.0));
		// A cancelled probe taught nothing: asked again, the Blender is probed again.
		Script(Fake, "{}");
		const FTessaronActionResult Status = RetryWhileChecking([]() { return CallBlender("status", "{}"); });
		EXPECT_EQ(Str(Status.Result->GetObjectField(TEXT("blender")), TEXT("version")), "4.2.3");
	}
}
