// The Fab provider against the fakes of Fab's web API, the Epic launcher and catalog and the distribution point:
// identity and URLs, the owned-library search and its launcher-vault fallback (engine filter, 400-entry cap,
// catalog titles), and downloads through the library entry, the vault and every failure path.
#include "AssetImport/Providers/FabAssetImportProvider.h"
#include "AssetImport/Providers/FabApi.h"
#include "AssetImport/Providers/TessaronFabAuth.h"
#include "EpicRoutes.h"
#include "FabCdnRoutes.h"
#include "FakeServiceHost.h"
#include "HttpModule.h"
#include "Misc/Paths.h"
#include "ProviderTestSupport.h"
#include "TessaronSettings.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <list>

using namespace ImportTest;
namespace fs = std::filesystem;

namespace
{
	const char* const FabPropsId = fake_services::epic_fixture::PropsAssetId;
	const char* const FabLegacyItemId = fake_services::epic_fixture::LegacyItemId;
	const char* const FabLibraryRoute = "/ue/library";
	const char* const FabVaultRoute = "GET /epiclauncher/launcher/api/public/assets/Windows";
}

class FabProviderTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		StandIn::BecomeGameThread();
		FHttpModule::Get();
		fake_services::InstallEpicAccountRoutes(Host, "/epicaccount");
		fake_services::InstallFabWebRoutes(Host, "/fab");
		fake_services::InstallEpicLauncherRoutes(Host, "/epiclauncher");
		fake_services::InstallEpicCatalogRoutes(Host, "/epiccatalog");
		fake_services::InstallFabCdnRoutes(Host, "/fabcdn");
		ASSERT_GT(Host.Start(), 0);
		Env.emplace_back("DRAVIK_EPIC_ACCOUNT_URL", Host.ServiceUrl("/epicaccount"));
		Env.emplace_back("DRAVIK_FAB_URL", Host.ServiceUrl("/fab"));
		Env.emplace_back("DRAVIK_EPIC_LAUNCHER_URL", Host.ServiceUrl("/epiclauncher"));
		Env.emplace_back("DRAVIK_EPIC_CATALOG_URL", Host.ServiceUrl("/epiccatalog"));
		UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
		Settings->bAssetImportEnabled = true;
		Settings->bFabEnabled = true;
		FabFolder = fs::path(Utf8(FPaths::ConvertRelativePathToFull(FPaths::ProjectIntermediateDir()))) / "TessaronAssetImport" / "fab";
		std::error_code Ignored;
		fs::remove_all(FabFolder, Ignored);
		SignIn();
	}

	void TearDown() override
	{
		TessaronFabAuth::ClearAccount();
		std::error_code Ignored;
		fs::remove_all(FabFolder, Ignored);
	}

	// A stored sign-in whose access token the fakes accept and which needs no refresh.
	void SignIn()
	{
		FFabAccount Account;
		Account.AccessToken = Str(fake_services::epic_fixture::IssueAccessToken(Host));
		Account.RefreshToken = TEXT("refresh-unused");
		Account.AccessExpiresUtc = FDateTime::UtcNow() + FTimespan::FromHours(2.0);
		Account.AccountId = Str(fake_services::epic_fixture::AccountId);
		Account.DisplayName = Str(fake_services::epic_fixture::DisplayName);
		ASSERT_TRUE(TessaronFabAuth::SaveAccount(Account));
	}

	FAssetImportSearchResult Search(const std::string& Query, int32 Limit = 24)
	{
		FAssetImportSearchRequest Request;
		Request.Query = Str(Query);
		Request.Limit = Limit;
		FSearchOutcome Outcome;
		Provider.Search(Request, TEXT(""), Outcome.Callback());
		return Outcome.Wait();
	}

	FAssetImportDownloadResult Download(const std::string& Uid, bool bResolveOnly = true)
	{
		FAssetImportDownloadRequest Request;
		Request.ModelUid = Str(Uid);
		Request.bResolveOnly = bResolveOnly;
		FDownloadOutcome Outcome;
		Provider.DownloadModel(Request, TEXT(""), Outcome.Callback());
		return Outcome.Wait();
	}

	void FailLibrary()
	{
		fake_services::Fault Fault;
		Fault.match = FabLibraryRoute;
		Fault.status = 503;
		Fault.body = R"({"detail":"library down"})";
		Host.AddFault(Fault);
	}

	static std::vector<std::string> Uids(const FAssetImportSearchResult& Result)
	{
		std::vector<std::string> Out;
		for (const FAssetImportSearchHit& Hit : Result.Hits)
		{
			Out.push_back(Utf8(Hit.Uid));
		}
		return Out;
	}

	fake_services::FakeServiceHost Host;
	// A list: the variables are restored when an element is destroyed, so elements must never move.
	std::list<FScopedEnv> Env;
	FFabAssetImportProvider Provider;
	fs::path FabFolder;
};

TEST_F(FabProviderTest, IdentityAndConfigurationReasons)
{
	EXPECT_EQ(Utf8(Provider.GetVendorId()), "fab");
	EXPECT_EQ(Utf8(Provider.GetDisplayName()), "Fab (Epic)");
	FString Reason = TEXT("untouched");
	EXPECT_TRUE(Provider.IsConfigured(Reason));
	EXPECT_EQ(Utf8(Reason), "untouched");

	UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
	Settings->bFabEnabled = false;
	EXPECT_FALSE(Provider.IsConfigured(Reason));
	EXPECT_EQ(Utf8(Reason), "Fab is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import → Fab.");
	Settings->bFabEnabled = true;
	Settings->bAssetImportEnabled = false;
	EXPECT_FALSE(Provider.IsConfigured(Reason));
	EXPECT_EQ(Utf8(Reason), "Asset import is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import.");
	Settings->bAssetImportEnabled = true;
	TessaronFabAuth::ClearAccount();
	EXPECT_FALSE(Provider.IsConfigured(Reason));
	EXPECT_EQ(Utf8(Reason), "Not signed in to Epic/Fab. Run import.fab_login (call it with no args first to get the login URL).");
}

TEST_F(FabProviderTest, ListingUrlsAreRecognisedOnTheFabSiteOnly)
{
	const struct
	{
		const char* Url;
		const char* Uid;
	} Cases[] = {
		{ "https://www.fab.com/listings/9f8e7d6c-1111-4222-8333-444455556666", "9f8e7d6c-1111-4222-8333-444455556666" },
		{ "http://fab.com/i/listings/ABCDEF12-3456?ref=x", "ABCDEF12-3456" },
		{ "https://fab.com/listings/0a0b0c0d/some-title", "0a0b0c0d" },
		{ "https://www.fab.com/listings/0a0b0c0", nullptr },
		{ "https://www.fab.com/sellers/0a0b0c0d-2222", nullptr },
		{ "https://www.fab.com.example.com/listings/0a0b0c0d-2222", nullptr },
		{ "https://notfab.com/listings/0a0b0c0d-2222", nullptr },
		{ "ftp://www.fab.com/listings/0a0b0c0d-2222", nullptr },
	};
	for (const auto& Case : Cases)
	{
		SCOPED_TRACE(Case.Url);
		FString Uid = TEXT("stale");
		EXPECT_EQ(Provider.TryParseUrl(Str(Case.Url), Uid), Case.Uid != nullptr);
		EXPECT_EQ(Utf8(Uid), Case.Uid ? Case.Uid : "");
	}
}

TEST_F(FabProviderTest, SearchMatchesTitleOrListingTypeAndCarriesTheArtifact)
{
	const FAssetImportSearchResult Result = Search("PROPS");

	ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
	ASSERT_EQ(Uids(Result), (std::vector<std::string>{ FabPropsId, "d4e5f6a7-0000-4000-8000-00000000f004" }));
	const FAssetImportSearchHit& Props = Result.Hits[0];
	EXPECT_EQ(Utf8(Props.Name), "Stylized Props Pack");
	EXPECT_EQ(Utf8(Props.Author), "Fake Studio");
	EXPECT_EQ(Utf8(Props.AssetType), "3d-model");
	EXPECT_EQ(Utf8(Props.ViewerUrl), "https://www.fab.com/listings/9f8e7d6c-1111-4222-8333-444455556666");
	std::vector<std::string> Keys;
	for (const TPair<FString, FString>& Pair : Props.Extra)
	{
		Keys.push_back(Utf8(Pair.Key));
	}
	EXPECT_EQ(Keys, (std::vector<std::string>{ "namespace", "app_name", "artifact_id", "catalog_item_id", "legacy_item_id", "listing_id",
						"distribution_method" }));
	EXPECT_EQ(Utf8(Props.Extra.FindRef(TEXT("artifact_id"))), fake_services::epic_fixture::PropsArtifact58);
	EXPECT_EQ(Utf8(Props.Extra.FindRef(TEXT("listing_id"))), fake_services::epic_fixture::PropsListingId);
	// "game-props" is the barrels' listing type, not their title; the newest build below 5.8 is picked.
	EXPECT_EQ(Utf8(Result.Hits[1].Extra.FindRef(TEXT("artifact_id"))), "barrels-art-56");
	EXPECT_TRUE(Host.RequestsMatching("/launcher/").empty()) << "a listed library never reads the vault";
}

TEST_F(FabProviderTest, SearchLimitsSkipEngineInstalls)
{
	const struct
	{
		int32 Limit;
		size_t Hits;
	} Cases[] = { { 0, 4 }, { -3, 4 }, { 2, 2 }, { 500, 4 } };
	for (const auto& Case : Cases)
	{
		SCOPED_TRACE(Case.Limit);
		const FAssetImportSearchResult Result = Search("", Case.Limit);
		ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
		EXPECT_EQ(Result.Hits.Num(), static_cast<int32>(Case.Hits));
		for (const FAssetImportSearchHit& Hit : Result.Hits)
		{
			EXPECT_NE(Utf8(Hit.Name), "Unreal Engine");
		}
	}
}

TEST_F(FabProviderTest, AFailedLibraryFallsBackToTheVaultWithCatalogTitles)
{
	FailLibrary();
	const FAssetImportSearchResult All = Search("");
	ASSERT_TRUE(All.bSuccess) << Utf8(All.Error);
	// Engine installs ("ue" with a UE_ app, UnrealEngine anywhere) are left out.
	ASSERT_EQ(Uids(All), (std::vector<std::string>{ FabLegacyItemId, fake_services::epic_fixture::VaultCatalogItemId }));
	const FAssetImportSearchHit& Castle = All.Hits[1];
	EXPECT_EQ(Utf8(Castle.Name), "Castle Kit");
	EXPECT_EQ(Utf8(Castle.Author), "Old Stone Studio");
	EXPECT_EQ(Utf8(Castle.ThumbnailUrl), "https://cdn.example.invalid/castle-thumb.png");
	EXPECT_EQ(Utf8(Castle.AssetType), "assets/environments");
	EXPECT_EQ(Utf8(Castle.Extra.FindRef(TEXT("app_name"))), "CastleKit");
	EXPECT_EQ(Utf8(Castle.Extra.FindRef(TEXT("build_version"))), "2.1.0-5.8");
	EXPECT_EQ(Utf8(All.Hits[0].AssetType), "fab-vault") << "an empty category list keeps the vault type";

	FailLibrary();
	const FAssetImportSearchResult ByCategory = Search("environments");
	ASSERT_TRUE(ByCategory.bSuccess);
	EXPECT_EQ(Uids(ByCategory), (std::vector<std::string>{ fake_services::epic_fixture::VaultCatalogItemId }));

	FailLibrary();
	fake_services::Fault VaultDown;
	VaultDown.match = FabVaultRoute;
	VaultDown.status = 500;
	VaultDown.body = "oops";
	Host.AddFault(VaultDown);
	const FAssetImportSearchResult Failed = Search("");
	EXPECT_FALSE(Failed.bSuccess);
	EXPECT_EQ(Utf8(Failed.Error).rfind("Fab: failed to list owned vault: ", 0), 0u) << Utf8(Failed.Error);
}

TEST_F(FabProviderTest, AVaultOfMoreThanFourHundredEntriesIsCutBeforeTheCatalog)
{
	FailLibrary();
	nlohmann::json Vault = nlohmann::json::array();
	for (int Index = 0; Index < 450; ++Index)
	{
		Vault.push_back({ { "namespace", "genns" }, { "catalogItemId", "gen" + std::to_string(Index) }, { "appName", "App" + std::to_string(Index) },
			{ "buildVersion", "1" } });
	}
	fake_services::Fault Big;
	Big.match = FabVaultRoute;
	Big.status = 200;
	Big.body = Vault.dump();
	Host.AddFault(Big);

	const FAssetImportSearchResult Result = Search("", 100);
	ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
	EXPECT_EQ(Result.Hits.Num(), 100);
	EXPECT_EQ(Utf8(Result.Hits[0].Name), "Generated 0");
	const std::vector<fake_services::Recorded> Batches = Host.RequestsMatching("/bulk/items");
	ASSERT_EQ(Batches.size(), 10u) << "400 ids, 40 a request";
	for (const fake_services::Recorded& Batch : Batches)
	{
		EXPECT_EQ(Batch.target.find("id=gen400"), std::string::npos) << "an entry past the cap was enriched";
	}
}

TEST_F(FabProviderTest, DownloadsThroughTheLibraryEntryOrTheVault)
{
	const FAssetImportDownloadResult Resolved = Download(FabPropsId);
	ASSERT_TRUE(Resolved.bSuccess) << Utf8(Resolved.Error);
	EXPECT_EQ(Resolved.Kind, EAssetImportPayloadKind::UnrealContent);
	EXPECT_EQ(Resolved.NumFiles, 4);
	EXPECT_EQ(Utf8(Resolved.Meta.Uid), FabPropsId);
	EXPECT_EQ(Utf8(Resolved.Meta.Extra.FindRef(TEXT("artifact_id"))), fake_services::epic_fixture::PropsArtifact58);
	// The manifest file itself is fetched without the token.
	const std::vector<fake_services::Recorded> Manifests = Host.RequestsMatching("/fabcdn/manifests/");
	ASSERT_EQ(Manifests.size(), 1u);
	EXPECT_EQ(Manifests[0].headers.count("Authorization"), 0u);

	// A legacy item id that the library lists under a Fab asset id installs through that entry.
	const FAssetImportDownloadResult Installed = Download(FabLegacyItemId, false);
	ASSERT_TRUE(Installed.bSuccess) << Utf8(Installed.Error);
	ASSERT_EQ(Installed.Files.Num(), 1);
	EXPECT_EQ(Utf8(Installed.Files[0].Role), "Meshes/SM_Rock.uasset");
	EXPECT_TRUE(fs::exists(FabFolder / fake_services::epic_fixture::LegacyAssetId / "install" / "Pack" / "content" / "Meshes" / "SM_Rock.uasset"));

	// A vault-only item goes through the launcher's manifest descriptor.
	const FAssetImportDownloadResult Vault = Download(fake_services::epic_fixture::VaultCatalogItemId);
	ASSERT_TRUE(Vault.bSuccess) << Utf8(Vault.Error);
	EXPECT_EQ(Utf8(Vault.Meta.Name), "CastleKit");
	EXPECT_EQ(Utf8(Vault.Meta.Uid), fake_services::epic_fixture::VaultCatalogItemId);
	EXPECT_EQ(Vault.NumFiles, 4);
}

TEST_F(FabProviderTest, DownloadFailuresAndFallbacks)
{
	const struct
	{
		const char* Name;
		std::string Uid;
		std::string FaultMatch;
		// The whole error, or its start when it ends with "…".
		std::string Error;
		bool bVaultRead;
	} Cases[] = {
		{ "empty uid", "", "", "Fab from: model_uid (catalogItemId from import.search_fab) is empty.", false },
		{ "not a Fab id", "../x", "", "Fab from: model_uid '../x' is not a Fab id (letters, digits, '_' and '-' only).", false },
		{ "listing id not owned", "11111111-2222-3333-4444-555555555555", "",
			"Fab: listing 11111111-2222-3333-4444-555555555555 is not in your Fab library (only owned listings can be imported; a just-claimed listing can take a while to appear). Use import.search_fab to list owned items.",
			false },
		{ "engine install", "e5f6a7b8-0000-4000-8000-00000000f005", "", "Fab: 'Unreal Engine' is an engine install, not importable content.", false },
		{ "owned nowhere", "nothere", "",
			"Fab: 'nothere' is not in your owned library. import.from_fab can only fetch assets you've added to your Fab library. Add it to your library on fab.com first, then retry.",
			true },
		{ "library down, not in the vault", "nothere", FabLibraryRoute, "Fab: 'nothere' could not be downloaded — Fab library feed: request failed: HTTP GET 503: …", true },
		{ "library and vault down", "nothere", "/launcher/api/public/assets/Windows|" + std::string(FabLibraryRoute),
			"Fab: Fab library feed: request failed: HTTP GET 503: …", true },
		{ "no usable build", "c3d4e5f6-0000-4000-8000-00000000f003", "/e/artifacts/",
			"Fab: 'c3d4e5f6-0000-4000-8000-00000000f003' could not be downloaded — Fab artifact manifest (forest-art-57) failed: HTTP POST 503: …", true },
	};
	for (const auto& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Host.ClearFaults();
		std::string Matches = Case.FaultMatch;
		while (!Matches.empty())
		{
			const size_t Bar = Matches.find('|');
			fake_services::Fault Fault;
			Fault.match = Matches.substr(0, Bar);
			Fault.status = 503;
			Fault.body = "down";
			Host.AddFault(Fault);
			Matches = Bar == std::string::npos ? "" : Matches.substr(Bar + 1);
		}
		const size_t VaultReadsBefore = Host.RequestsMatching(FabVaultRoute).size();
		const FAssetImportDownloadResult Result = Download(Case.Uid);
		EXPECT_FALSE(Result.bSuccess);
		EXPECT_EQ(Result.Kind, EAssetImportPayloadKind::UnrealContent);
		const std::string Error = Utf8(Result.Error);
		const std::string Ellipsis = "…";
		if (Case.Error.size() > Ellipsis.size() && Case.Error.compare(Case.Error.size() - Ellipsis.size(), Ellipsis.size(), Ellipsis) == 0)
		{
			EXPECT_EQ(Error.rfind(Case.Error.substr(0, Case.Error.size() - Ellipsis.size()), 0), 0u) << Error;
		}
		else
		{
			EXPECT_EQ(Error, Case.Error);
		}
		EXPECT_EQ(Host.RequestsMatching(FabVaultRoute).size() > VaultReadsBefore, Case.bVaultRead);
	}
}

// The library's artifact route failing for a legacy item falls back to the vault, where the legacy id is found.
TEST_F(FabProviderTest, AFailedArtifactRouteFallsBackToTheVaultByLegacyId)
{
	fake_services::Fault Fault;
	Fault.match = "/e/artifacts/";
	Fault.status = 500;
	Fault.body = "{}";
	Host.AddFault(Fault);
	const FAssetImportDownloadResult Result = Download(fake_services::epic_fixture::LegacyAssetId);
	ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
	EXPECT_EQ(Utf8(Result.Meta.Name), "MarketStalls");
	EXPECT_EQ(Utf8(Result.Meta.Uid), FabLegacyItemId);
}

TEST_F(FabProviderTest, WithoutASignInSearchAndDownloadReportTheSignInError)
{
	TessaronFabAuth::ClearAccount();
	const FAssetImportSearchResult Searched = Search("props");
	EXPECT_FALSE(Searched.bSuccess);
	EXPECT_FALSE(Searched.Error.IsEmpty());
	const FAssetImportDownloadResult Downloaded = Download(FabPropsId);
	EXPECT_FALSE(Downloaded.bSuccess);
	EXPECT_EQ(Utf8(Downloaded.Error), Utf8(Searched.Error));
	EXPECT_TRUE(Host.RequestsMatching("/fab/").empty());
}
