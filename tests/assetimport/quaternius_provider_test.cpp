// The Quaternius provider works from the catalog file in the plug-in's Resources folder: searches filter
// it, downloads answer with the pack page, and a missing or broken catalog leaves every search empty.
#include "AssetImport/Providers/QuaterniusAssetImportProvider.h"
#include "ProviderTestSupport.h"
#include "StandIn/LogCapture.h"
#include "StandIn/Plugins.h"
#include "TessaronSettings.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace ImportTest;
namespace fs = std::filesystem;

namespace
{
	const char* const SmallCatalog = R"({"packs": [
		{"uid": "medieval-village-megakit", "name": "Medieval Village MegaKit", "viewer_url": "https://quaternius.com/packs/medievalvillagemegakit.html",
		 "thumbnail_url": "https://example.invalid/village.jpg", "file_count_estimate": 12.7, "tags": ["Buildings", "fantasy"]},
		{"uid": "ultimate-monsters", "name": "Ultimate Monsters", "viewer_url": "https://quaternius.com/packs/ultimatemonsters.html", "tags": ["Rigged"]},
		{"uid": "no-page-pack", "name": "Pack Without Page", "tags": ["props"]},
		"not an object",
		{"name": "No Uid"},
		{"uid": "", "name": "Empty Uid"},
		{"uid": "ULTIMATE-MONSTERS", "name": "Ultimate Monsters Remastered", "viewer_url": "https://quaternius.com/packs/monsters2.html", "tags": ["animated", 3, true, null, [], {}, ""]}
	]})";
}

class QuaterniusProviderTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
		Settings->bAssetImportEnabled = true;
		Settings->bQuaterniusEnabled = true;
		StandIn::FPluginEntry Plugin;
		Plugin.Name = TEXT("Dravik");
		Plugin.BaseDir = Str(Scratch.Root.string());
		StandIn::AddPlugin(Plugin);
	}

	void TearDown() override
	{
		UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
		Settings->bAssetImportEnabled = true;
		Settings->bQuaterniusEnabled = true;
		StandIn::RemovePlugin(TEXT("Dravik"));
	}

	void WriteCatalog(const std::string& Text) { WriteText(Scratch.Root / "Resources" / "quaternius_catalog.json", Text); }

	FAssetImportSearchResult Search(const std::string& Query, int32 Limit = 24)
	{
		FAssetImportSearchRequest Request;
		Request.Query = Str(Query);
		Request.Limit = Limit;
		FAssetImportSearchResult Out;
		int32 Calls = 0;
		Provider.Search(Request, TEXT(""), [&](FAssetImportSearchResult Result) { Out = MoveTemp(Result); ++Calls; });
		EXPECT_EQ(Calls, 1) << "OnDone must run exactly once, before Search returns";
		return Out;
	}

	FAssetImportDownloadResult Download(const std::string& Uid)
	{
		FAssetImportDownloadRequest Request;
		Request.ModelUid = Str(Uid);
		FAssetImportDownloadResult Out;
		int32 Calls = 0;
		Provider.DownloadModel(Request, TEXT(""), [&](FAssetImportDownloadResult Result) { Out = MoveTemp(Result); ++Calls; });
		EXPECT_EQ(Calls, 1) << "OnDone must run exactly once, before DownloadModel returns";
		return Out;
	}

	FScratch Scratch;
	FQuaterniusAssetImportProvider Provider;
};

TEST_F(QuaterniusProviderTest, SearchMatchesNameUidAndTagsIgnoringCase)
{
	WriteCatalog(SmallCatalog);
	struct FCase
	{
		const char* Query;
		std::vector<std::string> Expected;
	};
	const FCase Cases[] = {
		// The later duplicate's content (its uid spelling too) stands in the earlier one's place.
		{ "", { "medieval-village-megakit", "ULTIMATE-MONSTERS", "no-page-pack" } },
		// Only the uid holds this text.
		{ "village-mega", { "medieval-village-megakit" } },
		{ "VILLAGE-MEGA", { "medieval-village-megakit" } },
		{ "MEDIEVAL village", { "medieval-village-megakit" } },
		{ "buildings", { "medieval-village-megakit" } },
		// Tags of the later duplicate replaced the earlier ones: "rigged" is gone, "animated" came.
		{ "rigged", {} },
		{ "ANIMATED", { "ULTIMATE-MONSTERS" } },
		{ "remastered", { "ULTIMATE-MONSTERS" } },
		// Numbers and booleans count in their text form.
		{ "3", { "ULTIMATE-MONSTERS" } },
		{ "TRUE", { "ULTIMATE-MONSTERS" } },
		{ "nothing like this", {} },
	};
	for (const FCase& Case : Cases)
	{
		const FAssetImportSearchResult Result = Search(Case.Query);
		EXPECT_TRUE(Result.bSuccess) << Case.Query;
		EXPECT_EQ(Uids(Result), Case.Expected) << Case.Query;
	}
}

TEST_F(QuaterniusProviderTest, HitsCarryPackFieldsAndFixedCredit)
{
	WriteCatalog(SmallCatalog);
	const FAssetImportSearchResult Result = Search("village");
	ASSERT_EQ(Result.Hits.Num(), 1);
	const FAssetImportSearchHit& Hit = Result.Hits[0];
	EXPECT_EQ(Utf8(Hit.Name), "Medieval Village MegaKit");
	EXPECT_EQ(Utf8(Hit.ViewerUrl), "https://quaternius.com/packs/medievalvillagemegakit.html");
	EXPECT_EQ(Utf8(Hit.ThumbnailUrl), "https://example.invalid/village.jpg");
	EXPECT_EQ(Utf8(Hit.Author), "Quaternius");
	EXPECT_EQ(Utf8(Hit.License), "CC0");
	EXPECT_EQ(Hit.Tags.Num(), 0);
	EXPECT_EQ(Hit.VertexCount, 0);
}

TEST_F(QuaterniusProviderTest, LimitKeepsFirstPacksInCatalogOrder)
{
	std::string Catalog = R"({"packs": [)";
	for (int Index = 0; Index < 130; ++Index)
	{
		Catalog += (Index ? "," : "") + std::string(R"({"uid": "pack-)") + std::to_string(Index) + R"(", "viewer_url": "https://quaternius.com/packs/p.html"})";
	}
	Catalog += "]}";
	WriteCatalog(Catalog);
	struct FCase
	{
		int32 Limit;
		int32 Expected;
	};
	for (const FCase Case : { FCase { 2, 2 }, FCase { 0, 24 }, FCase { -5, 24 }, FCase { 500, 100 } })
	{
		const FAssetImportSearchResult Result = Search("pack", Case.Limit);
		ASSERT_EQ(Result.Hits.Num(), Case.Expected) << Case.Limit;
		EXPECT_EQ(Utf8(Result.Hits[0].Uid), "pack-0");
		EXPECT_EQ(Utf8(Result.Hits.Last().Uid), "pack-" + std::to_string(Case.Expected - 1));
	}
}

TEST_F(QuaterniusProviderTest, BrokenCatalogGivesEmptySearchesAndOneWarning)
{
	struct FCase
	{
		const char* Name;
		const char* Text;
		const char* Warning;
	};
	const FCase Cases[] = {
		{ "missing", nullptr, "Quaternius catalog file missing: " },
		{ "not JSON", "{\"packs\": [", "Quaternius catalog JSON parse failed: " },
		{ "no packs array", "{\"packs\": {}}", "Quaternius catalog missing 'packs' array." },
	};
	for (const FCase& Case : Cases)
	{
		std::error_code Ignored;
		fs::remove(Scratch.Root / "Resources" / "quaternius_catalog.json", Ignored);
		if (Case.Text != nullptr)
		{
			WriteCatalog(Case.Text);
		}
		FQuaterniusAssetImportProvider Fresh;
		StandIn::FLogCapture Log;
		for (int Round = 0; Round < 2; ++Round)
		{
			FAssetImportSearchResult Result;
			Fresh.Search(FAssetImportSearchRequest(), TEXT(""), [&](FAssetImportSearchResult In) { Result = MoveTemp(In); });
			EXPECT_TRUE(Result.bSuccess) << Case.Name;
			EXPECT_EQ(Result.Hits.Num(), 0) << Case.Name;
			FAssetImportDownloadRequest Request;
			Request.ModelUid = TEXT("medieval-village-megakit");
			FAssetImportDownloadResult Download;
			Fresh.DownloadModel(Request, TEXT(""), [&](FAssetImportDownloadResult In) { Download = MoveTemp(In); });
			EXPECT_EQ(Utf8(Download.Error), "Unknown Quaternius pack uid 'medieval-village-megakit'. Use import.search_quaternius to browse the bundled catalog.") << Case.Name;
		}
		// A catalog written later is not picked up: the load is tried once.
		WriteCatalog(SmallCatalog);
		FAssetImportSearchResult After;
		Fresh.Search(FAssetImportSearchRequest(), TEXT(""), [&](FAssetImportSearchResult In) { After = MoveTemp(In); });
		EXPECT_EQ(After.Hits.Num(), 0) << Case.Name;
		EXPECT_EQ(Log.Count(Str(Case.Warning)), 1) << Case.Name;
		int32 Warnings = 0;
		for (const StandIn::FLogCapture::FLine& Line : Log.GetLines())
		{
			Warnings += Line.Category == TEXT("LogQuaterniusImport") && Line.Verbosity == ELogVerbosity::Warning;
		}
		EXPECT_EQ(Warnings, 1) << Case.Name;
	}
}

TEST_F(QuaterniusProviderTest, MissingPluginLeavesCatalogEmpty)
{
	WriteCatalog(SmallCatalog);
	StandIn::RemovePlugin(TEXT("Dravik"));
	StandIn::FLogCapture Log;
	EXPECT_EQ(Search("").Hits.Num(), 0);
	EXPECT_EQ(Log.Count(TEXT("Dravik plugin not found via IPluginManager — Quaternius catalog will be empty.")), 1);
}

TEST_F(QuaterniusProviderTest, DownloadAnswersWithPageOrUnknownUid)
{
	WriteCatalog(SmallCatalog);
	const FAssetImportDownloadResult Known = Download("Medieval-Village-MegaKit");
	EXPECT_FALSE(Known.bSuccess);
	EXPECT_EQ(Known.Files.Num(), 0);
	EXPECT_EQ(Utf8(Known.Error),
		"Quaternius has no direct REST download for 'Medieval Village MegaKit'. Visit https://quaternius.com/packs/medievalvillagemegakit.html — "
		"the pack page links the free download on itch.io and/or a public Google Drive folder. Download the .zip, then re-run with "
		"import.pack_zip(zip_url=<direct .zip URL>) or import.from_zip / import.from_folder with the local copy. All assets are CC0.");
	// The uid as asked, the rest from the pack.
	EXPECT_EQ(Utf8(Known.Meta.Uid), "Medieval-Village-MegaKit");
	EXPECT_EQ(Utf8(Known.Meta.Name), "Medieval Village MegaKit");
	EXPECT_EQ(Utf8(Known.Meta.ViewerUrl), "https://quaternius.com/packs/medievalvillagemegakit.html");
	EXPECT_EQ(Utf8(Known.Meta.Author), "Quaternius");
	EXPECT_EQ(Utf8(Known.Meta.License), "CC0");

	for (const char* Uid : { "no-page-pack", "unlisted" })
	{
		const FAssetImportDownloadResult Unknown = Download(Uid);
		EXPECT_EQ(Utf8(Unknown.Error), std::string("Unknown Quaternius pack uid '") + Uid + "'. Use import.search_quaternius to browse the bundled catalog.");
	}
}

TEST_F(QuaterniusProviderTest, SettingsGateBothOperations)
{
	WriteCatalog(SmallCatalog);
	struct FCase
	{
		bool bImport;
		bool bQuaternius;
		const char* Reason;
	};
	const FCase Cases[] = {
		{ false, true, "Asset import is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import." },
		{ false, false, "Asset import is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import." },
		{ true, false, "Quaternius is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import → Quaternius." },
	};
	for (const FCase& Case : Cases)
	{
		GetMutableDefault<UTessaronSettings>()->bAssetImportEnabled = Case.bImport;
		GetMutableDefault<UTessaronSettings>()->bQuaterniusEnabled = Case.bQuaternius;
		FString Reason;
		EXPECT_FALSE(Provider.IsConfigured(Reason));
		EXPECT_EQ(Utf8(Reason), Case.Reason);
		const FAssetImportSearchResult Result = Search("");
		EXPECT_FALSE(Result.bSuccess);
		EXPECT_EQ(Utf8(Result.Error), Case.Reason);
		EXPECT_EQ(Utf8(Download("medieval-village-megakit").Error), Case.Reason);
	}
}

TEST(QuaterniusProviderUrls, TryParseUrl)
{
	struct FCase
	{
		const char* Url;
		const char* Uid;
	};
	const FCase Cases[] = {
		{ "https://quaternius.com/packs/ultimatenature.html", "ultimatenature" },
		{ "http://www.quaternius.com/packs/ultimatenature", "ultimatenature" },
		{ "https://quaternius.com/packs/ultimatenature.html?ref=x#top", "ultimatenature" },
		{ "https://quaternius.com/packs/ultimatenature/", "ultimatenature" },
		{ "https://quaternius.itch.io/medieval-village-megakit", "medieval-village-megakit" },
		{ "https://quaternius.itch.io/medieval-village-megakit?download", "medieval-village-megakit" },
		{ "https://www.quaternius.itch.io/medieval-village-megakit", nullptr },
		{ "https://quaternius.com/packs/bad.name.html", nullptr },
		{ "https://quaternius.com.evil.test/packs/x", nullptr },
		{ "HTTPS://quaternius.com/packs/x", nullptr },
		{ "ftp://quaternius.com/packs/x", nullptr },
	};
	FQuaterniusAssetImportProvider Provider;
	for (const FCase& Case : Cases)
	{
		FString Uid = TEXT("stale");
		EXPECT_EQ(Provider.TryParseUrl(Str(Case.Url), Uid), Case.Uid != nullptr) << Case.Url;
		EXPECT_EQ(Utf8(Uid), Case.Uid ? Case.Uid : "") << Case.Url;
	}
}

TEST(QuaterniusShippedCatalog, ListsMedievalVillageWithItsPage)
{
	StandIn::FPluginEntry Plugin;
	Plugin.Name = TEXT("Dravik");
	Plugin.BaseDir = Str(DRAVIK_PLUGIN_DIR);
	StandIn::AddPlugin(Plugin);
	GetMutableDefault<UTessaronSettings>()->bAssetImportEnabled = true;
	GetMutableDefault<UTessaronSettings>()->bQuaterniusEnabled = true;
	FQuaterniusAssetImportProvider Provider;
	FAssetImportSearchRequest Request;
	Request.Query = TEXT("village");
	FAssetImportSearchResult Result;
	Provider.Search(Request, TEXT(""), [&](FAssetImportSearchResult In) { Result = MoveTemp(In); });
	StandIn::RemovePlugin(TEXT("Dravik"));
	ASSERT_TRUE(Result.bSuccess);
	ASSERT_GE(Result.Hits.Num(), 1);
	EXPECT_EQ(Utf8(Result.Hits[0].Uid), "medieval-village-megakit");
	EXPECT_TRUE(Result.Hits[0].ViewerUrl.StartsWith(TEXT("https://")));
}
