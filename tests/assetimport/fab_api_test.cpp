// The Fab library and launcher client against the fakes of Fab's web API and Epic's launcher and catalog:
// library paging with encoded cursors and its 20-page cap, the artifact manifest, catalog batches of 40,
// descriptors, the choice of artifact and key image, library matching, and where the token may go.
#include "AssetImport/Providers/FabApi.h"
#include "FabFakeServices.h"
#include "GenericPlatform/GenericPlatformHttp.h"
#include "Misc/EngineVersion.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

#include <httplib.h>

using namespace ImportTest;
namespace epic = fake_services::epic_fixture;

namespace
{
	FFabLibraryEntry WithVersions(std::initializer_list<std::pair<const char*, std::vector<const char*>>> Versions)
	{
		FFabLibraryEntry Entry;
		for (const auto& [Artifact, Engines] : Versions)
		{
			FFabProjectVersion Version;
			Version.ArtifactId = Str(Artifact);
			for (const char* Engine : Engines)
			{
				Version.EngineVersions.Add(Str(Engine));
			}
			Entry.ProjectVersions.Add(Version);
		}
		return Entry;
	}
}

class FabApiTest : public FabFakeServicesTest
{
protected:
	void SetUp() override
	{
		FabFakeServicesTest::SetUp();
		Token = Str(epic::IssueAccessToken(Host));
	}

	FString Token;
};

TEST_F(FabApiTest, LibraryPagesFollowEncodedCursorsAndKeepOnlyItemsWithAnAssetId)
{
	TArray<FFabLibraryEntry> Entries;
	FString Error;
	bool bOk = false;
	OffGameThread([&] { bOk = FabApi::ListOwnedLibrary(Token, Str(epic::AccountId), Entries, Error); });
	ASSERT_TRUE(bOk) << Utf8(Error);
	std::vector<std::string> Titles;
	for (const FFabLibraryEntry& Entry : Entries)
	{
		Titles.push_back(Utf8(Entry.Title));
	}
	EXPECT_EQ(Titles, (std::vector<std::string> { "Stylized Props Pack", "Forest Scene", "Medieval Barrels", "Unreal Engine", "Old Market Stalls" }));
	const FFabLibraryEntry& Props = Entries[0];
	EXPECT_EQ(Utf8(Props.AssetId), epic::PropsAssetId);
	EXPECT_EQ(Utf8(Props.ListingId), epic::PropsListingId);
	EXPECT_EQ(Utf8(Props.ThumbnailUrl), "http://127.0.0.1:" + std::to_string(Host.Port()) + "/fab/img/props.png");
	EXPECT_EQ(Utf8(Props.Seller), "Fake Studio");
	ASSERT_EQ(Props.ProjectVersions.Num(), 2);
	EXPECT_EQ(Utf8(FString::Join(Props.ProjectVersions[0].EngineVersions, TEXT(","))), "UE_5.1,UE_5.3");
	const FFabLibraryEntry& Forest = Entries[1];
	EXPECT_EQ(Utf8(Forest.ThumbnailUrl), "") << "an image that is no object gives no thumbnail";
	ASSERT_EQ(Forest.ProjectVersions.Num(), 1) << "a version without an artifact id is skipped";
	EXPECT_EQ(Utf8(Entries[4].LegacyItemId), epic::LegacyItemId);

	const auto Pages = Host.RequestsMatching("GET /fab/e/accounts/");
	ASSERT_EQ(Pages.size(), 3u);
	EXPECT_EQ(Pages[0].target, "/fab/e/accounts/" + std::string(epic::AccountId) + "/ue/library?count=100");
	EXPECT_EQ(Pages[1].target, "/fab/e/accounts/" + std::string(epic::AccountId) + "/ue/library?count=100&cursor=p2%2Ba%2Fb%3D%26c");
	EXPECT_EQ(Pages[2].query.at("cursor"), "p3+x/y==");
	EXPECT_EQ(Pages[0].headers.at("Authorization"), "Bearer " + Utf8(Token));
}

TEST_F(FabApiTest, LibraryFailuresAndTheTwentyPageCap)
{
	TArray<FFabLibraryEntry> Entries;
	FString Error;
	bool bOk = true;
	OffGameThread([&] { bOk = FabApi::ListOwnedLibrary(Token, FString(), Entries, Error); });
	EXPECT_FALSE(bOk);
	EXPECT_EQ(Utf8(Error), "Signed-in Epic account id is unknown; re-run import.fab_login.");
	EXPECT_TRUE(Host.Requests().empty());

	// The second page fails: what the first gave stays.
	fake_services::Fault Broken { "GET /fab/e/accounts", 502, {}, R"({"detail":"bad gateway"})" };
	Broken.skip = 1;
	Host.AddFault(Broken);
	OffGameThread([&] { bOk = FabApi::ListOwnedLibrary(Token, Str(epic::AccountId), Entries, Error); });
	EXPECT_FALSE(bOk);
	EXPECT_EQ(Utf8(Error), R"(request failed: HTTP GET 502: {"detail":"bad gateway"})");
	EXPECT_EQ(Entries.Num(), 2);

	// A path value with "/" stays one segment.
	Host.ClearFaults();
	Entries.Reset();
	OffGameThread([&] { bOk = FabApi::ListOwnedLibrary(Token, TEXT("../x/y"), Entries, Error); });
	EXPECT_FALSE(bOk);
	EXPECT_EQ(Host.Requests().back().target, "/fab/e/accounts/..%2Fx%2Fy/ue/library?count=100");

	// A feed that always has a further page: 20 pages, then success with what they held.
	Host.AddFault({ "GET /fab/e/accounts", 200, {}, R"({"results":[{"assetId":"x"}],"cursors":{"next":"again"}})", "application/json", 100 });
	const size_t Before = Host.Requests().size();
	Entries.Reset();
	OffGameThread([&] { bOk = FabApi::ListOwnedLibrary(Token, Str(epic::AccountId), Entries, Error); });
	EXPECT_TRUE(bOk) << Utf8(Error);
	EXPECT_EQ(Host.Requests().size() - Before, 20u);
	EXPECT_EQ(Entries.Num(), 20);

	// A page whose cursors lack "next", or have an empty one, ends the listing.
	for (const char* Cursors : { R"({})", R"({"next":""})", R"({"next":null})" })
	{
		SCOPED_TRACE(Cursors);
		Host.ClearFaults();
		Host.AddFault({ "GET /fab/e/accounts", 200, {}, std::string(R"({"results":[],"cursors":)") + Cursors + "}" });
		const size_t Start = Host.Requests().size();
		OffGameThread([&] { bOk = FabApi::ListOwnedLibrary(Token, Str(epic::AccountId), Entries, Error); });
		EXPECT_TRUE(bOk);
		EXPECT_EQ(Host.Requests().size() - Start, 1u);
	}
}

TEST_F(FabApiTest, ArtifactForTheRunningEngine)
{
	const FFabLibraryEntry Two = WithVersions({ { "first", { "UE_5.1", "UE_5.3" } }, { "second", { "UE_5.8" } } });
	struct FCase
	{
		const char* Name;
		FFabLibraryEntry Entry;
		int32 Major;
		int32 Minor;
		const char* Artifact;
	};
	const FCase Cases[] = {
		{ "exact match", Two, 5, 8, "second" },
		{ "newest below", Two, 5, 4, "first" },
		{ "all newer: the last listed", WithVersions({ { "a", { "UE_5.9" } }, { "b", { "UE_6.0" } } }), 5, 8, "b" },
		{ "prefix dropped whatever it says", WithVersions({ { "a", { "XX_5.8" } } }), 5, 8, "a" },
		{ "minor counts its leading digits", WithVersions({ { "a", { "UE_5.7" } }, { "b", { "UE_5.8.2" } } }), 5, 8, "b" },
		{ "no dot is skipped", WithVersions({ { "a", { "UE_58" } }, { "b", { "UE_5.2" } } }), 5, 8, "b" },
		{ "minor 10 is above minor 9", WithVersions({ { "a", { "UE_5.10" } }, { "b", { "UE_5.9" } } }), 5, 11, "a" },
		{ "no versions", FFabLibraryEntry(), 5, 8, "" },
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(Utf8(FabApi::PickArtifactForEngineVersion(Case.Entry, Case.Major, Case.Minor)), Case.Artifact) << Case.Name;
	}
	EXPECT_EQ(FabApi::PickArtifactForEngine(Two),
		FabApi::PickArtifactForEngineVersion(Two, FEngineVersion::Current().GetMajor(), FEngineVersion::Current().GetMinor()));
}

TEST_F(FabApiTest, KeyImageAndLibraryMatch)
{
	struct FImageCase
	{
		const char* Item;
		const char* Url;
	};
	const FImageCase Images[] = {
		{ R"({"keyImages":[{"type":"OfferImageTall","url":"tall"},{"type":"thumbnail","url":"thumb"}]})", "thumb" },
		{ R"({"keyImages":[{"type":"Thumbnail","url":""},{"type":"OfferImageWide","url":"wide"}]})", "wide" },
		{ R"({"keyImages":[{"type":"Screenshot","url":""},"x",{"type":"Screenshot","url":"shot"}]})", "shot" },
		{ R"({"keyImages":[]})", "" },
		{ R"({})", "" },
	};
	for (const FImageCase& Case : Images)
	{
		EXPECT_EQ(Utf8(FabApi::PickKeyImage(*ParseFabJson(Case.Item))), Case.Url) << Case.Item;
	}

	FFabLibraryEntry Entry;
	Entry.AssetId = TEXT("asset-1");
	Entry.ListingId = TEXT("9f8e7d6c-1111-4222-8333-444455556666");
	Entry.Url = TEXT("https://www.fab.com/listings/9f8e7d6c-1111-4222-8333-444455556666");
	struct FMatchCase
	{
		const char* Uid;
		bool bMatch;
	};
	for (const FMatchCase& Case : { FMatchCase { "ASSET-1", true }, FMatchCase { "9F8E7D6C-1111-4222-8333-444455556666", true }, FMatchCase { "55556666", true },
			 FMatchCase { "", false }, FMatchCase { "asset", false } })
	{
		EXPECT_EQ(FabApi::MatchesLibraryEntry(Str(Case.Uid), Entry), Case.bMatch) << Case.Uid;
	}
	Entry.Url.Reset();
	EXPECT_FALSE(FabApi::MatchesLibraryEntry(TEXT(""), Entry)) << "an empty legacy id never matches";
	Entry.LegacyItemId = TEXT("Legacy");
	EXPECT_TRUE(FabApi::MatchesLibraryEntry(TEXT("legacy"), Entry));

	for (const auto& [Uid, bValid] : { std::pair { "a1b2-C3_d4", true }, std::pair { "", false }, std::pair { "../x", false }, std::pair { "a b", false }, std::pair { "a%2F", false } })
	{
		EXPECT_EQ(FabApi::IsValidFabUid(Str(Uid)), bValid) << Uid;
	}
}

TEST_F(FabApiTest, ArtifactManifestFromTheFabApi)
{
	TArray<FFabLibraryEntry> Entries;
	FString Error;
	bool bOk = false;
	OffGameThread([&] { bOk = FabApi::ListOwnedLibrary(Token, Str(epic::AccountId), Entries, Error); });
	ASSERT_TRUE(bOk);
	FString ManifestUrl;
	TArray<FString> Bases;
	OffGameThread([&] { bOk = FabApi::ResolveArtifactManifest(Token, Str(epic::PropsArtifact58), Entries[0], FString(), ManifestUrl, Bases, Error); });
	ASSERT_TRUE(bOk) << Utf8(Error);
	const std::string Cdn = Host.BaseUrl() + "/fabcdn";
	EXPECT_EQ(Utf8(ManifestUrl), Cdn + "/manifests/props-art-58.manifest") << "the first point with a manifest URL";
	ASSERT_EQ(Bases.Num(), 1);
	EXPECT_EQ(Utf8(Bases[0]), Cdn + "/chunks/props-art-58");
	const auto Sent = Host.RequestsMatching("POST /fab/e/artifacts/");
	ASSERT_EQ(Sent.size(), 1u);
	EXPECT_EQ(Sent[0].body, R"({"item_id":"a1b2c3d4-0000-4000-8000-00000000f001","namespace":"fabns1","platform":"Windows"})");
	EXPECT_EQ(Sent[0].headers.at("Content-Type"), "application/json");

	OffGameThread([&] { bOk = FabApi::ResolveArtifactManifest(Token, TEXT("no such"), Entries[0], TEXT("Mac"), ManifestUrl, Bases, Error); });
	EXPECT_FALSE(bOk);
	EXPECT_EQ(Utf8(Error), R"(Fab artifact manifest (no such) failed: HTTP POST 404: {"detail": "Not found."})");
	EXPECT_EQ(Host.Requests().back().target, "/fab/e/artifacts/no%20such/manifest");

	struct FCase
	{
		const char* Reply;
		const char* Error;
	};
	const FCase Cases[] = {
		{ R"({})", "Fab artifact manifest (A): no downloadInfo" },
		{ R"({"downloadInfo":[]})", "Fab artifact manifest (A): no downloadInfo" },
		{ R"({"downloadInfo":["x"]})", "Fab artifact manifest (A): no downloadInfo" },
		{ R"({"downloadInfo":[{"distributionPointBaseUrls":["b"],"distributionPoints":[{"manifestUrl":""}]}]})", "Fab artifact manifest (A): no distribution points" },
		{ R"({"downloadInfo":[{"distributionPointBaseUrls":[],"distributionPoints":[{"manifestUrl":"m"}]}]})", "Fab artifact manifest (A): no distribution points" },
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_FALSE(FabApi::ParseArtifactManifest(*ParseFabJson(Case.Reply), TEXT("A"), ManifestUrl, Bases, Error)) << Case.Reply;
		EXPECT_EQ(Utf8(Error), Case.Error) << Case.Reply;
	}
}

TEST_F(FabApiTest, LauncherDescriptors)
{
	struct FCase
	{
		const char* Descriptor;
		const char* Manifest;
		const char* Base;
		const char* Error;
	};
	const FCase Cases[] = {
		{ R"({"elements":[{"manifests":[{"uri":"https://cdn.test/a/b/build.manifest","queryParams":[{"name":"f","value":"1"},{"name":"","value":"x"},{"name":"g","value":"2"}]}]}]})",
			"https://cdn.test/a/b/build.manifest?f=1&g=2", "https://cdn.test/a/b", "" },
		{ R"({"elements":[{"manifests":[{"uri":""},{"uri":"/m"}]}]})", "/m", "/m", "" },
		{ R"({"elements":[{"manifests":[{"uri":"noslash"}]}]})", "noslash", "noslash", "" },
		{ R"({"elements":[]})", "", "", "manifest descriptor has no 'elements'" },
		{ R"({"elements":[1]})", "", "", "manifest descriptor element malformed" },
		{ R"({"elements":[{"manifests":[]}]})", "", "", "manifest descriptor has no 'manifests'" },
		{ R"({"elements":[{"manifests":[{"uri":""},"x"]}]})", "", "", "no usable manifest uri in descriptor" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Descriptor);
		FString Manifest;
		FString Base;
		FString Error;
		EXPECT_EQ(FabApi::ParseLauncherManifestDescriptor(*ParseFabJson(Case.Descriptor), Manifest, Base, Error), *Case.Error == '\0');
		EXPECT_EQ(Utf8(Error), Case.Error);
		if (*Case.Error == '\0')
		{
			EXPECT_EQ(Utf8(Manifest), Case.Manifest);
			EXPECT_EQ(Utf8(Base), Case.Base);
		}
	}

	// Through the launcher fake: the vault as an array, then one item's descriptor with encoded path values.
	TArray<TSharedPtr<FJsonValue>> Vault;
	FString Error;
	bool bOk = false;
	OffGameThread([&] { bOk = FabApi::GetJsonArrayBlocking(FabEndpoints::VaultListUrl(), Token, Vault, Error); });
	ASSERT_TRUE(bOk) << Utf8(Error);
	EXPECT_EQ(Vault.Num(), 4);
	TSharedPtr<FJsonObject> Descriptor;
	OffGameThread([&] { bOk = FabApi::GetJsonBlocking(FabEndpoints::ManifestDescriptorUrl(TEXT("Windows"), Str(epic::VaultNamespace), Str(epic::VaultCatalogItemId), Str(epic::VaultAppName)), Token, Descriptor, Error); });
	ASSERT_TRUE(bOk) << Utf8(Error);
	FString Manifest;
	FString Base;
	ASSERT_TRUE(FabApi::ParseLauncherManifestDescriptor(*Descriptor, Manifest, Base, Error)) << Utf8(Error);
	EXPECT_EQ(Utf8(Manifest), Host.BaseUrl() + "/fabcdn/manifests/CastleKit.manifest?f_token=t0k&sig=a=b");
	EXPECT_EQ(Utf8(Base), Host.BaseUrl() + "/fabcdn/manifests");
	EXPECT_EQ(Utf8(FabEndpoints::ManifestDescriptorUrl(TEXT("Win 64"), TEXT("a/b"), TEXT("c?d"), TEXT("e&f"))),
		Url("/epiclauncher") + "/launcher/api/public/assets/v2/platform/Win%2064/namespace/a%2Fb/catalogItem/c%3Fd/app/e%26f/label/Live");

	// Not an array: the text's start names what came instead.
	Host.AddFault({ "GET /epiclauncher", 200, {}, R"({"errorCode":"x"})" });
	OffGameThread([&] { bOk = FabApi::GetJsonArrayBlocking(FabEndpoints::VaultListUrl(), Token, Vault, Error); });
	EXPECT_FALSE(bOk);
	EXPECT_EQ(Utf8(Error), R"(Expected a JSON array, got: {"errorCode":"x"})");
}

TEST_F(FabApiTest, CatalogDetailsComeFortyIdsARequestPerNamespace)
{
	TArray<FFabVaultEntry> Entries;
	TMap<FString, FAssetImportSearchHit> Hits;
	auto Add = [&](const FString& Namespace, const FString& Id)
	{
		Entries.Add({ Namespace, Id, TEXT("App"), TEXT("1") });
		FAssetImportSearchHit Hit;
		Hit.Uid = Id;
		Hit.Name = TEXT("App");
		Hit.AssetType = TEXT("fab-vault");
		Hits.Add(Id, Hit);
	};
	for (int32 Index = 0; Index < 85; ++Index)
	{
		Add(TEXT("big"), FString::Printf(TEXT("gen%d"), Index));
	}
	Add(Str(epic::VaultNamespace), Str(epic::VaultCatalogItemId));
	// Repeats in another letter case and entries without a namespace or id are not asked for again.
	Entries.Add({ TEXT("BIG"), TEXT("GEN3"), TEXT("App"), TEXT("1") });
	Entries.Add({ TEXT(""), TEXT("gen99"), TEXT("App"), TEXT("1") });
	Entries.Add({ TEXT("big"), TEXT(""), TEXT("App"), TEXT("1") });
	// The second batch of "big" fails: its hits keep what they had.
	fake_services::Fault Broken { "GET /epiccatalog", 500, {}, "{}" };
	Broken.skip = 1;
	Host.AddFault(Broken);
	OffGameThread([&] { FabApi::FetchCatalogDetails(Token, Entries, Hits); });

	const auto Sent = Host.RequestsMatching("GET /epiccatalog/catalog/api/shared/namespace/");
	ASSERT_EQ(Sent.size(), 4u);
	// Each request's id list exactly: gen0-39, gen40-79, gen80-84 (the repeat GEN3 and the entries without a
	// namespace or id nowhere), then the other namespace on its own.
	auto IdList = [](int From, int To)
	{
		std::string List;
		for (int Index = From; Index <= To; ++Index)
		{
			List += (List.empty() ? "id=gen" : "&id=gen") + std::to_string(Index);
		}
		return List;
	};
	const std::string Big = "/epiccatalog/catalog/api/shared/namespace/big/bulk/items?";
	const std::string Tail = "&includeMainGameDetails=true&country=US&locale=en";
	EXPECT_EQ(Sent[0].target, Big + IdList(0, 39) + Tail);
	EXPECT_EQ(Sent[1].target, Big + IdList(40, 79) + Tail);
	EXPECT_EQ(Sent[2].target, Big + IdList(80, 84) + Tail);
	EXPECT_EQ(Sent[3].target, "/epiccatalog/catalog/api/shared/namespace/vaultns/bulk/items?id=" + std::string(epic::VaultCatalogItemId) + Tail);
	EXPECT_EQ(Utf8(Hits[TEXT("gen0")].Name), "Generated 0");
	EXPECT_EQ(Utf8(Hits[TEXT("gen40")].Name), "App") << "the failed batch";
	EXPECT_EQ(Utf8(Hits[TEXT("gen84")].Name), "Generated 84");
	const FAssetImportSearchHit& Castle = Hits[Str(epic::VaultCatalogItemId)];
	EXPECT_EQ(Utf8(Castle.Name), "Castle Kit");
	EXPECT_EQ(Utf8(Castle.Author), "Old Stone Studio");
	EXPECT_EQ(Utf8(Castle.ThumbnailUrl), "https://cdn.example.invalid/castle-thumb.png");
	EXPECT_EQ(Utf8(Castle.AssetType), "assets/environments");

	// The catalog may key its reply in another letter case than the vault; members naming no hit are ignored.
	Host.ClearFaults();
	Host.AddFault({ "GET /epiccatalog", 200, {}, R"({"ABC-1":{"title":"Upper Case Key"},"zzz":{"title":"Nobody"}})" });
	TMap<FString, FAssetImportSearchHit> Few;
	Few.Add(TEXT("abc-1"), FAssetImportSearchHit());
	const TArray<FFabVaultEntry> One { { TEXT("ns"), TEXT("abc-1"), TEXT("App"), TEXT("1") } };
	OffGameThread([&] { FabApi::FetchCatalogDetails(Token, One, Few); });
	ASSERT_EQ(Few.Num(), 1);
	EXPECT_EQ(Utf8(Few[TEXT("abc-1")].Name), "Upper Case Key");

	// The namespace is one path segment and each id one query value, whatever they hold.
	Host.ClearFaults();
	const TArray<FFabVaultEntry> Odd { { TEXT("n/s?x"), TEXT("a&b=c"), TEXT("App"), TEXT("1") } };
	OffGameThread([&] { FabApi::FetchCatalogDetails(Token, Odd, Few); });
	EXPECT_EQ(Host.Requests().back().target, "/epiccatalog/catalog/api/shared/namespace/n%2Fs%3Fx/bulk/items?id=a%26b%3Dc" + Tail);
}

TEST_F(FabApiTest, TheTokenGoesOnlyToTheConfiguredServices)
{
	fake_services::FakeServiceHost Elsewhere;
	Elsewhere.Get("", "/file", [](const httplib::Request&, httplib::Response& Res) { Res.set_content("[1]", "application/json"); });
	ASSERT_GT(Elsewhere.Start(), 0);
	TArray<uint8> Bytes;
	TArray<TSharedPtr<FJsonValue>> Array;
	FString Error;
	bool bOk = false;
	OffGameThread([&] { bOk = FabApi::GetBytesBlocking(Str(Elsewhere.BaseUrl() + "/file"), Token, Bytes, Error); });
	ASSERT_TRUE(bOk) << Utf8(Error);
	OffGameThread([&] { bOk = FabApi::GetJsonArrayBlocking(FabEndpoints::VaultListUrl(), Token, Array, Error); });
	ASSERT_TRUE(bOk) << Utf8(Error);
	ASSERT_EQ(Elsewhere.Requests().size(), 1u);
	EXPECT_EQ(Elsewhere.Requests()[0].headers.count("Authorization"), 0u) << "a host that is not a configured Epic or Fab service gets no token";
	EXPECT_EQ(Host.Requests().back().headers.at("Authorization"), "Bearer " + Utf8(Token));
	for (const char* Url : { "https://www.fab.com.evil.test/x", "https://user@127.0.0.1/x", "file:///etc/passwd" })
	{
		EXPECT_FALSE(FabEndpoints::MayCarryAccessToken(Str(Url))) << Url;
	}
	Elsewhere.Stop();
}

TEST_F(FabApiTest, BlockingCallsRefuseTheGameThread)
{
	const char* const Refusal = "Fab requests cannot wait on the game thread; they run on background workers.";
	TSharedPtr<FJsonObject> Json;
	TArray<uint8> Bytes;
	TArray<TSharedPtr<FJsonValue>> Array;
	TArray<FFabLibraryEntry> Entries;
	FString Error;
	EXPECT_FALSE(FabApi::GetJsonBlocking(FabEndpoints::VaultListUrl(), Token, Json, Error));
	EXPECT_EQ(Utf8(Error), Refusal);
	EXPECT_FALSE(FabApi::GetBytesBlocking(FabEndpoints::VaultListUrl(), Token, Bytes, Error));
	EXPECT_EQ(Utf8(Error), Refusal);
	EXPECT_FALSE(FabApi::GetJsonArrayBlocking(FabEndpoints::VaultListUrl(), Token, Array, Error));
	EXPECT_EQ(Utf8(Error), Refusal);
	EXPECT_FALSE(FabApi::ListOwnedLibrary(Token, Str(epic::AccountId), Entries, Error));
	EXPECT_EQ(Utf8(Error), std::string("request failed: ") + Refusal);
	FString ManifestUrl;
	TArray<FString> Bases;
	EXPECT_FALSE(FabApi::ResolveArtifactManifest(Token, Str(epic::PropsArtifact58), FFabLibraryEntry(), FString(), ManifestUrl, Bases, Error));
	EXPECT_EQ(Utf8(Error), std::string("Fab artifact manifest (props-art-58) failed: ") + Refusal);
	EXPECT_TRUE(Host.Requests().empty());
}
