// The VRoid Hub REST client: the readers of model and licence replies, and the requests it sends to a loopback
// server (headers, paths, form fields), including the ids and links it refuses before anything is sent.
#include "AssetImport/Providers/VRoidHubApi.h"
#include "HAL/FileManager.h"
#include "HttpModule.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "LoopbackFileServer.h"
#include "ProviderTestSupport.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

#include <gtest/gtest.h>

#include <string>

using namespace ImportTest;
using namespace TessaronAssetImport;

namespace
{
	struct FModelReply
	{
		bool bOk = false;
		FVRoidHubCharacterModel Model;
		FString Error;
	};
	struct FLicenseReply
	{
		bool bOk = false;
		FVRoidHubDownloadLicense License;
		FString Error;
	};
	struct FBytesReply
	{
		bool bOk = false;
		TArray<uint8> Bytes;
		FString Error;
	};
	struct FPageReply
	{
		bool bOk = false;
		TArray<FVRoidHubCharacterModel> Models;
		FString Next;
		FString Error;
	};

	FModelReply GetModel(const FString& Token, const FString& Id)
	{
		TProviderOutcome<FModelReply> Outcome;
		VRoidHubApi::GetCharacterModel(Token, Id, [Done = Outcome.Callback()](bool bOk, const FVRoidHubCharacterModel& Model, const FString& Error) { Done({ bOk, Model, Error }); });
		return Outcome.Wait();
	}

	FLicenseReply CreateLicense(const FString& Token, const FString& ModelId, const FString& VersionId)
	{
		TProviderOutcome<FLicenseReply> Outcome;
		VRoidHubApi::CreateDownloadLicense(Token, ModelId, VersionId, [Done = Outcome.Callback()](bool bOk, const FVRoidHubDownloadLicense& License, const FString& Error) { Done({ bOk, License, Error }); });
		return Outcome.Wait();
	}

	// The VRM goes to a file; its bytes are read back here for the checks.
	FBytesReply Download(const FString& Token, const FString& LicenseId)
	{
		const FString Path = FPaths::ConvertRelativePathToFull(FPaths::ProjectSavedDir() / TEXT("VRoidApiTest") / TEXT("model.vrm"));
		IFileManager::Get().Delete(*Path, false, true, true);
		TProviderOutcome<FBytesReply> Outcome;
		VRoidHubApi::DownloadVrm(Token, LicenseId, Path, [Done = Outcome.Callback(), Path](bool bOk, const FString& Error)
		{
			TArray<uint8> Bytes;
			if (bOk)
			{
				FFileHelper::LoadFileToArray(Bytes, *Path);
			}
			Done({ bOk, Bytes, Error });
		});
		return Outcome.Wait();
	}

	FPageReply FetchPage(const FString& Token, const FString& Path)
	{
		TProviderOutcome<FPageReply> Outcome;
		VRoidHubApi::FetchCharacterModelPage(Token, Path, [Done = Outcome.Callback()](bool bOk, const TArray<FVRoidHubCharacterModel>& Models, const FString& Next, const FString& Error)
		{
			Done({ bOk, Models, Next, Error });
		});
		return Outcome.Wait();
	}
}

TEST(VRoidHubApiParse, CharacterModelShapesAndFields)
{
	struct FCase
	{
		const char* Name;
		std::string Json;
		bool bParses;
		std::string Id;
		std::string Format;
		bool bDownloadable;
		std::string Thumbnail;
	};
	const std::string Vrm1Meta = R"("latest_character_model_version": {"id": "v9", "vrm_meta": {"avatar_permission": "everyone", "license_url": "https://vrm.dev/licenses/1.0/"}})";
	const std::string Vrm0License = R"("license": {"license_name": "CC_BY", "modification": "allow"})";
	const FCase Cases[] = {
		{ "wrapped reply", R"({"data": {"character_model": {"id": "101", "name": "A"}}})", true, "101", "", false, "" },
		{ "bare object with id", R"({"id": "102", "is_downloadable": true})", true, "102", "", true, "" },
		{ "bare object without id", R"({"name": "no id", "is_downloadable": true})", false, "", "", false, "" },
		{ "bare object with empty id", R"({"id": ""})", false, "", "", false, "" },
		{ "licence only is VRM 0", R"({"id": "1", )" + Vrm0License + "}", true, "1", "vrm0", false, "" },
		{ "vrm_meta with avatar_permission wins over the licence", R"({"id": "1", )" + Vrm0License + ", " + Vrm1Meta + "}", true, "1", "vrm10", false, "" },
		{ "vrm_meta with commercial_use alone", R"({"id": "1", "latest_character_model_version": {"vrm_meta": {"commercial_use": "personalNonProfit"}}})", true, "1", "vrm10", false, "" },
		{ "vrm_meta without its keys keeps VRM 0", R"({"id": "1", )" + Vrm0License + R"(, "latest_character_model_version": {"vrm_meta": {"avatar_permission": ""}}})", true, "1", "vrm0", false, "" },
		{ "neither licence form", R"({"id": "1"})", true, "1", "", false, "" },
		{ "portrait image", R"({"id": "1", "portrait_image": {"sq300": {"url": "p.png"}}, "full_body_image": {"sq300": {"url": "f.png"}}})", true, "1", "", false, "p.png" },
		{ "empty portrait falls back to full body", R"({"id": "1", "portrait_image": {"sq300": {"url": ""}}, "full_body_image": {"sq300": {"url": "f.png"}}})", true, "1", "", false, "f.png" },
		{ "portrait path not an object", R"({"id": "1", "portrait_image": "p.png", "full_body_image": {"sq300": {"url": "f.png"}}})", true, "1", "", false, "f.png" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const TSharedPtr<FJsonObject> Json = ParseJsonObject(Case.Json);
		ASSERT_TRUE(Json.IsValid());
		FVRoidHubCharacterModel Model;
		EXPECT_EQ(VRoidHubApi::ParseCharacterModel(*Json, Model), Case.bParses);
		EXPECT_EQ(Utf8(Model.Id), Case.Id);
		EXPECT_EQ(Utf8(Model.VrmFormat), Case.Format);
		EXPECT_EQ(Model.bIsDownloadable, Case.bDownloadable);
		EXPECT_EQ(Utf8(Model.ThumbnailUrl), Case.Thumbnail);
		EXPECT_EQ(Utf8(Model.ViewerUrl), Case.Id.empty() ? std::string() : "https://hub.vroid.com/en/models/" + Case.Id);
	}
}

TEST(VRoidHubApiParse, CharacterModelNestedTextsAndLicenceTerms)
{
	const TSharedPtr<FJsonObject> Json = ParseJsonObject(R"({"data": {"character_model": {
		"id": "7", "name": "Maid", "character": {"user": {"id": "u1", "name": "Author One"}},
		"latest_character_model_version": {"id": "v3", "vrm_meta": {"avatarPermission": "onlyAuthor"}},
		"license": {"modification": "disallow", "redistribution": false, "credit": true, "characterization_allowed_user": "everyone",
			"sexual_expression": "disallow", "violent_expression": "allow", "corporate_commercial_use": "disallow",
			"personal_commercial_use": "profit", "other_permission_url": "o", "license_name": "CC0", "other_license_url": 12}}}})");
	ASSERT_TRUE(Json.IsValid());
	FVRoidHubCharacterModel Model;
	ASSERT_TRUE(VRoidHubApi::ParseCharacterModel(*Json, Model));
	EXPECT_EQ(Utf8(Model.Name), "Maid");
	EXPECT_EQ(Utf8(Model.AuthorId), "u1");
	EXPECT_EQ(Utf8(Model.AuthorName), "Author One");
	EXPECT_EQ(Utf8(Model.LatestVersionId), "v3");
	// Only "avatarPermission": VRM 1.0, but its reader reads none of the snake_case keys.
	EXPECT_EQ(Utf8(Model.VrmFormat), "vrm10");
	EXPECT_EQ(Utf8(Model.Vrm1License.AvatarPermission), "");
	EXPECT_EQ(Utf8(Model.Vrm1License.LicenseUrl), "");
	// The VRM 0 terms are still read, booleans and numbers in their text form.
	EXPECT_EQ(Utf8(Model.Vrm0License.Redistribution), "false");
	EXPECT_EQ(Utf8(Model.Vrm0License.Credit), "true");
	EXPECT_EQ(Utf8(Model.Vrm0License.OtherLicenseUrl), "12");
	EXPECT_EQ(Utf8(Model.Vrm0License.PersonalCommercialUse), "profit");
	EXPECT_EQ(Utf8(Model.Vrm0License.LicenseName), "CC0");

	const TSharedPtr<FJsonObject> NoUser = ParseJsonObject(R"({"id": "8", "character": {"user": "someone"}})");
	ASSERT_TRUE(VRoidHubApi::ParseCharacterModel(*NoUser, Model));
	EXPECT_EQ(Utf8(Model.AuthorName), "");
	EXPECT_EQ(Utf8(Model.Name), "");
}

TEST(VRoidHubApiParse, DownloadLicense)
{
	struct FCase
	{
		const char* Json;
		bool bParses;
		const char* Id;
		const char* ModelId;
		bool bPublic;
	};
	const FCase Cases[] = {
		{ R"({"data": {"id": "L1", "character_model_id": "5", "character_model_version_id": "9", "expires_at": "2026-12-15T00:00:00Z", "is_public_visibility": true}})", true, "L1", "5", true },
		{ R"({"id": "L2", "character_model_id": 6})", true, "L2", "6", false },
		{ R"({"data": {"character_model_id": "5"}, "id": "outer"})", false, "", "5", false },
		{ R"({"data": []})", false, "", "", false },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Json);
		FVRoidHubDownloadLicense License;
		EXPECT_EQ(VRoidHubApi::ParseDownloadLicense(*ParseJsonObject(Case.Json), License), Case.bParses);
		EXPECT_EQ(Utf8(License.Id), Case.Id);
		EXPECT_EQ(Utf8(License.CharacterModelId), Case.ModelId);
		EXPECT_EQ(License.bIsPublicVisibility, Case.bPublic);
		EXPECT_FALSE(License.bIsPrivateVisibility);
	}
}

class VRoidHubApiRequestTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		StandIn::BecomeGameThread();
		FHttpModule::Get();
		Env = std::make_unique<FScopedEnv>("DRAVIK_VROIDHUB_URL", Server.Url("/hub"));
	}

	FLoopbackFileServer Server;
	std::unique_ptr<FScopedEnv> Env;
};

TEST_F(VRoidHubApiRequestTest, InputErrorsAnswerAtOnceAndSendNothing)
{
	struct FCase
	{
		const char* Token;
		const char* Id;
		const char* Error;
	};
	const FCase Models[] = {
		{ "", "123", "missing access token" },
		{ "tok", "", "missing model id" },
		// The id is pasted into the path: nothing but digits may get there.
		{ "tok", "../../api/account", "model id '../../api/account' is not a VRoid Hub model id (digits only)" },
		{ "tok", "12a", "model id '12a' is not a VRoid Hub model id (digits only)" },
		{ "tok", "12?x=1", "model id '12?x=1' is not a VRoid Hub model id (digits only)" },
		{ "tok", " 12", "model id ' 12' is not a VRoid Hub model id (digits only)" },
	};
	for (const FCase& Case : Models)
	{
		const FModelReply Reply = GetModel(Str(Case.Token), Str(Case.Id));
		EXPECT_FALSE(Reply.bOk);
		EXPECT_EQ(Utf8(Reply.Error), Case.Error);
	}
	EXPECT_EQ(Utf8(CreateLicense(TEXT(""), TEXT("5"), TEXT("")).Error), "missing access token");
	EXPECT_EQ(Utf8(CreateLicense(TEXT("tok"), TEXT(""), TEXT("9")).Error), "missing character_model_id");
	EXPECT_EQ(Utf8(Download(TEXT(""), TEXT("L1")).Error), "missing access token");
	EXPECT_EQ(Utf8(Download(TEXT("tok"), TEXT("")).Error), "missing license id");
	EXPECT_TRUE(Server.Requests().empty());
}

TEST_F(VRoidHubApiRequestTest, ModelRequestCarriesTheTokenAndApiVersion)
{
	Server.Serve("/hub/api/character_models/123", R"({"data": {"character_model": {"id": "123", "name": "Maid", "is_downloadable": true}}})", 200, "application/json");
	Server.Serve("/hub/api/character_models/404", R"({"error": {"code": "not_found"}})", 404, "application/json");
	Server.Serve("/hub/api/character_models/5", R"({"data": {"character_model": {"name": "no id"}}})", 200, "application/json");

	const FModelReply Found = GetModel(TEXT("tok-1"), TEXT("123"));
	ASSERT_TRUE(Found.bOk) << Utf8(Found.Error);
	EXPECT_EQ(Utf8(Found.Model.Name), "Maid");
	const auto Seen = Server.Requests();
	ASSERT_EQ(Seen.size(), 1u);
	EXPECT_EQ(Seen[0].Method, "GET");
	EXPECT_EQ(Header(Seen[0], "Authorization"), "Bearer tok-1");
	EXPECT_EQ(Header(Seen[0], "X-Api-Version"), "11");
	EXPECT_EQ(Header(Seen[0], "Accept"), "application/json");

	const FModelReply Missing = GetModel(TEXT("tok-1"), TEXT("404"));
	EXPECT_FALSE(Missing.bOk);
	EXPECT_EQ(Utf8(Missing.Error), R"(HTTP GET 404: {"error": {"code": "not_found"}})");
	const FModelReply Unusable = GetModel(TEXT("tok-1"), TEXT("5"));
	EXPECT_EQ(Utf8(Unusable.Error), "character_models response did not contain a usable model object");
	EXPECT_EQ(Utf8(Unusable.Model.Name), "");
}

TEST_F(VRoidHubApiRequestTest, LicenceFormSendsTheVersionOnlyWhenGiven)
{
	Server.Serve("/hub/api/download_licenses", R"({"data": {"id": "L7", "character_model_id": "5"}})", 200, "application/json");
	const FLicenseReply WithVersion = CreateLicense(TEXT("tok"), TEXT("5"), TEXT("9"));
	ASSERT_TRUE(WithVersion.bOk) << Utf8(WithVersion.Error);
	EXPECT_EQ(Utf8(WithVersion.License.Id), "L7");
	const FLicenseReply WithoutVersion = CreateLicense(TEXT("tok"), TEXT("5"), TEXT(""));
	ASSERT_TRUE(WithoutVersion.bOk);
	const auto Seen = Server.Requests();
	ASSERT_EQ(Seen.size(), 2u);
	EXPECT_EQ(Seen[0].Method, "POST");
	EXPECT_EQ(Seen[0].Body, "character_model_id=5&character_model_version_id=9");
	EXPECT_EQ(Seen[1].Body, "character_model_id=5");
	EXPECT_EQ(Header(Seen[1], "Authorization"), "Bearer tok");
	EXPECT_EQ(Header(Seen[1], "X-Api-Version"), "11");

	Server.Serve("/hub/api/download_licenses", R"({"data": {"character_model_id": "5"}})", 200, "application/json");
	EXPECT_EQ(Utf8(CreateLicense(TEXT("tok"), TEXT("5"), TEXT("")).Error), "download_licenses response did not contain a license id");
}

TEST_F(VRoidHubApiRequestTest, DownloadEncodesTheLicenceIdIntoOnePathSegment)
{
	struct FCase
	{
		const char* LicenseId;
		const char* Target;
	};
	const FCase Cases[] = {
		{ "L7", "/hub/api/download_licenses/L7/download" },
		{ "../../account", "/hub/api/download_licenses/..%2F..%2Faccount/download" },
		{ "a b?c#d", "/hub/api/download_licenses/a%20b%3Fc%23d/download" },
	};
	for (const FCase& Case : Cases)
	{
		Download(TEXT("tok"), Str(Case.LicenseId));
		const auto Seen = Server.Requests();
		ASSERT_FALSE(Seen.empty());
		EXPECT_EQ(Seen.back().Target, Case.Target);
	}

	Server.Serve("/hub/api/download_licenses/L7/download", "glTF-vrm-bytes", 200, "model/gltf-binary");
	const FBytesReply Bytes = Download(TEXT("tok"), TEXT("L7"));
	ASSERT_TRUE(Bytes.bOk) << Utf8(Bytes.Error);
	EXPECT_EQ(Bytes.Bytes.Num(), 14);
	EXPECT_EQ(Header(Server.Requests().back(), "Authorization"), "Bearer tok");

	Server.Serve("/hub/api/download_licenses/L0/download", "", 200);
	EXPECT_EQ(Utf8(Download(TEXT("tok"), TEXT("L0")).Error), "download returned 0 bytes");
	const FBytesReply Gone = Download(TEXT("tok"), TEXT("L404"));
	EXPECT_EQ(Utf8(Gone.Error).rfind("Download HTTP 404 for ", 0), 0u) << Utf8(Gone.Error);
}

TEST_F(VRoidHubApiRequestTest, PageReadsElementsAndNextLink)
{
	Server.Serve("/hub/api/search/character_models", R"({"data": [
		{"character_model": {"id": "1", "name": "wrapped"}},
		{"id": "2", "name": "bare"},
		"not an object",
		{"name": "no id"},
		{"character_model": {"name": "wrapped without id"}}
	], "_links": {"next": {"href": "/api/search/character_models?keyword=maid&max_id=2"}}})", 200, "application/json");
	const FPageReply Page = FetchPage(TEXT(""), TEXT("/api/search/character_models?keyword=maid&count=5"));
	ASSERT_TRUE(Page.bOk) << Utf8(Page.Error);
	ASSERT_EQ(Page.Models.Num(), 2);
	EXPECT_EQ(Utf8(Page.Models[0].Name), "wrapped");
	EXPECT_EQ(Utf8(Page.Models[1].Name), "bare");
	EXPECT_EQ(Utf8(Page.Next), "/api/search/character_models?keyword=maid&max_id=2");
	const auto Seen = Server.Requests();
	ASSERT_EQ(Seen.size(), 1u);
	EXPECT_EQ(Seen[0].Target, "/hub/api/search/character_models?keyword=maid&count=5");
	// An anonymous page: the version header, no Authorization.
	EXPECT_EQ(Header(Seen[0], "Authorization"), "<none>");
	EXPECT_EQ(Header(Seen[0], "X-Api-Version"), "11");

	Server.Serve("/hub/api/hearts", R"({"meta": {}})", 200, "application/json");
	const FPageReply Empty = FetchPage(TEXT("tok"), TEXT("/api/hearts?count=3"));
	ASSERT_TRUE(Empty.bOk);
	EXPECT_EQ(Empty.Models.Num(), 0);
	EXPECT_EQ(Utf8(Empty.Next), "");
	EXPECT_EQ(Header(Server.Requests().back(), "Authorization"), "Bearer tok");
}

TEST_F(VRoidHubApiRequestTest, PageFailuresCarryTheServiceErrorCode)
{
	Server.Serve("/hub/api/account/character_models", R"({"error": {"code": "unauthorized", "message": "token expired"}})", 401, "application/json");
	Server.Serve("/hub/api/hearts", R"({"error": {"code": ""}})", 500, "application/json");
	const FPageReply Coded = FetchPage(TEXT("tok"), TEXT("/api/account/character_models?count=2"));
	EXPECT_FALSE(Coded.bOk);
	EXPECT_EQ(Utf8(Coded.Error), R"(HTTP GET 401: {"error": {"code": "unauthorized", "message": "token expired"}} (unauthorized))");
	const FPageReply Uncoded = FetchPage(TEXT("tok"), TEXT("/api/hearts"));
	EXPECT_EQ(Utf8(Uncoded.Error), R"(HTTP GET 500: {"error": {"code": ""}})");
	EXPECT_EQ(Uncoded.Models.Num(), 0);
}

TEST_F(VRoidHubApiRequestTest, PageLinksThatAreNotPathsAreRefusedBeforeSending)
{
	// base + link: an absolute or relative link would make a different host or a broken URL, and the
	// request carries the user's token.
	const char* const Links[] = { "https://elsewhere.example/api/hearts", "@elsewhere.example/api/hearts", "api/hearts", "" };
	for (const char* Link : Links)
	{
		SCOPED_TRACE(Link);
		const FPageReply Page = FetchPage(TEXT("tok"), Str(Link));
		EXPECT_FALSE(Page.bOk);
		EXPECT_EQ(Utf8(Page.Error), std::string("page link is not a path on the service (it must begin with \"/\"): ") + Link);
	}
	EXPECT_TRUE(Server.Requests().empty());
}
