// The add-on installer on a plug-in copy of its own: what is copied where, the enabling Blender run and how
// it fails, uninstalling, and one job per Blender version at a time.
#include "blender_test_fixture.h"

#include "BlenderAddonInstaller.h"
#include "HAL/PlatformProcess.h"
#include "StandIn/Plugins.h"
#include "TessaronAsyncJobRegistry.h"

#include <thread>

namespace
{
	using namespace BlenderTest;

	// Each test gets a plug-in folder built on disk in SetUp and a fake blender.exe that Script
	// configures and that logs its arguments to calls.log. RunJob takes one job through the
	// installer; the tests then compare the job's final state with the files under AddonDir and
	// with that log.
	class FBlenderInstallerTest : public FBlenderTest
	{
	protected:
		void SetUp() override
		{
			FBlenderTest::SetUp();
			// A plug-in of its own, so tests can put files into its Blender folder.
			const std::string Plugin = Temp.Path("Plugins/Dravik");
			std::filesystem::create_directories(Plugin);
			std::filesystem::copy_file(std::string(DRAVIK_SOURCE_DIR) + "/Dravik.uplugin", Plugin + "/Dravik.uplugin");
			Resources = Plugin + "/Resources/Blender";
			// The __pycache__ folders and .pyc files are there to be left out: the install test
			// compares the exact list of copied files, and none of them is in it.
			std::filesystem::create_directories(Resources + "/ops/__pycache__");
			std::filesystem::create_directories(Resources + "/third_party/lib/__pycache__");
			OsTest::WriteBytes(Resources + "/dravik_bridge.py", "# bridge\n");
			OsTest::WriteBytes(Resources + "/parity.py", "# parity\n");
			OsTest::WriteBytes(Resources + "/LICENSE", "license\n");
			OsTest::WriteBytes(Resources + "/ops/__init__.py", "# ops\n");
			OsTest::WriteBytes(Resources + "/ops/__pycache__/__init__.cpython-311.pyc", "pyc");
			OsTest::WriteBytes(Resources + "/third_party/lib/mod.py", "# lib\n");
			OsTest::WriteBytes(Resources + "/third_party/lib/__pycache__/mod.pyc", "pyc");
			// Earlier registrations go first, so the descriptor added next is the one whose
			// Resources folder the installer copies from.
			StandIn::ResetPlugins();
			StandIn::AddPluginFromDescriptor(F(Plugin + "/Dravik.uplugin"));
			FakePath = PutFake("Blender/blender.exe");
			Install.Executable = F(FakePath);
			// Filled by hand rather than by a version probe. The numbers have to agree with
			// AddonDir, whose path holds 4.5: major and minor without the patch.
			Install.Version = TEXT("4.5.3");
			Install.Major = 4;
			Install.Minor = 5;
			Install.Patch = 3;
		}

		// Runs the job on the calling thread and returns once it has ended, so the state read back
		// from the registry is final. A test that needs two jobs at once has to call this from a
		// thread of its own.
		FTessaronAsyncJob RunJob(bool bUninstall)
		{
			const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("blender"), TEXT("install_addon"));
			FBlenderAddonJob Job;
			Job.JobId = JobId;
			Job.Install = Install;
			Job.bUninstall = bUninstall;
			FBlenderAddonInstaller::Run(Job);
			FTessaronAsyncJob Out;
			EXPECT_TRUE(FTessaronAsyncJobRegistry::Get().GetJob(JobId, Out));
			return Out;
		}

		std::string AddonDir() const { return Temp.Path("AppData/Blender Foundation/Blender/4.5/scripts/addons/dravik_bridge"); }

		// Lists regular files as paths relative to the add-on folder, such as ops/__init__.py.
		// Directory iteration has no fixed order, hence the sort. The iterator throws when the
		// folder is missing, so call this only after an install that succeeded.
		std::vector<std::string> AddonFiles() const
		{
			std::vector<std::string> Files;
			for (const auto& Entry : std::filesystem::recursive_directory_iterator(AddonDir()))
			{
				if (Entry.is_regular_file())
				{
					Files.push_back(std::filesystem::relative(Entry.path(), AddonDir()).string());
				}
			}
			std::sort(Files.begin(), Files.end());
			return Files;
		}

		std::string Resources;
		std::string FakePath;
		FBlenderInstall Install;
	};

	TEST_F(FBlenderInstallerTest, InstallCopiesThePackageAndEnablesIt)
	{
		// Left over from an older package: removed by the new install.
		std::filesystem::create_directories(AddonDir());
		OsTest::WriteBytes(AddonDir() + "/stale.py", "old");
		const FTessaronAsyncJob Job = RunJob(false);
		ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << U8(Job.Error);
		// The exact list shows three things at once: dravik_bridge.py arrives as __init__.py,
		// stale.py is gone and no compiled file came along. LICENSE stands first because capitals
		// sort before the underscore and small letters.
		EXPECT_EQ(AddonFiles(), (std::vector<std::string>{"LICENSE", "__init__.py", "ops/__init__.py", "parity.py", "third_party/lib/mod.py"}));
		EXPECT_EQ(OsTest::ReadBytes(AddonDir() + "/__init__.py"), "# bridge\n");
		EXPECT_EQ(Str(Job.Result, TEXT("addon_dir")), AddonDir());
		EXPECT_EQ(Str(Job.Result, TEXT("blender_version")), "4.5.3");
		EXPECT_TRUE(Job.Result->GetBoolField(TEXT("installed")));
		EXPECT_EQ(Str(Job.Result, TEXT("token_file")), Temp.Path("LocalAppData/Dravik/blender_token"));
		const std::string Calls = FakeLog(FakePath, "calls.log");
		// The log is compared whole, so a second run or an extra argument fails too. Saving the
		// preferences after default_set=True is what keeps the add-on enabled in later Blender
		// starts.
		EXPECT_EQ(Calls, "[\"-b\", \"--python-expr\", \"import addon_utils, bpy; addon_utils.enable('dravik_bridge', default_set=True, persistent=True); bpy.ops.wm.save_userpref()\"]\n")
			<< "the user's own preferences are loaded and saved (no factory start-up)";
	}

	TEST_F(FBlenderInstallerTest, BlenderFailures)
	{
		struct FCase
		{
			const char* Name;
			std::string Config;
			bool bUninstall;
			// The error is checked at both ends: the start shows the exit code and that standard
			// output comes before standard error, the end shows that the last line of output was
			// kept.
			std::string ErrorStart;
			std::string ErrorEnd;
		};
		// The first case exits 0, so the traceback alone has to make the job fail; the second has
		// no traceback and fails by its exit code.
		const FCase Cases[] = {
			{"traceback with exit 0", "{\"expr_stdout\": \"loading\\n\", \"expr_stderr\": \"Traceback (most recent call last):\\nModuleNotFoundError: x\\n\"}", false,
				"Blender exited 0: loading\nTraceback", "ModuleNotFoundError: x\n"},
			{"non-zero exit on uninstall", "{\"expr_stdout\": \"bad\", \"expr_exit\": 3}", true, "Blender exited 3: bad", "bad"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			std::filesystem::create_directories(AddonDir());
			// Gives the uninstall case something to remove.
			OsTest::WriteBytes(AddonDir() + "/__init__.py", "x");
			Script(FakePath, Case.Config);
			const FTessaronAsyncJob Job = RunJob(Case.bUninstall);
			EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
			const std::string Error = U8(Job.Error);
			// rfind with position 0 can match only at the very start, so this is a prefix test.
			EXPECT_EQ(Error.rfind(Case.ErrorStart, 0), 0u) << Error;
			EXPECT_EQ(Error.substr(Error.size() - Case.ErrorEnd.size()), Case.ErrorEnd);
			if (Case.bUninstall)
			{
				EXPECT_FALSE(std::filesystem::exists(AddonDir())) << "removed whatever Blender answered";
			}
		}
	}

	TEST_F(FBlenderInstallerTest, WithoutAnAbsoluteAppDataNothingIsWrittenOrDeleted)
	{
		// A relative folder would land in the editor's working directory: run the test from a folder of its own.
		const std::filesystem::path Previous = std::filesystem::current_path();
		const std::string WorkDir = Temp.Path("cwd");
		// This folder lies where an add-ons path without its AppData part would resolve from the
		// working directory; keep.txt would show a delete or an overwrite.
		std::filesystem::create_directories(WorkDir + "/Blender Foundation/Blender/4.5/scripts/addons/dravik_bridge");
		OsTest::WriteBytes(WorkDir + "/Blender Foundation/Blender/4.5/scripts/addons/dravik_bridge/keep.txt", "mine");
		// The working directory belongs to the whole process and is put back after the loop. The
		// loop uses EXPECT because a failing ASSERT would return early and skip that.
		std::filesystem::current_path(WorkDir);
		for (const char* AppData : {"", "relative/AppData"})
		{
			SCOPED_TRACE(AppData);
			FPlatformMisc::SetEnvironmentVar(TEXT("APPDATA"), *F(AppData));
			for (const bool bUninstall : {false, true})
			{
				const FTessaronAsyncJob Job = RunJob(bUninstall);
				EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
				EXPECT_EQ(U8(Job.Error), std::string("APPDATA does not name an absolute folder ('") + AppData + "'); cannot find Blender's add-ons folder");
			}
		}
		std::filesystem::current_path(Previous);
		EXPECT_EQ(OsTest::ReadBytes(WorkDir + "/Blender Foundation/Blender/4.5/scripts/addons/dravik_bridge/keep.txt"), "mine");
		EXPECT_FALSE(std::filesystem::exists(WorkDir + "/relative"));
		EXPECT_TRUE(FakeLog(FakePath, "calls.log").empty()) << "Blender is not run";
	}

	TEST_F(FBlenderInstallerTest, AHangingBlenderIsStoppedAtTheTimeLimit)
	{
		Script(FakePath, "{\"expr_hang\": true}");
		// The 300 s limit is reached on the virtual clock, so the test does not have to sit it
		// out.
		StandIn::UseVirtualClock();
		const FTessaronAsyncJob Job = RunJob(false);
		EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
		EXPECT_EQ(U8(Job.Error).rfind("Blender did not finish within 300 s and was stopped", 0), 0u) << U8(Job.Error);
	}

	TEST_F(FBlenderInstallerTest, OneJobPerBlenderVersionAtATime)
	{
		// The first job's Blender runs until the fake is released, so the second job certainly meets it.
		Script(FakePath, "{\"expr_hold\": true}");
		// Written by the other thread and read only after join.
		FTessaronAsyncJob First;
		std::thread Running([&]() { First = RunJob(false); });
		bool bFirstRuns = false;
		// Waits up to 3000 x 0.02 s = 60 s for the fake to log its call, the sign that the first
		// job is inside its Blender run.
		for (int32 Attempt = 0; Attempt < 3000 && !bFirstRuns; ++Attempt)
		{
			bFirstRuns = !FakeLog(FakePath, "calls.log").empty();
			if (!bFirstRuns)
			{
				FPlatformProcess::Sleep(0.02f);
			}
		}
		const FTessaronAsyncJob Second = bFirstRuns ? RunJob(true) : FTessaronAsyncJob();
		// Released and joined before the first ASSERT, even when the fake never started: a failing
		// ASSERT returns, and destroying a thread that is still joinable ends the whole process.
		OsTest::WriteBytes((std::filesystem::path(FakePath).parent_path() / "release").string(), "");
		Running.join();
		ASSERT_TRUE(bFirstRuns) << "the first job's Blender never started";
		EXPECT_EQ(Second.Status, ETessaronAsyncJobStatus::Failed);
		EXPECT_EQ(U8(Second.Error), "another add-on install for Blender 4.5 is still running; retry when it ends");
		EXPECT_EQ(First.Status, ETessaronAsyncJobStatus::Completed) << U8(First.Error);
		EXPECT_TRUE(std::filesystem::exists(AddonDir() + "/__init__.py")) << "the refused uninstall touched nothing";
		EXPECT_EQ(RunJob(true).Status, ETessaronAsyncJobStatus::Completed) << "free again afterwards";
	}
}
