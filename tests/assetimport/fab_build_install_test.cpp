// The Fab build installer against the fake distribution point: resolve-only sizes, installs through the
// BuildPatchServices stand-in into the asset's work folder, the content roles, the failure texts, the 30-minute
// time-out on the virtual clock and the refusal on the game thread.
#include "AssetImport/Providers/FabBuildInstall.h"
#include "AssetImport/Providers/ImportProviderFiles.h"
#include "Async/Async.h"
#include "FabCdnRoutes.h"
#include "FakeServiceHost.h"
#include "HttpModule.h"
#include "Misc/Paths.h"
#include "ProviderTestSupport.h"
#include "StandIn/BuildPatchInstalls.h"
#include "StandIn/Clock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace ImportTest;
namespace fs = std::filesystem;

namespace
{
	TArray<uint8> FabBytes(const std::string& Text)
	{
		return TArray<uint8>(reinterpret_cast<const uint8*>(Text.data()), static_cast<int32>(Text.size()));
	}

	std::string FabReadFile(const std::string& Path)
	{
		std::ifstream In(Path, std::ios::binary);
		std::ostringstream Out;
		Out << In.rdbuf();
		return Out.str();
	}
}

class FabBuildInstallTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		StandIn::BecomeGameThread();
		FHttpModule::Get();
		fake_services::InstallFabCdnRoutes(Host, "/fabcdn");
		ASSERT_GT(Host.Start(), 0);
		FabFolder = fs::path(Utf8(FPaths::ConvertRelativePathToFull(FPaths::ProjectIntermediateDir()))) / "TessaronAssetImport" / "fab";
		std::error_code Ignored;
		fs::remove_all(FabFolder, Ignored);
		StandIn::BuildPatch::ResetCounters();
	}

	void TearDown() override
	{
		StandIn::BuildPatch::SetNeverComplete(StandIn::BuildPatch::ENeverComplete::Off);
		StandIn::UseRealClock();
		std::error_code Ignored;
		fs::remove_all(FabFolder, Ignored);
	}

	FString CloudDir(const std::string& Build) const { return Str(Host.ServiceUrl("/fabcdn") + "/builds/" + Build); }

	// Starts InstallOrResolve on a worker; Outcome receives its result.
	void Start(FDownloadOutcome& Outcome, const std::string& ManifestText, TArray<FString> CloudDirs, const std::string& FolderId, bool bResolveOnly)
	{
		FAssetImportSearchHit Meta;
		Meta.Uid = Str(FolderId);
		Meta.Name = TEXT("Props Pack");
		TArray<uint8> Bytes = FabBytes(ManifestText);
		AsyncTask(ENamedThreads::AnyBackgroundThreadNormalTask, [Bytes, CloudDirs, FolderId, Meta, bResolveOnly, Callback = Outcome.Callback()]()
		{
			FabBuildInstall::InstallOrResolve(TEXT("fab-test-job"), Bytes, CloudDirs, Str(FolderId), Meta, bResolveOnly, Callback);
		});
	}

	FAssetImportDownloadResult Run(const std::string& ManifestText, TArray<FString> CloudDirs, const std::string& FolderId, bool bResolveOnly)
	{
		FDownloadOutcome Outcome;
		Start(Outcome, ManifestText, MoveTemp(CloudDirs), FolderId, bResolveOnly);
		return Outcome.Wait();
	}

	FAssetImportDownloadResult Install(const std::string& Build, const std::string& FolderId = "asset-1")
	{
		return Run(fake_services::FabCdnManifest(Build), { CloudDir(Build) }, FolderId, false);
	}

	fake_services::FakeServiceHost Host;
	fs::path FabFolder;
};

TEST_F(FabBuildInstallTest, ResolveOnlyReportsTheManifestSizesAndTouchesNoFolder)
{
	const FAssetImportDownloadResult Result = Run(fake_services::FabCdnManifest("props"), { CloudDir("props") }, "asset-1", true);

	ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
	EXPECT_EQ(Result.Kind, EAssetImportPayloadKind::UnrealContent);
	EXPECT_EQ(Result.DownloadSize, 700 + 300 + 512 + 256 + 64);
	EXPECT_EQ(Result.BuildSize, 700 + 300 + 512 + 256 + 64);
	EXPECT_EQ(Result.NumFiles, 4);
	EXPECT_EQ(Utf8(Result.Meta.Uid), "asset-1");
	EXPECT_EQ(Result.Files.Num(), 0);
	EXPECT_FALSE(fs::exists(FabFolder));
	EXPECT_TRUE(Host.RequestsMatching("/Chunks/").empty()) << "resolve-only downloads no chunk";
}

// Bytes that are not a manifest of the stand-in's format, including ones whose file paths would leave the
// install folder: resolve-only gives the parse text, an install the create-installer text.
TEST_F(FabBuildInstallTest, BytesThatAreNoManifestFailWithTheModeText)
{
	const std::string Guid = "0123456789ABCDEF0123456789ABCDEF";
	auto WithPath = [&Guid](const std::string& Path)
	{
		return "{\"ManifestFileVersion\":1,\"Chunks\":[{\"Guid\":\"" + Guid + "\",\"Size\":4}],\"Files\":[{\"Path\":\"" + Path + "\",\"Chunks\":[\"" + Guid + "\"]}]}";
	};
	const struct
	{
		const char* Name;
		std::string Text;
	} Cases[] = {
		{ "not JSON", "PK\x03\x04 a zip, not a manifest" },
		{ "empty", "" },
		{ "other version", "{\"ManifestFileVersion\":2,\"Chunks\":[],\"Files\":[]}" },
		{ "parent segment", WithPath("Content/../../escape.uasset") },
		{ "absolute path", WithPath("/tmp/escape.uasset") },
		{ "backslash", WithPath("Content\\\\x.uasset") },
		{ "drive", WithPath("C:/x.uasset") },
		{ "unlisted chunk", "{\"ManifestFileVersion\":1,\"Chunks\":[],\"Files\":[{\"Path\":\"a.uasset\",\"Chunks\":[\"" + Guid + "\"]}]}" },
		{ "negative size", "{\"ManifestFileVersion\":1,\"Chunks\":[{\"Guid\":\"" + Guid + "\",\"Size\":-1}],\"Files\":[]}" },
		// Sizes no chunk buffer holds: they would not convert or add up to a download size.
		{ "size past 2^31 - 1", "{\"ManifestFileVersion\":1,\"Chunks\":[{\"Guid\":\"" + Guid + "\",\"Size\":2147483648}],\"Files\":[]}" },
		{ "size past any integer", "{\"ManifestFileVersion\":1,\"Chunks\":[{\"Guid\":\"" + Guid + "\",\"Size\":1e300}],\"Files\":[]}" },
	};
	for (const auto& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FAssetImportDownloadResult Resolved = Run(Case.Text, { CloudDir("props") }, "asset-1", true);
		EXPECT_FALSE(Resolved.bSuccess);
		EXPECT_EQ(Resolved.Kind, EAssetImportPayloadKind::UnrealContent);
		EXPECT_EQ(Utf8(Resolved.Error), "Fab: failed to parse build manifest (BuildPatchServices unavailable or bad data).");
		const FAssetImportDownloadResult Installed = Run(Case.Text, { CloudDir("props") }, "asset-1", false);
		EXPECT_FALSE(Installed.bSuccess);
		EXPECT_EQ(Utf8(Installed.Error), "Fab: failed to create build installer (manifest parse failed or BuildPatchServices unavailable).");
		EXPECT_TRUE(Installed.Meta.Uid.IsEmpty());
	}
	EXPECT_FALSE(fs::exists(FabFolder.parent_path().parent_path() / "escape.uasset"));
	EXPECT_EQ(StandIn::BuildPatch::GetCounters().InstallersCreated, 0);
}

TEST_F(FabBuildInstallTest, InstallListsTheContentFilesWithTheirRoles)
{
	const FAssetImportDownloadResult Result = Install("props");

	ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
	EXPECT_EQ(Result.Kind, EAssetImportPayloadKind::UnrealContent);
	EXPECT_EQ(Utf8(Result.Meta.Name), "Props Pack");
	ASSERT_EQ(Result.Files.Num(), 3);
	// The .uasset files first, then the .umap files.
	TArray<FString> AssetRoles = { Result.Files[0].Role, Result.Files[1].Role };
	AssetRoles.Sort();
	EXPECT_EQ(Utf8(AssetRoles[0]), "Props/SM_Chair.uasset");
	EXPECT_EQ(Utf8(AssetRoles[1]), "Props/SM_Table.uasset");
	EXPECT_EQ(Utf8(Result.Files[2].Role), "Maps/PropsDemo.umap");
	const fs::path Install = FabFolder / "asset-1" / "install";
	for (const FAssetImportFile& File : Result.Files)
	{
		EXPECT_EQ(fs::path(Utf8(File.Path)).parent_path().parent_path().parent_path(), Install);
	}
	// A file of two chunks is both, in order; the non-content file is installed too, not listed.
	EXPECT_EQ(FabReadFile((Install / "Content/Props/SM_Chair.uasset").string()), fake_services::FabCdnFileBytes("props", "Content/Props/SM_Chair.uasset"));
	EXPECT_EQ(FabReadFile((Install / "Docs/README.txt").string()), fake_services::FabCdnFileBytes("props", "Docs/README.txt"));
	EXPECT_TRUE(fs::is_directory(FabFolder / "asset-1" / "staging"));
	EXPECT_EQ(Host.RequestsMatching("/Chunks/").size(), 5u);
	const StandIn::BuildPatch::FCounters Counters = StandIn::BuildPatch::GetCounters();
	EXPECT_EQ(Counters.InstallersCreated, 1);
	ASSERT_EQ(Counters.SharedContextNames.Num(), 1);
	EXPECT_EQ(Utf8(Counters.SharedContextNames[0]), "TessaronFab");
	EXPECT_EQ(Counters.InstallersAlive, 0) << "the installer is released after the install";
}

TEST_F(FabBuildInstallTest, RolesAndFailuresByBuildLayout)
{
	const struct
	{
		const char* Build;
		std::vector<std::string> Roles;
		std::string ErrorStart;
	} Cases[] = {
		{ "lowercase", { "Meshes/SM_Rock.uasset" }, "" },
		{ "maponly", { "Maps/Only.umap" }, "" },
		{ "nocontent", {}, "Fab: build installed to " },
		{ "shortchunk", {}, "Fab: build install failed (DL-SIZE): " },
	};
	for (const auto& Case : Cases)
	{
		SCOPED_TRACE(Case.Build);
		const FAssetImportDownloadResult Result = Install(Case.Build, std::string("id-") + Case.Build);
		EXPECT_EQ(Result.Kind, EAssetImportPayloadKind::UnrealContent);
		if (Case.ErrorStart.empty())
		{
			ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
			ASSERT_EQ(Result.Files.Num(), static_cast<int32>(Case.Roles.size()));
			for (size_t Index = 0; Index < Case.Roles.size(); ++Index)
			{
				EXPECT_EQ(Utf8(Result.Files[static_cast<int32>(Index)].Role), Case.Roles[Index]);
			}
			continue;
		}
		EXPECT_FALSE(Result.bSuccess);
		EXPECT_EQ(Utf8(Result.Error).rfind(Case.ErrorStart, 0), 0u) << Utf8(Result.Error);
		EXPECT_TRUE(Result.Meta.Uid.IsEmpty());
	}
	const FAssetImportDownloadResult NoContent = Install("nocontent", "id-nocontent");
	EXPECT_EQ(Utf8(NoContent.Error), "Fab: build installed to " + (FabFolder / "id-nocontent" / "install").string()
		+ " but contained no .uasset/.umap files (it may be a non-Unreal-content asset, or a plugin layout this importer doesn't handle yet).");
}

// A project that lives below a folder named Content (in any letter case): the roles still start below the
// build's own content folder, or at the install folder when the build has none.
TEST_F(FabBuildInstallTest, RolesIgnoreContentFoldersAboveTheInstallFolder)
{
	const fs::path Install = fs::path(::testing::TempDir()) / "fab-roles" / "content" / "MyGame" / "install";
	std::error_code Ignored;
	fs::remove_all(Install.parent_path().parent_path(), Ignored);
	const struct
	{
		const char* File;
		const char* Role;
	} Cases[] = {
		{ "Content/Props/SM_Chair.uasset", "Props/SM_Chair.uasset" },
		{ "Pack/content/Meshes/SM_Rock.uasset", "Meshes/SM_Rock.uasset" },
		{ "Maps/Loose.umap", "Maps/Loose.umap" },
	};
	for (const auto& Case : Cases)
	{
		fs::create_directories((Install / Case.File).parent_path());
		std::ofstream(Install / Case.File) << "x";
	}

	TArray<FAssetImportFile> Files;
	FabBuildInstall::CollectInstalledContent(Str(Install.string()), Files);
	fs::remove_all(Install.parent_path().parent_path(), Ignored);

	ASSERT_EQ(Files.Num(), 3);
	std::map<std::string, std::string> RoleByPath;
	for (const FAssetImportFile& File : Files)
	{
		RoleByPath[fs::relative(fs::path(Utf8(File.Path)), Install).string()] = Utf8(File.Role);
	}
	for (const auto& Case : Cases)
	{
		SCOPED_TRACE(Case.File);
		EXPECT_EQ(RoleByPath[Case.File], Case.Role);
	}
}

// Two installs of one asset would write the same install and staging folders: while the asset is held, its
// install waits and creates no installer, and an install of another asset goes ahead.
TEST_F(FabBuildInstallTest, AnInstallWaitsWhileItsAssetIsHeld)
{
	FDownloadOutcome Waiting;
	{
		TessaronImportProviderFiles::FScopedAssetLock Held(TEXT("fab"), TEXT("Asset-1"));
		Start(Waiting, fake_services::FabCdnManifest("props"), { CloudDir("props") }, "asset-1", false);
		const FAssetImportDownloadResult Other = Install("maponly", "asset-2");
		ASSERT_TRUE(Other.bSuccess) << Utf8(Other.Error);
		EXPECT_EQ(Waiting.Calls.load(), 0);
		EXPECT_EQ(StandIn::BuildPatch::GetCounters().InstallersCreated, 1) << "the held asset's install started anyway";
		EXPECT_FALSE(fs::exists(FabFolder / "asset-1"));
	}
	const FAssetImportDownloadResult Released = Waiting.Wait();
	ASSERT_TRUE(Released.bSuccess) << Utf8(Released.Error);
	EXPECT_EQ(Released.Files.Num(), 3);
}

TEST_F(FabBuildInstallTest, ChunksComeFromTheNextCloudDirectoryWhenTheFirstHasNone)
{
	const FAssetImportDownloadResult Fallback = Run(fake_services::FabCdnManifest("maponly"),
		{ Str(Host.ServiceUrl("/nowhere")), CloudDir("maponly") }, "asset-2", false);
	ASSERT_TRUE(Fallback.bSuccess) << Utf8(Fallback.Error);

	const FAssetImportDownloadResult Missing = Run(fake_services::FabCdnManifest("maponly"), { Str(Host.ServiceUrl("/nowhere")) }, "asset-3", false);
	EXPECT_FALSE(Missing.bSuccess);
	EXPECT_EQ(Utf8(Missing.Error).rfind("Fab: build install failed (DL-404): ", 0), 0u) << Utf8(Missing.Error);
}

// A distribution point that keeps answering 503 never lets the installer complete: after 30 minutes on the
// virtual clock it is cancelled and the result carries the time-out text.
TEST_F(FabBuildInstallTest, AnInstallerThatNeverCompletesTimesOutAfterThirtyMinutes)
{
	const struct
	{
		const char* Name;
		StandIn::BuildPatch::ENeverComplete Mode;
		int MinimumSeconds;
	} Cases[] = {
		{ "stalled chunk, cancel completes it", StandIn::BuildPatch::ENeverComplete::Off, 1800 },
		{ "cancel never finishes", StandIn::BuildPatch::ENeverComplete::IgnoreCancel, 1860 },
	};
	for (const auto& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		StandIn::BuildPatch::ResetCounters();
		StandIn::BuildPatch::SetNeverComplete(Case.Mode);
		StandIn::UseVirtualClock();
		const double Start = StandIn::ClockSeconds();
		const FAssetImportDownloadResult Result = Install("stalled");
		EXPECT_FALSE(Result.bSuccess);
		EXPECT_EQ(Utf8(Result.Error), "Fab: build download timed out (30 min).");
		EXPECT_GE(StandIn::ClockSeconds() - Start, Case.MinimumSeconds);
		const StandIn::BuildPatch::FCounters Counters = StandIn::BuildPatch::GetCounters();
		EXPECT_EQ(Counters.CancelRequests, 1);
		EXPECT_EQ(Counters.InstallersAlive, 0) << "the installer is released even when it never completed";
		StandIn::UseRealClock();
		StandIn::BuildPatch::SetNeverComplete(StandIn::BuildPatch::ENeverComplete::Off);
	}
}

// Every wait of the installer needs the game thread, so a call there answers at once with an error.
TEST_F(FabBuildInstallTest, RefusesTheGameThreadAndIdsThatAreNoFolderName)
{
	FDownloadOutcome OnGameThread;
	FabBuildInstall::InstallOrResolve(TEXT("job"), FabBytes(fake_services::FabCdnManifest("props")), { CloudDir("props") }, TEXT("asset-1"),
		FAssetImportSearchHit(), false, OnGameThread.Callback());
	EXPECT_EQ(OnGameThread.Calls.load(), 1);
	EXPECT_FALSE(OnGameThread.Result.bSuccess);
	EXPECT_EQ(Utf8(OnGameThread.Result.Error), "Fab: the build installer cannot run on the game thread.");

	for (const char* Id : { "../outside", "a/b", "" })
	{
		SCOPED_TRACE(Id);
		const FAssetImportDownloadResult Result = Install("props", Id);
		EXPECT_FALSE(Result.bSuccess);
		EXPECT_EQ(Utf8(Result.Error), std::string("Fab: '") + Id + "' is not a valid asset id.");
	}
	EXPECT_FALSE(fs::exists(FabFolder.parent_path() / "outside"));
	EXPECT_EQ(StandIn::BuildPatch::GetCounters().InstallersCreated, 0);
}
