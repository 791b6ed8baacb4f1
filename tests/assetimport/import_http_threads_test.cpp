// What the providers' background downloads rely on: a GET started on a worker completes on the game thread,
// and its 480 s time-out runs on the stand-in clock, so a stalled download ends without real waiting.
#include "AssetImportHttp.h"
#include "HttpModule.h"
#include "ImportTestSupport.h"
#include "LoopbackFileServer.h"
#include "StandIn/Clock.h"
#include "StandIn/GameThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace ImportTest;

namespace
{
	struct FWorkerGet
	{
		std::atomic<bool> bDone{false};
		std::atomic<bool> bOnGameThread{false};
		std::atomic<bool> bOk{false};
		std::string Body;
		std::string Error;
	};

	// Starts the GET on a thread of its own, as a provider's background task does.
	void StartOnWorker(const std::string& Url, FWorkerGet& Out)
	{
		std::thread([Url, &Out]()
		{
			AssetImportHttp::GetBytes(Str(Url), {}, [&Out](bool bOk, const TArray<uint8>& Bytes, const FString&, const FString& Error)
			{
				Out.bOnGameThread = IsInGameThread();
				Out.bOk = bOk;
				Out.Body.assign(reinterpret_cast<const char*>(Bytes.GetData()), Bytes.Num());
				Out.Error = Utf8(Error);
				Out.bDone = true;
			});
		}).join();
	}

	bool PumpUntilDone(const FWorkerGet& Get)
	{
		const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (!Get.bDone.load() && std::chrono::steady_clock::now() < Limit)
		{
			StandIn::WaitForGameThreadWork(0.01);
			StandIn::PumpGameThread();
		}
		return Get.bDone.load();
	}
}

TEST(AssetImportHttpThreads, AGetStartedOnAWorkerCompletesOnTheGameThread)
{
	StandIn::BecomeGameThread();
	FHttpModule::Get();
	FLoopbackFileServer Server;
	Server.Serve("/file.bin", "payload");
	FWorkerGet Get;
	StartOnWorker(Server.Url("/file.bin"), Get);
	ASSERT_TRUE(PumpUntilDone(Get));
	EXPECT_TRUE(Get.bOnGameThread);
	EXPECT_TRUE(Get.bOk);
	EXPECT_EQ(Get.Body, "payload");
}

TEST(AssetImportHttpThreads, AStalledDownloadEndsAtItsTimeOutOnTheStandInClock)
{
	StandIn::BecomeGameThread();
	FHttpModule::Get();
	StandIn::UseVirtualClock();
	FLoopbackFileServer Server;
	Server.Stall("/slow.bin");
	FWorkerGet Get;
	StartOnWorker(Server.Url("/slow.bin"), Get);
	// Just short of the time-out nothing happens; past it the download fails as having no connection.
	StandIn::AdvanceClock(AssetImportHttp::BytesTimeoutSeconds - 1.0);
	for (int Round = 0; Round < 20; ++Round)
	{
		StandIn::WaitForGameThreadWork(0.01);
		StandIn::PumpGameThread();
	}
	EXPECT_FALSE(Get.bDone.load());
	StandIn::AdvanceClock(2.0);
	const bool bDone = PumpUntilDone(Get);
	StandIn::UseRealClock();
	ASSERT_TRUE(bDone);
	EXPECT_TRUE(Get.bOnGameThread);
	EXPECT_FALSE(Get.bOk);
	EXPECT_EQ(Get.Error, "Download failed (no connection)");
}
