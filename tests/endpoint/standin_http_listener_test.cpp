// The stand-in HTTP server module over real loopback sockets: routing, framing, game-thread delivery,
// binding failures and shutdown.
#include <gtest/gtest.h>

#include "CoreGlobals.h"
#include "HttpServerModule.h"
#include "Modules/ModuleManager.h"
#include "StandIn/GameThread.h"
#include "StandIn/StringInterop.h"
#include "support/LoopbackHttp.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace EndpointTest;

namespace
{
	// What a route saw of its last request.
	struct FSeen
	{
		std::atomic<int> Calls{0};
		std::atomic<bool> bOnGameThread{false};
		std::string Body;
		std::string RelativePath;
		std::string Query;
		std::string FirstHeader;
		int HeaderValues = 0;
	};

	FHttpRequestHandler EchoHandler(FSeen& Seen, const char* HeaderToRead = "X-Test")
	{
		return FHttpRequestHandler::CreateLambda([&Seen, HeaderToRead](const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)
		{
			++Seen.Calls;
			Seen.bOnGameThread = IsInGameThread();
			Seen.Body.assign(reinterpret_cast<const char*>(Request.Body.GetData()), static_cast<size_t>(Request.Body.Num()));
			Seen.RelativePath = StandIn::ToUtf8(Request.RelativePath.GetPath());
			const FString* Query = Request.QueryParams.Find(TEXT("q"));
			Seen.Query = Query ? StandIn::ToUtf8(*Query) : std::string();
			const TArray<FString>* Values = Request.Headers.Find(StandIn::FromUtf8(HeaderToRead));
			Seen.HeaderValues = Values ? Values->Num() : 0;
			Seen.FirstHeader = (Values && Values->Num() > 0) ? StandIn::ToUtf8((*Values)[0]) : std::string();
			TUniquePtr<FHttpServerResponse> Response = FHttpServerResponse::Create(TEXT("echo:") + StandIn::FromUtf8(Seen.Body), TEXT("text/plain"));
			OnComplete(MoveTemp(Response));
			return true;
		});
	}

	class StandInHttpListener : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			Port = FreeLoopbackPort();
			Router = FHttpServerModule::Get().GetHttpRouter(static_cast<uint32>(Port), true);
			ASSERT_TRUE(Router.IsValid());
		}

		void TearDown() override
		{
			// Unloading the module stops and forgets every listener, as at editor shut-down.
			FModuleManager::Get().UnloadModule(TEXT("HTTPServer"));
		}

		int Port = 0;
		TSharedPtr<IHttpRouter> Router;
	};
}

TEST_F(StandInHttpListener, DeliversRequestsOnTheGameThreadWithTheirParts)
{
	FSeen Seen;
	ASSERT_TRUE(Router->BindRoute(FHttpPath(TEXT("/api")), EHttpServerRequestVerbs::VERB_POST, EchoHandler(Seen)).IsValid());
	FHttpServerModule::Get().StartAllListeners();

	FRawResponse Response;
	RunWhilePumping([&] {
		Response = RawRequest(Port, BuildRequest("POST", "/api/items/7?q=a%20b", {{"X-Test", "one"}, {"x-test", "two"}}, "payload"));
	});
	EXPECT_EQ(Response.Status, 200);
	EXPECT_EQ(Response.Body, "echo:payload");
	EXPECT_EQ(Response.Header("content-length"), "12");
	EXPECT_EQ(Response.Header("content-type"), "text/plain");
	EXPECT_EQ(Seen.Calls, 1);
	EXPECT_TRUE(Seen.bOnGameThread);
	EXPECT_EQ(Seen.RelativePath, "/items/7");
	EXPECT_EQ(Seen.Query, "a b");
	EXPECT_EQ(Seen.FirstHeader, "one");
	EXPECT_EQ(Seen.HeaderValues, 2);
}

TEST_F(StandInHttpListener, PassesTheHostHeaderToHandlers)
{
	FSeen Seen;
	ASSERT_TRUE(Router->BindRoute(FHttpPath(TEXT("/host")), EHttpServerRequestVerbs::VERB_GET, EchoHandler(Seen, "host")).IsValid());
	FHttpServerModule::Get().StartAllListeners();

	FRawResponse Response;
	RunWhilePumping([&] { Response = RawRequest(Port, "GET /host HTTP/1.1\r\nHOST: LocalHost:" + std::to_string(Port) + "\r\n\r\n"); });
	EXPECT_EQ(Response.Status, 200);
	EXPECT_EQ(Seen.FirstHeader, "LocalHost:" + std::to_string(Port));
	EXPECT_EQ(Seen.HeaderValues, 1);
}

TEST_F(StandInHttpListener, AnswersFramingAndRoutingCases)
{
	FSeen Seen;
	Router->BindRoute(FHttpPath(TEXT("/echo")), EHttpServerRequestVerbs::VERB_POST | EHttpServerRequestVerbs::VERB_GET, EchoHandler(Seen));
	FHttpServerModule::Get().StartAllListeners();

	struct FCase
	{
		const char* Name;
		std::string Request;
		int Status;
		const char* Body;
		bool bCloses;
	};
	const std::vector<FCase> Cases = {
		{"chunked body is decoded", "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", 200, "echo:abcde", false},
		{"empty POST", "POST /echo HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 200, "echo:", false},
		{"path with trailing slash", "GET /echo/ HTTP/1.1\r\n\r\n", 200, "echo:", false},
		{"unrouted path", "GET /nothing HTTP/1.1\r\n\r\n", 404, nullptr, false},
		{"verb not bound", "DELETE /echo HTTP/1.1\r\n\r\n", 404, nullptr, false},
		{"unknown method", "BREW /echo HTTP/1.1\r\n\r\n", 404, nullptr, false},
		{"prefix that is not a segment", "GET /echoes HTTP/1.1\r\n\r\n", 404, nullptr, false},
		{"malformed request line", "GARBAGE\r\n\r\n", 400, nullptr, true},
		{"both framings", "POST /echo HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 400, nullptr, true},
		{"HTTP/1.0 without keep-alive", "GET /echo HTTP/1.0\r\n\r\n", 200, "echo:", true},
		{"close requested", "GET /echo HTTP/1.1\r\nConnection: close\r\n\r\n", 200, "echo:", true},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FRawResponse Response;
		FRawResponse Next;
		bool bClosed = false;
		RunWhilePumping([&] {
			FRawConnection Connection(Port);
			Connection.Send(Case.Request);
			Connection.ReadResponse(Response);
			if (Case.bCloses)
			{
				bClosed = Connection.WaitForClose();
			}
			else
			{
				// A connection kept alive serves the next request.
				Connection.Send(BuildRequest("GET", "/echo"));
				Connection.ReadResponse(Next);
			}
		});
		EXPECT_EQ(Response.Status, Case.Status);
		EXPECT_TRUE(Response.bHasContentLength);
		if (Case.Body)
		{
			EXPECT_EQ(Response.Body, Case.Body);
		}
		EXPECT_EQ(bClosed, Case.bCloses);
		EXPECT_EQ(Next.Status, Case.bCloses ? 0 : 200);
		EXPECT_EQ(Response.Header("connection") == "close", Case.bCloses);
	}
}

TEST_F(StandInHttpListener, ServesPipelinedRequestsInOrderOnOneConnection)
{
	FSeen Seen;
	Router->BindRoute(FHttpPath(TEXT("/echo")), EHttpServerRequestVerbs::VERB_POST, EchoHandler(Seen));
	FHttpServerModule::Get().StartAllListeners();

	std::vector<FRawResponse> Responses(3);
	RunWhilePumping([&] {
		FRawConnection Connection(Port);
		Connection.Send(BuildRequest("POST", "/echo", {}, "one") + BuildRequest("POST", "/echo", {}, "two") + BuildRequest("POST", "/echo", {}, "three"));
		for (FRawResponse& Response : Responses)
		{
			Connection.ReadResponse(Response);
		}
	});
	EXPECT_EQ(Responses[0].Body, "echo:one");
	EXPECT_EQ(Responses[1].Body, "echo:two");
	EXPECT_EQ(Responses[2].Body, "echo:three");
	EXPECT_EQ(Seen.Calls, 3);
}

TEST_F(StandInHttpListener, SendsContinueBeforeReadingAnExpectedBody)
{
	FSeen Seen;
	Router->BindRoute(FHttpPath(TEXT("/echo")), EHttpServerRequestVerbs::VERB_POST, EchoHandler(Seen));
	FHttpServerModule::Get().StartAllListeners();

	FRawResponse Interim;
	FRawResponse Final;
	RunWhilePumping([&] {
		FRawConnection Connection(Port);
		Connection.Send("POST /echo HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
		Connection.ReadResponse(Interim);
		Connection.Send("body");
		Connection.ReadResponse(Final);
	});
	EXPECT_EQ(Interim.Status, 100);
	EXPECT_EQ(Final.Status, 200);
	EXPECT_EQ(Final.Body, "echo:body");
}

TEST_F(StandInHttpListener, WaitsForAHandlerThatCompletesOnALaterTick)
{
	Router->BindRoute(FHttpPath(TEXT("/later")), EHttpServerRequestVerbs::VERB_GET,
		FHttpRequestHandler::CreateLambda([](const FHttpServerRequest&, const FHttpResultCallback& OnComplete)
		{
			StandIn::PostToGameThread([OnComplete] {
				OnComplete(FHttpServerResponse::Create(TEXT("done"), TEXT("text/plain")));
				// A second completion is ignored.
				OnComplete(FHttpServerResponse::Create(TEXT("again"), TEXT("text/plain")));
			});
			return true;
		}));
	FHttpServerModule::Get().StartAllListeners();

	FRawResponse Response;
	RunWhilePumping([&] { Response = RawRequest(Port, BuildRequest("GET", "/later")); });
	EXPECT_EQ(Response.Status, 200);
	EXPECT_EQ(Response.Body, "done");
}

TEST_F(StandInHttpListener, AHandlerThatDeclinesGets404)
{
	Router->BindRoute(FHttpPath(TEXT("/no")), EHttpServerRequestVerbs::VERB_GET,
		FHttpRequestHandler::CreateLambda([](const FHttpServerRequest&, const FHttpResultCallback&) { return false; }));
	FHttpServerModule::Get().StartAllListeners();
	FRawResponse Response;
	RunWhilePumping([&] { Response = RawRequest(Port, BuildRequest("GET", "/no")); });
	EXPECT_EQ(Response.Status, 404);
}

TEST_F(StandInHttpListener, RefusesDuplicateBindingsAndForgetsUnboundRoutes)
{
	FSeen Seen;
	const FHttpRouteHandle First = Router->BindRoute(FHttpPath(TEXT("/r")), EHttpServerRequestVerbs::VERB_GET, EchoHandler(Seen));
	ASSERT_TRUE(First.IsValid());
	EXPECT_FALSE(Router->BindRoute(FHttpPath(TEXT("/r")), EHttpServerRequestVerbs::VERB_GET | EHttpServerRequestVerbs::VERB_POST, EchoHandler(Seen)).IsValid());
	EXPECT_TRUE(Router->BindRoute(FHttpPath(TEXT("/r")), EHttpServerRequestVerbs::VERB_POST, EchoHandler(Seen)).IsValid());
	EXPECT_FALSE(Router->BindRoute(FHttpPath(TEXT("relative")), EHttpServerRequestVerbs::VERB_GET, EchoHandler(Seen)).IsValid());
	EXPECT_FALSE(Router->BindRoute(FHttpPath(TEXT("/unbound")), EHttpServerRequestVerbs::VERB_GET, FHttpRequestHandler()).IsValid());

	FHttpServerModule::Get().StartAllListeners();
	Router->UnbindRoute(First);
	FRawResponse Response;
	RunWhilePumping([&] { Response = RawRequest(Port, BuildRequest("GET", "/r")); });
	EXPECT_EQ(Response.Status, 404);
	EXPECT_EQ(Seen.Calls, 0);
}

TEST_F(StandInHttpListener, ListensOnLoopbackOnly)
{
	FSeen Seen;
	Router->BindRoute(FHttpPath(TEXT("/echo")), EHttpServerRequestVerbs::VERB_GET, EchoHandler(Seen));
	FHttpServerModule::Get().StartAllListeners();
	FRawConnection Loopback(Port, "127.0.0.1");
	FRawConnection OtherLoopbackAddress(Port, "127.0.0.2");
	EXPECT_TRUE(Loopback.IsConnected());
	EXPECT_FALSE(OtherLoopbackAddress.IsConnected());
}

TEST_F(StandInHttpListener, StoppingAnswersWaitingRequestsAndReturnsPromptly)
{
	FSeen Seen;
	Router->BindRoute(FHttpPath(TEXT("/echo")), EHttpServerRequestVerbs::VERB_GET, EchoHandler(Seen));
	FHttpServerModule::Get().StartAllListeners();

	// The game thread is not pumped, so the request waits for it; an idle keep-alive connection stays open.
	FRawConnection Idle(Port);
	FRawResponse Response;
	std::atomic<bool> bSent{false};
	// The request's own task, not one queued before it.
	const int32 QueuedBefore = StandIn::NumQueuedGameThreadTasks();
	std::thread Client([&] {
		FRawConnection Connection(Port);
		Connection.Send(BuildRequest("GET", "/echo"));
		bSent = true;
		Connection.ReadResponse(Response);
	});
	while (!bSent || StandIn::NumQueuedGameThreadTasks() == QueuedBefore)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	const auto Before = std::chrono::steady_clock::now();
	FHttpServerModule::Get().StopAllListeners();
	const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Before).count();
	Client.join();
	EXPECT_EQ(Response.Status, 503);
	EXPECT_LT(Seconds, 2.0);
	EXPECT_TRUE(Idle.WaitForClose(2000));

	// The queued request does not reach the handler after the listener stopped.
	StandIn::PumpGameThread();
	EXPECT_EQ(Seen.Calls, 0);
}

TEST_F(StandInHttpListener, ListensAgainAfterStopWithItsRoutes)
{
	FSeen Seen;
	Router->BindRoute(FHttpPath(TEXT("/echo")), EHttpServerRequestVerbs::VERB_GET, EchoHandler(Seen));
	FHttpServerModule::Get().StartAllListeners();
	FHttpServerModule::Get().StopAllListeners();
	EXPECT_FALSE(FRawConnection(Port).IsConnected());
	EXPECT_TRUE(FHttpServerModule::Get().HasPendingListeners());

	FHttpServerModule::Get().StartAllListeners();
	EXPECT_FALSE(FHttpServerModule::Get().HasPendingListeners());
	FRawResponse Response;
	RunWhilePumping([&] { Response = RawRequest(Port, BuildRequest("GET", "/echo")); });
	EXPECT_EQ(Response.Status, 200);
}

TEST(StandInHttpServerModule, BindFailureModes)
{
	const int Port = FreeLoopbackPort();
	FPortHolder Holder(Port);
	ASSERT_TRUE(Holder.IsHeld());

	// Failing mode: no router for a port another program holds.
	EXPECT_FALSE(FHttpServerModule::Get().GetHttpRouter(static_cast<uint32>(Port), true).IsValid());
	// Lenient mode: a router, whose listener cannot start.
	TSharedPtr<IHttpRouter> Router = FHttpServerModule::Get().GetHttpRouter(static_cast<uint32>(Port), false);
	EXPECT_TRUE(Router.IsValid());
	FHttpServerModule::Get().StartAllListeners();
	EXPECT_TRUE(FHttpServerModule::Get().HasPendingListeners());
	// The same port gives the same router.
	EXPECT_EQ(FHttpServerModule::Get().GetHttpRouter(static_cast<uint32>(Port), false), Router);
	FModuleManager::Get().UnloadModule(TEXT("HTTPServer"));
}
