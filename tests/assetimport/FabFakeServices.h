// Shared by the Fab sign-in and library client tests: the Epic and Fab fakes in process with every base
// address pointed at them, the fake's Epic client in the settings, an empty account folder, and running a
// blocking call on a worker while this thread pumps the game thread.
#pragma once

#include "AssetImport/Providers/TessaronFabAuth.h"
#include "EpicRoutes.h"
#include "FakeServiceHost.h"
#include "HttpModule.h"
#include "ProviderTestSupport.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "StandIn/Clock.h"
#include "TessaronSettings.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

// An object from JSON text (null when it is none).
inline TSharedPtr<FJsonObject> ParseFabJson(const std::string& Text)
{
	TSharedPtr<FJsonObject> Json;
	FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(ImportTest::Str(Text)), Json);
	EXPECT_TRUE(Json.IsValid()) << Text;
	return Json;
}

class FabFakeServicesTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		StandIn::BecomeGameThread();
		FHttpModule::Get();
		fake_services::InstallEpicAccountRoutes(Host, "/epicaccount");
		fake_services::InstallEpicWebRoutes(Host, "/epicweb");
		fake_services::InstallFabWebRoutes(Host, "/fab");
		fake_services::InstallEpicLauncherRoutes(Host, "/epiclauncher");
		fake_services::InstallEpicCatalogRoutes(Host, "/epiccatalog");
		ASSERT_GT(Host.Start(), 0);
		for (const auto& [Variable, Prefix] : { std::pair { "DRAVIK_EPIC_ACCOUNT_URL", "/epicaccount" }, std::pair { "DRAVIK_EPIC_WEB_URL", "/epicweb" },
				 std::pair { "DRAVIK_FAB_URL", "/fab" }, std::pair { "DRAVIK_EPIC_LAUNCHER_URL", "/epiclauncher" }, std::pair { "DRAVIK_EPIC_CATALOG_URL", "/epiccatalog" } })
		{
			Env.push_back(std::make_unique<ImportTest::FScopedEnv>(Variable, Host.ServiceUrl(Prefix)));
		}
		SetClient(fake_services::epic_fixture::ClientId, fake_services::epic_fixture::ClientSecret);
		AccountFile = std::filesystem::path(ImportTest::Utf8(TessaronFabAuth::AccountFilePath()));
		std::error_code Ignored;
		std::filesystem::remove_all(AccountFile.parent_path(), Ignored);
	}

	void TearDown() override
	{
		SetClient("", "");
		std::error_code Ignored;
		std::filesystem::remove_all(AccountFile.parent_path(), Ignored);
		StandIn::UseRealClock();
		Host.Stop();
	}

	static void SetClient(const char* Id, const char* Secret)
	{
		UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
		Settings->FabEpicClientIdOverride = ImportTest::Str(Id);
		Settings->FabEpicClientSecretOverride = ImportTest::Str(Secret);
	}

	// Runs Work on a thread of its own (as a background worker) and pumps the game thread until it ends.
	template <typename Fn>
	static void OffGameThread(Fn&& Work)
	{
		std::atomic<bool> bDone { false };
		std::thread Worker([&] { Work(); bDone = true; });
		const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		while (!bDone.load() && std::chrono::steady_clock::now() < Limit)
		{
			StandIn::WaitForGameThreadWork(0.01);
			StandIn::PumpGameThread();
		}
		EXPECT_TRUE(bDone.load()) << "the blocking call did not return";
		Worker.join();
	}

	std::string Url(const char* Prefix) const { return Host.ServiceUrl(Prefix); }

	fake_services::FakeServiceHost Host;
	std::vector<std::unique_ptr<ImportTest::FScopedEnv>> Env;
	std::filesystem::path AccountFile;
};
