// The VRoid Hub provider: licence labels, hits, counts, page URLs, and searches and downloads against the
// shared fake service in process (OAuth and REST routes together), signed in through the account file.
#include "AssetImport/Providers/VRoidAssetImportProvider.h"
#include "AssetImport/Providers/VRoidHubApi.h"
#include "AssetImport/Providers/VRoidHubAuth.h"
#include "FakeServiceHost.h"
#include "HttpModule.h"
#include "Misc/Paths.h"
#include "ProviderTestSupport.h"
#include "StandIn/LogCapture.h"
#include "TessaronSettings.h"
#include "UObject/UObjectGlobals.h"
#include "VRoidHubApiRoutes.h"
#include "VRoidHubOAuthRoutes.h"
#include "VRoidHubRoutes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace ImportTest;
using namespace TessaronAssetImport;
namespace fs = std::filesystem;
namespace fixture = fake_services::vroidhub_api_fixture;

namespace
{
	// Sets the format together with one field of each licence block, so a label case can fill the
	// licence that must be ignored as well as the one that must be used. The model's other fields
	// keep their defaults.
	FVRoidHubCharacterModel MakeModel(const char* Format, const char* Vrm1Url, const char* Vrm0Name)
	{
		FVRoidHubCharacterModel Model;
		Model.VrmFormat = Str(Format);
		Model.Vrm1License.LicenseUrl = Str(Vrm1Url);
		Model.Vrm0License.LicenseName = Str(Vrm0Name);
		return Model;
	}

	// Turns fixture indexes into ids in the order given. The tests compare whole vectors with the
	// result, so a missing hit, an extra hit or a changed order fails.
	std::vector<std::string> MaidIds(std::initializer_list<int> Indexes)
	{
		std::vector<std::string> Out;
		for (int Index : Indexes)
		{
			Out.push_back(fixture::MaidId(Index));
		}
		return Out;
	}
}

TEST(VRoidImportLabels, LicenceLabelByFormat)
{
	struct FCase
	{
		const char* Format;
		const char* Vrm1Url;
		const char* Vrm0Name;
		const char* Label;
	};
	// The format picks the licence and is matched without regard to case: "VRM10" uses the VRM 1
	// URL, "Vrm0" the VRM 0 name. A value in the other licence is ignored, an empty value drops
	// the parentheses, and a format that is neither of the two, such as "vrm1", leaves the bare
	// provider label.
	const FCase Cases[] = {
		{ "vrm10", "https://vrm.dev/licenses/1.0/", "CC_BY", "VRoidHub-VRM1 (https://vrm.dev/licenses/1.0/)" },
		{ "VRM10", "u", "", "VRoidHub-VRM1 (u)" },
		{ "vrm10", "", "CC_BY", "VRoidHub-VRM1" },
		{ "vrm0", "u", "CC_BY", "VRoidHub-VRM0 (CC_BY)" },
		{ "Vrm0", "", "", "VRoidHub-VRM0" },
		{ "", "u", "CC_BY", "VRoidHub" },
		{ "vrm1", "u", "CC_BY", "VRoidHub" },
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(Utf8(VRoidImport::LicenseLabel(MakeModel(Case.Format, Case.Vrm1Url, Case.Vrm0Name))), Case.Label) << Case.Format;
	}
}

TEST(VRoidImportLabels, HitFromModel)
{
	// The download flag is not set on this model, so the "false" expected in Extra below comes
	// from the default.
	FVRoidHubCharacterModel Model = MakeModel("vrm0", "", "CC0");
	Model.Id = TEXT("42");
	Model.Name = TEXT("Maid");
	Model.AuthorId = TEXT("u9");
	Model.AuthorName = TEXT("Maker");
	Model.ThumbnailUrl = TEXT("t.png");
	Model.ViewerUrl = TEXT("https://hub.vroid.com/en/models/42");
	const FAssetImportSearchHit Hit = VRoidImport::HitFromModel(Model);
	EXPECT_EQ(Utf8(Hit.Uid), "42");
	EXPECT_EQ(Utf8(Hit.Author), "Maker");
	EXPECT_EQ(Utf8(Hit.License), "VRoidHub-VRM0 (CC0)");
	EXPECT_EQ(Utf8(Hit.ViewerUrl), "https://hub.vroid.com/en/models/42");
	EXPECT_TRUE(Hit.bRigged);
	EXPECT_FALSE(Hit.bAnimated);
	EXPECT_EQ(Utf8(Hit.AssetType), "vrm");
	// Copied into a vector because that comparison also checks the order of iteration:
	// downloadable comes before author_id.
	std::vector<std::pair<std::string, std::string>> Extra;
	for (const auto& Pair : Hit.Extra)
	{
		Extra.emplace_back(Utf8(Pair.Key), Utf8(Pair.Value));
	}
	EXPECT_EQ(Extra, (std::vector<std::pair<std::string, std::string>> { { "downloadable", "false" }, { "author_id", "u9" } }));
}

TEST(VRoidImportLabels, CountsAndFirstPages)
{
	// Zero and negative limits fall back to 24, 1 and 100 pass unchanged, and 250 is cut to 100.
	const std::pair<int32, int32> Counts[] = { { 0, 24 }, { -5, 24 }, { 1, 1 }, { 100, 100 }, { 250, 100 } };
	for (const auto& [Limit, Count] : Counts)
	{
		EXPECT_EQ(VRoidImport::EffectiveCount(Limit), Count) << Limit;
	}
	struct FCase
	{
		const char* Scope;
		const char* Query;
		bool bDownloadableOnly;
		const char* Path;
	};
	// The query has to be percent-encoded: left raw, the & in "maid & co/x" would end the keyword
	// and start another parameter. The mine and hearts listings drop both the query and the
	// downloadable flag, and an unknown scope yields an empty path.
	const FCase Cases[] = {
		{ "search", "maid & co/x", true, "/api/search/character_models?keyword=maid%20%26%20co%2Fx&count=7&is_downloadable=true" },
		{ "search", "maid", false, "/api/search/character_models?keyword=maid&count=7" },
		{ "mine", "ignored", true, "/api/account/character_models?count=7" },
		{ "hearts", "", true, "/api/hearts?count=7" },
		{ "favourites", "", true, "" },
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(Utf8(VRoidImport::FirstPagePath(Str(Case.Scope), Str(Case.Query), 7, Case.bDownloadableOnly)), Case.Path) << Case.Scope;
	}
}

TEST(VRoidImportLabels, ModelPageUrls)
{
	// An empty id marks a URL that must be refused. What follows the digits as a query string is
	// dropped. The segments before "models" are judged by their words and not by their number:
	// ja/characters/555 passes and en/a/b does not, though both are three segments long.
	const std::pair<const char*, const char*> Cases[] = {
		{ "https://hub.vroid.com/en/models/1234567890", "1234567890" },
		{ "https://hub.vroid.com/models/99", "99" },
		{ "https://hub.vroid.com/zh-CN/models/7?tab=license", "7" },
		// A language segment and a character segment before the model: the model's digits.
		{ "https://hub.vroid.com/ja/characters/555/models/1234", "1234" },
		// The host test ignores case; the pattern does not.
		{ "https://HUB.VROID.COM/en/models/1234", "" },
		{ "https://hub.vroid.com/en/users/42", "" },
		{ "https://hub.vroid.com/en/models/abc", "" },
		{ "https://sketchfab.com/models/0123456789abcdef0123456789abcdef", "" },
		{ "https://hub.vroid.com/en/a/b/models/12", "" },
	};
	FVRoidAssetImportProvider Provider;
	for (const auto& [Url, Id] : Cases)
	{
		// Starts with a leftover value, so the refused URLs show that the out parameter is cleared
		// and not just left alone.
		FString Uid = TEXT("stale");
		// The expected return value is derived from the id: the first character of an empty string
		// is its terminator, which makes this false.
		EXPECT_EQ(Provider.TryParseUrl(Str(Url), Uid), *Id != 0) << Url;
		EXPECT_EQ(Utf8(Uid), Id) << Url;
	}
}

// Gives each test its own running fake service, a signed-in account and an empty work folder. The
// settings object and the account file outlive a test, so what SetUp changes there TearDown has to
// put back.
class VRoidProviderTest : public ::testing::Test
{
protected:
	// The service has to be running before its URL goes into the environment. If an assertion
	// fails here, gtest skips the test body but still calls TearDown, so TearDown must cope with a
	// half-finished setup.
	void SetUp() override
	{
		StandIn::BecomeGameThread();
		FHttpModule::Get();
		fake_services::InstallVRoidHubRoutes(Host, "/vroidhub");
		ASSERT_GT(Host.Start(), 0);
		// Held by pointer because the URL is known only here, after the fixture has been
		// constructed. The variable stays set until the fixture is destroyed.
		Env = std::make_unique<FScopedEnv>("DRAVIK_VROIDHUB_URL", Host.ServiceUrl("/vroidhub"));
		// This is the class default object, one for the whole process, so a change made here is
		// visible to later tests until it is reset.
		UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
		Settings->bAssetImportEnabled = true;
		Settings->bVRoidHubEnabled = true;
		Settings->VRoidHubApplicationIdOverride = Str(fake_services::vroidhub_fixture::ClientId);
		Settings->VRoidHubApplicationSecretOverride = Str(fake_services::vroidhub_fixture::ClientSecret);
		SignIn(true);
		// Has to name the same folder the provider writes to, because the download tests build the
		// expected file paths from it.
		WorkRoot = fs::path(Utf8(FPaths::ConvertRelativePathToFull(FPaths::ProjectIntermediateDir()))) / "TessaronAssetImport" / "vroidhub";
		std::error_code Ignored;
		// Files from an earlier run must not satisfy a download check. The error_code overload
		// keeps a failed removal from throwing.
		fs::remove_all(WorkRoot, Ignored);
	}

	// Signs out first, so that no account file is left for a later test. The enable switches are
	// set again because SearchRefusals ends with the VRoid Hub switch off.
	void TearDown() override
	{
		SignIn(false);
		UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
		Settings->VRoidHubApplicationIdOverride.Empty();
		Settings->VRoidHubApplicationSecretOverride.Empty();
		Settings->bAssetImportEnabled = true;
		Settings->bVRoidHubEnabled = true;
		std::error_code Ignored;
		fs::remove_all(WorkRoot, Ignored);
		Host.Stop();
	}

	// Signed in with the fake's always-valid token, through the account file as a later editor run sees it.
	void SignIn(bool bSignedIn)
	{
		if (bSignedIn)
		{
			FVRoidHubAccount Account;
			Account.AccessToken = Str(fake_services::vroidhub_fixture::FixtureAccessToken);
			Account.RefreshToken = TEXT("refresh");
			Account.TokenType = TEXT("Bearer");
			// A failure here returns from SignIn alone and not from its caller. In SetUp that
			// still keeps the test body from running.
			ASSERT_TRUE(VRoidHubAuth::SavePersistedAccount(Account));
		}
		else
		{
			VRoidHubAuth::DeletePersistedAccount();
		}
		// Needed after both branches: an account still held in memory would hide what was just
		// written to the file or deleted from it.
		VRoidHubAuth::ResetCachedAccount();
	}

	// Runs one search and blocks until its result is there. Outcome is a local that the callback
	// reports to, so the wait has to finish before this function returns.
	FAssetImportSearchResult Search(const char* Scope, const char* Query, int32 Limit, bool bDownloadableOnly)
	{
		FAssetImportSearchRequest Request;
		Request.Scope = Str(Scope);
		Request.Query = Str(Query);
		Request.Limit = Limit;
		Request.bDownloadableOnly = bDownloadableOnly;
		FSearchOutcome Outcome;
		Provider.Search(Request, TEXT(""), Outcome.Callback());
		return Outcome.Wait();
	}

	// Blocks like Search. The id is handed over as it is, so malformed ids reach the provider's
	// own check.
	FAssetImportDownloadResult Download(const std::string& Uid)
	{
		FAssetImportDownloadRequest Request;
		Request.ModelUid = Str(Uid);
		FDownloadOutcome Outcome;
		Provider.DownloadModel(Request, TEXT(""), Outcome.Callback());
		return Outcome.Wait();
	}

	std::string Header(const fake_services::Recorded& Seen, const char* Name)
	{
		auto Found = Seen.headers.find(Name);
		return Found == Seen.headers.end() ? std::string("<none>") : Found->second;
	}

	// Declared first and therefore destroyed last, after the provider that talks to it.
	fake_services::FakeServiceHost Host;
	std::unique_ptr<FScopedEnv> Env;
	FVRoidAssetImportProvider Provider;
	fs::path WorkRoot;
};

// With the downloadable filter 20 maids match, 12 on the first page and 8 on the second, so a
// limit of 24 is never reached and the search ends with the pages. Without the filter a limit of
// 14 takes 12 hits from the first page and cuts the second after 2.
TEST_F(VRoidProviderTest, KeywordSearchPagesAnonymouslyUntilTheCount)
{
	struct FCase
	{
		const char* Name;
		int32 Limit;
		bool bDownloadableOnly;
		std::vector<std::string> Uids;
		size_t Pages;
	};
	// Every third maid (2, 5, ...) is not downloadable; pages hold 12 models.
	const FCase Cases[] = {
		{ "two pages of downloadable maids", 24, true, MaidIds({ 0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15, 16, 18, 19, 21, 22, 24, 25, 27, 28 }), 2 },
		{ "the count reached inside the first page", 5, true, MaidIds({ 0, 1, 3, 4, 6 }), 1 },
		{ "the count reached inside the second page", 14, false, MaidIds({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 }), 2 },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Host.ClearFaults();
		// The host goes on recording from case to case, so a case counts its own pages as the
		// difference from this number.
		const size_t Before = Host.RequestsMatching("GET /vroidhub/api/search").size();
		const FAssetImportSearchResult Result = Search("search", "MAID", Case.Limit, Case.bDownloadableOnly);
		ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
		EXPECT_EQ(Uids(Result), Case.Uids);
		const auto Pages = Host.RequestsMatching("GET /vroidhub/api/search");
		// Has to be an ASSERT: with no new request recorded, Pages[Before] below would read past
		// the end.
		ASSERT_EQ(Pages.size() - Before, Case.Pages);
		const fake_services::Recorded& First = Pages[Before];
		EXPECT_EQ(First.query.at("keyword"), "MAID");
		// Without the filter the parameter is left out altogether, not sent as false.
		EXPECT_EQ(First.query.count("is_downloadable"), Case.bDownloadableOnly ? 1u : 0u);
		// Checks the follow-up pages too, since they are separate requests. The fixture is signed
		// in here, so the missing header shows that the token is held back and not merely absent.
		for (size_t Index = Before; Index < Pages.size(); ++Index)
		{
			EXPECT_EQ(Header(Pages[Index], "Authorization"), "<none>") << "the keyword search is anonymous";
			EXPECT_EQ(Header(Pages[Index], "X-Api-Version"), "11");
		}
	}

	// An empty scope acts as the keyword search. The first two downloadable maids carry one
	// licence of each VRM version, which covers both label forms.
	const FAssetImportSearchResult Maids = Search("", "maid", 2, true);
	ASSERT_EQ(Maids.Hits.Num(), 2);
	EXPECT_EQ(Utf8(Maids.Hits[0].License), "VRoidHub-VRM1 (https://vrm.dev/licenses/1.0/)");
	EXPECT_EQ(Utf8(Maids.Hits[1].License), "VRoidHub-VRM0 (CC_BY)");
	EXPECT_EQ(Utf8(Maids.Hits[0].ViewerUrl), "https://hub.vroid.com/en/models/" + fixture::MaidId(0));
	EXPECT_EQ(Utf8(Maids.Hits[0].Name), "Maid Avatar 01");
	// FindRef returns a default value for a missing key, so a missing entry would show up as an
	// empty string and fail.
	EXPECT_EQ(Utf8(Maids.Hits[0].Extra.FindRef(TEXT("downloadable"))), "true");
}

TEST_F(VRoidProviderTest, DownloadableOnlyAlsoFiltersWhatTheServiceSends)
{
	// A service that ignores is_downloadable: the client still drops the model.
	fake_services::Fault Page;
	// A fault with status 200 serves as a canned answer in place of the normal route.
	Page.match = "GET /vroidhub/api/search/character_models";
	Page.status = 200;
	// Model 3 has no flag at all and must be dropped like model 1: a missing flag counts as not
	// downloadable. There is no next link, so the search ends after this page.
	Page.body = R"({"data": [{"id": "1", "is_downloadable": false}, {"id": "2", "is_downloadable": true}, {"id": "3"}]})";
	Host.AddFault(Page);
	const FAssetImportSearchResult Result = Search("search", "maid", 10, true);
	ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
	EXPECT_EQ(Uids(Result), (std::vector<std::string> { "2" }));
}

TEST_F(VRoidProviderTest, PagingThatNeverEndsStopsWithTheHitsGathered)
{
	// Running out of useful pages is no error: both searches succeed with the single hit of the
	// first page. The looping listing is given up after 2 requests and the endless one after 50.
	struct FCase
	{
		const char* Keyword;
		size_t Pages;
	};
	// Past the first page nothing can be downloaded, so the count is never reached.
	const FCase Cases[] = {
		{ "locked loop", 2 },
		{ "locked endless", 50 },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Keyword);
		const size_t Before = Host.RequestsMatching("GET /vroidhub/api/search").size();
		const FAssetImportSearchResult Result = Search("search", Case.Keyword, 10, true);
		ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
		EXPECT_EQ(Uids(Result), (std::vector<std::string> { fixture::UnlockedId }));
		EXPECT_EQ(Host.RequestsMatching("GET /vroidhub/api/search").size() - Before, Case.Pages);
	}
}

TEST_F(VRoidProviderTest, SignedInListingsCarryTheToken)
{
	// The scope is matched without regard to case, and the limit of 0 turns into the count=24
	// expected in the target below. With the flag off, maids 2 and 8 stay in the list although
	// they are not downloadable.
	const FAssetImportSearchResult Hearts = Search("HEARTS", "", 0, false);
	ASSERT_TRUE(Hearts.bSuccess) << Utf8(Hearts.Error);
	EXPECT_EQ(Uids(Hearts), MaidIds({ 0, 2, 4, 6, 8 }));
	// The listing holds two models for a limit of three. Coming up short ends the search without
	// an error.
	const FAssetImportSearchResult Mine = Search("mine", "", 3, true);
	ASSERT_TRUE(Mine.bSuccess) << Utf8(Mine.Error);
	EXPECT_EQ(Uids(Mine), (std::vector<std::string> { "7500001", "7500002" }));
	// The listings pass only the count, whatever the downloadable-only flag says.
	const std::pair<const char*, const char*> Sent[] = {
		{ "GET /vroidhub/api/hearts", "/vroidhub/api/hearts?count=24" },
		{ "GET /vroidhub/api/account/character_models", "/vroidhub/api/account/character_models?count=3" },
	};
	for (const auto& [Match, Target] : Sent)
	{
		// No count from before is needed here: the host is new for this test and each listing was
		// asked for once, in a single page.
		const auto Seen = Host.RequestsMatching(Match);
		ASSERT_EQ(Seen.size(), 1u) << Match;
		EXPECT_EQ(Seen[0].target, Target);
		EXPECT_EQ(Header(Seen[0], "Authorization"), std::string("Bearer ") + fake_services::vroidhub_fixture::FixtureAccessToken);
	}
}

TEST_F(VRoidProviderTest, SearchRefusals)
{
	struct FCase
	{
		const char* Name;
		const char* Scope;
		const char* Query;
		bool bSignedIn;
		bool bConfigured;
		bool bVendorSwitch;
		std::string Error;
	};
	// Each row breaks one condition and keeps the others valid, so the message can only come from
	// that condition. The unknown scope is quoted as the caller spelled it. A missing application
	// refuses the listing even though a token is present.
	const FCase Cases[] = {
		{ "keyword search without a query", "search", "", true, true, true, "VRoid Hub search needs a keyword (query)." },
		{ "unknown scope named as spelled", "Favourites", "", true, true, true, "Unknown VRoid scope 'Favourites'. Use search | mine | hearts." },
		{ "hearts while signed out", "hearts", "", false, true, true,
			"VRoid Hub sign-in required for this scope: not signed in — use Tools > Dravik > VRoid Hub > Sign in." },
		{ "mine without an OAuth application", "mine", "", true, false, true, "VRoid Hub OAuth client is not configured — see Docs/VROID_HUB_IMPORT.md." },
		{ "VRoid Hub switched off", "search", "maid", true, true, false, "VRoid Hub import is disabled (Project Settings → Dravik → Asset Import|VRoid Hub)." },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		SignIn(Case.bSignedIn);
		UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
		// Set anew in each pass, because the shared settings object would otherwise carry the
		// emptied id into the next case. The secret stays filled: one missing half is enough to
		// count as not configured.
		Settings->VRoidHubApplicationIdOverride = Case.bConfigured ? Str(fake_services::vroidhub_fixture::ClientId) : FString();
		Settings->bVRoidHubEnabled = Case.bVendorSwitch;
		// Counts requests to all routes, so a token request made on the way to the refusal would
		// be noticed as well.
		const size_t Before = Host.Requests().size();
		const FAssetImportSearchResult Result = Search(Case.Scope, Case.Query, 10, false);
		EXPECT_FALSE(Result.bSuccess);
		EXPECT_EQ(Utf8(Result.Error), Case.Error);
		EXPECT_EQ(Result.Hits.Num(), 0);
		EXPECT_EQ(Host.Requests().size(), Before) << "a refused search sends nothing";
	}
}

TEST_F(VRoidProviderTest, PageFailuresAndLinksEndTheSearch)
{
	auto Reply = [](int Status, const std::string& Body)
	{
		fake_services::Fault Fault;
		Fault.match = "GET /vroidhub/api/hearts";
		Fault.status = Status;
		Fault.body = Body;
		return Fault;
	};
	const fake_services::Fault Failing = Reply(503, R"({"error": {"code": "maintenance"}})");
	// The hearts listing wraps each model in a character_model object. Next is spliced between the
	// quotes of href without escaping, so it must already be valid inside a JSON string.
	auto TwoModels = [&](const std::string& Next)
	{
		return Reply(200, R"({"data": [{"character_model": {"id": "11"}}, {"character_model": {"id": "12"}}], "_links": {"next": {"href": ")" + Next + R"("}}})");
	};
	struct FCase
	{
		const char* Name;
		// Queued in the order the pages are asked for: the first fault answers the first request,
		// the second the one that follows the link.
		std::vector<fake_services::Fault> Faults;
		bool bSuccess;
		std::string Error;
		int Hits;
		size_t Requests;
	};
	// A failure counts as an error only while there are no hits; once a page has delivered some,
	// they are returned as a success with an empty error. The link starting with @ matters
	// because, appended to a base URL, it would turn the configured host into user information and
	// name another host after it.
	const FCase Cases[] = {
		{ "the first page fails", { Failing }, false, R"(VRoid Hub list failed: HTTP GET 503: {"error": {"code": "maintenance"}} (maintenance))", 0, 1 },
		{ "the second page fails after hits", { TwoModels("/api/hearts?count=10&cursor=2"), Failing }, true, "", 2, 2 },
		{ "a page without models ends the search despite its link",
			{ Reply(200, R"({"data": [{"name": "no id"}], "_links": {"next": {"href": "/api/hearts?cursor=1"}}})") }, true, "", 0, 1 },
		// The token would follow the link: only paths on the configured service are fetched.
		{ "an absolute next link", { TwoModels("http://127.0.0.1:1/steal?x=1") }, true, "", 2, 1 },
		{ "a next link that names another host", { TwoModels("@127.0.0.1:1/steal") }, true, "", 2, 1 },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Answers left over from one case would otherwise be served to the next.
		Host.ClearFaults();
		for (const fake_services::Fault& Fault : Case.Faults)
		{
			Host.AddFault(Fault);
		}
		const size_t Before = Host.Requests().size();
		const FAssetImportSearchResult Result = Search("hearts", "", 10, false);
		EXPECT_EQ(Result.bSuccess, Case.bSuccess);
		EXPECT_EQ(Utf8(Result.Error), Case.Error);
		EXPECT_EQ(Result.Hits.Num(), Case.Hits);
		EXPECT_EQ(Host.Requests().size() - Before, Case.Requests);
	}
}

TEST_F(VRoidProviderTest, DownloadWritesTheLicensedVrm)
{
	// Has to exist before the download starts, since the licence line is logged while it runs.
	StandIn::FLogCapture Log;
	const std::string Id = fixture::MaidId(0);
	const FAssetImportDownloadResult First = Download(Id);
	ASSERT_TRUE(First.bSuccess) << Utf8(First.Error);
	ASSERT_EQ(First.Files.Num(), 1);
	EXPECT_EQ(First.Kind, EAssetImportPayloadKind::Mesh);
	EXPECT_EQ(Utf8(First.Files[0].Role), "mesh");
	// Each model gets a folder of its own, named by its id, and the file inside repeats the id.
	const fs::path Vrm = WorkRoot / Id / (Id + ".vrm");
	EXPECT_EQ(fs::path(Utf8(First.Files[0].Path)), Vrm);
	// A VRM file is a binary glTF container, which begins with these four bytes.
	EXPECT_EQ(ReadText(Vrm).substr(0, 4), "glTF");
	EXPECT_EQ(Utf8(First.Meta.Uid), Id);
	EXPECT_EQ(Utf8(First.Meta.Name), "Maid Avatar 01");
	EXPECT_EQ(Utf8(First.Meta.License), "VRoidHub-VRM1 (https://vrm.dev/licenses/1.0/)");
	EXPECT_TRUE(First.Meta.bRigged);
	// The asset type and the extra pairs that a search hit carries stay empty in the download's
	// metadata.
	EXPECT_EQ(Utf8(First.Meta.AssetType), "");
	EXPECT_EQ(First.Meta.Extra.Num(), 0);

	const auto Licences = Host.RequestsMatching("POST /vroidhub/api/download_licenses");
	ASSERT_EQ(Licences.size(), 1u);
	// In the fixture a model's version id is a 9 followed by the model id. Both go into the
	// licence request as a form body.
	EXPECT_EQ(Licences[0].body, "character_model_id=" + Id + "&character_model_version_id=9" + Id);
	// Unlike the keyword search, a download sends the token with the model lookup, the licence
	// request and the file request alike.
	for (const fake_services::Recorded& Seen : Host.Requests())
	{
		EXPECT_EQ(Header(Seen, "Authorization"), std::string("Bearer ") + fake_services::vroidhub_fixture::FixtureAccessToken) << Seen.path;
	}
	EXPECT_TRUE(Log.Contains(Str("VRoid Hub model " + Id + " (\"Maid Avatar 01\") VRM-1 license — avatar:everyone commercial:personalNonProfit")));
	EXPECT_FALSE(Log.Contains(Str(fake_services::vroidhub_fixture::FixtureAccessToken))) << "the token never reaches the log";

	// A second download replaces the same file.
	fs::resize_file(Vrm, 4);
	const FAssetImportDownloadResult Second = Download(Id);
	ASSERT_TRUE(Second.bSuccess) << Utf8(Second.Error);
	EXPECT_EQ(Utf8(Second.Files[0].Path), Utf8(First.Files[0].Path));
	// The file was cut to its 4 magic bytes, so a larger size proves that it was written again and
	// not reused.
	EXPECT_GT(fs::file_size(Vrm), 4u);
}

TEST_F(VRoidProviderTest, DownloadFailures)
{
	auto FaultOn = [](const char* Match, int Status, const char* Body)
	{
		fake_services::Fault Fault;
		Fault.match = Match;
		Fault.status = Status;
		Fault.body = Body;
		return Fault;
	};
	// A downloadable maid, so a failure comes from the condition of the case and not from the
	// model.
	const std::string Id = fixture::MaidId(1);
	struct FCase
	{
		const char* Name;
		std::string Uid;
		bool bSignedIn;
		std::vector<fake_services::Fault> Faults;
		std::string Error;
		// Tells whether the download got as far as the licence request. An id, sign-in or
		// permission failure has to stop it earlier.
		bool bLicenceAsked;
	};
	// The rows follow the steps of a download: id, sign-in, model lookup, author's permission,
	// licence, file. An answer with status 200 but no bytes still counts as a failed download.
	const FCase Cases[] = {
		{ "empty id", "", true, {}, "VRoid Hub: empty ModelUid in download request", false },
		{ "an id that would leave the folder", "../../Saved", true, {}, "VRoid Hub: model id '../../Saved' is not a VRoid Hub model id (digits only).", false },
		{ "an id with letters", "12ab", true, {}, "VRoid Hub: model id '12ab' is not a VRoid Hub model id (digits only).", false },
		{ "signed out", Id, false, {}, "VRoid Hub auth failed: not signed in — use Tools > Dravik > VRoid Hub > Sign in", false },
		{ "unknown model", "7999999", true, {},
			R"(VRoid Hub: failed to fetch character_models/7999999: HTTP GET 404: {"error":{"code":"not_found","message":"no such character model"}})", false },
		{ "author disallows downloads", fixture::MaidId(2), true, {},
			"VRoid Hub: model \"Maid Avatar 03\" is not available for download — the author has not enabled the download permission for this model.", false },
		{ "licence refused", Id, true, { FaultOn("POST /vroidhub/api/download_licenses", 422, R"({"error": {"code": "invalid"}})") },
			"VRoid Hub: download_licenses POST failed for model " + Id + R"(: HTTP POST 422: {"error": {"code": "invalid"}})", true },
		{ "empty file", Id, true, { FaultOn("GET /vroidhub/api/download_licenses/", 200, "") },
			"VRoid Hub: VRM download failed for model " + Id + ": download returned 0 bytes", true },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		SignIn(Case.bSignedIn);
		Host.ClearFaults();
		for (const fake_services::Fault& Fault : Case.Faults)
		{
			Host.AddFault(Fault);
		}
		const size_t LicencesBefore = Host.RequestsMatching("POST /vroidhub/api/download_licenses").size();
		const FAssetImportDownloadResult Result = Download(Case.Uid);
		EXPECT_FALSE(Result.bSuccess);
		EXPECT_EQ(Utf8(Result.Error), Case.Error);
		EXPECT_EQ(Result.Files.Num(), 0);
		EXPECT_EQ(Host.RequestsMatching("POST /vroidhub/api/download_licenses").size() - LicencesBefore, Case.bLicenceAsked ? 1u : 0u);
	}
	std::error_code Ignored;
	// From the work folder, "../../Saved" leads two levels up and into a folder Saved there, so
	// that is the place to look for a stray write.
	EXPECT_FALSE(fs::exists(WorkRoot.parent_path().parent_path() / "Saved", Ignored));
	EXPECT_EQ(Host.RequestsMatching("12ab").size() + Host.RequestsMatching("Saved").size(), 0u);
}

TEST_F(VRoidProviderTest, DownloadReportsAFolderItCannotMake)
{
	const std::string Id = fixture::MaidId(0);
	// A file where the model's folder belongs.
	WriteText(WorkRoot / Id, "in the way");
	// A folder cannot be created where a regular file has the same name, so the download must stop
	// with its own message.
	const FAssetImportDownloadResult Result = Download(Id);
	EXPECT_FALSE(Result.bSuccess);
	// rfind with position 0 tests for a prefix. Only the start and the tail of the path are
	// compared, because what lies between depends on the machine.
	EXPECT_EQ(Utf8(Result.Error).rfind("VRoid Hub: could not create cache dir ", 0), 0u) << Utf8(Result.Error);
	EXPECT_NE(Utf8(Result.Error).find("vroidhub/" + Id), std::string::npos) << Utf8(Result.Error);
}
