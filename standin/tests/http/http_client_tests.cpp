// The stand-in HTTP client against a real loopback server.
#include "HAL/FileManager.h"
#include "HttpModule.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "StandIn/Clock.h"
#include "StandIn/GameThread.h"
#include "StandIn/HttpClientTesting.h"
#include "StandIn/StringInterop.h"

#include "../os_test_helpers.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace
{
	// A loopback port that nobody listens on: bound once for its number, then closed.
	int ClosedLoopbackPort()
	{
		const int Socket = ::socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in Address{};
		Address.sin_family = AF_INET;
		Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		::bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address));
		socklen_t Length = sizeof(Address);
		::getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length);
		::close(Socket);
		return ntohs(Address.sin_port);
	}

	struct FCompletion
	{
		bool bCalled = false;
		int32 Calls = 0;
		bool bSucceeded = false;
		FHttpResponsePtr Response;
		std::thread::id Thread;
	};

	class HttpClientTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			StandIn::BecomeGameThread();
			Server.Get("/hello", [](const httplib::Request& Req, httplib::Response& Res)
			{
				Res.set_header("X-Echo-Auth", Req.get_header_value("Authorization"));
				Res.set_header("X-Query", Req.get_param_value("logs"));
				Res.set_content("{\"ok\":true}", "application/json");
			});
			Server.Post("/echo", [](const httplib::Request& Req, httplib::Response& Res)
			{
				Res.status = 201;
				Res.set_header("X-Content-Type", Req.get_header_value("Content-Type"));
				Res.set_content(Req.body, "application/octet-stream");
			});
			Server.Put("/status/418", [](const httplib::Request&, httplib::Response& Res)
			{
				Res.status = 418;
				Res.set_content("teapot", "text/plain");
			});
			Server.Get("/slow", [this](const httplib::Request&, httplib::Response& Res)
			{
				std::unique_lock<std::mutex> Lock(SlowMutex);
				SlowEntered = true;
				SlowCv.notify_all();
				SlowCv.wait_for(Lock, std::chrono::seconds(20), [this]() { return bReleaseSlow; });
				Res.set_content("late", "text/plain");
			});
			Server.Get("/big", [](const httplib::Request&, httplib::Response& Res)
			{
				Res.set_content(std::string(300000, 'b'), "application/octet-stream");
			});
			Port = Server.bind_to_any_port("127.0.0.1");
			ServerThread = std::thread([this]() { Server.listen_after_bind(); });
			while (!Server.is_running())
			{
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			}
		}

		void TearDown() override
		{
			{
				std::lock_guard<std::mutex> Guard(SlowMutex);
				bReleaseSlow = true;
			}
			SlowCv.notify_all();
			Server.stop();
			ServerThread.join();
			// Deliver whatever is still queued so no request outlives the test.
			for (int32 I = 0; I < 50 && StandIn::HttpClient::NumRequestsInFlight() > 0; ++I)
			{
				StandIn::WaitForGameThreadWork(0.1);
				StandIn::PumpGameThread();
			}
			StandIn::UseRealClock();
		}

		FString Url(const char* Path) const
		{
			return StandIn::FromUtf8("http://127.0.0.1:" + std::to_string(Port) + Path);
		}

		TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Make(const FString& Verb, const FString& InUrl, FCompletion& Out)
		{
			TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
			Request->SetVerb(Verb);
			Request->SetURL(InUrl);
			Request->OnProcessRequestComplete().BindLambda([&Out](FHttpRequestPtr, FHttpResponsePtr Response, bool bSucceeded)
			{
				Out.bCalled = true;
				++Out.Calls;
				Out.bSucceeded = bSucceeded;
				Out.Response = Response;
				Out.Thread = std::this_thread::get_id();
			});
			return Request;
		}

		static void PumpUntil(const FCompletion& Done)
		{
			const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
			while (!Done.bCalled && std::chrono::steady_clock::now() < Limit)
			{
				StandIn::WaitForGameThreadWork(0.05);
				StandIn::PumpGameThread();
			}
		}

		void WaitForSlowHandler()
		{
			std::unique_lock<std::mutex> Lock(SlowMutex);
			SlowCv.wait_for(Lock, std::chrono::seconds(20), [this]() { return SlowEntered; });
		}

		httplib::Server Server;
		std::thread ServerThread;
		int Port = 0;
		std::mutex SlowMutex;
		std::condition_variable SlowCv;
		bool SlowEntered = false;
		bool bReleaseSlow = false;
	};

	TEST_F(HttpClientTest, GetSendsHeadersAndQueryAndDeliversOnTheGameThread)
	{
		FCompletion Done;
		auto Request = Make(TEXT("GET"), Url("/hello?logs=1"), Done);
		Request->SetHeader(TEXT("Authorization"), TEXT("Key abc"));
		ASSERT_TRUE(Request->ProcessRequest());
		EXPECT_FALSE(Request->ProcessRequest()) << "a request under way cannot start again";

		// Nothing is delivered until the game thread pumps, whatever the worker did meanwhile.
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		EXPECT_FALSE(Done.bCalled);
		PumpUntil(Done);

		ASSERT_TRUE(Done.bCalled);
		EXPECT_EQ(Done.Thread, std::this_thread::get_id());
		EXPECT_TRUE(Done.bSucceeded);
		ASSERT_TRUE(Done.Response.IsValid());
		EXPECT_EQ(Done.Response->GetResponseCode(), 200);
		EXPECT_EQ(Done.Response->GetContentAsString(), TEXT("{\"ok\":true}"));
		EXPECT_EQ(Done.Response->GetHeader(TEXT("x-echo-auth")), TEXT("Key abc"));
		EXPECT_EQ(Done.Response->GetHeader(TEXT("X-Query")), TEXT("1"));
		EXPECT_EQ(Done.Response->GetContentType(), TEXT("application/json"));
		EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::Succeeded);
		EXPECT_EQ(Request->GetURLParameter(TEXT("logs")), TEXT("1"));
	}

	TEST_F(HttpClientTest, PostCarriesBinaryBodyAndNonOkStatusesStillSucceed)
	{
		struct FCase
		{
			const char* Name;
			FString Verb;
			const char* Path;
			int32 Status;
		};
		const FCase Cases[] = {
			{"post echo", TEXT("POST"), "/echo", 201},
			{"put teapot", TEXT("put"), "/status/418", 418},
			{"missing route", TEXT("GET"), "/nothing-here", 404},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			FCompletion Done;
			auto Request = Make(Case.Verb, Url(Case.Path), Done);
			TArray<uint8> Bytes = {0x89, 'P', 'N', 'G', 0x00, 0xFF};
			if (Case.Verb == TEXT("POST"))
			{
				Request->SetHeader(TEXT("Content-Type"), TEXT("image/png"));
				Request->SetContent(Bytes);
			}
			ASSERT_TRUE(Request->ProcessRequest());
			PumpUntil(Done);
			ASSERT_TRUE(Done.bCalled);
			EXPECT_TRUE(Done.bSucceeded) << "an HTTP error status is still a response";
			ASSERT_TRUE(Done.Response.IsValid());
			EXPECT_EQ(Done.Response->GetResponseCode(), Case.Status);
			if (Case.Verb == TEXT("POST"))
			{
				EXPECT_EQ(Done.Response->GetContent(), Bytes);
				EXPECT_EQ(Done.Response->GetHeader(TEXT("X-Content-Type")), TEXT("image/png"));
			}
		}
	}

	TEST_F(HttpClientTest, NoResponseCasesCompleteOnceWithoutOne)
	{
		const int ClosedPort = ClosedLoopbackPort();
		struct FCase
		{
			const char* Name;
			FString Url;
		};
		const FCase Cases[] = {
			{"refused", StandIn::FromUtf8("http://127.0.0.1:" + std::to_string(ClosedPort) + "/x")},
			{"unknown scheme", TEXT("upload-failed://nowhere/file.png")},
			{"no host", TEXT("http:///path")},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			FCompletion Done;
			auto Request = Make(TEXT("GET"), Case.Url, Done);
			ASSERT_TRUE(Request->ProcessRequest());
			PumpUntil(Done);
			EXPECT_EQ(Done.Calls, 1);
			EXPECT_FALSE(Done.bSucceeded);
			EXPECT_FALSE(Done.Response.IsValid());
			EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::Failed);
			EXPECT_EQ(Request->GetFailureReason(), EHttpFailureReason::ConnectionError);
		}
	}

	TEST_F(HttpClientTest, EmptyUrlDoesNotStart)
	{
		FCompletion Done;
		auto Request = Make(TEXT("GET"), FString(), Done);
		EXPECT_FALSE(Request->ProcessRequest());
		StandIn::PumpGameThread();
		EXPECT_FALSE(Done.bCalled);
	}

	TEST_F(HttpClientTest, TimeoutFollowsTheStandInClock)
	{
		StandIn::UseVirtualClock();
		FCompletion Done;
		auto Request = Make(TEXT("GET"), Url("/slow"), Done);
		Request->SetTimeout(5.0f);
		ASSERT_TRUE(Request->ProcessRequest());
		WaitForSlowHandler();

		StandIn::AdvanceClock(5.0);
		StandIn::PumpGameThread();
		StandIn::PumpGameThread();
		EXPECT_FALSE(Done.bCalled) << "exactly at the timeout the request still runs";

		StandIn::AdvanceClock(0.5);
		StandIn::PumpGameThread();
		PumpUntil(Done);
		EXPECT_EQ(Done.Calls, 1);
		EXPECT_FALSE(Done.bSucceeded);
		EXPECT_FALSE(Done.Response.IsValid());
		EXPECT_EQ(Request->GetFailureReason(), EHttpFailureReason::TimedOut);
	}

	TEST_F(HttpClientTest, CancelCompletesAtOnceWithoutResponse)
	{
		FCompletion Done;
		auto Request = Make(TEXT("GET"), Url("/slow"), Done);
		ASSERT_TRUE(Request->ProcessRequest());
		WaitForSlowHandler();
		Request->CancelRequest();
		PumpUntil(Done);
		EXPECT_EQ(Done.Calls, 1);
		EXPECT_FALSE(Done.bSucceeded);
		EXPECT_EQ(Request->GetFailureReason(), EHttpFailureReason::Cancelled);

		// The late reply from the server is not delivered a second time.
		{
			std::lock_guard<std::mutex> Guard(SlowMutex);
			bReleaseSlow = true;
		}
		SlowCv.notify_all();
		for (int32 I = 0; I < 5; ++I)
		{
			StandIn::WaitForGameThreadWork(0.05);
			StandIn::PumpGameThread();
		}
		EXPECT_EQ(Done.Calls, 1);
	}

	TEST_F(HttpClientTest, ABodyStreamGetsTheBodyAndProgressCountsIt)
	{
		OsTest::FTempDir Temp;
		const std::string File = Temp.Path("body.bin");
		TSharedPtr<FArchive> Writer = MakeShareable(IFileManager::Get().CreateFileWriter(*OsTest::F(File)));
		ASSERT_TRUE(Writer.IsValid());
		FCompletion Done;
		auto Request = Make(TEXT("GET"), Url("/big"), Done);
		uint64 LastReceived = 0;
		int32 Reports = 0;
		std::thread::id ReportThread;
		Request->OnRequestProgress64().BindLambda([&](FHttpRequestPtr, uint64, uint64 Received)
		{
			EXPECT_GE(Received, LastReceived) << "counts only grow";
			LastReceived = Received;
			++Reports;
			ReportThread = std::this_thread::get_id();
		});
		EXPECT_TRUE(Request->SetResponseBodyReceiveStream(Writer.ToSharedRef()));
		ASSERT_TRUE(Request->ProcessRequest());
		EXPECT_FALSE(Request->SetResponseBodyReceiveStream(Writer.ToSharedRef())) << "not once started";
		PumpUntil(Done);
		ASSERT_TRUE(Done.bSucceeded);
		EXPECT_EQ(Done.Response->GetResponseCode(), 200);
		EXPECT_EQ(Done.Response->GetContent().Num(), 0) << "the body went to the stream";
		EXPECT_TRUE(Writer->Close());
		EXPECT_EQ(OsTest::ReadBytes(File), std::string(300000, 'b'));
		// A report queued before the completion may still be waiting; none arrives after it.
		StandIn::PumpGameThread();
		EXPECT_GE(Reports, 1);
		EXPECT_LE(LastReceived, 300000u);
		EXPECT_EQ(ReportThread, std::this_thread::get_id()) << "progress arrives on the game thread";
	}

	TEST_F(HttpClientTest, AReportQueuedBeforeTheWorkerFinishedStillArrivesBeforeTheCompletion)
	{
		FCompletion Done;
		auto Request = Make(TEXT("GET"), Url("/big"), Done);
		int32 Reports = 0;
		bool bReportAfterCompletion = false;
		Request->OnRequestProgress64().BindLambda([&](FHttpRequestPtr, uint64, uint64)
		{
			++Reports;
			bReportAfterCompletion = bReportAfterCompletion || Done.bCalled;
		});
		ASSERT_TRUE(Request->ProcessRequest());
		// Nothing is pumped until the worker has finished the whole transfer: the elapsed time stops at
		// the finish, so two equal readings apart in time mean it is done.
		const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		for (float Before = -1.0f; std::chrono::steady_clock::now() < Limit;)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
			const float Now = Request->GetElapsedTime();
			if (Now == Before)
			{
				break;
			}
			Before = Now;
		}
		PumpUntil(Done);
		ASSERT_TRUE(Done.bSucceeded);
		StandIn::PumpGameThread();
		EXPECT_EQ(Reports, 1) << "the one queued report arrives, though the worker had finished";
		EXPECT_FALSE(bReportAfterCompletion);
	}

	TEST_F(HttpClientTest, AnActivityTimeoutEndsARequestThatReceivesNothing)
	{
		StandIn::UseVirtualClock();
		FCompletion Done;
		auto Request = Make(TEXT("GET"), Url("/slow"), Done);
		Request->SetTimeout(3600.0f);
		Request->SetActivityTimeout(120.0f);
		ASSERT_TRUE(Request->ProcessRequest());
		WaitForSlowHandler();
		StandIn::AdvanceClock(120.0);
		StandIn::PumpGameThread();
		StandIn::PumpGameThread();
		EXPECT_FALSE(Done.bCalled) << "exactly at the limit the request still runs";
		StandIn::AdvanceClock(0.5);
		StandIn::PumpGameThread();
		PumpUntil(Done);
		EXPECT_EQ(Done.Calls, 1);
		EXPECT_FALSE(Done.bSucceeded);
		EXPECT_EQ(Request->GetFailureReason(), EHttpFailureReason::TimedOut);
	}
}
