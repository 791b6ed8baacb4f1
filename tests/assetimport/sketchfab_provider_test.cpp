// The Sketchfab provider against a loopback server shaped like its data API: paging with "next", the
// token only on the API origin, the download link by format, glb or zip payloads, and uid checks.
#include "AssetImport/Providers/SketchfabAssetImportProvider.h"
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

using namespace ImportTest;
namespace fs = std::filesystem;

namespace
{
	const char* const Uid = "0123456789abcdef0123456789ABCDEF";

	std::string ModelJson(int Index)
	{
		return R"({"uid": "u)" + std::to_string(Index) + R"(", "name": "Model )" + std::to_string(Index)
			+ R"(", "viewerUrl": "https://sketchfab.com/models/x", "user": {"displayName": "", "username": "maker"}, "license": {"slug": "by"}})";
	}

	std::string Page(int First, int Count, const std::string& Next)
	{
		std::string Out = R"({"results": [)";
		for (int Index = 0; Index < Count; ++Index)
		{
			Out += (Index ? "," : "") + ModelJson(First + Index);
		}
		Out += R"(], "next": ")" + Next + R"("})";
		return Out;
	}
}

class SketchfabProviderTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		StandIn::BecomeGameThread();
		FHttpModule::Get();
		GetMutableDefault<UTessaronSettings>()->SketchfabApiToken = TEXT("tok123");
		WorkFolder = fs::path(Utf8(FPaths::ConvertRelativePathToFull(FPaths::ProjectIntermediateDir()))) / "TessaronAssetImport" / "sketchfab" / Uid;
		std::error_code Ignored;
		fs::remove_all(WorkFolder, Ignored);
	}

	void TearDown() override
	{
		GetMutableDefault<UTessaronSettings>()->SketchfabApiToken.Empty();
		std::error_code Ignored;
		fs::remove_all(WorkFolder, Ignored);
	}

	FAssetImportSearchResult Search(int32 Limit, const std::string& Query = "", bool bRigged = false, bool bAnimated = false)
	{
		FAssetImportSearchRequest Request;
		Request.Limit = Limit;
		Request.Query = Str(Query);
		Request.bRigged = bRigged;
		Request.bAnimated = bAnimated;
		FSearchOutcome Outcome;
		Provider.Search(Request, TEXT(""), Outcome.Callback());
		return Outcome.Wait();
	}

	FAssetImportDownloadResult Download(const std::string& ModelUid, const std::string& Format = "auto")
	{
		FAssetImportDownloadRequest Request;
		Request.ModelUid = Str(ModelUid);
		Request.Format = Str(Format);
		FDownloadOutcome Outcome;
		Provider.DownloadModel(Request, TEXT(""), Outcome.Callback());
		return Outcome.Wait();
	}

	// The model record and download links; each link points at a file on the same server.
	void ServeModel(const std::string& Links)
	{
		Server.Serve(std::string("/v3/models/") + Uid, R"({"uid": ")" + std::string(Uid) + R"(", "name": "Chair", "license": {"label": "CC Attribution-NoDerivs"}})", 200, "application/json");
		Server.Serve(std::string("/v3/models/") + Uid + "/download", Links, 200, "application/json");
	}

	std::string Link(const char* Key, const std::string& Path) { return std::string("\"") + Key + R"(": {"url": ")" + Server.Url(Path) + "\"}"; }

	FLoopbackFileServer Server;
	FScopedEnv Api { "DRAVIK_SKETCHFAB_API_URL", Server.Url("") };
	FSketchfabAssetImportProvider Provider;
	fs::path WorkFolder;
};

TEST_F(SketchfabProviderTest, ThirtyHitsTakeTwoPagesAndKeepSixOfTheSecond)
{
	// The loopback server answers by path, so the second page has a path of its own; "next" is followed as given.
	const std::string Next = Server.Url("/v3/search2?cursor=48");
	Server.Serve("/v3/search", Page(0, 24, Next), 200, "application/json");
	Server.Serve("/v3/search2", Page(24, 24, Server.Url("/v3/search3")), 200, "application/json");

	const FAssetImportSearchResult Result = Search(30, "red chair & co", true, true);
	ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
	ASSERT_EQ(Result.Hits.Num(), 30);
	EXPECT_EQ(Utf8(Result.Hits[29].Uid), "u29");
	EXPECT_TRUE(Result.Hits[0].bRigged) << "a rigged search marks every hit rigged";
	EXPECT_EQ(Utf8(Result.Hits[0].Author), "maker");
	EXPECT_EQ(Utf8(Result.Hits[0].License), "CC-BY");

	const auto Seen = Server.Requests();
	ASSERT_EQ(Seen.size(), 2u);
	EXPECT_EQ(Seen[0].Target, "/v3/search?type=models&downloadable=true&q=red%20chair%20%26%20co&count=24&rigged=true&animated=true");
	EXPECT_EQ(Seen[1].Target, "/v3/search2?cursor=48");
	for (const auto& Request : Seen)
	{
		EXPECT_EQ(Header(Request, "Authorization"), "Token tok123");
		EXPECT_EQ(Header(Request, "Accept"), "application/json");
	}
}

TEST_F(SketchfabProviderTest, PagingEdges)
{
	struct FCase
	{
		const char* Name;
		int32 Limit;
		std::string FirstPage;
		int SecondStatus;
		std::string SecondPage;
		bool bSuccess;
		int32 Hits;
		size_t Requests;
		const char* Error;
	};
	const std::string Next = Server.Url("/v3/page2");
	const FCase Cases[] = {
		{ "limit 24 asks once", 24, Page(0, 24, Next), 200, Page(24, 24, ""), true, 24, 1, "" },
		{ "limit 0 is 24", 0, Page(0, 24, Next), 200, Page(24, 24, ""), true, 24, 1, "" },
		{ "empty first page", 30, Page(0, 0, Next), 200, Page(24, 24, ""), true, 0, 1, "" },
		{ "second page fails", 30, Page(0, 24, Next), 500, "boom", true, 24, 2, "" },
		{ "second page lacks results", 30, Page(0, 24, Next), 200, "{}", true, 24, 2, "" },
		{ "first page lacks results", 30, "{\"next\": \"\"}", 200, "", false, 0, 1, "Sketchfab search response missing 'results' array." },
		{ "first page not JSON", 30, "<html>", 200, "", false, 0, 1, "HTTP GET returned non-JSON: <html>" },
	};
	for (const FCase& Case : Cases)
	{
		FLoopbackFileServer Local;
		FScopedEnv LocalApi("DRAVIK_SKETCHFAB_API_URL", Local.Url(""));
		std::string First = Case.FirstPage;
		const std::string From = Server.Url("/v3/page2");
		const size_t At = First.find(From);
		if (At != std::string::npos)
		{
			First.replace(At, From.size(), Local.Url("/v3/page2"));
		}
		Local.Serve("/v3/search", First, 200, "application/json");
		Local.Serve("/v3/page2", Case.SecondPage, Case.SecondStatus, "application/json");
		const FAssetImportSearchResult Result = Search(Case.Limit);
		EXPECT_EQ(Result.bSuccess, Case.bSuccess) << Case.Name;
		EXPECT_EQ(Result.Hits.Num(), Case.Hits) << Case.Name;
		EXPECT_EQ(Local.Requests().size(), Case.Requests) << Case.Name;
		EXPECT_EQ(Utf8(Result.Error), Case.Error) << Case.Name;
	}
}

TEST_F(SketchfabProviderTest, NextOnAnotherOriginIsNotFollowedSoTheTokenStaysHome)
{
	FLoopbackFileServer Elsewhere;
	Elsewhere.Serve("/steal", Page(100, 24, ""), 200, "application/json");
	Server.Serve("/v3/search", Page(0, 24, Elsewhere.Url("/steal")), 200, "application/json");
	const FAssetImportSearchResult Result = Search(48);
	EXPECT_TRUE(Result.bSuccess);
	EXPECT_EQ(Result.Hits.Num(), 24);
	EXPECT_TRUE(Elsewhere.Requests().empty()) << "the token went to another origin";
}

TEST(SketchfabLicenses, FromSlugAndLabel)
{
	struct FCase
	{
		const char* Slug;
		const char* Label;
		const char* Expected;
	};
	const FCase Cases[] = {
		{ "cc0", "", "CC0" },
		{ "BY-NC", "", "CC-BY-NC" },
		{ "by-nc-sa", "ignored label", "CC-BY-NC-SA" },
		{ "ed", "", "Editorial" },
		{ "st", "", "Sketchfab Standard" },
		{ "custom-x", "", "custom-x" },
		{ "", "Creative Commons Attribution-NonCommercial-ShareAlike", "CC-BY-NC-SA" },
		{ "", "CC Attribution-NoDerivs", "CC-BY-ND" },
		{ "", "Attribution No Derivatives NonCommercial", "CC-BY-NC-ND" },
		{ "", "Attribution ShareAlike NoDerivs", "CC-BY-SA" },
		{ "", "CC Attribution", "CC-BY" },
		{ "", "Public Domain Dedication", "CC0" },
		{ "", "Editorial use, attribution", "Editorial" },
		{ "", "Sketchfab Standard", "Sketchfab Standard" },
		{ "", "Free For Any Use", "Free For Any Use" },
		{ "", "", "" },
	};
	for (const FCase& Case : Cases)
	{
		const std::string Model = std::string(R"({"license": {"slug": ")") + Case.Slug + R"(", "label": ")" + Case.Label + "\"}}";
		EXPECT_EQ(Utf8(SketchfabImport::HitFromModel(*ParseJsonObject(Model)).License), Case.Expected) << Case.Slug << " / " << Case.Label;
	}
}

TEST(SketchfabHits, ThumbnailAuthorCountsAndFlags)
{
	struct FCase
	{
		const char* Name;
		const char* Images;
		const char* Expected;
	};
	const FCase Cases[] = {
		{ "largest within 512", R"([{"width": 1024, "height": 768, "url": "big"}, {"width": 256, "height": 256, "url": "small"}, {"width": 512, "height": 384, "url": "best"}])", "best" },
		{ "first of equals", R"([{"width": 200, "height": 100, "url": "a"}, {"width": 100, "height": 200, "url": "b"}])", "a" },
		{ "none fits: first url", R"([{"width": 2048, "height": 2048, "url": "huge"}, {"width": 0, "height": 0, "url": "zero"}])", "huge" },
		{ "empty url skipped", R"([{"width": 300, "height": 300, "url": ""}, {"width": 10, "height": 10, "url": "tiny"}])", "tiny" },
		{ "empty list", "[]", "" },
	};
	for (const FCase& Case : Cases)
	{
		const std::string Model = std::string(R"({"thumbnails": {"images": )") + Case.Images + "}}";
		EXPECT_EQ(Utf8(SketchfabImport::HitFromModel(*ParseJsonObject(Model)).ThumbnailUrl), Case.Expected) << Case.Name;
	}
	const FAssetImportSearchHit Hit = SketchfabImport::HitFromModel(*ParseJsonObject(
		R"({"uid": "x", "user": {"displayName": "Shown", "username": "login"}, "vertexCount": 1234.9, "animationCount": 1, "isRigged": true})"));
	EXPECT_EQ(Utf8(Hit.Author), "Shown");
	EXPECT_EQ(Hit.VertexCount, 1234);
	EXPECT_TRUE(Hit.bAnimated);
	EXPECT_TRUE(Hit.bRigged);
	EXPECT_FALSE(SketchfabImport::HitFromModel(*ParseJsonObject(R"({"animationCount": 0.4})")).bAnimated);
}

TEST_F(SketchfabProviderTest, FormatPicksTheLink)
{
	ASSERT_TRUE(HaveBsdtar()) << "bsdtar is missing: install libarchive-tools";
	FScratch Scratch;
	FFakeWindowsTools Tools(Scratch.Root / "calls.log");
	Server.Serve("/f/gltf.zip", ZipFixture::Make({ { "scene.gltf", "{}" } }));
	Server.Serve("/f/source.zip", ZipFixture::Make({ { "src/model.fbx", "fbx" } }));
	Server.Serve("/f/usdz.zip", ZipFixture::Make({ { "m.usdz", "usdz" } }));
	Server.Serve("/f/model.glb", std::string("glTF\x02\0\0\0", 8));
	struct FCase
	{
		const char* Format;
		bool bWithGlb;
		const char* ExpectedFile;
		const char* Error;
	};
	const FCase Cases[] = {
		{ "", true, "scene.gltf", "" },
		{ "auto", true, "scene.gltf", "" },
		{ "GLB", true, "model.glb", "" },
		{ "glb", false, "scene.gltf", "" },
		{ "fbx", true, "model.fbx", "" },
		{ "blend", true, "model.fbx", "" },
		{ "usdz", true, "m.usdz", "" },
		{ "obj", true, "", "Sketchfab download response has no usable URL for format 'obj'. Try format='auto' or check the model's available formats on its viewer page." },
	};
	for (const FCase& Case : Cases)
	{
		std::string Links = "{" + Link("gltf", "/f/gltf.zip") + "," + Link("source", "/f/source.zip") + "," + Link("usdz", "/f/usdz.zip");
		if (Case.bWithGlb)
		{
			Links += "," + Link("glb", "/f/model.glb");
		}
		ServeModel(Links + "}");
		const FAssetImportDownloadResult Result = Download(Uid, Case.Format);
		EXPECT_EQ(Utf8(Result.Error), Case.Error) << Case.Format;
		EXPECT_EQ(Result.Kind, EAssetImportPayloadKind::Mesh);
		EXPECT_EQ(Utf8(Result.Meta.Name), "Chair") << "the model record is the result's metadata";
		EXPECT_EQ(Utf8(Result.Meta.License), "CC-BY-ND");
		if (*Case.ExpectedFile)
		{
			ASSERT_EQ(Result.Files.Num(), 1) << Case.Format;
			EXPECT_EQ(fs::path(Utf8(Result.Files[0].Path)).filename().string(), Case.ExpectedFile) << Case.Format;
			EXPECT_EQ(Utf8(Result.Files[0].Role), "mesh");
			EXPECT_TRUE(fs::exists(Utf8(Result.Files[0].Path)));
		}
		else
		{
			EXPECT_EQ(Result.Files.Num(), 0);
		}
	}
	// The archive itself never carries the token; the API requests do.
	for (const auto& Request : Server.Requests())
	{
		const bool bApi = Request.Path.rfind("/v3/", 0) == 0;
		EXPECT_EQ(Header(Request, "Authorization"), bApi ? "Token tok123" : "<none>") << Request.Path;
	}
}

TEST_F(SketchfabProviderTest, GlbIsStoredWithoutUnpackingAndArchivesPreferGltf)
{
	ASSERT_TRUE(HaveBsdtar()) << "bsdtar is missing: install libarchive-tools";
	FScratch Scratch;
	FFakeWindowsTools Tools(Scratch.Root / "calls.log");
	Server.Serve("/f/model.glb", std::string("glTF\x02\0\0\0rest", 12));
	ServeModel("{" + Link("glb", "/f/model.glb") + "}");
	FAssetImportDownloadResult Glb = Download(Uid, "glb");
	ASSERT_TRUE(Glb.bSuccess) << Utf8(Glb.Error);
	EXPECT_EQ(fs::path(Utf8(Glb.Files[0].Path)), WorkFolder / "model.glb");
	EXPECT_EQ(ReadText(WorkFolder / "model.glb"), std::string("glTF\x02\0\0\0rest", 12));
	EXPECT_EQ(Tools.Calls(), "") << "a glb is not unpacked";

	// The same ending order everywhere in the archive: .gltf wins over an earlier .fbx.
	Server.Serve("/f/both.zip", ZipFixture::Make({ { "a/model.fbx", "fbx" }, { "b/deep/scene.gltf", "{}" }, { "c.obj", "o" } }));
	ServeModel("{" + Link("gltf", "/f/both.zip") + "}");
	FAssetImportDownloadResult Both = Download(Uid);
	ASSERT_TRUE(Both.bSuccess) << Utf8(Both.Error);
	EXPECT_EQ(fs::path(Utf8(Both.Files[0].Path)), WorkFolder / "unpacked" / "b" / "deep" / "scene.gltf");
	EXPECT_TRUE(fs::exists(WorkFolder / "download.zip"));
}

TEST_F(SketchfabProviderTest, AWorkFolderBelowALinkedFolderIsFollowed)
{
	// The user's Intermediate/ layout is followed: with the model's work folder (or the vendor's) a link to a folder
	// kept elsewhere, the download lands there, beside the user's own files.
	Server.Serve("/f/model.glb", std::string("glTF\x02\0\0\0rest", 12));
	ServeModel("{" + Link("glb", "/f/model.glb") + "}");
	for (const fs::path& Linked : { WorkFolder, WorkFolder.parent_path() })
	{
		SCOPED_TRACE(Linked.string());
		std::error_code Ignored;
		fs::remove_all(WorkFolder.parent_path(), Ignored);
		FScratch Outside;
		WriteText(Outside.Root / "keep.txt", "keep me");
		fs::create_directories(Linked.parent_path());
		fs::create_directory_symlink(Outside.Root, Linked);
		const FAssetImportDownloadResult Result = Download(Uid, "glb");
		ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
		EXPECT_TRUE(fs::is_symlink(Linked));
		EXPECT_EQ(ReadText(Outside.Root / "keep.txt"), "keep me");
		EXPECT_GT(std::distance(fs::recursive_directory_iterator(Outside.Root), fs::recursive_directory_iterator()), 1) << "the model landed there";
		fs::remove(Linked, Ignored);
	}
}

TEST_F(SketchfabProviderTest, StaleFilesOfAnEarlierDownloadAreNeverPicked)
{
	ASSERT_TRUE(HaveBsdtar()) << "bsdtar is missing: install libarchive-tools";
	FScratch Scratch;
	FFakeWindowsTools Tools(Scratch.Root / "calls.log");
	// The first archive leaves a .gltf behind; the second holds only an .fbx.
	Server.Serve("/f/first.zip", ZipFixture::Make({ { "old.gltf", "{}" } }));
	ServeModel("{" + Link("gltf", "/f/first.zip") + "}");
	ASSERT_TRUE(Download(Uid).bSuccess);
	Server.Serve("/f/second.zip", ZipFixture::Make({ { "new.fbx", "fbx" } }));
	ServeModel("{" + Link("source", "/f/second.zip") + "}");
	const FAssetImportDownloadResult Second = Download(Uid);
	ASSERT_TRUE(Second.bSuccess) << Utf8(Second.Error);
	EXPECT_EQ(fs::path(Utf8(Second.Files[0].Path)).filename(), "new.fbx");
	EXPECT_FALSE(fs::exists(WorkFolder / "unpacked" / "old.gltf"));

	Server.Serve("/f/empty.zip", ZipFixture::Make({ { "readme.txt", "x" } }));
	ServeModel("{" + Link("gltf", "/f/empty.zip") + "}");
	const FAssetImportDownloadResult None = Download(Uid);
	EXPECT_FALSE(None.bSuccess);
	EXPECT_EQ(Utf8(None.Error), "extracted archive has no importable file (.gltf/.glb/.usdz/.fbx/.obj) under " + Utf8(FPaths::Combine(Str(WorkFolder.string()), TEXT("unpacked"))));
}

TEST_F(SketchfabProviderTest, DownloadFailures)
{
	struct FCase
	{
		const char* Name;
		int ModelStatus;
		int LinksStatus;
		std::string LinksBody;
		int ArchiveStatus;
		std::string Error;
	};
	const std::string Hint = "\nIf this is a Sketchfab Store / restricted model, you must purchase or otherwise gain access on sketchfab.com using the same account that owns the API token. The plugin doesn't proxy purchases.";
	const FCase Cases[] = {
		{ "model record 404", 404, 200, "{}", 200, "model info failed: HTTP GET 404: gone" },
		{ "links refused with detail", 200, 403, R"({"detail": "You do not have permission"})", 200,
			std::string("Sketchfab download URL request failed: HTTP GET 403: {\"detail\": \"You do not have permission\"}\nSketchfab says: You do not have permission") + Hint },
		{ "links refused without JSON", 200, 401, "nope", 200, "Sketchfab download URL request failed: HTTP GET 401: nope" + Hint },
		{ "archive 500", 200, 200, "", 500, "archive download failed: Download HTTP 500 for " + Server.Url("/f/a.zip") },
	};
	for (const FCase& Case : Cases)
	{
		Server.Serve(std::string("/v3/models/") + Uid, Case.ModelStatus == 200 ? R"({"name": "Chair"})" : "gone", Case.ModelStatus, "application/json");
		Server.Serve(std::string("/v3/models/") + Uid + "/download", Case.LinksBody.empty() ? "{" + Link("gltf", "/f/a.zip") + "}" : Case.LinksBody, Case.LinksStatus, "application/json");
		Server.Serve("/f/a.zip", "x", Case.ArchiveStatus);
		const FAssetImportDownloadResult Result = Download(Uid);
		EXPECT_FALSE(Result.bSuccess) << Case.Name;
		EXPECT_EQ(Utf8(Result.Error), Case.Error) << Case.Name;
		EXPECT_EQ(Result.Files.Num(), 0) << Case.Name;
	}
}

TEST_F(SketchfabProviderTest, BadUidsAndMissingTokenFailBeforeAnyRequestOrFolder)
{
	struct FCase
	{
		const char* Uid;
		const char* Token;
		const char* Error;
	};
	const FCase Cases[] = {
		{ "", "tok123", "Sketchfab DownloadModel: ModelUid is empty." },
		{ "../x", "tok123", "Sketchfab DownloadModel: ModelUid '../x' is not a Sketchfab model uid (32 hexadecimal digits, [0-9a-fA-F]{32})." },
		{ "0123456789abcdef0123456789abcde", "tok123", "Sketchfab DownloadModel: ModelUid '0123456789abcdef0123456789abcde' is not a Sketchfab model uid (32 hexadecimal digits, [0-9a-fA-F]{32})." },
		{ "0123456789abcdef0123456789abcdeg", "tok123", "Sketchfab DownloadModel: ModelUid '0123456789abcdef0123456789abcdeg' is not a Sketchfab model uid (32 hexadecimal digits, [0-9a-fA-F]{32})." },
		{ Uid, "", "Sketchfab API token is empty. Set it in Project Settings → Plugins → Dravik → Asset Import → Sketchfab. Free personal tokens at https://sketchfab.com/settings/api." },
	};
	const fs::path VendorFolder = WorkFolder.parent_path();
	for (const FCase& Case : Cases)
	{
		GetMutableDefault<UTessaronSettings>()->SketchfabApiToken = Str(Case.Token);
		std::error_code Ignored;
		fs::remove_all(VendorFolder, Ignored);
		const FAssetImportDownloadResult Result = Download(Case.Uid);
		EXPECT_EQ(Utf8(Result.Error), Case.Error) << Case.Uid;
		EXPECT_FALSE(fs::exists(VendorFolder)) << Case.Uid;
	}
	GetMutableDefault<UTessaronSettings>()->SketchfabApiToken.Empty();
	const FAssetImportSearchResult Search = this->Search(10);
	EXPECT_FALSE(Search.bSuccess);
	EXPECT_TRUE(Search.Error.StartsWith(TEXT("Sketchfab API token is empty.")));
	EXPECT_TRUE(Server.Requests().empty());
}

TEST(SketchfabUrls, TryParseUrl)
{
	struct FCase
	{
		const char* Url;
		const char* Uid;
	};
	const FCase Cases[] = {
		{ "https://sketchfab.com/3d-models/old-chair-0123456789abcdef0123456789ABCDEF", "0123456789abcdef0123456789ABCDEF" },
		{ "https://www.sketchfab.com/3d-models/a-b-c-0123456789abcdef0123456789abcdef/embed", "0123456789abcdef0123456789abcdef" },
		{ "http://sketchfab.com/models/0123456789abcdef0123456789abcdef?x=1", "0123456789abcdef0123456789abcdef" },
		{ "https://sketchfab.com/models/0123456789abcdef0123456789abcdef#v", "0123456789abcdef0123456789abcdef" },
		{ "https://sketchfab.com/models/0123456789abcdef0123456789abcde", nullptr },
		{ "https://sketchfab.com/models/0123456789abcdef0123456789abcdef0", nullptr },
		{ "https://sketchfab.com/3d-models/0123456789abcdef0123456789abcdef", nullptr },
		{ "https://evil.test/sketchfab.com/models/0123456789abcdef0123456789abcdef", nullptr },
		{ "https://sketchfab.com.evil.test/models/0123456789abcdef0123456789abcdef", nullptr },
	};
	FSketchfabAssetImportProvider Provider;
	for (const FCase& Case : Cases)
	{
		FString Out = TEXT("stale");
		EXPECT_EQ(Provider.TryParseUrl(Str(Case.Url), Out), Case.Uid != nullptr) << Case.Url;
		EXPECT_EQ(Utf8(Out), Case.Uid ? Case.Uid : "") << Case.Url;
	}
}
