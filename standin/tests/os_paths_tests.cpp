#include "HAL/PlatformProcess.h"
#include "Misc/App.h"
#include "Misc/Paths.h"
#include "StandIn/Project.h"

#include "os_test_helpers.h"

#include <cstdlib>
#include <optional>
#include <unistd.h>

using OsTest::F;
using OsTest::U8;

namespace
{
	std::string Cwd()
	{
		char Buffer[4096];
		return getcwd(Buffer, sizeof(Buffer)) ? std::string(Buffer) : std::string();
	}

	// Sets or clears an environment variable for one test and puts the old value back.
	class FScopedEnv
	{
	public:
		FScopedEnv(const char* InName, const char* Value) : Name(InName)
		{
			if (const char* Old = std::getenv(InName))
			{
				Previous = Old;
			}
			if (Value)
			{
				setenv(InName, Value, 1);
			}
			else
			{
				unsetenv(InName);
			}
		}
		~FScopedEnv()
		{
			if (Previous)
			{
				setenv(Name.c_str(), Previous->c_str(), 1);
			}
			else
			{
				unsetenv(Name.c_str());
			}
		}

	private:
		std::string Name;
		std::optional<std::string> Previous;
	};
}

TEST(OsPaths, FilenamePartsFollowTheLastComponent)
{
	struct FCase
	{
		const char* Path;
		const char* Clean;
		const char* Base;
		const char* Extension;
		const char* Folder;
		const char* Leaf;
	};
	const FCase Cases[] = {
		{ "/a/b/c.txt", "c.txt", "c", "txt", "/a/b", "c.txt" },
		{ "c.tar.gz", "c.tar.gz", "c.tar", "gz", "", "c.tar.gz" },
		{ "/a/b.d/file", "file", "file", "", "/a/b.d", "file" },
		{ "a\\b\\c.json", "c.json", "c", "json", "a\\b", "c.json" },
		{ "/a/b/", "", "", "", "/a/b", "b" },
		{ ".gitignore", ".gitignore", "", "gitignore", "", ".gitignore" },
		{ "", "", "", "", "", "" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Path);
		const FString Path = F(Case.Path);
		EXPECT_EQ(U8(FPaths::GetCleanFilename(Path)), Case.Clean);
		EXPECT_EQ(U8(FPaths::GetBaseFilename(Path)), Case.Base);
		EXPECT_EQ(U8(FPaths::GetExtension(Path)), Case.Extension);
		EXPECT_EQ(U8(FPaths::GetExtension(Path, true)), *Case.Extension ? std::string(".") + Case.Extension : std::string());
		EXPECT_EQ(U8(FPaths::GetPath(Path)), Case.Folder);
		EXPECT_EQ(U8(FPaths::GetPathLeaf(Path)), Case.Leaf);
	}
	EXPECT_EQ(U8(FPaths::GetBaseFilename(TEXT("/a/b/c.txt"), false)), "/a/b/c");

	FString Folder, Name, Extension;
	FPaths::Split(TEXT("/x/y/z.uasset"), Folder, Name, Extension);
	EXPECT_EQ(U8(Folder), "/x/y");
	EXPECT_EQ(U8(Name), "z");
	EXPECT_EQ(U8(Extension), "uasset");
}

TEST(OsPaths, ChangeExtensionOnlyReplacesWhileSetExtensionAlsoAdds)
{
	struct FCase
	{
		const char* Path;
		const char* NewExtension;
		const char* Changed;
		const char* Set;
	};
	const FCase Cases[] = {
		{ "/a/b.txt", "json", "/a/b.json", "/a/b.json" },
		{ "/a/b.txt", ".json", "/a/b.json", "/a/b.json" },
		{ "/a/b", "json", "/a/b", "/a/b.json" },
		{ "/a.d/b", "json", "/a.d/b", "/a.d/b.json" },
		{ "/a/b.txt", "", "/a/b", "/a/b" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(std::string(Case.Path) + " -> " + Case.NewExtension);
		EXPECT_EQ(U8(FPaths::ChangeExtension(F(Case.Path), F(Case.NewExtension))), Case.Changed);
		EXPECT_EQ(U8(FPaths::SetExtension(F(Case.Path), F(Case.NewExtension))), Case.Set);
	}
}

TEST(OsPaths, CombineJoinsWithSingleSlashes)
{
	const FString Root(TEXT("/root"));
	EXPECT_EQ(U8(FPaths::Combine(TEXT("a"), TEXT("b"), TEXT("c.txt"))), "a/b/c.txt");
	EXPECT_EQ(U8(FPaths::Combine(TEXT("a/"), TEXT("/b"))), "a/b");
	EXPECT_EQ(U8(FPaths::Combine(Root, TEXT("Saved"), FString(TEXT("x.json")))), "/root/Saved/x.json");
	EXPECT_EQ(U8(FPaths::Combine(Root, TEXT(""))), "/root");
	EXPECT_EQ(U8(FPaths::Combine(TEXT(""), TEXT("b"))), "b");
}

TEST(OsPaths, CollapseRelativeDirectoriesResolvesDotsAndRefusesToClimbAboveTheStart)
{
	struct FCase
	{
		const char* Input;
		const char* Expected;
		bool bResolved;
	};
	const FCase Cases[] = {
		{ "a/./b", "a/b", true },
		{ "/a/b/../c", "/a/c", true },
		{ "/a/b/..", "/a", true },
		{ "/a/b/../", "/a/", true },
		{ "/a/b/", "/a/b/", true },
		{ "a//b/../c", "a/c", true },
		// An empty component is not a folder: "/proj//.." is "/", so this is /etc, not /proj/etc.
		{ "/proj//../etc", "/etc", true },
		{ "a\\b\\..\\c", "a/c", true },
		{ "/a/./././b", "/a/b", true },
		{ "a/..", "", true },
		{ "/a/b/../../..", "/..", false },
		{ "/..", "/..", false },
		{ "../a", "../a", false },
		{ "a/../../b", "../b", false },
		{ "C:/a/../..", "C:/..", false },
		{ "/a/.../b", "/a/.../b", true },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Input);
		FString Path = F(Case.Input);
		EXPECT_EQ(FPaths::CollapseRelativeDirectories(Path), Case.bResolved);
		EXPECT_EQ(U8(Path), Case.Expected);
	}
}

TEST(OsPaths, ConvertRelativePathToFullResolvesAgainstTheBase)
{
	struct FCase
	{
		const char* Base;
		const char* Path;
		const char* Expected;
	};
	const FCase Cases[] = {
		{ "/base/", "x/y.txt", "/base/x/y.txt" },
		{ "/base", "x", "/base/x" },
		{ "/base/", "/abs/p", "/abs/p" },
		{ "/base/sub/", "../x", "/base/x" },
		{ "/base/", "dir/", "/base/dir/" },
		{ "/base/", "", "/base/" },
		{ "/base/", "a//b/./c", "/base/a/b/c" },
		// Climbing above the root leaves ".." in place, so the result is under no folder.
		{ "/base/", "../../etc/passwd", "/../etc/passwd" },
		{ "/", "..", "/.." },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(std::string(Case.Base) + " + " + Case.Path);
		EXPECT_EQ(U8(FPaths::ConvertRelativePathToFull(F(Case.Base), F(Case.Path))), Case.Expected);
	}

	EXPECT_EQ(U8(FPaths::ConvertRelativePathToFull(TEXT("rel/file.txt"))), Cwd() + "/rel/file.txt");
	EXPECT_EQ(U8(FPaths::ConvertRelativePathToFull(TEXT("/x/../y"))), "/y");
	EXPECT_EQ(U8(FString(FPlatformProcess::BaseDir())), Cwd() + "/");
}

TEST(OsPaths, IsUnderDirectoryComparesFullPathsComponentWise)
{
	struct FCase
	{
		const char* Path;
		const char* Directory;
		bool bUnder;
	};
	const FCase Cases[] = {
		{ "/p/a.txt", "/p", true },
		{ "/p/a.txt", "/p/", true },
		{ "/p", "/p", true },
		{ "/p/", "/p", true },
		{ "/p/sub/../a", "/p", true },
		{ "/p//a", "/p", true },
		{ "/p2/a", "/p", false },
		{ "/p/../etc/x", "/p", false },
		{ "/p/../p2/x", "/p", false },
		{ "/P/a", "/p", false },
		{ "/a", "/", true },
		{ "/", "/p", false },
		// Anything that climbs above the root is refused outright, even if it would come back down.
		{ "/p/../../p/a", "/p", false },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(std::string(Case.Path) + " in " + Case.Directory);
		EXPECT_EQ(FPaths::IsUnderDirectory(F(Case.Path), F(Case.Directory)), Case.bUnder);
	}
	EXPECT_TRUE(FPaths::IsUnderDirectory(TEXT("some/relative/file"), F(Cwd())));
}

TEST(OsPaths, MakePathRelativeToWalksUpFromTheFolder)
{
	struct FCase
	{
		const char* Path;
		const char* RelativeTo;
		const char* Expected;
	};
	const FCase Cases[] = {
		{ "/a/b/c.txt", "/a/", "b/c.txt" },
		{ "/a/b/c.txt", "/a/x/", "../b/c.txt" },
		{ "/a/b/c.txt", "/a/x/file.bin", "../b/c.txt" },
		{ "/x/y", "/a/b/", "../../x/y" },
		{ "/a/b/", "/a/b/", "" },
		{ "/a/b/c/", "/a/", "b/c/" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(std::string(Case.Path) + " from " + Case.RelativeTo);
		FString Path = F(Case.Path);
		EXPECT_TRUE(FPaths::MakePathRelativeTo(Path, *F(Case.RelativeTo)));
		EXPECT_EQ(U8(Path), Case.Expected);
	}
}

TEST(OsPaths, NormalisingAndSmallPredicates)
{
	struct FCase
	{
		const char* Input;
		const char* Directory;
	};
	const FCase Cases[] = {
		{ "a\\b\\", "a/b" },
		{ "/a/b/", "/a/b" },
		{ "/", "/" },
		{ "C:/", "C:/" },
		{ "/a/b", "/a/b" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Input);
		FString Path = F(Case.Input);
		FPaths::NormalizeDirectoryName(Path);
		EXPECT_EQ(U8(Path), Case.Directory);
	}

	FString Backslashes(TEXT("a\\b\\c.txt"));
	FPaths::NormalizeFilename(Backslashes);
	EXPECT_EQ(U8(Backslashes), "a/b/c.txt");

	FString Doubled(TEXT("/a//b///c"));
	FPaths::RemoveDuplicateSlashes(Doubled);
	EXPECT_EQ(U8(Doubled), "/a/b/c");

	EXPECT_TRUE(FPaths::IsRelative(TEXT("a/b")));
	EXPECT_TRUE(FPaths::IsRelative(TEXT("")));
	EXPECT_FALSE(FPaths::IsRelative(TEXT("/a")));
	EXPECT_FALSE(FPaths::IsRelative(TEXT("C:/a")));

	EXPECT_TRUE(FPaths::IsSamePath(TEXT("/a/b/"), TEXT("/a/./b")));
	EXPECT_FALSE(FPaths::IsSamePath(TEXT("/a/B"), TEXT("/a/b")));

	EXPECT_EQ(U8(FPaths::MakeValidFileName(TEXT("a:b/c*?d\te"))), "abcde");
	EXPECT_EQ(U8(FPaths::MakeValidFileName(TEXT("a:b/c"), TEXT('_'))), "a_b_c");
}

TEST(OsPaths, ProjectFileDecidesTheProjectFolders)
{
	OsTest::FTempDir Temp;
	StandIn::SetProjectFile(Temp.File("MyGame/MyGame.uproject"));
	StandIn::SetEngineDir(Temp.File("UE/Engine"));
	const std::string Project = Temp.Path("MyGame/");

	EXPECT_EQ(U8(FPaths::ProjectDir()), Project);
	EXPECT_EQ(U8(FPaths::GetProjectFilePath()), Project + "MyGame.uproject");
	EXPECT_EQ(U8(FPaths::ProjectSavedDir()), Project + "Saved/");
	EXPECT_EQ(U8(FPaths::ProjectConfigDir()), Project + "Config/");
	EXPECT_EQ(U8(FPaths::ProjectContentDir()), Project + "Content/");
	EXPECT_EQ(U8(FPaths::ProjectPluginsDir()), Project + "Plugins/");
	EXPECT_EQ(U8(FPaths::ProjectIntermediateDir()), Project + "Intermediate/");
	EXPECT_EQ(U8(FPaths::ProjectLogDir()), Project + "Saved/Logs/");
	EXPECT_EQ(U8(FString(FApp::GetProjectName())), "MyGame");
	EXPECT_EQ(U8(FPaths::EngineDir()), Temp.Path("UE/Engine/"));
	EXPECT_EQ(U8(FPaths::EnginePluginsDir()), Temp.Path("UE/Engine/Plugins/"));
	EXPECT_EQ(U8(FPaths::EngineSourceDir()), Temp.Path("UE/Engine/Source/"));
	EXPECT_EQ(U8(FPaths::RootDir()), Temp.Path("UE/"));

	FApp::SetProjectName(TEXT("Renamed"));
	EXPECT_EQ(U8(FString(FApp::GetProjectName())), "Renamed");

	// A relative project file is taken from the working directory.
	StandIn::SetProjectFile(TEXT("Rel/Rel.uproject"));
	EXPECT_EQ(U8(FPaths::ProjectDir()), Cwd() + "/Rel/");
	EXPECT_EQ(U8(FString(FApp::GetProjectName())), "Rel");

	StandIn::ResetProjectAndEngineDirs();
}

TEST(OsPaths, DefaultProjectIsAPerProcessTempFolderCreatedOnDemand)
{
	StandIn::ResetProjectAndEngineDirs();
	const FString Root = StandIn::GetDefaultStandInRoot();
	const FString Project = FPaths::ProjectDir();
	EXPECT_TRUE(U8(Project).rfind(U8(Root), 0) == 0) << U8(Project);
	EXPECT_EQ(U8(Project).back(), '/');
	EXPECT_NE(U8(Root).find(std::to_string(getpid())), std::string::npos);
	EXPECT_TRUE(FPaths::DirectoryExists(Project));
	EXPECT_TRUE(FPaths::DirectoryExists(FPaths::EngineDir()));
	EXPECT_EQ(U8(FPaths::GetProjectFilePath()), U8(Project) + U8(FString(FApp::GetProjectName())) + ".uproject");
	EXPECT_FALSE(FPaths::IsProjectFilePathSet());
}

TEST(OsPaths, UserSettingsDirFollowsXdgConfigHome)
{
	{
		FScopedEnv Config("XDG_CONFIG_HOME", "/custom/config");
		EXPECT_EQ(U8(FPlatformProcess::UserSettingsDir()), "/custom/config/");
	}
	{
		FScopedEnv Config("XDG_CONFIG_HOME", nullptr);
		FScopedEnv Home("HOME", "/home/someone");
		EXPECT_EQ(U8(FPlatformProcess::UserSettingsDir()), "/home/someone/.config/");
		EXPECT_EQ(U8(FPlatformProcess::UserHomeDir()), "/home/someone/");
	}
	{
		// XDG says a relative value is ignored.
		FScopedEnv Config("XDG_CONFIG_HOME", "relative/config");
		FScopedEnv Home("HOME", "/home/someone");
		EXPECT_EQ(U8(FPlatformProcess::UserSettingsDir()), "/home/someone/.config/");
	}
	{
		FScopedEnv Tmp("TMPDIR", "/var/tmp");
		EXPECT_EQ(U8(FPlatformProcess::UserTempDir()), "/var/tmp/");
	}
}
