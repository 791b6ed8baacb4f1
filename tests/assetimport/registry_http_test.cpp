// The provider registry (ids without case, replacing, URL order) and the HTTP helpers against a loopback
// file server (texts, the 512-character cut, User-Agent, headers, forms).
#include "AssetImportHttp.h"
#include "HttpModule.h"
#include "ImportTestSupport.h"
#include "LoopbackFileServer.h"
#include "StandIn/Clock.h"
#include "StandIn/GameThread.h"
#include "StandIn/HttpClientTesting.h"
#include "TessaronAssetImportRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace ImportTest;

namespace
{
	int GDeleted = 0;

	class FFakeProvider : public ITessaronAssetImportProvider
	{
	public:
		FFakeProvider(const TCHAR* InId, const TCHAR* InClaim, const TCHAR* InUid) : Id(InId), Claim(InClaim), Uid(InUid) {}
		~FFakeProvider() override { ++GDeleted; }
		FString GetVendorId() const override { return Id; }
		FString GetDisplayName() const override { return Id; }
		bool IsConfigured(FString& OutReason) const override { return true; }
		bool TryParseUrl(const FString& Url, FString& OutModelUid) const override
		{
			if (!Url.Contains(Claim))
			{
				return false;
			}
			OutModelUid = Uid;
			return true;
		}
		void Search(const FAssetImportSearchRequest&, const FString&, FAssetImportSearchCallback OnComplete) override { OnComplete({}); }
		void DownloadModel(const FAssetImportDownloadRequest&, const FString&, FAssetImportDownloadCallback OnComplete) override { OnComplete({}); }

	private:
		FString Id;
		FString Claim;
		FString Uid;
	};

	bool PumpUntil(const std::function<bool()>& Done, double RealSeconds = 10.0)
	{
		const auto Limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(RealSeconds);
		while (!Done())
		{
			if (std::chrono::steady_clock::now() > Limit)
			{
				return false;
			}
			StandIn::WaitForGameThreadWork(0.02);
			StandIn::PumpGameThread();
		}
		return true;
	}
}

TEST(AssetImportRegistry, IdsIgnoreCaseReplaceInPlaceAndUrlsGoToTheFirstClaimant)
{
	FTessaronAssetImportRegistry& Registry = FTessaronAssetImportRegistry::Get();
	for (const FString& Id : Registry.ListVendorIds())
	{
		Registry.UnregisterProvider(Id);
	}
	GDeleted = 0;
	Registry.RegisterProvider(nullptr);
	Registry.RegisterProvider(MakeUnique<FFakeProvider>(TEXT("sketchfab"), TEXT("shared.test"), TEXT("first")));
	Registry.RegisterProvider(MakeUnique<FFakeProvider>(TEXT("polyhaven"), TEXT("shared.test"), TEXT("second")));
	// Slots freed by earlier tests are reused, so the order is whatever it was before the replacement.
	const TArray<FString> OrderBefore = Registry.ListVendorIds();
	ITessaronAssetImportProvider* Replacement = new FFakeProvider(TEXT("SKETCHFAB"), TEXT("other.test"), TEXT("third"));
	Registry.RegisterProvider(TUniquePtr<ITessaronAssetImportProvider>(Replacement));
	EXPECT_EQ(GDeleted, 1);
	EXPECT_EQ(Registry.ResolveById(TEXT("sketchfab")), Replacement);
	EXPECT_EQ(Registry.ListVendorIds(), OrderBefore) << "the replacement keeps its predecessor's slot";

	FString Uid = TEXT("stale");
	EXPECT_EQ(Registry.ResolveByUrl(TEXT("https://nobody.test/x"), Uid), nullptr);
	EXPECT_EQ(Utf8(Uid), "");
	ITessaronAssetImportProvider* Claimant = Registry.ResolveByUrl(TEXT("https://shared.test/a"), Uid);
	ASSERT_NE(Claimant, nullptr);
	EXPECT_EQ(Utf8(Claimant->GetVendorId()), "polyhaven");
	EXPECT_EQ(Utf8(Uid), "second");

	Registry.UnregisterProvider(TEXT("never-registered"));
	EXPECT_EQ(Registry.ListVendorIds().Num(), 2);
	Registry.UnregisterProvider(TEXT("PolyHaven"));
	EXPECT_EQ(GDeleted, 2);
	Registry.UnregisterProvider(TEXT("sketchfab"));

	const FAssetImportDownloadResult Result;
	EXPECT_EQ(Result.Kind, EAssetImportPayloadKind::Mesh);
	EXPECT_EQ(Result.Files.Num(), 0);
	EXPECT_EQ(Result.DownloadSize, 0);
	const FAssetImportSearchRequest Request;
	EXPECT_EQ(Request.Limit, 24);
	EXPECT_TRUE(Request.bDownloadableOnly);
}

TEST(AssetImportHttpText, PercentEncodingFormsAndUserAgentHosts)
{
	struct FCase
	{
		const char* In;
		const char* Out;
	};
	const FCase Cases[] = {
		{ "", "" },
		{ "AZaz09-._~", "AZaz09-._~" },
		{ "a b&c", "a%20b%26c" },
		{ "\xC3\xA9", "%C3%A9" },
		{ "/?=+", "%2F%3F%3D%2B" },
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(Utf8(AssetImportHttp::PercentEncode(Str(Case.In))), Case.Out) << Case.In;
	}
	TMap<FString, FString> Form;
	Form.Add(TEXT("grant_type"), TEXT("authorization_code"));
	Form.Add(TEXT("code"), TEXT("a b"));
	EXPECT_EQ(Utf8(AssetImportHttp::EncodeForm(Form)), "grant_type=authorization_code&code=a%20b");

	const std::string Agent = Utf8(AssetImportHttp::MakeUserAgent(TEXT("https://api.polyhaven.test:8443/files")));
	EXPECT_EQ(Agent.rfind("Dravik-UE-Plugin/0.35.0 (Unreal Engine ", 0), 0u) << Agent;
	for (const char* Bare : { "https://www.fab.com/listings/x", "https://account-public-service-prod.ol.EPICGAMES.com/token", "http://notfab.com/" })
	{
		EXPECT_EQ(Utf8(AssetImportHttp::MakeUserAgent(Str(Bare))), "") << Bare;
	}
}

class AssetImportHttpTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		StandIn::BecomeGameThread();
		FHttpModule::Get();
	}

	template <typename T>
	void Wait(const T& Done)
	{
		ASSERT_TRUE(PumpUntil(Done));
	}

	FLoopbackFileServer Server;
};

TEST_F(AssetImportHttpTest, BytesAndJsonReplies)
{
	const std::string LongBody = "{\"error\":\"" + std::string(600, 'x') + "\"}";
	Server.Serve("/asset.bin", "BYTES", 200, "model/gltf-binary");
	Server.Serve("/empty", "", 204);
	Server.Serve("/denied", LongBody, 401, "application/json");
	Server.Serve("/array", "[]", 200, "application/json");
	Server.Serve("/object", "{\"ok\":true}", 200, "application/json");

	struct FBytesCase
	{
		std::string Path;
		bool bOk;
		std::string Body;
		std::string ContentType;
		std::string Error;
	};
	const FBytesCase BytesCases[] = {
		{ "/asset.bin", true, "BYTES", "model/gltf-binary", "" },
		{ "/empty", true, "", "", "" },
		{ "/missing", false, "", "", "Download HTTP 404 for " + Server.Url("/missing") },
	};
	for (const FBytesCase& Case : BytesCases)
	{
		bool bDone = false;
		bool bOk = false;
		std::string Body, ContentType, Error;
		AssetImportHttp::GetBytes(Str(Server.Url(Case.Path)), {}, [&](bool bSuccess, const TArray<uint8>& Bytes, const FString& Type, const FString& Text)
		{
			bOk = bSuccess;
			Body.assign(reinterpret_cast<const char*>(Bytes.GetData()), Bytes.Num());
			ContentType = Utf8(Type);
			Error = Utf8(Text);
			bDone = true;
		});
		Wait([&] { return bDone; });
		EXPECT_EQ(bOk, Case.bOk) << Case.Path;
		EXPECT_EQ(Body, Case.Body) << Case.Path;
		if (!Case.ContentType.empty())
		{
			EXPECT_EQ(ContentType.rfind(Case.ContentType, 0), 0u) << ContentType;
		}
		EXPECT_EQ(Error, Case.Error) << Case.Path;
	}

	struct FJsonCase
	{
		std::string Path;
		bool bOk;
		bool bObject;
		std::string Error;
	};
	const FJsonCase JsonCases[] = {
		{ "/object", true, true, "" },
		{ "/denied", false, true, "HTTP GET 401: " + LongBody.substr(0, 512) },
		{ "/array", false, false, "HTTP GET returned non-JSON: []" },
		{ "/empty", false, false, "HTTP GET returned non-JSON: " },
	};
	for (const FJsonCase& Case : JsonCases)
	{
		bool bDone = false;
		bool bOk = false;
		bool bObject = false;
		std::string Error;
		AssetImportHttp::GetJson(Str(Server.Url(Case.Path)), {}, [&](bool bSuccess, const TSharedPtr<FJsonObject>& Json, const FString& Text)
		{
			bOk = bSuccess;
			bObject = Json.IsValid();
			Error = Utf8(Text);
			bDone = true;
		});
		Wait([&] { return bDone; });
		EXPECT_EQ(bOk, Case.bOk) << Case.Path;
		EXPECT_EQ(bObject, Case.bObject) << Case.Path;
		EXPECT_EQ(Error, Case.Error) << Case.Path;
	}
}

TEST_F(AssetImportHttpTest, HeadersAgentAndFormPosts)
{
	Server.Serve("/token", "{\"access_token\":\"t\"}", 200, "application/json");
	TMap<FString, FString> Headers;
	Headers.Add(TEXT(""), TEXT("dropped"));
	Headers.Add(TEXT("Authorization"), TEXT("Bearer abc"));
	TMap<FString, FString> Form;
	Form.Add(TEXT("code"), TEXT("x&y"));
	Form.Add(TEXT("grant_type"), TEXT("authorization_code"));
	bool bDone = false;
	AssetImportHttp::PostForm(Str(Server.Url("/token")), Headers, Form, [&](bool bOk, const TSharedPtr<FJsonObject>&, const FString&)
	{
		EXPECT_TRUE(bOk);
		bDone = true;
	});
	Wait([&] { return bDone; });

	TMap<FString, FString> Override;
	Override.Add(TEXT("User-Agent"), TEXT("Mine/1"));
	bDone = false;
	AssetImportHttp::GetJson(Str(Server.Url("/token")), Override, [&](bool, const TSharedPtr<FJsonObject>&, const FString&) { bDone = true; });
	Wait([&] { return bDone; });

	const std::vector<FLoopbackFileServer::FSeen> Seen = Server.Requests();
	ASSERT_EQ(Seen.size(), 2u);
	const auto Header = [](const FLoopbackFileServer::FSeen& Request, const std::string& Name)
	{
		const auto Found = Request.Headers.find(Name);
		return Found == Request.Headers.end() ? std::string() : Found->second;
	};
	EXPECT_EQ(Seen[0].Method, "POST");
	EXPECT_EQ(Seen[0].Body, "code=x%26y&grant_type=authorization_code");
	EXPECT_EQ(Header(Seen[0], "Content-Type"), "application/x-www-form-urlencoded");
	EXPECT_EQ(Header(Seen[0], "Accept"), "application/json");
	EXPECT_EQ(Header(Seen[0], "Authorization"), "Bearer abc");
	EXPECT_EQ(Header(Seen[0], "User-Agent").rfind("Dravik-UE-Plugin/0.35.0 (Unreal Engine ", 0), 0u) << Header(Seen[0], "User-Agent");
	for (const auto& Entry : Seen[0].Headers)
	{
		EXPECT_NE(Entry.second, "dropped") << Entry.first;
	}
	EXPECT_EQ(Header(Seen[1], "User-Agent"), "Mine/1");
}

TEST_F(AssetImportHttpTest, ANeverAnsweringServerEndsAsNoConnection)
{
	StandIn::UseVirtualClock();
	Server.Stall("/stall");
	bool bDone = false;
	std::string Error;
	AssetImportHttp::GetJson(Str(Server.Url("/stall")), {}, [&](bool bOk, const TSharedPtr<FJsonObject>&, const FString& Text)
	{
		EXPECT_FALSE(bOk);
		Error = Utf8(Text);
		bDone = true;
	});
	// The request's own time-out runs on the stand-in clock; moving it ends the wait.
	PumpUntil([] { return false; }, 0.2);
	StandIn::AdvanceClock(AssetImportHttp::JsonTimeoutSeconds + 1.0);
	Wait([&] { return bDone; });
	StandIn::UseRealClock();
	EXPECT_EQ(Error, "HTTP GET failed (no connection)");
}
