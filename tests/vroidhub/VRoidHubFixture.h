// The VRoid Hub sign-in against the fake service on loopback, with the core module loaded (its MCP server
// carries the callback page) and the fake's application configured through the settings overrides.
#pragma once

#include "AssetImport/Providers/VRoidHubAuth.h"
#include "CoreModuleFixture.h"
#include "FakeServiceHost.h"
#include "StandIn/HttpClientTesting.h"
#include "TessaronHttpServer.h"
#include "support/LoopbackHttp.h"
#include "VRoidHubOAuthRoutes.h"
#include "VRoidHubRoutes.h"

#include <httplib.h>

#include <chrono>
#include <map>
#include <string>
#include <cstdlib>
#include <sys/stat.h>

namespace VRoidHubTest
{
	using namespace CoreModuleTest;
	namespace Auth = TessaronAssetImport::VRoidHubAuth;
	using TessaronAssetImport::FVRoidHubAccount;

	// The query parameters of a URL, values as they are written (still percent-encoded).
	inline std::map<std::string, std::string> QueryOf(const std::string& Url)
	{
		std::map<std::string, std::string> Out;
		const size_t Question = Url.find('?');
		std::string Rest = Question == std::string::npos ? std::string() : Url.substr(Question + 1);
		size_t Start = 0;
		while (Start < Rest.size())
		{
			size_t End = Rest.find('&', Start);
			End = End == std::string::npos ? Rest.size() : End;
			const std::string Pair = Rest.substr(Start, End - Start);
			const size_t Eq = Pair.find('=');
			Out[Pair.substr(0, Eq)] = Eq == std::string::npos ? "" : Pair.substr(Eq + 1);
			Start = End + 1;
		}
		return Out;
	}

	struct FEnsureOutcome
	{
		int Calls = 0;
		bool bOk = false;
		std::string Token;
		FVRoidHubAccount Account;
		std::string Error;
	};

	struct FSignInEvent
	{
		int Calls = 0;
		bool bOk = false;
		std::string UserName;
		std::string Error;
	};

	class FVRoidHubTest : public FCoreModuleTest
	{
	protected:
		void SetUp() override
		{
			FCoreModuleTest::SetUp();
			StandIn::BecomeGameThread();
			fake_services::InstallVRoidHubRoutes(Host, "/vroidhub");
			ASSERT_GT(Host.Start(), 0);
			setenv("DRAVIK_VROIDHUB_URL", Host.ServiceUrl("/vroidhub").c_str(), 1);

			UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
			SavedId = Settings->VRoidHubApplicationIdOverride;
			SavedSecret = Settings->VRoidHubApplicationSecretOverride;
			bSavedLoopback = Settings->bVRoidHubUseLoopback;
			Settings->VRoidHubApplicationIdOverride = Str(fake_services::vroidhub_fixture::ClientId);
			Settings->VRoidHubApplicationSecretOverride = Str(fake_services::vroidhub_fixture::ClientSecret);
			Settings->bVRoidHubUseLoopback = true;

			Auth::ResetCachedAccount();
			Auth::ForgetPendingSignIns();
			AccountFile = Utf8(Auth::GetPersistedAccountPath());
			EventHandle = Auth::OnSignInCompleted().AddLambda([this](bool bOk, const FString& UserName, const FString& Error)
			{
				++Event.Calls;
				Event.bOk = bOk;
				Event.UserName = Utf8(UserName);
				Event.Error = Utf8(Error);
			});
		}

		void TearDown() override
		{
			// A request a test left out (a sign-out's revoke) answers here, not in the next test.
			PumpUntil([] { return StandIn::HttpClient::NumRequestsInFlight() == 0; });
			Auth::OnSignInCompleted().Remove(EventHandle);
			UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
			Settings->VRoidHubApplicationIdOverride = SavedId;
			Settings->VRoidHubApplicationSecretOverride = SavedSecret;
			Settings->bVRoidHubUseLoopback = bSavedLoopback;
			FCoreModuleTest::TearDown();
			if (FModuleManager::Get().IsModuleLoaded(TEXT("ToolMenus")))
			{
				FModuleManager::Get().UnloadModule(TEXT("ToolMenus"));
			}
			Auth::ResetCachedAccount();
			Auth::ForgetPendingSignIns();
			unsetenv("DRAVIK_VROIDHUB_URL");
			Host.Stop();
		}

		// Pumps the game thread until Done() holds (a failure after 20 s), then a few rounds more so that
		// a second callback would be seen.
		template <typename Predicate>
		void PumpUntil(Predicate Done)
		{
			const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
			while (!Done() && std::chrono::steady_clock::now() < Limit)
			{
				StandIn::WaitForGameThreadWork(0.01);
				StandIn::PumpGameThread();
			}
			EXPECT_TRUE(Done()) << "timed out";
			for (int Round = 0; Round < 5; ++Round)
			{
				StandIn::WaitForGameThreadWork(0.005);
				StandIn::PumpGameThread();
			}
		}

		FEnsureOutcome Ensure()
		{
			FEnsureOutcome Outcome;
			Auth::EnsureAuthenticated([&Outcome](bool bOk, const FString& Token, const FVRoidHubAccount& Account, const FString& Error)
			{
				++Outcome.Calls;
				Outcome.bOk = bOk;
				Outcome.Token = Utf8(Token);
				Outcome.Account = Account;
				Outcome.Error = Utf8(Error);
			});
			PumpUntil([&Outcome] { return Outcome.Calls > 0; });
			EXPECT_EQ(Outcome.Calls, 1);
			return Outcome;
		}

		// What a browser does with the authorization URL: the fake's answer (a redirect to the editor).
		httplib::Result OpenAuthorizePage(const std::string& AuthorizeUrl)
		{
			const std::string Base = Host.BaseUrl();
			EXPECT_EQ(AuthorizeUrl.rfind(Base, 0), 0u) << AuthorizeUrl;
			httplib::Client Client(Base);
			return Client.Get(AuthorizeUrl.substr(Base.size()));
		}

		// The code the fake's authorization page hands the browser for Request (empty, after a failure, when none).
		std::string IssueCode(const Auth::FSignInRequest& Request)
		{
			httplib::Result Authorize = OpenAuthorizePage(Utf8(Request.AuthorizeUrl));
			EXPECT_TRUE(Authorize && Authorize->status == 302);
			const std::string Location = Authorize ? Authorize->get_header_value("Location") : std::string();
			const size_t Start = Location.find("code=");
			EXPECT_NE(Start, std::string::npos) << Location;
			return Start == std::string::npos ? std::string() : Location.substr(Start + 5, Location.find('&', Start) - Start - 5);
		}

		// A GET on the editor's MCP port over a real socket, with the game thread pumped meanwhile.
		EndpointTest::FRawResponse EditorGet(const std::string& PathAndQuery)
		{
			EndpointTest::FRawResponse Response;
			const int Port = FTessaronCoreModule::Get().GetHttpServer()->GetPort();
			EndpointTest::RunWhilePumping([&]
			{
				Response = EndpointTest::RawRequest(Port, EndpointTest::BuildRequest("GET", PathAndQuery));
			});
			return Response;
		}

		static FVRoidHubAccount Account(const char* Access, const char* Refresh, int64 ExpiresAt)
		{
			FVRoidHubAccount Out;
			Out.AccessToken = Str(Access);
			Out.RefreshToken = Str(Refresh);
			Out.TokenType = TEXT("Bearer");
			Out.CreatedAt = ExpiresAt == 0 ? 0 : ExpiresAt - 3600;
			Out.ExpiresIn = ExpiresAt == 0 ? 0 : 3600;
			Out.ExpiresAt = ExpiresAt;
			Out.UserId = TEXT("77");
			Out.UserName = TEXT("Mika");
			return Out;
		}

		fake_services::FakeServiceHost Host;
		std::string AccountFile;
		FSignInEvent Event;

	private:
		FDelegateHandle EventHandle;
		FString SavedId;
		FString SavedSecret;
		bool bSavedLoopback = true;
	};
}
