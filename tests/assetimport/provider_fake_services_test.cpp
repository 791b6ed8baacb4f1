// The ambientCG and Sketchfab providers against the shared fake-service program's route sets, in process:
// the same routes the SDK tests and the demo reach, with scripted faults.
#include "AmbientCGRoutes.h"
#include "AssetImport/Providers/AmbientCGAssetImportProvider.h"
#include "AssetImport/Providers/SketchfabAssetImportProvider.h"
#include "FakeServiceHost.h"
#include "HttpModule.h"
#include "ProviderTestSupport.h"
#include "SketchfabRoutes.h"
#include "TessaronSettings.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace ImportTest;
namespace fs = std::filesystem;

class ProviderFakeServicesTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		StandIn::BecomeGameThread();
		FHttpModule::Get();
		fake_services::InstallSketchfabRoutes(Host, "/sketchfab");
		fake_services::InstallAmbientCGRoutes(Host, "/ambientcg");
		ASSERT_GT(Host.Start(), 0);
		SketchfabEnv = std::make_unique<FScopedEnv>("DRAVIK_SKETCHFAB_API_URL", Host.ServiceUrl("/sketchfab"));
		AmbientEnv = std::make_unique<FScopedEnv>("DRAVIK_AMBIENTCG_URL", Host.ServiceUrl("/ambientcg"));
		UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
		Settings->SketchfabApiToken = TEXT("fake-token");
		Settings->bAssetImportEnabled = true;
		Settings->bAmbientCGEnabled = true;
		Settings->AmbientCGTextureResolution = TEXT("2K");
		Settings->AmbientCGHDRIResolution = TEXT("2K");
		Settings->AssetImportAcceptedLicenses = { TEXT("CC0"), TEXT("CC-BY") };
		ASSERT_TRUE(HaveBsdtar()) << "bsdtar is missing: install libarchive-tools";
		Tools = std::make_unique<FFakeWindowsTools>(Scratch.Root / "calls.log");
	}

	void TearDown() override
	{
		GetMutableDefault<UTessaronSettings>()->SketchfabApiToken.Empty();
		Tools.reset();
		Host.Stop();
	}

	fake_services::FakeServiceHost Host;
	std::unique_ptr<FScopedEnv> SketchfabEnv;
	std::unique_ptr<FScopedEnv> AmbientEnv;
	FScratch Scratch;
	std::unique_ptr<FFakeWindowsTools> Tools;
};

TEST_F(ProviderFakeServicesTest, SketchfabSearchOfThirtyFollowsNextOnce)
{
	FSketchfabAssetImportProvider Provider;
	FAssetImportSearchRequest Request;
	Request.Query = TEXT("chair");
	Request.Limit = 30;
	FSearchOutcome Outcome;
	Provider.Search(Request, TEXT(""), Outcome.Callback());
	const FAssetImportSearchResult Result = Outcome.Wait();
	ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
	ASSERT_EQ(Result.Hits.Num(), 30);
	EXPECT_EQ(Utf8(Result.Hits[29].Uid), fake_services::sketchfab_fixture::ChairUid(29));
	// The licence of chair 3 is a label without a slug.
	EXPECT_EQ(Utf8(Result.Hits[3].License), "CC-BY-NC-SA");
	EXPECT_EQ(Utf8(Result.Hits[2].License), "CC-BY-NC");
	EXPECT_NE(Utf8(Result.Hits[0].ThumbnailUrl).find("_480.jpeg"), std::string::npos);
	const auto Pages = Host.RequestsMatching("GET /sketchfab/v3/search");
	ASSERT_EQ(Pages.size(), 2u);
	EXPECT_EQ(Pages[0].query.at("count"), "24");
	EXPECT_EQ(Pages[1].query.at("cursor"), "24");
	EXPECT_EQ(Pages[1].headers.at("Authorization"), "Token fake-token");
}

TEST_F(ProviderFakeServicesTest, SketchfabDownloadsAndRefusals)
{
	FSketchfabAssetImportProvider Provider;
	struct FCase
	{
		std::string Uid;
		const char* Format;
		std::string File;
		const char* ErrorStart;
	};
	const FCase Cases[] = {
		{ fake_services::sketchfab_fixture::ChairUid(0), "auto", "scene.gltf", "" },
		{ fake_services::sketchfab_fixture::ChairUid(0), "glb", "model.glb", "" },
		{ fake_services::sketchfab_fixture::ChairUid(1), "glb", "scene.gltf", "" },
		{ fake_services::sketchfab_fixture::ChairUid(1), "fbx", fake_services::sketchfab_fixture::ChairUid(1) + ".fbx", "" },
		{ fake_services::sketchfab_fixture::RestrictedUid, "auto", "",
			"Sketchfab download URL request failed: HTTP GET 403: {\"detail\": \"You do not have permission to perform this action.\"}\nSketchfab says: You do not have permission to perform this action.\nIf this is a Sketchfab Store" },
		{ "ffffffffffffffffffffffffffffffff", "auto", "", "model info failed: HTTP GET 404: {\"detail\": \"Not found.\"}" },
	};
	for (const FCase& Case : Cases)
	{
		FAssetImportDownloadRequest Request;
		Request.ModelUid = Str(Case.Uid);
		Request.Format = Str(Case.Format);
		FDownloadOutcome Outcome;
		Provider.DownloadModel(Request, TEXT(""), Outcome.Callback());
		const FAssetImportDownloadResult Result = Outcome.Wait();
		if (!Case.File.empty())
		{
			ASSERT_TRUE(Result.bSuccess) << Case.Uid << " " << Utf8(Result.Error);
			EXPECT_EQ(fs::path(Utf8(Result.Files[0].Path)).filename().string(), Case.File);
		}
		else
		{
			EXPECT_FALSE(Result.bSuccess);
			EXPECT_EQ(Utf8(Result.Error).rfind(Case.ErrorStart, 0), 0u) << Utf8(Result.Error);
		}
	}
}

TEST_F(ProviderFakeServicesTest, AmbientCGSearchAndDownloads)
{
	FAmbientCGAssetImportProvider Provider;
	FAssetImportSearchRequest Search;
	Search.Query = TEXT("rock");
	FSearchOutcome Found;
	Provider.Search(Search, TEXT(""), Found.Callback());
	const FAssetImportSearchResult Hits = Found.Wait();
	ASSERT_TRUE(Hits.bSuccess) << Utf8(Hits.Error);
	ASSERT_EQ(Hits.Hits.Num(), 2) << "materials only";
	EXPECT_EQ(Utf8(Hits.Hits[1].Name), "Rock051");
	EXPECT_NE(Utf8(Hits.Hits[0].ThumbnailUrl).find("_512.png"), std::string::npos);

	struct FCase
	{
		const char* Id;
		const char* Archive;
		std::vector<std::string> Roles;
		EAssetImportPayloadKind Kind;
	};
	const FCase Cases[] = {
		{ "Rock023", "Rock023_2K-JPG.zip", { "ao", "baseColor", "normal", "roughness" }, EAssetImportPayloadKind::TextureSet },
		// Only 1K-PNG is published: the smaller tier, then PNG.
		{ "Rock051", "Rock051_1K-PNG.zip", { "ao", "baseColor", "normal", "roughness" }, EAssetImportPayloadKind::TextureSet },
		{ "EveningSkyHDRI015B", "EveningSkyHDRI015B_2K.zip", { "hdri" }, EAssetImportPayloadKind::Hdri },
	};
	for (const FCase& Case : Cases)
	{
		FAssetImportDownloadRequest Request;
		Request.ModelUid = Str(Case.Id);
		FDownloadOutcome Outcome;
		Provider.DownloadModel(Request, TEXT(""), Outcome.Callback());
		const FAssetImportDownloadResult Result = Outcome.Wait();
		ASSERT_TRUE(Result.bSuccess) << Case.Id << " " << Utf8(Result.Error);
		EXPECT_EQ(Result.Kind, Case.Kind);
		std::vector<std::string> Roles;
		for (const FAssetImportFile& File : Result.Files)
		{
			Roles.push_back(Utf8(File.Role));
			if (File.Role == TEXT("normal"))
			{
				EXPECT_NE(Utf8(File.Path).find("NormalGL"), std::string::npos);
			}
			if (File.Role == TEXT("hdri"))
			{
				EXPECT_EQ(fs::path(Utf8(File.Path)).extension(), ".exr");
			}
		}
		std::sort(Roles.begin(), Roles.end());
		EXPECT_EQ(Roles, Case.Roles) << Case.Id;
		EXPECT_EQ(Host.RequestsMatching("GET /ambientcg/get").back().query.at("file"), Case.Archive);
	}

	// A connection dropped mid-archive is a failed download, not a short file.
	fake_services::Fault Drop;
	Drop.match = "GET /ambientcg/get";
	Drop.drop_connection = true;
	Host.AddFault(Drop);
	FAssetImportDownloadRequest Request;
	Request.ModelUid = TEXT("Wood051");
	FDownloadOutcome Outcome;
	Provider.DownloadModel(Request, TEXT(""), Outcome.Callback());
	const FAssetImportDownloadResult Dropped = Outcome.Wait();
	EXPECT_FALSE(Dropped.bSuccess);
	EXPECT_EQ(Utf8(Dropped.Error).rfind("ambientCG download failed: ", 0), 0u) << Utf8(Dropped.Error);
}
