#include "CoreFilesTestUtils.h"

#include "HAL/FileManager.h"
#include "StandIn/LogCapture.h"
#include "StandIn/Plugins.h"
#include "TessaronStartupProbes.h"

#include <map>
#include <sys/stat.h>

using namespace CoreFilesTest;

namespace
{
	class StartupProbesTest : public FCoreFilesTest
	{
	protected:
		void SetUp() override
		{
			FCoreFilesTest::SetUp();
			Path.emplace("PATH", (Root / "bin").string());
			Home.emplace("HOME", (Root / "home").string());
			fs::create_directories(Root / "bin");
			StandIn::SetEngineDir(Str((Root / "Engine").string()));
			StandIn::ResetPlugins();
		}

		void TearDown() override
		{
			StandIn::ResetPlugins();
			if (FLogCategoryBase* Category = StandIn::FindLogCategory(TEXT("LogTessaron")))
			{
				Category->ResetToDefault();
			}
			Path.reset();
			Home.reset();
			FCoreFilesTest::TearDown();
		}

		// A program on PATH that prints Out and Err and exits with Code; with ExpectedArgs it exits 9 on
		// other arguments.
		void FakeProgram(const std::string& Name, const std::string& Out, const std::string& Err, int Code, const std::string& ExpectedArgs = "")
		{
			std::string Script = "#!/bin/sh\n";
			if (!ExpectedArgs.empty())
			{
				Script += "[ \"$*\" = \"" + ExpectedArgs + "\" ] || exit 9\n";
			}
			Script += "printf '%s' '" + Out + "'\nprintf '%s' '" + Err + "' >&2\nexit " + std::to_string(Code) + "\n";
			WriteBytes(Root / "bin" / Name, Script);
			chmod((Root / "bin" / Name).c_str(), 0755);
		}

		fs::path PluginDir() const { return Root / "Projects" / "MyGame" / "Plugins" / "Dravik"; }

		void AddDravikPlugin(const std::vector<std::string>& Skills)
		{
			fs::create_directories(PluginDir() / "Skills");
			for (const std::string& Skill : Skills)
			{
				fs::create_directories(PluginDir() / "Skills" / Skill);
			}
			StandIn::FPluginEntry Entry;
			Entry.Name = TEXT("Dravik");
			Entry.BaseDir = Str(PluginDir().string());
			StandIn::AddPlugin(Entry);
		}

		std::optional<FScopedEnv> Path;
		std::optional<FScopedEnv> Home;
	};

	struct FProgram
	{
		std::string Out;
		std::string Err;
		int Code;
	};
}

TEST_F(StartupProbesTest, PythonProbeTakesTheFirstCandidateThatAnswersAsPython3)
{
	struct FCase
	{
		const char* Name;
		std::map<std::string, FProgram> Programs;
		bool bFound;
		const char* Command;
		const char* Version;
	};
	const std::vector<FCase> Cases = {
		{"nothing on PATH", {}, false, "", ""},
		{"python is Python 2, python3 answers", {{"python", {"Python 2.7.18\n", "", 0}}, {"python3", {"Python 3.12.1\n", "", 0}}}, true, "python3", "Python 3.12.1"},
		{"version only on standard error", {{"python", {"", "  Python 3.11.4\n", 0}}}, true, "python", "Python 3.11.4"},
		{"a failing exit code does not count", {{"python", {"Python 3.9.0\n", "", 1}}, {"python3", {"Python 3.10.2\n", "", 0}}}, true, "python3", "Python 3.10.2"},
		{"letter case is ignored", {{"python", {"PYTHON 3.13.0\n", "", 0}}}, true, "python", "PYTHON 3.13.0"},
		{"only the launcher, asked for Python 3", {{"python", {"Python 2.7.18\n", "", 0}}, {"py", {"Python 3.10.0\n", "", 0}}}, true, "py", "Python 3.10.0"},
		{"no Python 3 anywhere", {{"python", {"Python 2.7.18\n", "", 0}}, {"python3", {"", "not found\n", 127}}, {"py", {"Python 2.7\n", "", 0}}}, false, "", ""},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		fs::remove_all(Root / "bin");
		fs::create_directories(Root / "bin");
		for (const auto& [Name, Program] : Case.Programs)
		{
			FakeProgram(Name, Program.Out, Program.Err, Program.Code, Name == "py" ? "-3 --version" : "--version");
		}
		const FTessaronPythonProbeResult Result = ProbeHostPython();
		EXPECT_EQ(Result.bHostPythonFound, Case.bFound);
		EXPECT_EQ(Result.HostPythonCommand, Str(Case.Command));
		EXPECT_EQ(Result.HostPythonVersion, Str(Case.Version));
	}
}

TEST_F(StartupProbesTest, EnginePythonAndTheHintBulletFollowTheCachedProbe)
{
	const fs::path EnginePython = Root / "Engine" / "Binaries" / "ThirdParty" / "Python3" / "Win64" / "python.exe";

	// No host Python, no engine interpreter: no hint.
	StandIn::FLogCapture Log;
	TessaronStartupProbes::RunPythonProbeAtStartup();
	EXPECT_FALSE(GetTessaronPythonProbeStatus().bEnginePythonExists);
	EXPECT_EQ(GetTessaronPythonProbeStatus().EnginePythonPath, Str(EnginePython.string()));
	EXPECT_TRUE(BuildPythonHintBulletIfNeeded().IsEmpty());
	EXPECT_TRUE(Log.Contains(TEXT("Dravik python probe: host=(not found) bundled=missing")));

	// The engine's interpreter exists and nothing answers on PATH: the hint names it.
	WriteBytes(EnginePython, "MZ");
	Log.Clear();
	TessaronStartupProbes::RunPythonProbeAtStartup();
	EXPECT_TRUE(Log.Contains(Str("Dravik python probe: host=(not found) bundled=present " + EnginePython.string())));
	EXPECT_EQ(Utf8(BuildPythonHintBulletIfNeeded()),
		"- Shell Python — no `python`/`python3`/`py` resolves on PATH on this machine. For Bash or\n"
		"  PowerShell tool calls (Tests/*.py, install_skills.py, ad-hoc) use the UE-bundled\n"
		"  interpreter:\n"
		"      " + EnginePython.string() + "\n"
		"  (The in-process `python_query` MCP action is unaffected — runs inside the editor.)\n");

	// A host Python: no hint.
	FakeProgram("python3", "Python 3.12.1\n", "", 0);
	Log.Clear();
	TessaronStartupProbes::RunPythonProbeAtStartup();
	EXPECT_TRUE(Log.Contains(Str("Dravik python probe: host=python3 (Python 3.12.1) bundled=present " + EnginePython.string())));
	EXPECT_TRUE(BuildPythonHintBulletIfNeeded().IsEmpty());
}

TEST_F(StartupProbesTest, SkillDetectionCountsEachPluginSkillFoundUnderTheUserOrTheProject)
{
	const fs::path User = Root / "home";
	const fs::path Project = Root / "Projects" / "MyGame";
	struct FCase
	{
		const char* Name;
		std::vector<fs::path> Folders; // created before detection
		bool bUser;
		bool bProject;
		int32 Count;
	};
	const std::vector<FCase> Cases = {
		{"nothing installed", {}, false, false, 0},
		{"only under the project's .agents", {Project / ".agents/skills/asset-gen"}, false, true, 1},
		{"one skill in both places counts once", {User / ".claude/skills/asset-gen", Project / ".claude/skills/asset-gen"}, true, true, 1},
		{"two skills in different roots", {User / ".agents/skills/asset-gen", Project / ".claude/skills/sequencer"}, true, true, 2},
		{"other folders do not count", {User / ".claude/skills/not-ours", User / "skills/asset-gen", Project / ".claude/asset-gen"}, false, false, 0},
	};
	AddDravikPlugin({"asset-gen", "sequencer", "blender"});
	WriteBytes(PluginDir() / "Skills" / "README.md", "not a skill");
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		fs::remove_all(User);
		fs::remove_all(Project / ".claude");
		fs::remove_all(Project / ".agents");
		for (const fs::path& Folder : Case.Folders)
		{
			fs::create_directories(Folder);
		}
		const FTessaronSkillInstallStatus Status = DetectInstalledSkills();
		EXPECT_EQ(Status.bUserSkillsFound, Case.bUser);
		EXPECT_EQ(Status.bProjectSkillsFound, Case.bProject);
		EXPECT_EQ(Status.InstalledSkillCount, Case.Count);
	}

	// A file named like a skill is not a skill folder.
	fs::remove_all(User);
	WriteBytes(User / ".claude/skills/asset-gen", "file");
	EXPECT_EQ(DetectInstalledSkills().InstalledSkillCount, 0);
}

TEST_F(StartupProbesTest, SkillDetectionWithoutThePluginOrItsSkillsFindsNothing)
{
	fs::create_directories(Root / "home/.claude/skills/asset-gen");
	EXPECT_EQ(DetectInstalledSkills().InstalledSkillCount, 0);

	AddDravikPlugin({});
	const FTessaronSkillInstallStatus Status = DetectInstalledSkills();
	EXPECT_FALSE(Status.bUserSkillsFound);
	EXPECT_EQ(Status.InstalledSkillCount, 0);
}

TEST_F(StartupProbesTest, StartupCachesTheSkillStatusAndARescanReplacesIt)
{
	AddDravikPlugin({"asset-gen"});
	StandIn::FLogCapture Log;
	TessaronStartupProbes::RunSkillProbeAtStartup();
	EXPECT_TRUE(Log.Contains(TEXT("Dravik skills installed: user=no project=no count=0")));
	EXPECT_EQ(GetTessaronSkillInstallStatus().InstalledSkillCount, 0);

	fs::create_directories(Root / "home/.claude/skills/asset-gen");
	StandIn::FindLogCategory(TEXT("LogTessaron"))->SetVerbosity(ELogVerbosity::Verbose);
	RefreshTessaronSkillInstallStatus();
	EXPECT_TRUE(Log.Contains(TEXT("Dravik skills re-scanned: user=yes project=no count=1")));
	EXPECT_TRUE(GetTessaronSkillInstallStatus().bUserSkillsFound);
	EXPECT_EQ(GetTessaronSkillInstallStatus().InstalledSkillCount, 1);
}

TEST_F(StartupProbesTest, BuildKindIsRelease)
{
	EXPECT_EQ(FString(GetTessaronBuildKind()), TEXT("release"));
	EXPECT_EQ(FString(GetTessaronBuildKindMarker()), TEXT("DRAVIK_BUILD_KIND=release"));
}

TEST_F(StartupProbesTest, PluginFileTimesInTheFutureAreSetToNow)
{
	const FDateTime Now = FDateTime::UtcNow();
	struct FCase
	{
		const char* Name;
		bool bRegisterPlugin;
		bool bDescriptor;
		double DescriptorOffsetSeconds;
		bool bRepaired;
	};
	const std::vector<FCase> Cases = {
		{"one second ahead", true, true, 1.0, true},
		{"equal to now", true, true, 0.0, false},
		{"in the past", true, true, -3600.0, false},
		{"no descriptor", true, false, 0.0, false},
		{"plug-in unknown", false, true, 1.0, false},
	};
	const std::vector<fs::path> Files = {PluginDir() / "Dravik.uplugin", PluginDir() / "Source/A.cpp", PluginDir() / "Resources/Deep/B.png"};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		fs::remove_all(PluginDir());
		StandIn::ResetPlugins();
		const FDateTime Future = Now + FTimespan::FromSeconds(7200);
		for (const fs::path& File : Files)
		{
			if (File.filename() == "Dravik.uplugin" && !Case.bDescriptor)
			{
				continue;
			}
			WriteBytes(File, "x");
			IFileManager::Get().SetTimeStamp(*Str(File.string()), Future);
		}
		if (Case.bDescriptor)
		{
			IFileManager::Get().SetTimeStamp(*Str(Files[0].string()), Now + FTimespan::FromSeconds(Case.DescriptorOffsetSeconds));
		}
		if (Case.bRegisterPlugin)
		{
			AddDravikPlugin({});
		}

		StandIn::FLogCapture Log;
		TessaronStartupProbes::NormalizeFutureMtimesIfNeeded();
		if (Case.bRepaired)
		{
			EXPECT_TRUE(Log.Contains(TEXT("Dravik.uplugin mtime 2026-01-01T00:00:01.000Z is in the future (now 2026-01-01T00:00:00.000Z) — normalizing plugin file timestamps")));
			EXPECT_TRUE(Log.Contains(TEXT("Normalized 3 file(s), 0 failed")));
			for (const fs::path& File : Files)
			{
				EXPECT_EQ(IFileManager::Get().GetTimeStamp(*Str(File.string())), Now) << File;
			}
		}
		else
		{
			EXPECT_EQ(Log.Count(TEXT("Normalized")), 0);
			EXPECT_EQ(IFileManager::Get().GetTimeStamp(*Str(Files[1].string())), Future);
		}
	}
}
