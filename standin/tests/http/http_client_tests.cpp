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
#include <utility>
#include <vector>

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

	// Listens on a free loopback port in its own thread; returns once it accepts.
	int StartOnLoopback(httplib::Server& Target, std::thread& OutThread)
	{
		const int BoundPort = Target.bind_to_any_port("127.0.0.1");
		OutThread = std::thread([&Target]() { Target.listen_after_bind(); });
		while (!Target.is_running())
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return BoundPort;
	}

	// A writer on a new file, as download callers hand one to a request.
	TSharedPtr<FArchive> NewFileWriter(const std::string& File)
	{
		return MakeShareable(IFileManager::Get().CreateFileWriter(*OsTest::F(File)));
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
			Port = StartOnLoopback(Server, ServerThread);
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
		TSharedPtr<FArchive> Writer = NewFileWriter(File);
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

	// A download cap: a stream that flags an error once it has taken enough.
	class FRefusingStream final : public FArchive
	{
	public:
		explicit FRefusingStream(int64 InLimit) : Limit(InLimit) {}
		void Serialize(void* Data, int64 Length) override
		{
			if (Taken + Length > Limit)
			{
				SetError();
				return;
			}
			Taken += Length;
		}
		int64 Limit;
		std::atomic<int64> Taken{0};
	};

	TEST_F(HttpClientTest, AStreamThatRefusesBytesEndsTheTransferWithoutAResponse)
	{
		TSharedRef<FRefusingStream> Stream = MakeShared<FRefusingStream>(1000);
		FCompletion Done;
		auto Request = Make(TEXT("GET"), Url("/big"), Done);
		ASSERT_TRUE(Request->SetResponseBodyReceiveStream(Stream));
		ASSERT_TRUE(Request->ProcessRequest());
		PumpUntil(Done);
		EXPECT_EQ(Done.Calls, 1);
		EXPECT_FALSE(Done.bSucceeded) << "a body cut short is no response";
		EXPECT_FALSE(Done.Response.IsValid());
		EXPECT_EQ(Request->GetStatus(), EHttpRequestStatus::Failed);
		EXPECT_LE(Stream->Taken.load(), 1000);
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

namespace
{
	struct FArrival
	{
		std::string Path;
		std::string Authorization;
		std::string Cookie;
	};

	struct FArrivalLog
	{
		std::mutex Mutex;
		std::vector<FArrival> Arrivals;

		void Add(const httplib::Request& Req)
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			Arrivals.push_back({Req.path, Req.get_header_value("Authorization"), Req.get_header_value("Cookie")});
		}

		std::vector<FArrival> Take()
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			return std::exchange(Arrivals, {});
		}
	};

	// "…/go" answers "code" (302 unless given) with "to" as its Location; "…/seen" echoes what arrived;
	// "/hops/N" redirects N + 1 times before it lands on "/seen".
	void AddRedirectRoutes(httplib::Server& Target, FArrivalLog& Log)
	{
		const auto Go = [&Log](const httplib::Request& Req, httplib::Response& Res)
		{
			Log.Add(Req);
			Res.status = Req.has_param("code") ? std::stoi(Req.get_param_value("code")) : 302;
			if (Req.has_param("to"))
			{
				Res.set_header("Location", Req.get_param_value("to"));
			}
			if (Res.status != 304)
			{
				Res.set_content("moved", "text/plain");
			}
		};
		const auto Seen = [&Log](const httplib::Request& Req, httplib::Response& Res)
		{
			Log.Add(Req);
			Res.set_header("X-Path", Req.path);
			Res.set_header("X-Method", Req.method);
			Res.set_header("X-Auth", Req.get_header_value("Authorization"));
			Res.set_header("X-Cookie", Req.get_header_value("Cookie"));
			Res.set_header("X-Content-Type", Req.get_header_value("Content-Type"));
			Res.set_content(Req.body, "application/octet-stream");
		};
		Target.Get(R"((.*)/go)", Go);
		Target.Post(R"((.*)/go)", Go);
		Target.Get(R"((.*)/seen)", Seen);
		Target.Post(R"((.*)/seen)", Seen);
		Target.Get(R"(/hops/(\d+))", [&Log](const httplib::Request& Req, httplib::Response& Res)
		{
			Log.Add(Req);
			const int Left = std::stoi(Req.matches[1]);
			Res.status = 302;
			Res.set_header("Location", Left == 0 ? "/seen" : "/hops/" + std::to_string(Left - 1));
		});
	}

	// Two loopback servers on two ports: two origins that redirect to each other.
	class HttpRedirectTest : public HttpClientTest
	{
	protected:
		void SetUp() override
		{
			AddRedirectRoutes(Server, AtHome);
			AddRedirectRoutes(Other, AtOther);
			OtherPort = StartOnLoopback(Other, OtherThread);
			HttpClientTest::SetUp();
		}

		void TearDown() override
		{
			HttpClientTest::TearDown();
			Other.stop();
			OtherThread.join();
		}

		std::string Home(const std::string& Path) const { return "http://127.0.0.1:" + std::to_string(Port) + Path; }
		std::string Away(const std::string& Path) const { return "http://127.0.0.1:" + std::to_string(OtherPort) + Path; }

		static std::string Go(const std::string& To, int Code = 302)
		{
			return "/go?code=" + std::to_string(Code) + "&to=" + httplib::detail::encode_query_param(To);
		}

		TSharedRef<IHttpRequest, ESPMode::ThreadSafe> MakeWithCredentials(const FString& Verb, const std::string& InUrl, FCompletion& Out)
		{
			auto Request = Make(Verb, StandIn::FromUtf8(InUrl), Out);
			// Names as callers spell them; the check must not depend on their case.
			Request->SetHeader(TEXT("authorization"), TEXT("Bearer secret"));
			Request->SetHeader(TEXT("Cookie"), TEXT("session=1"));
			return Request;
		}

		httplib::Server Other;
		std::thread OtherThread;
		int OtherPort = 0;
		FArrivalLog AtHome;
		FArrivalLog AtOther;
	};

	TEST_F(HttpRedirectTest, CredentialsFollowARedirectOnlyToTheFirstOrigin)
	{
		struct FCase
		{
			const char* Name;
			FString Verb;
			std::string Url;
			// Expected at the last stop.
			int32 Status;
			const char* Path;
			const char* Method;
			bool bCredentials;
			const char* Body;
			const char* ContentType;
		};
		const FCase Cases[] = {
			{"same origin, a path", TEXT("GET"), Home(Go("/seen")), 200, "/seen", "GET", true, "", ""},
			{"same origin, an absolute URL, 301", TEXT("GET"), Home(Go(Home("/seen"), 301)), 200, "/seen", "GET", true, "", ""},
			{"other origin, 302", TEXT("GET"), Home(Go(Away("/seen"))), 200, "/seen", "GET", false, "", ""},
			{"other origin, scheme-relative, 308", TEXT("GET"), Home(Go("//127.0.0.1:" + std::to_string(OtherPort) + "/seen", 308)), 200, "/seen", "GET", false, "", ""},
			{"other origin, 307 keeps the method and body", TEXT("POST"), Home(Go(Away("/seen"), 307)), 200, "/seen", "POST", false, "payload", "text/plain"},
			// As curl does: each hop is compared with the first URL, so a chain that comes home sends them again.
			{"there and back", TEXT("GET"), Home(Go(Away(Go(Home("/seen"))))), 200, "/seen", "GET", true, "", ""},
			{"relative to the redirecting path", TEXT("GET"), Home("/sub/go?to=seen"), 200, "/sub/seen", "GET", true, "", ""},
			{"303 after a POST turns into a GET without body", TEXT("POST"), Home(Go("/seen", 303)), 200, "/seen", "GET", true, "", ""},
			{"303 to another origin", TEXT("POST"), Home(Go(Away("/seen"), 303)), 200, "/seen", "GET", false, "", ""},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			FCompletion Done;
			auto Request = MakeWithCredentials(Case.Verb, Case.Url, Done);
			if (Case.Verb == TEXT("POST"))
			{
				Request->SetHeader(TEXT("Content-Type"), TEXT("text/plain"));
				Request->SetContentAsString(TEXT("payload"));
			}
			ASSERT_TRUE(Request->ProcessRequest());
			PumpUntil(Done);
			ASSERT_TRUE(Done.bSucceeded);
			const FHttpResponsePtr& Response = Done.Response;
			EXPECT_EQ(Response->GetResponseCode(), Case.Status);
			EXPECT_EQ(StandIn::ToUtf8(Response->GetHeader(TEXT("X-Path"))), Case.Path);
			EXPECT_EQ(StandIn::ToUtf8(Response->GetHeader(TEXT("X-Method"))), Case.Method);
			EXPECT_EQ(StandIn::ToUtf8(Response->GetHeader(TEXT("X-Auth"))), Case.bCredentials ? "Bearer secret" : "");
			EXPECT_EQ(StandIn::ToUtf8(Response->GetHeader(TEXT("X-Cookie"))), Case.bCredentials ? "session=1" : "");
			EXPECT_EQ(StandIn::ToUtf8(Response->GetContentAsString()), Case.Body);
			EXPECT_EQ(StandIn::ToUtf8(Response->GetHeader(TEXT("X-Content-Type"))), Case.ContentType);
			EXPECT_EQ(StandIn::ToUtf8(Response->GetURL()), Case.Url) << "the response names the URL asked for";
			// Wherever the chain went, the other origin never saw them; the first one always did.
			for (const FArrival& Arrival : AtOther.Take())
			{
				EXPECT_EQ(Arrival.Authorization, "") << Arrival.Path;
				EXPECT_EQ(Arrival.Cookie, "") << Arrival.Path;
			}
			for (const FArrival& Arrival : AtHome.Take())
			{
				EXPECT_EQ(Arrival.Authorization, "Bearer secret") << Arrival.Path;
			}
		}
	}

	TEST_F(HttpRedirectTest, WhatIsNotFollowedArrivesAsTheResponse)
	{
		struct FCase
		{
			const char* Name;
			std::string Path;
			int32 Status;
			const char* Body;
		};
		const FCase Cases[] = {
			{"a redirect without Location", "/go?code=302", 302, "moved"},
			{"not modified", "/go?code=304&to=/seen", 304, ""},
			{"multiple choices", "/go?code=300&to=/seen", 300, "moved"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			FCompletion Done;
			auto Request = MakeWithCredentials(TEXT("GET"), Home(Case.Path), Done);
			ASSERT_TRUE(Request->ProcessRequest());
			PumpUntil(Done);
			ASSERT_TRUE(Done.bSucceeded);
			EXPECT_EQ(Done.Response->GetResponseCode(), Case.Status);
			EXPECT_EQ(StandIn::ToUtf8(Done.Response->GetContentAsString()), Case.Body);
		}
	}

	TEST_F(HttpRedirectTest, TwentyRedirectsAreFollowedAndTheTwentyFirstFails)
	{
		struct FCase
		{
			const char* Path;
			bool bSucceeded;
		};
		const FCase Cases[] = {{"/hops/19", true}, {"/hops/20", false}};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Path);
			FCompletion Done;
			auto Request = Make(TEXT("GET"), StandIn::FromUtf8(Home(Case.Path)), Done);
			ASSERT_TRUE(Request->ProcessRequest());
			PumpUntil(Done);
			ASSERT_EQ(Done.bSucceeded, Case.bSucceeded);
			if (Case.bSucceeded)
			{
				EXPECT_EQ(Done.Response->GetResponseCode(), 200);
				EXPECT_EQ(StandIn::ToUtf8(Done.Response->GetHeader(TEXT("X-Path"))), "/seen");
			}
			else
			{
				EXPECT_FALSE(Done.Response.IsValid());
				EXPECT_EQ(Request->GetFailureReason(), EHttpFailureReason::ConnectionError);
			}
		}
	}

	TEST_F(HttpRedirectTest, ABodyStreamGetsOnlyTheLastBody)
	{
		OsTest::FTempDir Temp;
		const std::string File = Temp.Path("body.bin");
		TSharedPtr<FArchive> Writer = NewFileWriter(File);
		ASSERT_TRUE(Writer.IsValid());
		FCompletion Done;
		auto Request = Make(TEXT("GET"), StandIn::FromUtf8(Home(Go(Away(Go(Home("/big")))))), Done);
		ASSERT_TRUE(Request->SetResponseBodyReceiveStream(Writer.ToSharedRef()));
		ASSERT_TRUE(Request->ProcessRequest());
		PumpUntil(Done);
		ASSERT_TRUE(Done.bSucceeded);
		EXPECT_EQ(Done.Response->GetResponseCode(), 200);
		EXPECT_TRUE(Writer->Close());
		EXPECT_EQ(OsTest::ReadBytes(File), std::string(300000, 'b')) << "no redirect's own body in the file";
	}

	TEST_F(HttpRedirectTest, CancelReachesARequestAfterItsRedirect)
	{
		FCompletion Done;
		auto Request = Make(TEXT("GET"), StandIn::FromUtf8(Home(Go(Away(Go(Home("/slow")))))), Done);
		ASSERT_TRUE(Request->ProcessRequest());
		WaitForSlowHandler();
		Request->CancelRequest();
		PumpUntil(Done);
		EXPECT_EQ(Done.Calls, 1);
		EXPECT_FALSE(Done.bSucceeded);
		EXPECT_EQ(Request->GetFailureReason(), EHttpFailureReason::Cancelled);
	}

	TEST_F(HttpRedirectTest, StatusCodesArriveForEveryResponseOnTheGameThreadByDefault)
	{
		FCompletion Done;
		auto Request = Make(TEXT("GET"), StandIn::FromUtf8(Home(Go(Away("/seen"), 307))), Done);
		std::vector<int32> Codes;
		bool bAllOnGameThread = true;
		const std::thread::id GameThread = std::this_thread::get_id();
		Request->OnStatusCodeReceived().BindLambda([&](FHttpRequestPtr, int32 Code)
		{
			Codes.push_back(Code);
			bAllOnGameThread = bAllOnGameThread && std::this_thread::get_id() == GameThread;
		});
		EXPECT_EQ(Request->GetDelegateThreadPolicy(), EHttpRequestDelegateThreadPolicy::CompleteOnGameThread);
		ASSERT_TRUE(Request->ProcessRequest());
		PumpUntil(Done);
		StandIn::PumpGameThread();
		ASSERT_TRUE(Done.bSucceeded);
		EXPECT_EQ(Codes, (std::vector<int32>{307, 200}));
		EXPECT_TRUE(bAllOnGameThread);
		EXPECT_EQ(AtOther.Take().size(), 1u) << "the redirect was followed";
	}

	TEST_F(HttpRedirectTest, OnTheHttpThreadACancelAtARedirectStatusStopsBeforeTheNextHop)
	{
		FCompletion Done;
		auto Request = Make(TEXT("GET"), StandIn::FromUtf8(Home(Go(Away("/seen"), 302))), Done);
		Request->SetHeader(TEXT("X-Api-Key"), TEXT("secret"));
		Request->SetDelegateThreadPolicy(EHttpRequestDelegateThreadPolicy::CompleteOnHttpThread);
		std::atomic<int32> Seen{0};
		std::atomic<bool> bOffGameThread{false};
		const std::thread::id GameThread = std::this_thread::get_id();
		Request->OnStatusCodeReceived().BindLambda([&](FHttpRequestPtr InRequest, int32 Code)
		{
			Seen = Code;
			bOffGameThread = std::this_thread::get_id() != GameThread;
			if (Code >= 300 && Code < 400)
			{
				InRequest->CancelRequest();
			}
		});
		// The completion is read across threads here: it signals through an atomic.
		std::atomic<bool> bCompleted{false};
		Request->OnProcessRequestComplete().BindLambda([&](FHttpRequestPtr, FHttpResponsePtr Response, bool bSucceeded)
		{
			Done.Calls += 1;
			Done.bSucceeded = bSucceeded;
			Done.Response = Response;
			Done.Thread = std::this_thread::get_id();
			bCompleted = true;
		});
		ASSERT_TRUE(Request->ProcessRequest());
		const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		while (!bCompleted.load() && std::chrono::steady_clock::now() < Limit)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
		ASSERT_TRUE(bCompleted.load()) << "the completion runs on the HTTP thread, without a game-thread pump";
		EXPECT_EQ(Done.Calls, 1);
		EXPECT_NE(Done.Thread, GameThread);
		EXPECT_TRUE(bOffGameThread.load());
		EXPECT_EQ(Seen.load(), 302);
		EXPECT_FALSE(Done.bSucceeded);
		EXPECT_EQ(Request->GetFailureReason(), EHttpFailureReason::Cancelled);
		EXPECT_EQ(AtHome.Take().size(), 1u);
		EXPECT_TRUE(AtOther.Take().empty()) << "nothing, and so no header, reached the other origin";
	}
}
