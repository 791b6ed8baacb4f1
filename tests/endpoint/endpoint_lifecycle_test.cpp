// FTessaronHttpServer's life: start with back-off, stop, restart, the port probe and the web routes.
#include <gtest/gtest.h>

#include "HAL/PlatformTime.h"
#include "HttpServerModule.h"
#include "Modules/ModuleManager.h"
#include "StandIn/Clock.h"
#include "StandIn/HttpServerTesting.h"
#include "StandIn/LogCapture.h"
#include "StandIn/StringInterop.h"
#include "TessaronHttpServer.h"
#include "TessaronToolRegistry.h"
#include "support/LoopbackHttp.h"

using namespace EndpointTest;

namespace
{
	// Checks how FTessaronHttpServer takes a port, gives it up and serves pages in between, by its
	// return values, its LogTessaron lines and the status of requests sent to its routes. SetUp
	// gives a test a port and a virtual clock, so that the back-off waits can be measured exactly
	// and cost no real time. A test then starts a server, captures the log around the step it
	// looks at and compares the lines as text. The listener belongs to the HTTP server module and
	// outlives the server object, which is why TearDown unloads the module.
	class EndpointLifecycle : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			UseTemporaryUserFolder();
			StandIn::UseVirtualClock();
			Port = FreeLoopbackPort();
		}

		void TearDown() override
		{
			// Runs after the test body has returned, so a server declared there is already
			// destroyed. Its destructor does not close the listener; without the unload the port
			// would stay open after the test.
			FModuleManager::Get().UnloadModule(TEXT("HTTPServer"));
			StandIn::UseRealClock();
		}

		// Messages of LogTessaron, in order.
		static std::vector<std::string> TessaronLines(const StandIn::FLogCapture& Capture)
		{
			std::vector<std::string> Lines;
			for (const StandIn::FLogCapture::FLine& Line : Capture.GetLines())
			{
				// Lines of other categories are dropped, so the exact comparisons do not depend on
				// what else is logged meanwhile.
				if (Line.Category == TEXT("LogTessaron"))
				{
					Lines.push_back(StandIn::ToUtf8(Line.Message));
				}
			}
			return Lines;
		}

		// Builds a request without a body and hands it to the routes of Port. A result of 0 means
		// that no response came back; as this is no HTTP status, it fails an expectation of 200 as
		// well as one of 404.
		int RouteStatus(EHttpServerRequestVerbs Verb, const char* Path, const char* Origin = nullptr)
		{
			FHttpServerRequest Request;
			Request.Verb = Verb;
			Request.RelativePath = FHttpPath(StandIn::FromUtf8(Path));
			Request.Headers.Add(TEXT("Host"), { FString::Printf(TEXT("127.0.0.1:%d"), Port) });
			if (Origin)
			{
				Request.Headers.Add(TEXT("Origin"), { StandIn::FromUtf8(Origin) });
			}
			TUniquePtr<FHttpServerResponse> Response = StandIn::RouteHttpRequest(static_cast<uint32>(Port), Request);
			return Response.IsValid() ? static_cast<int>(Response->Code) : 0;
		}

		// The handler keeps Calls by reference, so the counter must be alive whenever a request
		// can reach the page. It completes the response before it returns, and the count tells a
		// test whether the page itself ran.
		static FHttpRequestHandler CountingPage(int& Calls)
		{
			return FHttpRequestHandler::CreateLambda([&Calls](const FHttpServerRequest&, const FHttpResultCallback& OnComplete)
			{
				++Calls;
				OnComplete(FHttpServerResponse::Create(TEXT("<p>signed in</p>"), TEXT("text/html")));
				return true;
			});
		}

		int Port = 0;
	};
}

TEST_F(EndpointLifecycle, StartsOnAFreePortAtTheFirstAttempt)
{
	// The expected totals come from the registry, so registering another namespace or action does
	// not break the test.
	const TArray<FString> Namespaces = FTessaronToolRegistry::Get().GetNamespaces();
	int32 Actions = 0;
	for (const FString& Namespace : Namespaces)
	{
		Actions += FTessaronToolRegistry::Get().GetActions(Namespace).Num();
	}

	StandIn::FLogCapture Capture;
	const double Before = FPlatformTime::Seconds();
	FTessaronHttpServer Server;
	EXPECT_FALSE(Server.IsRunning());
	EXPECT_EQ(Server.GetPort(), 0);
	ASSERT_TRUE(Server.Start(Port));
	EXPECT_TRUE(Server.IsRunning());
	EXPECT_EQ(Server.GetPort(), Port);
	EXPECT_TRUE(FTessaronHttpServer::ProbePort(Port));
	// One wait of 0.1 s for the listener, no back-off.
	EXPECT_NEAR(FPlatformTime::Seconds() - Before, 0.1, 1e-6);

	const std::vector<std::string> Lines = TessaronLines(Capture);
	// Stops the test if a line is missing, because the next two expectations index into the list.
	ASSERT_EQ(Lines.size(), 2u);
	EXPECT_EQ(Lines[0], "Dravik MCP server listening on port " + std::to_string(Port) + " (attempt 1)");
	EXPECT_EQ(Lines[1], "Dravik tool preset: Full — " + std::to_string(Namespaces.Num()) + " namespaces / " + std::to_string(Actions) + " actions visible");

	// All eight built-in routes answer.
	EXPECT_EQ(RouteStatus(EHttpServerRequestVerbs::VERB_GET, "/health"), 200);
	EXPECT_EQ(RouteStatus(EHttpServerRequestVerbs::VERB_OPTIONS, "/health"), 200);
	EXPECT_EQ(RouteStatus(EHttpServerRequestVerbs::VERB_GET, "/sse"), 200);
	EXPECT_EQ(RouteStatus(EHttpServerRequestVerbs::VERB_OPTIONS, "/sse"), 200);
	// The request has no body, so /mcp refuses it with 400. That still proves the route is
	// mounted, as the 405 answers below do: a path without a route gives 404.
	EXPECT_EQ(RouteStatus(EHttpServerRequestVerbs::VERB_POST, "/mcp"), 400);
	EXPECT_EQ(RouteStatus(EHttpServerRequestVerbs::VERB_GET, "/mcp"), 405);
	EXPECT_EQ(RouteStatus(EHttpServerRequestVerbs::VERB_DELETE, "/mcp"), 405);
	EXPECT_EQ(RouteStatus(EHttpServerRequestVerbs::VERB_OPTIONS, "/mcp"), 200);
}

TEST_F(EndpointLifecycle, StartWhileRunningKeepsThePort)
{
	FTessaronHttpServer Server;
	ASSERT_TRUE(Server.Start(Port));
	StandIn::FLogCapture Capture;
	// True means that a server is running, not that it runs on the requested port; GetPort tells
	// which port it kept.
	EXPECT_TRUE(Server.Start(Port + 1));
	EXPECT_EQ(Server.GetPort(), Port);
	EXPECT_EQ(TessaronLines(Capture), std::vector<std::string>{"HTTP server already running on port " + std::to_string(Port)});
}

TEST_F(EndpointLifecycle, BacksOffTenTimesOnAPortThatNeverBinds)
{
	FPortHolder Holder(Port);
	ASSERT_TRUE(Holder.IsHeld());
	StandIn::FLogCapture Capture;
	const double Before = FPlatformTime::Seconds();
	FTessaronHttpServer Server;
	EXPECT_FALSE(Server.Start(Port));
	EXPECT_FALSE(Server.IsRunning());
	EXPECT_EQ(Server.GetPort(), 0);
	// Nine waits lie between ten attempts: 0.5 + 1 + 2 + 4 = 7.5 s, then five of 8 s make 40,
	// together 47.5 s. The 0.1 s wait for a listener is not in the sum.
	EXPECT_NEAR(FPlatformTime::Seconds() - Before, 47.5, 1e-6);

	const std::string P = std::to_string(Port);
	std::vector<std::string> Expected = {"GetHttpRouter failed on port " + P + " (attempt 1)"};
	// The delay doubles from 0.5 and is capped at 8. The first attempt has no wait before it, so
	// attempt 2 reads Delays[0] and attempt 10 reads Delays[8].
	const char* Delays[] = {"0.5", "1.0", "2.0", "4.0", "8.0", "8.0", "8.0", "8.0", "8.0"};
	for (int Attempt = 2; Attempt <= 10; ++Attempt)
	{
		Expected.push_back("HTTP bind attempt " + std::to_string(Attempt) + "/10 on port " + P + " — waiting " + Delays[Attempt - 2] + "s");
		// A retry logs this line after its wait and before the next try, so nine retries add 27
		// lines to the first one.
		Expected.push_back("Dravik MCP server stopped");
		Expected.push_back("GetHttpRouter failed on port " + P + " (attempt " + std::to_string(Attempt) + ")");
	}
	Expected.push_back("Failed to bind Dravik MCP server on port " + P + " after 10 attempts (~47s total)");
	Expected.push_back("Dravik MCP server stopped");
	EXPECT_EQ(TessaronLines(Capture), Expected);
	EXPECT_EQ(Capture.Count(TEXT("HTTP bind attempt")), 9);
}

TEST_F(EndpointLifecycle, StopLogsOnlyWhenRunningAndUnbindsTheRoutes)
{
	FTessaronHttpServer Server;
	{
		// Stop on a server that was not started must stay silent. The scope ends this capture
		// before Start, and a new one begins after it.
		StandIn::FLogCapture Capture;
		Server.Stop();
		EXPECT_TRUE(TessaronLines(Capture).empty());
	}
	ASSERT_TRUE(Server.Start(Port));
	StandIn::FLogCapture Capture;
	Server.Stop();
	// The extra parentheses keep the macro from splitting the list at its comma.
	EXPECT_EQ(TessaronLines(Capture), (std::vector<std::string>{"Dravik MCP server stopped", "Tessaron MCP server stopped"}));
	EXPECT_FALSE(Server.IsRunning());
	EXPECT_EQ(Server.GetPort(), 0);
	EXPECT_EQ(RouteStatus(EHttpServerRequestVerbs::VERB_GET, "/health"), 404);
	// The listener belongs to the HTTP server module and keeps listening.
	EXPECT_TRUE(FTessaronHttpServer::ProbePort(Port));
}

TEST_F(EndpointLifecycle, DestroyingARunningServerStopsIt)
{
	StandIn::FLogCapture Capture;
	{
		// The inner scope ends the server's life while Capture is still there to record what the
		// destructor logs; Clear has dropped the lines of Start by then.
		FTessaronHttpServer Server;
		ASSERT_TRUE(Server.Start(Port));
		Capture.Clear();
	}
	EXPECT_EQ(TessaronLines(Capture), (std::vector<std::string>{"Dravik MCP server stopped", "Tessaron MCP server stopped"}));
	EXPECT_EQ(RouteStatus(EHttpServerRequestVerbs::VERB_GET, "/health"), 404);
}

TEST_F(EndpointLifecycle, ProbesWhetherSomethingListens)
{
	EXPECT_FALSE(FTessaronHttpServer::ProbePort(Port));
	{
		// Something other than FTessaronHttpServer holds the port here, so a successful probe does
		// not prove that this server is the one listening.
		FPortHolder Holder(Port);
		EXPECT_TRUE(FTessaronHttpServer::ProbePort(Port));
	}
	EXPECT_FALSE(FTessaronHttpServer::ProbePort(Port));
	EXPECT_FALSE(FTessaronHttpServer::ProbePort(0));
}

TEST_F(EndpointLifecycle, MountsWebRoutesOnlyWhileRunning)
{
	FTessaronHttpServer Server;
	int Calls = 0;
	struct FCase
	{
		const char* Name;
		const char* RelativePath;
		bool bMounted;
		const char* Log;
	};
	{
		StandIn::FLogCapture Capture;
		EXPECT_FALSE(Server.BindWebRoute(TEXT("early"), EHttpServerRequestVerbs::VERB_GET, CountingPage(Calls)).IsValid());
		EXPECT_EQ(TessaronLines(Capture), std::vector<std::string>{"BindWebRoute(early) ignored — HTTP server not running yet"});
	}
	ASSERT_TRUE(Server.Start(Port));
	// The cases run in order on one server, and the last needs the first, which has taken
	// /web/callback. Leading slashes are stripped before the name is checked: "///vroid/cb"
	// becomes "vroid/cb", while "///" becomes empty and is refused like "" itself.
	const std::vector<FCase> Cases = {
		{"plain name", "callback", true, "Mounted web route /web/callback"},
		{"leading slashes stripped", "///vroid/cb", true, "Mounted web route /web/vroid/cb"},
		{"only slashes", "///", false, "BindWebRoute called with empty relative path"},
		{"empty", "", false, "BindWebRoute called with empty relative path"},
		{"taken again", "callback", false, "Failed to mount web route /web/callback"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		StandIn::FLogCapture Capture;
		const FHttpRouteHandle Handle = Server.BindWebRoute(StandIn::FromUtf8(Case.RelativePath), EHttpServerRequestVerbs::VERB_GET, CountingPage(Calls));
		EXPECT_EQ(Handle.IsValid(), Case.bMounted);
		EXPECT_EQ(TessaronLines(Capture), std::vector<std::string>{Case.Log});
	}
	EXPECT_EQ(RouteStatus(EHttpServerRequestVerbs::VERB_GET, "/web/callback"), 200);
	EXPECT_EQ(RouteStatus(EHttpServerRequestVerbs::VERB_GET, "/web/vroid/cb"), 200);
	// Only the verbs it was mounted for.
	EXPECT_EQ(RouteStatus(EHttpServerRequestVerbs::VERB_OPTIONS, "/web/callback"), 404);
	// One call for /web/callback and one for /web/vroid/cb; the OPTIONS request reached no page.
	EXPECT_EQ(Calls, 2);
}

TEST_F(EndpointLifecycle, WebPagesRefuseForeignOriginsAndCanBeUnmounted)
{
	FTessaronHttpServer Server;
	ASSERT_TRUE(Server.Start(Port));
	int Calls = 0;
	const FHttpRouteHandle Handle = Server.BindWebRoute(TEXT("page"), EHttpServerRequestVerbs::VERB_GET | EHttpServerRequestVerbs::VERB_POST, CountingPage(Calls));
	ASSERT_TRUE(Handle.IsValid());
	EXPECT_EQ(RouteStatus(EHttpServerRequestVerbs::VERB_POST, "/web/page", "https://attacker.example"), 403);
	// The origin is checked before the handler runs, so a refused request leaves the counter at 0.
	EXPECT_EQ(Calls, 0);
	// The port of a localhost origin need not be the server's own.
	EXPECT_EQ(RouteStatus(EHttpServerRequestVerbs::VERB_POST, "/web/page", "http://localhost:8080"), 200);
	EXPECT_EQ(Calls, 1);

	StandIn::FLogCapture Capture;
	// A null handle is accepted silently, so a caller may pass on what a failed mount gave it.
	Server.UnbindWebRoute(nullptr);
	Server.UnbindWebRoute(Handle);
	EXPECT_TRUE(TessaronLines(Capture).empty());
	EXPECT_EQ(RouteStatus(EHttpServerRequestVerbs::VERB_GET, "/web/page"), 404);
	// The name is free again.
	EXPECT_TRUE(Server.BindWebRoute(TEXT("page"), EHttpServerRequestVerbs::VERB_GET, CountingPage(Calls)).IsValid());
}

TEST_F(EndpointLifecycle, RestartDropsWebPagesAndServesAgain)
{
	FTessaronHttpServer Server;
	ASSERT_TRUE(Server.Start(Port));
	int Calls = 0;
	ASSERT_TRUE(Server.BindWebRoute(TEXT("page"), EHttpServerRequestVerbs::VERB_GET, CountingPage(Calls)).IsValid());

	StandIn::FLogCapture Capture;
	// Restart goes through a stop, which unbinds mounted pages together with the built-in routes,
	// and the new start brings back the built-in ones alone. Whoever mounted a page must mount it
	// again.
	ASSERT_TRUE(Server.Restart(Port));
	EXPECT_TRUE(Server.IsRunning());
	EXPECT_EQ(Server.GetPort(), Port);
	const std::vector<std::string> Lines = TessaronLines(Capture);
	ASSERT_FALSE(Lines.empty());
	EXPECT_EQ(Lines[0], "Dravik MCP server stopped");
	EXPECT_EQ(RouteStatus(EHttpServerRequestVerbs::VERB_GET, "/web/page"), 404);
	EXPECT_EQ(RouteStatus(EHttpServerRequestVerbs::VERB_GET, "/health"), 200);
	// Mounting again works on the restarted server.
	EXPECT_TRUE(Server.BindWebRoute(TEXT("page"), EHttpServerRequestVerbs::VERB_GET, CountingPage(Calls)).IsValid());
	EXPECT_EQ(RouteStatus(EHttpServerRequestVerbs::VERB_GET, "/web/page"), 200);
}
