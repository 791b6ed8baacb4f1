// The ambientCG provider against a loopback server shaped like its v3 assets API: search types and
// limits, hits, the licence gate, attribute candidates, the archive on a worker, map roles and HDRIs.
#include "AssetImport/Providers/AmbientCGAssetImportProvider.h"
#include "HttpModule.h"
#include "LoopbackFileServer.h"
#include "Misc/Paths.h"
#include "ProviderTestSupport.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "TessaronSettings.h"
#include "UObject/UObjectGlobals.h"
#include "ZipFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace ImportTest;
namespace fs = std::filesystem;

namespace
{
	TSharedPtr<FJsonObject> ParseAmbient(const std::string& Text)
	{
		TSharedPtr<FJsonObject> Json;
		FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Str(Text)), Json);
		return Json;
	}

	std::string Joined(const TArray<FString>& Items)
	{
		std::string Out;
		for (const FString& Item : Items)
		{
			Out += (Out.empty() ? "" : " ") + Utf8(Item);
		}
		return Out;
	}
}

class AmbientCGProviderTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		StandIn::BecomeGameThread();
		FHttpModule::Get();
		UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
		Settings->bAssetImportEnabled = true;
		Settings->bAmbientCGEnabled = true;
		Settings->AmbientCGTextureResolution = TEXT("2K");
		Settings->AmbientCGHDRIResolution = TEXT("2K");
		Settings->AssetImportAcceptedLicenses = { TEXT("CC0"), TEXT("CC-BY") };
		VendorFolder = fs::path(Utf8(FPaths::ConvertRelativePathToFull(FPaths::ProjectIntermediateDir()))) / "TessaronAssetImport" / "ambientcg";
		std::error_code Ignored;
		fs::remove_all(VendorFolder, Ignored);
	}

	void TearDown() override
	{
		SetUp();
		std::error_code Ignored;
		fs::remove_all(VendorFolder, Ignored);
	}

	FAssetImportSearchResult Search(const std::string& Type, int32 Limit, const std::string& Query = "")
	{
		FAssetImportSearchRequest Request;
		Request.AssetType = Str(Type);
		Request.Limit = Limit;
		Request.Query = Str(Query);
		FSearchOutcome Outcome;
		Provider.Search(Request, TEXT(""), Outcome.Callback());
		return Outcome.Wait();
	}

	FAssetImportDownloadResult Download(const std::string& Id, bool bAllowAny = false)
	{
		FAssetImportDownloadRequest Request;
		Request.ModelUid = Str(Id);
		Request.bAllowAnyLicense = bAllowAny;
		FDownloadOutcome Outcome;
		Provider.DownloadModel(Request, TEXT(""), Outcome.Callback());
		return Outcome.Wait();
	}

	// One asset of the given type whose downloads are the given JSON objects.
	void ServeAsset(const std::string& Type, const std::string& Downloads)
	{
		Server.Serve("/api/v3/assets", R"({"assets": [{"id": "Rock023", "title": "Rock 023", "type": ")" + Type + R"(", "downloads": [)" + Downloads + "]}]}", 200, "application/json");
	}

	std::string DownloadJson(const std::string& Attributes, const std::string& Path, const std::string& Extension = "zip")
	{
		return R"({"attributes": ")" + Attributes + R"(", "extension": ")" + Extension + R"(", "url": ")" + Server.Url(Path) + "\"}";
	}

	FLoopbackFileServer Server;
	FScopedEnv Api { "DRAVIK_AMBIENTCG_URL", Server.Url("") };
	FAmbientCGAssetImportProvider Provider;
	fs::path VendorFolder;
};

TEST_F(AmbientCGProviderTest, SearchTypesLimitsAndQuery)
{
	std::string Assets = R"({"assets": [)";
	for (int Index = 0; Index < 120; ++Index)
	{
		Assets += (Index ? "," : "") + std::string(R"({"id": "A)") + std::to_string(Index) + R"(", "type": "Material"})";
	}
	Server.Serve("/api/v3/assets", Assets + "]}", 200, "application/json");
	struct FCase
	{
		const char* Type;
		int32 Limit;
		const char* Query;
		const char* Target;
		int32 Hits;
		const char* Error;
	};
	const FCase Cases[] = {
		{ "", 5, "", "/api/v3/assets?type=material&limit=5&include=title,type,url,tags,downloads,thumbnails", 5, "" },
		{ "MATERIALS", 0, "wood floor", "/api/v3/assets?type=material&limit=24&include=title,type,url,tags,downloads,thumbnails&q=wood%20floor", 24, "" },
		{ "HDRIs", 500, "", "/api/v3/assets?type=hdri&limit=100&include=title,type,url,tags,downloads,thumbnails", 100, "" },
		{ "material", 5, "", nullptr, 0, "Unsupported asset_type 'material'. Use materials | hdris." },
		{ "Hdri", 5, "", nullptr, 0, "Unsupported asset_type 'Hdri'. Use materials | hdris." },
	};
	for (const FCase& Case : Cases)
	{
		const size_t Before = Server.Requests().size();
		const FAssetImportSearchResult Result = Search(Case.Type, Case.Limit, Case.Query);
		EXPECT_EQ(Utf8(Result.Error), Case.Error) << Case.Type;
		EXPECT_EQ(Result.Hits.Num(), Case.Hits) << Case.Type;
		const auto Seen = Server.Requests();
		if (Case.Target)
		{
			ASSERT_EQ(Seen.size(), Before + 1);
			EXPECT_EQ(Seen.back().Target, Case.Target);
		}
		else
		{
			EXPECT_EQ(Seen.size(), Before) << "an unsupported type asks nothing";
		}
	}
}

TEST_F(AmbientCGProviderTest, SearchFailures)
{
	struct FCase
	{
		int Status;
		const char* Body;
		const char* Error;
	};
	const FCase Cases[] = {
		{ 500, "down", "HTTP GET 500: down" },
		{ 200, "{\"foundAssets\": []}", "ambientCG response missing 'assets' array." },
		{ 200, "[]", "HTTP GET returned non-JSON: []" },
	};
	for (const FCase& Case : Cases)
	{
		Server.Serve("/api/v3/assets", Case.Body, Case.Status, "application/json");
		const FAssetImportSearchResult Result = Search("", 10);
		EXPECT_FALSE(Result.bSuccess);
		EXPECT_EQ(Utf8(Result.Error), Case.Error);
	}
}

TEST(AmbientCGHits, FromAssetObject)
{
	struct FCase
	{
		const char* Json;
		const char* Name;
		const char* Viewer;
		const char* Thumbnail;
	};
	const FCase Cases[] = {
		{ R"({"id": "Wood051", "title": "", "thumbnails": {"128-PNG": "small", "512-PNG": "png512"}})", "Wood051", "https://ambientcg.com/a/Wood051", "png512" },
		{ R"({"id": "Wood051", "title": "Wood 051", "url": "https://ambientcg.com/view?id=Wood051", "thumbnails": {"odd": 3, "first-string": "x", "64-PNG": ""}})",
			"Wood 051", "https://ambientcg.com/view?id=Wood051", "x" },
		{ R"({"id": "W", "thumbnails": {"512-JPG-FFFFFF": "jpg", "512-PNG": "png"}})", "W", "https://ambientcg.com/a/W", "jpg" },
		{ R"({"title": "No id"})", "No id", "", "" },
	};
	for (const FCase& Case : Cases)
	{
		const FAssetImportSearchHit Hit = AmbientCGImport::HitFromAsset(*ParseAmbient(Case.Json));
		EXPECT_EQ(Utf8(Hit.Name), Case.Name) << Case.Json;
		EXPECT_EQ(Utf8(Hit.ViewerUrl), Case.Viewer) << Case.Json;
		EXPECT_EQ(Utf8(Hit.ThumbnailUrl), Case.Thumbnail) << Case.Json;
		EXPECT_EQ(Utf8(Hit.License), "CC0");
		EXPECT_EQ(Utf8(Hit.Author), "ambientCG (Lennart Demes)");
	}
}

TEST(AmbientCGCandidates, TiersAndSuffixes)
{
	struct FCase
	{
		const char* Resolution;
		bool bMaterial;
		const char* Expected;
	};
	const FCase Cases[] = {
		{ "4K", true, "4K-JPG 2K-JPG 1K-JPG 8K-JPG 12K-JPG 16K-JPG 4K-PNG 2K-PNG 1K-PNG 8K-PNG 12K-PNG 16K-PNG" },
		{ "2k", false, "2K 1K 4K 8K 12K 16K" },
		{ "3K", false, "2K 1K 4K 8K 12K 16K" },
		{ "", false, "2K 1K 4K 8K 12K 16K" },
		{ "16K", false, "16K 12K 8K 4K 2K 1K" },
		{ "1K", false, "1K 2K 4K 8K 12K 16K" },
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(Joined(AmbientCGImport::AttributeCandidates(Str(Case.Resolution), Case.bMaterial)), Case.Expected) << Case.Resolution;
	}
}

TEST(AmbientCGRoles, FromFileNames)
{
	struct FCase
	{
		const char* Path;
		const char* Role;
	};
	const FCase Cases[] = {
		{ "/x/Rock023_2K-JPG_Color.jpg", "baseColor" },
		{ "/x/Rock023_2K-JPG_NormalGL.png", "normal" },
		{ "/x/Rock023_2K-JPG_NormalDX.png", "" },
		{ "/x/ROCK_ROUGHNESS.JPG", "roughness" },
		{ "/x/r_Metalness.jpg", "metallic" },
		{ "/x/r_AmbientOcclusion.jpg", "ao" },
		{ "/x/r_Displacement.exr", "height" },
		{ "/x/r_Emission.png", "emissive" },
		{ "/x/Rock023.png", "" },
		{ "/x/r_Color_preview.png", "" },
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(Utf8(AmbientCGImport::TextureRoleForFile(Str(Case.Path))), Case.Role) << Case.Path;
	}
}

TEST_F(AmbientCGProviderTest, MaterialArchiveGivesOneMapPerRole)
{
	ASSERT_TRUE(HaveBsdtar()) << "bsdtar is missing: install libarchive-tools";
	FScratch Scratch;
	FFakeWindowsTools Tools(Scratch.Root / "calls.log");
	Server.Serve("/get", ZipFixture::Make({ { "Rock023_NormalDX.png", "dx" }, { "Rock023_NormalGL.png", "gl" }, { "Rock023_Color.jpg", "c" },
		{ "Rock023.png", "preview" }, { "sub/Rock023_Color.jpg", "second colour" } }));
	// No 2K archive: the first smaller tier with an archive wins; a usdc download never matches.
	ServeAsset("Material", DownloadJson("2K-JPG", "/wrong", "usdc") + "," + DownloadJson("1K-PNG", "/png") + "," + DownloadJson("1K-JPG", "/get?file=Rock023_1K-JPG.zip&x=1"));
	const FAssetImportDownloadResult Result = Download("Rock023");
	ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
	EXPECT_EQ(Result.Kind, EAssetImportPayloadKind::TextureSet);
	ASSERT_EQ(Result.Files.Num(), 2);
	std::vector<std::string> Got;
	for (const FAssetImportFile& File : Result.Files)
	{
		Got.push_back(Utf8(File.Role) + "=" + ReadText(Utf8(File.Path)));
	}
	std::sort(Got.begin(), Got.end());
	EXPECT_EQ(Got, (std::vector<std::string> { "baseColor=c", "normal=gl" }));
	EXPECT_TRUE(fs::exists(VendorFolder / "Rock023" / "Rock023_1K-JPG.zip"));
	EXPECT_EQ(Utf8(Result.Meta.Name), "Rock 023");
	const auto Seen = Server.Requests();
	EXPECT_EQ(Seen.front().Target, "/api/v3/assets?id=Rock023&limit=1&include=title,type,url,tags,downloads,thumbnails");
	EXPECT_EQ(Seen.back().Target, "/get?file=Rock023_1K-JPG.zip&x=1");
}

TEST_F(AmbientCGProviderTest, HdriPrefersExrAndStaleFilesAreGone)
{
	ASSERT_TRUE(HaveBsdtar()) << "bsdtar is missing: install libarchive-tools";
	FScratch Scratch;
	FFakeWindowsTools Tools(Scratch.Root / "calls.log");
	Server.Serve("/sky1", ZipFixture::Make({ { "Sky_2K.hdr", "hdr" }, { "Sky_2K.exr", "exr" } }));
	ServeAsset("HDRI", DownloadJson("2K", "/sky1"));
	const FAssetImportDownloadResult First = Download("Rock023");
	ASSERT_TRUE(First.bSuccess) << Utf8(First.Error);
	EXPECT_EQ(First.Kind, EAssetImportPayloadKind::Hdri);
	ASSERT_EQ(First.Files.Num(), 1);
	EXPECT_EQ(fs::path(Utf8(First.Files[0].Path)).filename(), "Sky_2K.exr");
	EXPECT_EQ(Utf8(First.Files[0].Role), "hdri");
	// The fallback archive name: id and attributes.
	EXPECT_TRUE(fs::exists(VendorFolder / "Rock023" / "Rock023_2K.zip"));

	// A later archive without the .exr must not hand back the earlier one's file.
	Server.Serve("/sky1", ZipFixture::Make({ { "Sky_2K.hdr", "hdr2" } }));
	const FAssetImportDownloadResult Second = Download("Rock023");
	ASSERT_TRUE(Second.bSuccess) << Utf8(Second.Error);
	EXPECT_EQ(fs::path(Utf8(Second.Files[0].Path)).filename(), "Sky_2K.hdr");

	Server.Serve("/sky1", ZipFixture::Make({ { "readme.txt", "x" } }));
	const FAssetImportDownloadResult None = Download("Rock023");
	EXPECT_EQ(Utf8(None.Error), "ambientCG HDRI: zip extracted but no .exr or .hdr file found.");
	EXPECT_EQ(None.Kind, EAssetImportPayloadKind::Hdri);
}

TEST_F(AmbientCGProviderTest, DownloadFailuresAndTheirKinds)
{
	struct FCase
	{
		const char* Name;
		int Status;
		std::string Body;
		std::vector<const char*> Licenses;
		bool bAllowAny;
		const char* Resolution;
		std::string Error;
		EAssetImportPayloadKind Kind;
	};
	const std::string Material = R"({"assets": [{"id": "Rock023", "type": "Material", "downloads": [{"attributes": "4K-JPG", "url": ")" + Server.Url("/missing") + R"("}]}]})";
	const FCase Cases[] = {
		{ "info 500", 500, "down", { "CC0" }, false, "2K", "ambientCG info failed: HTTP GET 500: down", EAssetImportPayloadKind::Mesh },
		{ "not found", 200, R"({"assets": []})", { "CC0" }, false, "2K", "ambientCG: asset 'Rock023' not found.", EAssetImportPayloadKind::Mesh },
		{ "not an object", 200, R"({"assets": [7]})", { "CC0" }, false, "2K", "ambientCG: malformed asset object in response.", EAssetImportPayloadKind::Mesh },
		{ "licence refused", 200, Material, { "CC-BY" }, false, "2K",
			"License 'CC0' not in AssetImportAcceptedLicenses (allowed: CC-BY). Re-run with allow_any_license=true to bypass or update the whitelist.", EAssetImportPayloadKind::Mesh },
		{ "bad type", 200, R"({"assets": [{"id": "Rock023", "type": "Substance"}]})", { }, false, "2K",
			"ambientCG: asset type 'Substance' not supported (this provider handles Material + HDRI only).", EAssetImportPayloadKind::Mesh },
		{ "no download", 200, R"({"assets": [{"id": "Rock023", "type": "HDRI", "downloads": [{"attributes": "2K", "extension": "exr", "url": "u"}]}]})", { }, false, "3K",
			"ambientCG: no usable download for 'Rock023' (tried 6 attribute candidates at resolution '3K').", EAssetImportPayloadKind::Hdri },
		// The licence gate passes with allow_any_license; the archive then 404s.
		{ "archive 404", 200, Material, { "CC-BY" }, true, "4k", "ambientCG download failed: Download HTTP 404 for " + Server.Url("/missing"), EAssetImportPayloadKind::TextureSet },
	};
	for (const FCase& Case : Cases)
	{
		UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
		Settings->AssetImportAcceptedLicenses.Empty();
		for (const char* License : Case.Licenses)
		{
			Settings->AssetImportAcceptedLicenses.Add(Str(License));
		}
		Settings->AmbientCGTextureResolution = Str(Case.Resolution);
		Settings->AmbientCGHDRIResolution = Str(Case.Resolution);
		Server.Serve("/api/v3/assets", Case.Body, Case.Status, "application/json");
		const FAssetImportDownloadResult Result = Download("Rock023", Case.bAllowAny);
		EXPECT_FALSE(Result.bSuccess) << Case.Name;
		EXPECT_EQ(Utf8(Result.Error), Case.Error) << Case.Name;
		EXPECT_EQ(Result.Kind, Case.Kind) << Case.Name;
	}
}

TEST_F(AmbientCGProviderTest, BadIdsAndArchiveNamesStayOutOfTheFilesystem)
{
	struct FCase
	{
		const char* Id;
		const char* Error;
	};
	const FCase Cases[] = {
		{ "", "ambientCG DownloadModel: ModelUid (asset_id) is empty." },
		{ "../x", "ambientCG DownloadModel: asset id '../x' may hold only A-Z, a-z, 0-9, '_' and '-' ([A-Za-z0-9_-]+)." },
		{ "Rock023&type=x", "ambientCG DownloadModel: asset id 'Rock023&type=x' may hold only A-Z, a-z, 0-9, '_' and '-' ([A-Za-z0-9_-]+)." },
	};
	for (const FCase& Case : Cases)
	{
		const FAssetImportDownloadResult Result = Download(Case.Id);
		EXPECT_EQ(Utf8(Result.Error), Case.Error);
	}
	EXPECT_TRUE(Server.Requests().empty());
	EXPECT_FALSE(fs::exists(VendorFolder));

	// Names from the reply that would leave the work folder fail the download; nothing is written.
	// As written inside the JSON reply.
	for (const char* File : { "..", "C:evil.zip", "a\\\\..\\\\..\\\\evil.zip" })
	{
		ServeAsset("Material", DownloadJson("2K-JPG", std::string("/get?file=") + File));
		const FAssetImportDownloadResult Result = Download("Rock023");
		EXPECT_FALSE(Result.bSuccess) << File;
		EXPECT_NE(Utf8(Result.Error).find("refused archive name"), std::string::npos) << Utf8(Result.Error);
		EXPECT_EQ(Result.Kind, EAssetImportPayloadKind::TextureSet);
		EXPECT_EQ(Server.Requests().back().Path, "/api/v3/assets") << "the archive was fetched";
	}
	// A path in "file=" keeps only its last component.
	EXPECT_EQ(Utf8(AmbientCGImport::ArchiveNameFromUrl(TEXT("https://x/get?FILE=../../up/Rock_2K.zip&y=1"))), "Rock_2K.zip");
	EXPECT_EQ(Utf8(AmbientCGImport::ArchiveNameFromUrl(TEXT("https://x/get?id=1"))), "");
}

TEST_F(AmbientCGProviderTest, ConcurrentDownloadsOfOneAssetBothSucceed)
{
	ASSERT_TRUE(HaveBsdtar()) << "bsdtar is missing: install libarchive-tools";
	FScratch Scratch;
	FFakeWindowsTools Tools(Scratch.Root / "calls.log");
	Server.Serve("/get", ZipFixture::Make({ { "Rock023_Color.jpg", "c" }, { "Rock023_Roughness.jpg", "r" } }));
	ServeAsset("Material", DownloadJson("2K-JPG", "/get"));
	FAssetImportDownloadRequest Request;
	Request.ModelUid = TEXT("Rock023");
	FDownloadOutcome First;
	FDownloadOutcome Second;
	Provider.DownloadModel(Request, TEXT(""), First.Callback());
	Provider.DownloadModel(Request, TEXT(""), Second.Callback());
	const FAssetImportDownloadResult Results[] = { First.Wait(), Second.Wait() };
	for (const FAssetImportDownloadResult& Result : Results)
	{
		EXPECT_TRUE(Result.bSuccess) << Utf8(Result.Error);
		EXPECT_EQ(Result.Files.Num(), 2);
		for (const FAssetImportFile& File : Result.Files)
		{
			EXPECT_EQ(ReadText(Utf8(File.Path)).size(), 1u) << Utf8(File.Path);
		}
	}
}

TEST(AmbientCGUrls, TryParseUrl)
{
	struct FCase
	{
		const char* Url;
		const char* Id;
	};
	const FCase Cases[] = {
		{ "https://ambientcg.com/view?id=Rock023", "Rock023" },
		{ "https://www.ambientcg.com/view?lang=en&id=Rock023#downloads", "Rock023" },
		{ "http://ambientcg.com/a/Wood_051-x?y", "Wood_051-x" },
		{ "https://ambientcg.com/view?lang=en#x&id=Rock023", nullptr },
		{ "https://ambientcg.com/view?xid=Rock023", nullptr },
		{ "https://evil.test/a/Rock023", nullptr },
		{ "https://ambientcg.com/a/", nullptr },
	};
	FAmbientCGAssetImportProvider Provider;
	for (const FCase& Case : Cases)
	{
		FString Out = TEXT("stale");
		EXPECT_EQ(Provider.TryParseUrl(Str(Case.Url), Out), Case.Id != nullptr) << Case.Url;
		EXPECT_EQ(Utf8(Out), Case.Id ? Case.Id : "") << Case.Url;
	}
}

TEST_F(AmbientCGProviderTest, SettingsGate)
{
	struct FCase
	{
		bool bImport;
		bool bAmbient;
		const char* Reason;
	};
	const FCase Cases[] = {
		{ false, true, "Asset import is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import." },
		{ true, false, "ambientCG is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import → ambientCG." },
	};
	for (const FCase& Case : Cases)
	{
		GetMutableDefault<UTessaronSettings>()->bAssetImportEnabled = Case.bImport;
		GetMutableDefault<UTessaronSettings>()->bAmbientCGEnabled = Case.bAmbient;
		EXPECT_EQ(Utf8(Search("", 5).Error), Case.Reason);
		EXPECT_EQ(Utf8(Download("Rock023").Error), Case.Reason);
	}
	EXPECT_TRUE(Server.Requests().empty());
}
