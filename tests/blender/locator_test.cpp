// The locator on temporary trees of fake Blenders: version text, minimum, sources in order, ranking, the
// caches, and the places it must never probe.
#include "blender_test_fixture.h"

#include "StandIn/Clock.h"

#include <algorithm>
#include <chrono>

namespace
{
	using namespace BlenderTest;

	class FBlenderLocatorTest : public FBlenderTest
	{
	protected:
		std::string Fake(const std::string& Relative, const std::string& VersionText)
		{
			return PutFake(Relative, "{\"version_text\": \"" + VersionText + "\"}");
		}

		void Find(TOptional<FBlenderInstall>& Out, FString& Error, bool bRescan = false) { FBlenderLocator::FindBlender(Out, Error, bRescan); }
	};

	TEST(BlenderLocatorParsing, VersionText)
	{
		struct FCase
		{
			const char* Text;
			bool bOk;
			const char* Version;
			bool bLTS;
		};
		const FCase Cases[] = {
			{"Blender 4.2.3 LTS\n\tbuild date: 2024", true, "4.2.3", true},
			{"Blender 5.0\n", true, "5.0.0", false},
			{"noise\nBlender 4.10.1\nBlender 9.9.9", true, "4.10.1", false},
			{"Blender 0.1", false, "", false},
			{"blender 4.2.0", false, "", false},
			{"", false, "", false},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Text);
			FBlenderInstall Install;
			EXPECT_EQ(FBlenderLocator::ParseVersionOutput(F(Case.Text), Install), Case.bOk);
			if (Case.bOk)
			{
				EXPECT_EQ(U8(Install.Version), Case.Version);
				EXPECT_EQ(Install.bLTS, Case.bLTS);
			}
		}
	}

	TEST_F(FBlenderLocatorTest, MinimumVersionIsMajorMinorComparedAsIntegers)
	{
		struct FCase
		{
			const char* Minimum;
			int32 Major;
			int32 Minor;
			bool bMeets;
		};
		// Against an install of 4.9.0.
		const FCase Cases[] = {
			{"4.2", 4, 2, true},
			{"4.2.1", 4, 2, true},
			{"4.10", 4, 10, false},
			{"4.9", 4, 9, true},
			{"5", 5, 0, false},
			{"", 0, 0, true},
			{"abc", 0, 0, true},
		};
		FBlenderInstall Install;
		Install.Major = 4;
		Install.Minor = 9;
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Minimum);
			Settings().MinBlenderVersion = F(Case.Minimum);
			int32 Major = -1;
			int32 Minor = -1;
			FBlenderLocator::GetMinimumVersion(Major, Minor);
			EXPECT_EQ(Major, Case.Major);
			EXPECT_EQ(Minor, Case.Minor);
			EXPECT_EQ(Install.MeetsMinimum(), Case.bMeets);
		}
	}

	TEST(BlenderLocatorParsing, AssociationCommand)
	{
		struct FCase
		{
			const char* Command;
			const char* Executable;
		};
		const FCase Cases[] = {
			{"\"C:\\Program Files\\Blender Foundation\\Blender 4.2\\blender-launcher.exe\" \"%1\"", "C:\\Program Files\\Blender Foundation\\Blender 4.2\\blender-launcher.exe"},
			{"C:\\Blender\\blender.exe %1", "C:\\Blender\\blender.exe"},
			{"C:\\Blender\\blender.exe", "C:\\Blender\\blender.exe"},
			{"\"C:\\No Close\\blender.exe", "C:\\No Close\\blender.exe"},
			{"\"\" rest", "\" rest"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Command);
			EXPECT_EQ(U8(FBlenderLocator::ParseAssociationCommand(F(Case.Command))), Case.Executable);
		}
	}

	TEST_F(FBlenderLocatorTest, SettingWithBlanksAndQuotesIsUsedEvenBelowTheMinimum)
	{
		const std::string Path = Fake("Old/blender.exe", "Blender 3.6.5");
		Settings().BlenderExecutablePath = F("  \"" + Path + "\"  ");
		TOptional<FBlenderInstall> Found;
		FString Error;
		Find(Found, Error);
		ASSERT_TRUE(Found.IsSet()) << U8(Error);
		EXPECT_EQ(U8(Found->Source), "setting");
		EXPECT_EQ(U8(Found->Executable), Path);
		EXPECT_EQ(Text(Found->ToJson()), "{\"executable\":\"" + Path + "\",\"version\":\"3.6.5\",\"lts\":false,\"source\":\"setting\",\"meets_minimum\":false}");
	}

	TEST_F(FBlenderLocatorTest, ABrokenSettingEndsTheSearch)
	{
		FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(Fake("Env/blender.exe", "Blender 4.5.0")));
		struct FCase
		{
			std::string Setting;
			std::string Reason;
		};
		const std::string Missing = Temp.Path("nowhere/blender.exe");
		const std::string Other = Fake("Other/blender-launcher.exe", "Blender 4.5.0");
		const FCase Cases[] = {
			{Missing, "not found: " + Missing},
			// Any other program would be started with Blender's arguments.
			{Other, "not a blender.exe: " + Other},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Setting);
			Settings().BlenderExecutablePath = F(Case.Setting);
			TOptional<FBlenderInstall> Found;
			FString Error;
			Find(Found, Error, true);
			EXPECT_FALSE(Found.IsSet());
			EXPECT_EQ(U8(Error), "BlenderExecutablePath is set but invalid (" + Case.Reason + "). Fix it with blender.set_path or clear it to auto-detect.");
		}
	}

	TEST_F(FBlenderLocatorTest, EnvironmentTooOldIsPassedOverForTheNewestCandidate)
	{
		const std::string Old = Fake("Env/blender.exe", "Blender 3.6.2");
		FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(Old));
		FPlatformMisc::SetEnvironmentVar(TEXT("ProgramFiles"), *F(Temp.Path("PF")));
		Fake("PF/Blender Foundation/Blender 4.2/blender.exe", "Blender 4.2.9 LTS");
		const std::string Newest = Fake("PF/Blender Foundation/Blender 4.5/blender.exe", "Blender 4.5.3");
		Fake("PF/Blender Foundation/Blender 4.1/blender.exe", "Blender 4.1.1");
		TOptional<FBlenderInstall> Found;
		FString Error;
		Find(Found, Error);
		ASSERT_TRUE(Found.IsSet()) << U8(Error);
		EXPECT_EQ(U8(Found->Executable), Newest);
		EXPECT_EQ(U8(Found->Source), "detected");

		// With nothing new enough, every reason is named, the environment's last.
		Settings().MinBlenderVersion = TEXT("9.0");
		Find(Found, Error, true);
		EXPECT_FALSE(Found.IsSet());
		const std::string Message = U8(Error);
		EXPECT_NE(Message.find("Blender not found ("), std::string::npos) << Message;
		EXPECT_NE(Message.find(Newest + " is 4.5.3, older than the minimum"), std::string::npos) << Message;
		EXPECT_NE(Message.find("; DRAVIK_BLENDER=" + Old + " rejected (too old))"), std::string::npos) << Message;
	}

	TEST_F(FBlenderLocatorTest, RankingNewestFirstAndLTSBeforeTheSameVersion)
	{
		FPlatformMisc::SetEnvironmentVar(TEXT("ProgramFiles"), *F(Temp.Path("PF")));
		FPlatformMisc::SetEnvironmentVar(TEXT("ProgramW6432"), *F(Temp.Path("PF64")));
		const std::string Plain = Fake("PF/Blender Foundation/Blender A/blender.exe", "Blender 4.2.9");
		const std::string Lts = Fake("PF64/Blender Foundation/Blender B/blender.exe", "Blender 4.2.9 LTS");
		const std::string Steam = Fake("PF/Steam/steamapps/common/Blender/blender.exe", "Blender 4.10.0");
		TArray<FBlenderInstall> Candidates;
		TArray<FString> Rejected;
		FBlenderLocator::ListCandidates(Candidates, Rejected);
		ASSERT_EQ(Candidates.Num(), 3);
		EXPECT_EQ(U8(Candidates[0].Executable), Steam);
		EXPECT_EQ(U8(Candidates[1].Executable), Lts);
		EXPECT_EQ(U8(Candidates[2].Executable), Plain);
		EXPECT_TRUE(Rejected.IsEmpty());
	}

	TEST_F(FBlenderLocatorTest, UnfinishedDownloadsAndWindowsAppsAreNeverProbed)
	{
		const std::string Cache = Temp.Path("LocalAppData/Dravik/blender");
		const std::string Finished = Fake("LocalAppData/Dravik/blender/4.2.9/blender-4.2.9-windows-x64/blender.exe", "Blender 4.2.9 LTS");
		const std::string Partial = Fake("LocalAppData/Dravik/blender/4.5.0.partial/blender-4.5.0-windows-x64/blender.exe", "Blender 4.5.0");
		const std::string Store = Fake("Microsoft/WindowsApps/blender.exe", "Blender 4.6.0");
		const std::string OnPath = Fake("Tools/blender.exe", "Blender 4.3.0");
		FPlatformMisc::SetEnvironmentVar(TEXT("PATH"), *F(Temp.Path("Microsoft/WindowsApps") + ";;" + Temp.Path("Tools")));
		const int32 RunsBefore = FBlenderLocator::GetProbeRunCount();
		TArray<FBlenderInstall> Candidates;
		TArray<FString> Rejected;
		FBlenderLocator::ListCandidates(Candidates, Rejected);
		ASSERT_EQ(Candidates.Num(), 2);
		EXPECT_EQ(U8(Candidates[0].Executable), OnPath);
		EXPECT_EQ(U8(Candidates[0].Source), "detected");
		EXPECT_EQ(U8(Candidates[1].Executable), Finished);
		EXPECT_EQ(U8(Candidates[1].Source), "cache");
		EXPECT_EQ(FBlenderLocator::GetProbeRunCount() - RunsBefore, 2);
		EXPECT_TRUE(FakeLog(Partial, "calls.log").empty());
		EXPECT_TRUE(FakeLog(Store, "calls.log").empty());
	}

	TEST_F(FBlenderLocatorTest, ProbesAreCachedByTimeStampAndAFailedSearchByItsShortText)
	{
		const std::string Path = Fake("Env/blender.exe", "no version here");
		FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(Path));
		TOptional<FBlenderInstall> Found;
		FString Error;
		Find(Found, Error);
		EXPECT_EQ(U8(Error), "Blender not found (DRAVIK_BLENDER=" + Path + " rejected (" + Path + " did not report a Blender version (exit 0)))");
		Find(Found, Error);
		EXPECT_EQ(U8(Error), "Blender not found") << "a cached failure does not repeat its reasons";
		Find(Found, Error, true);
		const std::string Calls = FakeLog(Path, "calls.log");
		EXPECT_EQ(std::count(Calls.begin(), Calls.end(), '\n'), 1) << "an unchanged file is probed once";

		// Replaced in place: a new time stamp, a new probe.
		Script(Path, "{\"version_text\": \"Blender 4.4.1\"}");
		std::filesystem::last_write_time(Path, std::filesystem::last_write_time(Path) + std::chrono::seconds(5));
		Find(Found, Error, true);
		ASSERT_TRUE(Found.IsSet()) << U8(Error);
		EXPECT_EQ(U8(Found->Version), "4.4.1");
		EXPECT_EQ(U8(Found->Source), "env");
	}

	TEST_F(FBlenderLocatorTest, AHangingVersionProbeIsStoppedAtItsTimeLimit)
	{
		const std::string Path = Fake("Hang/blender.exe", "");
		Script(Path, "{\"version_hang\": true}");
		StandIn::UseVirtualClock();
		FBlenderInstall Install;
		FString Error;
		EXPECT_FALSE(FBlenderLocator::ProbeBlender(F(Path), Install, Error));
		EXPECT_EQ(U8(Error), Path + " did not report a Blender version within 60 s (stopped)");
	}
}
