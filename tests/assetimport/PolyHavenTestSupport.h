// The Poly Haven provider against the fake service in this process: settings on, the API base pointed at the
// fake, the staging folders emptied, and helpers that run a search or a download to its one callback.
#pragma once

#include "AssetImport/Providers/PolyHavenAssetImportProvider.h"
#include "FakeServiceHost.h"
#include "HttpModule.h"
#include "PolyHavenRoutes.h"
#include "ProviderTestSupport.h"
#include "StandIn/GameThread.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronSettings.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace PolyHavenTest
{
	using namespace ImportTest;

	inline std::vector<std::string> Uids(const TArray<FAssetImportSearchHit>& Hits)
	{
		std::vector<std::string> Out;
		for (const FAssetImportSearchHit& Hit : Hits)
		{
			Out.push_back(Utf8(Hit.Uid));
		}
		return Out;
	}

	template <typename ResultType>
	struct FOutcome
	{
		ResultType Result;
		int Calls = 0;
		bool bOnGameThread = false;
	};

	class FPolyHavenFixture : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			StandIn::BecomeGameThread();
			FHttpModule::Get();
			UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
			Settings->bAssetImportEnabled = true;
			Settings->bPolyHavenEnabled = true;
			Settings->PolyHavenModelResolution = TEXT("2k");
			Settings->PolyHavenTextureResolution = TEXT("2k");
			Settings->PolyHavenHDRIResolution = TEXT("2k");
			Settings->AssetImportAcceptedLicenses.Reset();
			Host = std::make_unique<fake_services::FakeServiceHost>();
			fake_services::InstallPolyHavenRoutes(*Host, "/polyhaven");
			ASSERT_GT(Host->Start(), 0);
			setenv("DRAVIK_POLYHAVEN_API_URL", Host->ServiceUrl("/polyhaven").c_str(), 1);
			std::error_code Ignored;
			std::filesystem::remove_all(StagingRoot(), Ignored);
		}

		void TearDown() override
		{
			unsetenv("DRAVIK_POLYHAVEN_API_URL");
			Host->Stop();
			GetMutableDefault<UTessaronSettings>()->AssetImportAcceptedLicenses.Reset();
			GetMutableDefault<UTessaronSettings>()->bPolyHavenEnabled = true;
		}

		static std::filesystem::path StagingRoot()
		{
			return std::filesystem::path(Utf8(FPaths::ConvertRelativePathToFull(FPaths::ProjectIntermediateDir()))) / "TessaronAssetImport" / "polyhaven";
		}

		std::string Base() const { return Host->ServiceUrl("/polyhaven"); }

		// Runs Start(callback) to its one callback (see TProviderOutcome::Wait).
		template <typename ResultType, typename StartType>
		FOutcome<ResultType> Run(StartType Start)
		{
			// Shared with the callback, so a late second call still finds it.
			auto Outcome = std::make_shared<TProviderOutcome<ResultType>>();
			Start([Outcome, Inner = Outcome->Callback()](ResultType Result) { Inner(MoveTemp(Result)); });
			ResultType Result = Outcome->Wait();
			return { MoveTemp(Result), Outcome->Calls.load(), Outcome->bOnGameThread.load() };
		}

		FOutcome<FAssetImportSearchResult> Search(const FAssetImportSearchRequest& Request, const FString& JobId = FString())
		{
			return Run<FAssetImportSearchResult>([&](FAssetImportSearchCallback Done) { Provider.Search(Request, JobId, MoveTemp(Done)); });
		}

		FOutcome<FAssetImportDownloadResult> Download(const char* Uid, bool bAllowAnyLicense = false, const FString& JobId = FString())
		{
			FAssetImportDownloadRequest Request;
			Request.ModelUid = Str(Uid);
			Request.bAllowAnyLicense = bAllowAnyLicense;
			return Run<FAssetImportDownloadResult>([&](FAssetImportDownloadCallback Done) { Provider.DownloadModel(Request, JobId, MoveTemp(Done)); });
		}

		std::unique_ptr<fake_services::FakeServiceHost> Host;
		FPolyHavenAssetImportProvider Provider;
	};
}
