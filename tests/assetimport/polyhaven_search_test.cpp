// Poly Haven identity, URL recognition and search: the service's ranking narrowed by the listing, the
// client-side fallback when /search fails, limits, hit fields, and refusals before any request.
#include "PolyHavenTestSupport.h"

#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

using namespace PolyHavenTest;

class PolyHavenSearch : public FPolyHavenFixture
{
};

TEST_F(PolyHavenSearch, RanksByTheServiceScoreAndNarrowsByTheListing)
{
	struct FCase
	{
		const char* Query;
		const char* Type;
		const char* Category;
		int32 Limit;
		std::vector<std::string> Expected;
		// The requests, in order, as path?query.
		std::vector<std::string> Requests;
	};
	const FCase Cases[] = {
		// Score order (name starts with, name contains, tag), not download order (900, 500, 100).
		{ "rock", "", "", 24, { "rock_01", "rock_moss", "boulder_02" },
			{ "/polyhaven/search?q=rock&t=models", "/polyhaven/assets?t=models" } },
		// The category goes to the listing only, and narrows ranked hits.
		{ "Rock", "Models", "Furniture", 24, {}, { "/polyhaven/search?q=Rock&t=models", "/polyhaven/assets?c=furniture&t=models" } },
		{ "rock", "textures", "", 24, { "rocky_ground" }, { "/polyhaven/search?q=rock&t=textures", "/polyhaven/assets?t=textures" } },
		// No query: the listing by download count.
		{ "", "", "", 24, { "boulder_02", "rock_moss", "plant_01", "chair_01", "rock_01" }, { "/polyhaven/assets?t=models" } },
		{ "", "HDRIs", "", 24, { "sky_noon" }, { "/polyhaven/assets?t=hdris" } },
		{ "", "", "rocks", 2, { "boulder_02", "rock_moss" }, { "/polyhaven/assets?c=rocks&t=models" } },
		// The query is sent as given, percent-encoded.
		{ "mossy rock&x", "", "", 24, {}, { "/polyhaven/search?q=mossy rock&x&t=models", "/polyhaven/assets?t=models" } },
	};
	for (const FCase& Case : Cases)
	{
		Host->ClearFaults();
		const size_t Before = Host->Requests().size();
		FAssetImportSearchRequest Request;
		Request.Query = Str(Case.Query);
		Request.AssetType = Str(Case.Type);
		Request.Category = Str(Case.Category);
		Request.Limit = Case.Limit;
		const FOutcome<FAssetImportSearchResult> Outcome = Search(Request);
		EXPECT_TRUE(Outcome.Result.bSuccess) << Case.Query << ": " << Utf8(Outcome.Result.Error);
		EXPECT_EQ(Uids(Outcome.Result.Hits), Case.Expected) << Case.Query;
		EXPECT_TRUE(Outcome.bOnGameThread);
		const std::vector<fake_services::Recorded> All = Host->Requests();
		std::vector<std::string> Seen;
		for (size_t Index = Before; Index < All.size(); ++Index)
		{
			std::string Line = All[Index].path;
			std::string Query;
			for (const auto& [Name, Value] : All[Index].query)
			{
				Query += (Query.empty() ? "?" : "&") + Name + "=" + Value;
			}
			Seen.push_back(Line + Query);
		}
		EXPECT_EQ(Seen, Case.Requests) << Case.Query;
	}
	// The raw request line carries the encoded query.
	const std::vector<fake_services::Recorded> Ranked = Host->RequestsMatching("GET /polyhaven/search");
	ASSERT_FALSE(Ranked.empty());
	EXPECT_EQ(Ranked.back().query.at("q"), "mossy rock&x");
}

TEST_F(PolyHavenSearch, AFailedRankingFallsBackToNameAndTagsByDownloadCount)
{
	struct FFaultCase
	{
		const char* Name;
		fake_services::Fault Fault;
	};
	fake_services::Fault ServerError{ "GET /polyhaven/search", 500, {}, "{\"error\":\"boom\"}" };
	fake_services::Fault NotJson{ "GET /polyhaven/search", 200, {}, "<html>busy</html>", "text/html" };
	fake_services::Fault Dropped{ "GET /polyhaven/search", 200, {}, "{}" };
	Dropped.drop_connection = true;
	const FFaultCase Cases[] = { { "500", ServerError }, { "non-JSON", NotJson }, { "dropped", Dropped } };
	for (const FFaultCase& Case : Cases)
	{
		Host->ClearFaults();
		Host->AddFault(Case.Fault);
		FAssetImportSearchRequest Request;
		Request.Query = TEXT("ROCK");
		const FOutcome<FAssetImportSearchResult> Outcome = Search(Request);
		EXPECT_TRUE(Outcome.Result.bSuccess) << Case.Name;
		// "Boulder 02" by its tag, "Mossy Rock" and "Rock 01" by name; highest download count first.
		EXPECT_EQ(Uids(Outcome.Result.Hits), (std::vector<std::string>{ "boulder_02", "rock_moss", "rock_01" })) << Case.Name;
	}
}

TEST_F(PolyHavenSearch, RefusalsAndListingFailuresEndTheSearchOnce)
{
	GetMutableDefault<UTessaronSettings>()->bPolyHavenEnabled = false;
	FOutcome<FAssetImportSearchResult> Outcome = Search({});
	EXPECT_EQ(Utf8(Outcome.Result.Error), "Poly Haven is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import → Poly Haven.");
	GetMutableDefault<UTessaronSettings>()->bPolyHavenEnabled = true;

	FAssetImportSearchRequest Props;
	Props.AssetType = TEXT("Props");
	Outcome = Search(Props);
	EXPECT_FALSE(Outcome.Result.bSuccess);
	EXPECT_EQ(Utf8(Outcome.Result.Error), "Unsupported asset_type 'Props'. Use models | textures | hdris.");
	EXPECT_TRUE(Host->Requests().empty());

	Host->AddFault({ "GET /polyhaven/assets", 503, {}, "down for maintenance", "text/plain" });
	Outcome = Search({});
	EXPECT_FALSE(Outcome.Result.bSuccess);
	EXPECT_EQ(Utf8(Outcome.Result.Error), "HTTP GET 503: down for maintenance");
	EXPECT_EQ(Outcome.Calls, 1);

	// A ranking with no results is a success with no hits, not the fallback.
	Host->AddFault({ "GET /polyhaven/search", 200, {}, "{\"results\":[]}" });
	FAssetImportSearchRequest Query;
	Query.Query = TEXT("rock");
	Outcome = Search(Query);
	EXPECT_TRUE(Outcome.Result.bSuccess);
	EXPECT_TRUE(Outcome.Result.Hits.IsEmpty());
}

TEST(PolyHavenListing, LimitsOrderAndHitFields)
{
	std::string Listing = "{";
	for (int Index = 0; Index < 150; ++Index)
	{
		Listing += (Index ? "," : "") + std::string("\"a") + std::to_string(Index) + "\":{\"name\":\"A\",\"download_count\":" + std::to_string(Index % 3) + "}";
	}
	Listing += ",\"skip\":5,\"bad\":[1]}";
	const TSharedPtr<FJsonObject> Parsed = ParseJsonObject(Listing);
	ASSERT_TRUE(Parsed.IsValid());
	struct FLimitCase
	{
		int32 Limit;
		int32 Expected;
	};
	for (const FLimitCase Case : { FLimitCase{ 0, 24 }, FLimitCase{ -3, 24 }, FLimitCase{ 500, 100 }, FLimitCase{ 7, 7 } })
	{
		FAssetImportSearchRequest Request;
		Request.Limit = Case.Limit;
		const int32 Effective = Request.Limit < 1 ? 24 : FMath::Min(Request.Limit, 100);
		const FAssetImportSearchResult Result = PolyHavenImport::MapListingToHits(true, Parsed, FString(), nullptr, FString(), Effective);
		EXPECT_EQ(Result.Hits.Num(), Case.Expected) << Case.Limit;
	}
	// Equal counts keep the listing's order: a2, a5, a8 … all have count 2.
	const FAssetImportSearchResult Sorted = PolyHavenImport::MapListingToHits(true, Parsed, FString(), nullptr, FString(), 3);
	EXPECT_EQ(Uids(Sorted.Hits), (std::vector<std::string>{ "a2", "a5", "a8" }));

	const FAssetImportSearchResult Empty = PolyHavenImport::MapListingToHits(false, nullptr, FString(), nullptr, FString(), 3);
	EXPECT_FALSE(Empty.bSuccess);
	EXPECT_EQ(Utf8(Empty.Error), "empty response");

	const TSharedPtr<FJsonObject> Entry = ParseJsonObject(
		R"({"authors":{"Rico":"All","Jane":"Textures"},"thumbnail_url":"https://cdn/x.png","polycount":5230.9,"download_count":3})");
	const FAssetImportSearchHit Hit = PolyHavenImport::MakePolyHavenHit(TEXT("plant_01"), Entry);
	EXPECT_EQ(Utf8(Hit.Name), "plant_01");
	EXPECT_EQ(Utf8(Hit.Author), "Rico");
	EXPECT_EQ(Utf8(Hit.License), "CC0");
	EXPECT_EQ(Utf8(Hit.ThumbnailUrl), "https://cdn/x.png");
	EXPECT_EQ(Utf8(Hit.ViewerUrl), "https://polyhaven.com/a/plant_01");
	EXPECT_EQ(Hit.VertexCount, 5230);
	EXPECT_EQ(Utf8(PolyHavenImport::MakePolyHavenHit(TEXT("x"), ParseJsonObject(R"({"name":"","authors":[]})")).Author), "");

	const TArray<FString> Ranking = PolyHavenImport::ParseSearchRanking(
		ParseJsonObject(R"({"results":[{"slug":"b","score":1},{"slug":"a","score":5},{"slug":""},{"score":9},{"slug":"c","score":5},{"slug":"d"}]})"));
	std::vector<std::string> Slugs;
	for (const FString& Slug : Ranking)
	{
		Slugs.push_back(Utf8(Slug));
	}
	EXPECT_EQ(Slugs, (std::vector<std::string>{ "a", "c", "b", "d" }));
}

TEST(PolyHavenListing, ReplyNumbersBecomeInt32WithoutOverflow)
{
	struct FCase
	{
		const char* Value;
		bool bRead;
		int32 Number;
		int32 VertexCount;
	};
	const FCase Cases[] = {
		{ "2", true, 2, 2 },
		{ "5230.9", true, 5230, 5230 },
		{ "-0.5", true, 0, 0 },
		{ "-3", true, -3, 0 },
		{ "2147483646", true, 2147483646, 2147483646 },
		{ "2147483647.5", true, 2147483647, 0 },
		{ "-2147483648.9", true, -2147483648, 0 },
		{ "2147483648", false, 0, 0 },
		{ "-2147483649", false, 0, 0 },
		{ "1e300", false, 0, 0 },
		{ "\"7\"", true, 7, 7 },
		{ "null", false, 0, 0 },
		{ "[1]", false, 0, 0 },
	};
	for (const FCase& Case : Cases)
	{
		const TSharedPtr<FJsonObject> Reply = ParseJsonObject(std::string("{\"type\":") + Case.Value + ",\"polycount\":" + Case.Value + "}");
		ASSERT_TRUE(Reply.IsValid()) << Case.Value;
		int32 Number = 0;
		EXPECT_EQ(PolyHavenImport::TryGetInt32Field(Reply, TEXT("type"), Number), Case.bRead) << Case.Value;
		EXPECT_EQ(Number, Case.Number) << Case.Value;
		EXPECT_EQ(PolyHavenImport::MakePolyHavenHit(TEXT("x"), Reply).VertexCount, Case.VertexCount) << Case.Value;
	}
	int32 Untouched = 9;
	EXPECT_FALSE(PolyHavenImport::TryGetInt32Field(ParseJsonObject("{}"), TEXT("type"), Untouched));
	EXPECT_FALSE(PolyHavenImport::TryGetInt32Field(nullptr, TEXT("type"), Untouched));
	EXPECT_EQ(Untouched, 9);
}

TEST(PolyHavenUrls, OnlyAssetPagesOfTheRealSiteAreClaimed)
{
	struct FCase
	{
		const char* Url;
		const char* Slug;
	};
	const FCase Cases[] = {
		{ "https://polyhaven.com/a/plant_01", "plant_01" },
		{ "http://www.polyhaven.com/a/rock-01/extra", "rock-01" },
		{ "https://polyhaven.com/a/sky_noon?c=hdris", "sky_noon" },
		{ "https://polyhaven.com/a/sky_noon#top", "sky_noon" },
		{ "HTTPS://polyhaven.com/a/plant_01", nullptr },
		{ "https://polyhaven.com/a/", nullptr },
		{ "https://polyhaven.com/a/pl%2e", nullptr },
		{ "https://api.polyhaven.com/info/plant_01", nullptr },
		{ "https://evilpolyhaven.com/a/plant_01", nullptr },
		{ "https://polyhaven.com.evil.test/a/plant_01", nullptr },
		{ "https://sketchfab.com/3d-models/x-0123456789abcdef0123456789abcdef", nullptr },
	};
	FPolyHavenAssetImportProvider Provider;
	EXPECT_EQ(Utf8(Provider.GetVendorId()), "polyhaven");
	EXPECT_EQ(Utf8(Provider.GetDisplayName()), "Poly Haven");
	for (const FCase& Case : Cases)
	{
		FString Uid = TEXT("stale");
		const bool bClaimed = Provider.TryParseUrl(Str(Case.Url), Uid);
		EXPECT_EQ(bClaimed, Case.Slug != nullptr) << Case.Url;
		EXPECT_EQ(Utf8(Uid), Case.Slug ? Case.Slug : "") << Case.Url;
	}
}
