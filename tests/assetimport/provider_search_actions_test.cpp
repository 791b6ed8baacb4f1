// The seven catalogue searches against scripted providers: the request each sends, the hits as JSON per
// vendor, the fixed members of each result, and the checks before a job exists.
#include "ProviderActionsFixture.h"

#include <vector>

using namespace ImportTest;

namespace
{
	FAssetImportSearchHit FullHit()
	{
		FAssetImportSearchHit Hit;
		Hit.Uid = TEXT("u1");
		Hit.Name = TEXT("Crate");
		Hit.Author = TEXT("Ann");
		Hit.License = TEXT("CC0");
		Hit.ThumbnailUrl = TEXT("https://t.test/1.png");
		Hit.ViewerUrl = TEXT("https://v.test/1");
		Hit.VertexCount = 120;
		Hit.bRigged = true;
		Hit.bAnimated = true;
		Hit.Price = TEXT("$4.99");
		Hit.bIsFree = false;
		Hit.AssetType = TEXT("3d-model");
		Hit.Tags = { TEXT("wood") };
		Hit.Extra.Add(TEXT("listing_id"), TEXT("L-9"));
		// An extra that repeats a written key replaces its value in place.
		Hit.Extra.Add(TEXT("name"), TEXT("Crate (owned)"));
		return Hit;
	}
}


TEST_F(ProviderActionsTest, SearchResultsPerVendor)
{
	const std::string Hit = R"("uid":"u1","name":"Crate","author":"Ann")";
	struct FCase
	{
		std::string Action;
		const char* VendorId;
		std::string Params;
		ECallback Callback;
		std::string Expected;
	};
	const FCase Cases[] = {
		{ "search_sketchfab", "sketchfab", "{}", ECallback::Worker,
			R"({"source":"sketchfab","count":1,"results":[{)" + Hit
				+ R"(,"license":"CC0","thumbnail_url":"https://t.test/1.png","viewer_url":"https://v.test/1","vertex_count":120,"rigged":true,"animated":true}]})" },
		{ "search_polyhaven", "polyhaven", "{}", ECallback::InsideCall,
			R"({"source":"polyhaven","count":1,"results":[{)" + Hit
				+ R"(,"license":"CC0","thumbnail_url":"https://t.test/1.png","viewer_url":"https://v.test/1","vertex_count":120}]})" },
		{ "search_ambientcg", "ambientcg", "{}", ECallback::Worker,
			R"({"source":"ambientcg","count":1,"results":[{)" + Hit
				+ R"(,"license":"CC0","thumbnail_url":"https://t.test/1.png","viewer_url":"https://v.test/1","vertex_count":120}]})" },
		{ "search_quaternius", "quaternius", "{}", ECallback::InsideCall,
			R"({"source":"quaternius","count":1,"results":[{)" + Hit
				+ R"(,"license":"CC0","thumbnail_url":"https://t.test/1.png","viewer_url":"https://v.test/1"}],"download_hint":")" },
		{ "search_fab", "fab", "{}", ECallback::Worker,
			R"j({"source":"fab","scope":"owned_library","count":1,"results":[{"uid":"u1","name":"Crate (owned)","author":"Ann","thumbnail_url":"https://t.test/1.png","viewer_url":"https://v.test/1","asset_type":"3d-model","is_free":false,"price":"$4.99","listing_id":"L-9"}],"note":"Results are your OWNED Fab library only (storefront search is Cloudflare-gated). Use a hit's uid with import.from_fab."})j" },
		{ "search_vroid", "vroidhub", R"({"query":"cat"})", ECallback::InsideCall,
			R"j({"source":"vroid","count":1,"results":[{"uid":"u1","name":"Crate (owned)","author":"Ann","license":"CC0","thumbnail_url":"https://t.test/1.png","viewer_url":"https://v.test/1","rigged":true,"listing_id":"L-9"}],"next_step":"Import a hit with import.from_url(url=<viewer_url>) — requires VRoid Hub sign-in and an author-enabled download."})j" },
		{ "list_vroid_models", "vroidhub", "{}", ECallback::Worker,
			R"j({"source":"vroid","count":1,"results":[{"uid":"u1","name":"Crate (owned)","author":"Ann","license":"CC0","thumbnail_url":"https://t.test/1.png","viewer_url":"https://v.test/1","rigged":true,"listing_id":"L-9"}],"next_step":"Import a hit with import.from_url(url=<viewer_url>) — requires VRoid Hub sign-in and an author-enabled download."})j" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Action);
		FProviderScript& Vendor = Script(Case.VendorId);
		Vendor.Callback = Case.Callback;
		Vendor.Search.bSuccess = true;
		Vendor.Search.Hits = { FullHit() };
		const FTessaronActionResult Reply = Call(Case.Action, Json(Case.Params));
		const FTessaronAsyncJob Job = Finish(Reply);
		ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
		EXPECT_EQ(Utf8(Job.Action), Case.Action);
		// Quaternius's hint is the implementer's sentence: only its start is fixed here.
		EXPECT_EQ(Text(Job.Result).rfind(Case.Expected, 0), 0u) << Text(Job.Result);
	}
}

TEST_F(ProviderActionsTest, SearchesWithoutHitsKeepTheirFixedMembers)
{
	struct FCase
	{
		std::string Action;
		const char* VendorId;
		std::string Keys;
	};
	const FCase Cases[] = {
		{ "search_sketchfab", "sketchfab", "source,count,results" },
		{ "search_quaternius", "quaternius", "source,count,results,download_hint" },
		{ "search_fab", "fab", "source,scope,count,results,note" },
		{ "search_vroid", "vroidhub", "source,count,results,next_step" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Action);
		Script(Case.VendorId).Search.bSuccess = true;
		const FTessaronAsyncJob Job = Finish(Call(Case.Action, Json(R"({"query":"nothing matches"})")));
		ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
		EXPECT_EQ(Keys(Job.Result), Case.Keys);
		EXPECT_EQ(Job.Result->GetIntegerField(TEXT("count")), 0);
		EXPECT_EQ(Job.Result->GetArrayField(TEXT("results")).Num(), 0);
	}
}

TEST_F(ProviderActionsTest, SearchFieldsAndDefaultsReachTheProvider)
{
	struct FCase
	{
		std::string Action;
		const char* VendorId;
		std::string Params;
		std::string Query;
		int32 Limit;
		bool bRigged, bAnimated;
		std::string AssetType, Category, Scope;
		bool bDownloadableOnly;
	};
	const FCase Cases[] = {
		{ "search_sketchfab", "sketchfab", "{}", "", 24, false, false, "", "", "", true },
		{ "search_sketchfab", "sketchfab", R"({"query":"viking","limit":150,"rigged":true,"animated":true})", "viking", 150, true, true, "", "", "", true },
		// Limits are passed on as given; the providers bound them.
		{ "search_polyhaven", "polyhaven", R"({"query":"rock","asset_type":"textures","category":"outdoor","limit":0,"rigged":true})", "rock", 0, false, false,
			"textures", "outdoor", "", true },
		{ "search_ambientcg", "ambientcg", R"({"asset_type":"hdris","limit":-5,"category":"ignored"})", "", -5, false, false, "hdris", "", "", true },
		{ "search_quaternius", "quaternius", R"({"query":"castle","limit":"many"})", "castle", 24, false, false, "", "", "", true },
		{ "search_fab", "fab", R"({"query":"rocks","limit":3})", "rocks", 3, false, false, "", "", "", true },
		{ "search_vroid", "vroidhub", R"({"query":"cat"})", "cat", 24, false, false, "", "", "search", true },
		{ "search_vroid", "vroidhub", R"({"query":"cat","downloadable_only":false,"limit":5})", "cat", 5, false, false, "", "", "search", false },
		{ "list_vroid_models", "vroidhub", "{}", "", 24, false, false, "", "", "mine", false },
		{ "list_vroid_models", "vroidhub", R"({"scope":"HeArTs","query":"ignored","downloadable_only":true})", "", 24, false, false, "", "", "hearts", true },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Action + " " + Case.Params);
		FProviderScript& Vendor = Script(Case.VendorId);
		Vendor.Callback = ECallback::Never;
		Vendor.Searches.clear();
		const FTessaronActionResult Reply = Call(Case.Action, Json(Case.Params));
		ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
		ASSERT_EQ(Vendor.Searches.size(), 1u);
		const FAssetImportSearchRequest& Request = Vendor.Searches[0];
		EXPECT_EQ(Utf8(Request.Query), Case.Query);
		EXPECT_EQ(Request.Limit, Case.Limit);
		EXPECT_EQ(Request.bRigged, Case.bRigged);
		EXPECT_EQ(Request.bAnimated, Case.bAnimated);
		EXPECT_EQ(Utf8(Request.AssetType), Case.AssetType);
		EXPECT_EQ(Utf8(Request.Category), Case.Category);
		EXPECT_EQ(Utf8(Request.Scope), Case.Scope);
		EXPECT_EQ(Request.bDownloadableOnly, Case.bDownloadableOnly);
		EXPECT_EQ(JobOf(Reply).Status, ETessaronAsyncJobStatus::Queued);
	}
}

TEST_F(ProviderActionsTest, SearchQueuedReplies)
{
	const std::string Hint = "Call dravik_get_async_job(job_id) every 1–2s until status=completed.";
	for (const char* Action : { "search_sketchfab", "search_polyhaven", "search_ambientcg", "search_fab", "search_vroid", "list_vroid_models" })
	{
		SCOPED_TRACE(Action);
		const FTessaronActionResult Reply = Call(Action, Json(R"({"query":"q"})"));
		ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
		EXPECT_EQ(Keys(Reply.Result), "job_id,status,poll_hint");
		EXPECT_EQ(Utf8(Reply.Result->GetStringField(TEXT("poll_hint"))), Hint);
	}
	const FTessaronActionResult Quaternius = Call("search_quaternius", Json("{}"));
	ASSERT_TRUE(Quaternius.bSuccess);
	EXPECT_EQ(Keys(Quaternius.Result), "job_id,status");
	EXPECT_EQ(Utf8(Quaternius.Result->GetStringField(TEXT("status"))), "queued");
}

TEST_F(ProviderActionsTest, SearchRefusalsBeforeAnyJob)
{
	struct FCase
	{
		std::string Action;
		std::string Params;
		std::string Message;
		int32 Code;
	};
	const FCase Cases[] = {
		{ "search_vroid", R"({"query":""})", "Missing or empty required param: query", -32602 },
		{ "list_vroid_models", R"({"scope":"search"})", "scope: use mine | hearts.", -32602 },
		{ "list_vroid_models", R"({"scope":""})", "scope: use mine | hearts.", -32602 },
		{ "search_sketchfab", "{}", "Add a Sketchfab API token.", -32603 },
		{ "search_fab", "{}", "Sign in with import.fab_login first.", -32603 },
	};
	Script("sketchfab").bConfigured = false;
	Script("sketchfab").Reason = TEXT("Add a Sketchfab API token.");
	Script("fab").bConfigured = false;
	Script("fab").Reason = TEXT("Sign in with import.fab_login first.");
	Script("vroidhub").bConfigured = false;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Action + " " + Case.Params);
		const FTessaronActionResult Result = Call(Case.Action, Json(Case.Params));
		EXPECT_FALSE(Result.bSuccess);
		EXPECT_EQ(Result.ErrorCode, Case.Code);
		EXPECT_EQ(Utf8(Result.ErrorMessage), Case.Message);
	}
	for (const auto& [Id, VendorScript] : Scripts)
	{
		EXPECT_TRUE(VendorScript->JobIds.empty()) << Id;
	}
	EXPECT_EQ(Script("vroidhub").ConfiguredChecks, 0);

	// The VRoid Hub actions do not ask IsConfigured: the provider itself reports through the job.
	Script("vroidhub").Search.Error = TEXT("VRoid Hub sign-in needed for scope=mine.");
	const FTessaronAsyncJob Job = Finish(Call("list_vroid_models", Json("{}")));
	EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
	EXPECT_EQ(Utf8(Job.Error), "VRoid Hub sign-in needed for scope=mine.");
	EXPECT_EQ(Script("vroidhub").ConfiguredChecks, 0);

	FTessaronAssetImportRegistry::Get().UnregisterProvider(TEXT("vroidhub"));
	const FTessaronActionResult Missing = Call("search_vroid", Json(R"({"query":"cat"})"));
	EXPECT_EQ(Missing.ErrorCode, -32603);
	EXPECT_EQ(Utf8(Missing.ErrorMessage), "VRoid Hub provider not registered.");
}
