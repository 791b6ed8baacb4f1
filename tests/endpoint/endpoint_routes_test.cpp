// GET /health, GET /sse, the refused verbs, preflight, the CORS headers of every route, and the refusal
// of foreign hosts and web origins before anything runs.
#include "support/EndpointFixture.h"

#include "HAL/PlatformProcess.h"
#include "Misc/Paths.h"
#include "StandIn/Clock.h"
#include "StandIn/Project.h"
#include "StandIn/StringInterop.h"
#include "TessaronRestartLock.h"
#include "TessaronToolCallLog.h"
#include "TessaronToolRegistry.h"

using namespace EndpointTest;

namespace
{
	class EndpointRoutes : public FEndpointFixture
	{
	protected:
		void TearDown() override
		{
			FEndpointFixture::TearDown();
			StandIn::ResetProjectAndEngineDirs();
		}
	};

	const std::string GetRefusal = R"({"error":"GET is not supported on the MCP endpoint. POST JSON-RPC to /mcp; the deprecated HTTP+SSE transport is served from /sse."})";
	const std::string DeleteRefusal = R"({"error":"DELETE is not supported on the MCP endpoint — this server is stateless and mints no session to tear down."})";
}

TEST_F(EndpointRoutes, HealthReportsThisEditorInOrder)
{
	// The project name in the reply is the file name without its extension, here Shooter, while
	// the path is reported whole.
	StandIn::SetProjectFile(TEXT("/tmp/dravik-health/Shooter.uproject"));
	const FReply Reply = Send(EHttpServerRequestVerbs::VERB_GET, "/health");
	EXPECT_EQ(Reply.Status, 200);
	EXPECT_EQ(Reply.Header("content-type"), "application/json");
	// Compared as text, so the order of the fields is checked along with their values. Port,
	// process id and action count differ between runs and are read at run time; the uptime is
	// exactly 0 because the clock has not been advanced.
	const std::string Expected = "{\"status\":\"ok\",\"port\":" + std::to_string(Port) + ",\"pid\":" + std::to_string(FPlatformProcess::GetCurrentProcessId())
		+ ",\"version\":\"0.35.0\",\"build_kind\":\"release\",\"project_name\":\"Shooter\",\"uproject_path\":\"/tmp/dravik-health/Shooter.uproject\","
		+ "\"uptime_seconds\":0,\"tools_registered\":" + std::to_string(FTessaronToolRegistry::Get().GetActionCount()) + "}";
	EXPECT_EQ(Reply.Body, Expected);
}

TEST_F(EndpointRoutes, HealthUptimeGrowsAndRestartsWithTheServer)
{
	// Asks the server anew at each call. The steps 2.5 and 0.25 have exact binary forms, so their
	// sum 2.75 carries no rounding error.
	auto Uptime = [this] { return Send(EHttpServerRequestVerbs::VERB_GET, "/health").Json()->GetNumberField(TEXT("uptime_seconds")); };
	StandIn::AdvanceClock(2.5);
	EXPECT_DOUBLE_EQ(Uptime(), 2.5);
	StandIn::AdvanceClock(0.25);
	EXPECT_DOUBLE_EQ(Uptime(), 2.75);
	// Uptime counts from the latest start of the server, not from the start of the process.
	ASSERT_TRUE(Server->Restart(Port));
	EXPECT_DOUBLE_EQ(Uptime(), 0.0);
}

TEST_F(EndpointRoutes, HealthCountsEveryRegisteredAction)
{
	// Other actions may be registered already, so only the growth is checked. Both new actions
	// share one namespace, and a growth of 2 shows that actions are counted, not namespaces.
	const int32 Before = static_cast<int32>(Send(EHttpServerRequestVerbs::VERB_GET, "/health").Json()->GetNumberField(TEXT("tools_registered")));
	RegisterAction(TEXT("healthcount"), TEXT("a"), FTessaronActionHandler::CreateLambda([](const TSharedPtr<FJsonObject>&) { return FTessaronActionResult::Success(nullptr); }));
	RegisterAction(TEXT("healthcount"), TEXT("b"), FTessaronActionHandler::CreateLambda([](const TSharedPtr<FJsonObject>&) { return FTessaronActionResult::Success(nullptr); }));
	EXPECT_EQ(Send(EHttpServerRequestVerbs::VERB_GET, "/health").Json()->GetNumberField(TEXT("tools_registered")), Before + 2);
}

TEST_F(EndpointRoutes, AnswersTheFixedRoutes)
{
	struct FCase
	{
		const char* Name;
		EHttpServerRequestVerbs Verb;
		const char* Path;
		int Status;
		std::string Body;
		const char* ContentType;
	};
	// The repeated /sse request must get the very same event, so the first one leaves nothing
	// behind that changes the answer. A preflight has neither a body nor a content type.
	const std::vector<FCase> Cases = {
		{"sse endpoint event", EHttpServerRequestVerbs::VERB_GET, "/sse", 200, "event: endpoint\ndata: \"/mcp\"\n\n", "text/event-stream"},
		{"sse a second time", EHttpServerRequestVerbs::VERB_GET, "/sse", 200, "event: endpoint\ndata: \"/mcp\"\n\n", "text/event-stream"},
		{"GET /mcp refused", EHttpServerRequestVerbs::VERB_GET, "/mcp", 405, GetRefusal, "application/json"},
		{"DELETE /mcp refused", EHttpServerRequestVerbs::VERB_DELETE, "/mcp", 405, DeleteRefusal, "application/json"},
		{"preflight /mcp", EHttpServerRequestVerbs::VERB_OPTIONS, "/mcp", 200, "", ""},
		{"preflight /sse", EHttpServerRequestVerbs::VERB_OPTIONS, "/sse", 200, "", ""},
		{"preflight /health", EHttpServerRequestVerbs::VERB_OPTIONS, "/health", 200, "", ""},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FReply Reply = Send(Case.Verb, Case.Path);
		EXPECT_EQ(Reply.Status, Case.Status);
		EXPECT_EQ(Reply.Body, Case.Body);
		EXPECT_EQ(Reply.Header("content-type"), Case.ContentType);
		// Checked for the 405 replies as well, since a browser page cannot read a refusal that
		// lacks the CORS headers.
		EXPECT_EQ(Reply.Header("access-control-allow-methods"), "GET, POST, DELETE, OPTIONS");
		EXPECT_EQ(Reply.Header("access-control-allow-headers"), "Content-Type");
		EXPECT_EQ(Reply.Header("vary"), "Origin");
	}
	const FReply Sse = Send(EHttpServerRequestVerbs::VERB_GET, "/sse");
	EXPECT_EQ(Sse.Header("cache-control"), "no-cache");
	EXPECT_EQ(Sse.Header("connection"), "keep-alive");

	// Verbs no route takes are the HTTP server module's business.
	EXPECT_EQ(Send(EHttpServerRequestVerbs::VERB_PUT, "/health").Status, 404);
}

TEST_F(EndpointRoutes, EchoesOnlyLoopbackOriginsOfTheAllowedForm)
{
	struct FCase
	{
		const char* Origin;
		// False still means a served request with status 200; only the allow-origin header is left
		// out.
		bool bEchoed;
	};
	const std::vector<FCase> Cases = {
		{"http://localhost", true},
		{"https://localhost:8443", true},
		{"http://127.0.0.1:3000", true},
		{"http://[::1]:9", true},
		{"https://[::1]", true},
		// Loopback, so not refused, but outside the echo rule.
		{"HTTP://localhost", false},
		{"http://LOCALHOST", false},
		{"http://127.0.0.2", false},
		{"", false},
	};
	for (const char* Path : {"/health", "/sse", "/mcp"})
	{
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(std::string(Path) + " " + Case.Origin);
			// GET on /mcp answers 405, so that path is asked with OPTIONS, and all three paths can
			// be held to status 200.
			const FReply Reply = Send(std::string(Path) == "/mcp" ? EHttpServerRequestVerbs::VERB_OPTIONS : EHttpServerRequestVerbs::VERB_GET, Path,
				{{"Origin", Case.Origin}});
			EXPECT_EQ(Reply.Status, 200);
			EXPECT_EQ(Reply.HasHeader("access-control-allow-origin"), Case.bEchoed);
			if (Case.bEchoed)
			{
				EXPECT_EQ(Reply.Header("access-control-allow-origin"), Case.Origin);
			}
			// Vary is sent whether or not the origin was echoed, so that a cache does not hand one
			// origin's reply to another.
			EXPECT_EQ(Reply.Header("vary"), "Origin");
		}
	}

	// The body does not depend on the origin.
	const std::string Plain = Send(EHttpServerRequestVerbs::VERB_GET, "/health").Body;
	EXPECT_EQ(Send(EHttpServerRequestVerbs::VERB_GET, "/health", {{"Origin", "http://localhost:5173"}}).Body, Plain);
	// The lower-case spelling of the header name is read as well.
	EXPECT_EQ(Send(EHttpServerRequestVerbs::VERB_GET, "/health", {{"origin", "http://localhost"}}).Header("access-control-allow-origin"), "http://localhost");
}

TEST_F(EndpointRoutes, RefusesForeignWebOriginsBeforeAnythingRuns)
{
	int Runs = 0;
	RegisterAction(TEXT("origincheck"), TEXT("touch"), FTessaronActionHandler::CreateLambda([&Runs](const TSharedPtr<FJsonObject>&)
	{
		++Runs;
		return FTessaronActionResult::Success(nullptr);
	}));
	// The same request succeeds at the end of the test, so the origin alone accounts for the
	// refusals.
	const std::string Call = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"origincheck_query","arguments":{"action":"touch"}}})";
	const std::vector<std::string> Foreign = {
		"null", "NULL", "http://evil.example", "https://localhost.evil.example", "http://127.0.0.1.evil.example", "http://localhost:abc",
		"http://localhost/", "http://localhost:8080/path", "ftp://localhost", "http://localhost:99999", "http://[::2]", "http://127.0.0.256",
		"http://128.0.0.1", "localhost", "http://user@localhost",
	};
	const int32 LoggedBefore = FTessaronToolCallLog::Get().GetRecent(1000).Num();
	for (const std::string& Origin : Foreign)
	{
		SCOPED_TRACE(Origin);
		const FReply Reply = Post(Call, {{"Origin", Origin}});
		EXPECT_EQ(Reply.Status, 403);
		EXPECT_EQ(Reply.Header("content-type"), "application/json");
		EXPECT_NE(Reply.Body.find("Forbidden origin"), std::string::npos);
		EXPECT_FALSE(Reply.HasHeader("access-control-allow-origin"));
		EXPECT_EQ(Reply.Header("vary"), "Origin");
		// The origin is checked ahead of each route's own answer: GET and DELETE on /mcp give 403
		// here, not their usual 405.
		for (const auto& [Verb, Path] : std::vector<std::pair<EHttpServerRequestVerbs, const char*>>{
				 {EHttpServerRequestVerbs::VERB_GET, "/health"}, {EHttpServerRequestVerbs::VERB_GET, "/sse"},
				 {EHttpServerRequestVerbs::VERB_OPTIONS, "/mcp"}, {EHttpServerRequestVerbs::VERB_GET, "/mcp"}, {EHttpServerRequestVerbs::VERB_DELETE, "/mcp"}})
		{
			EXPECT_EQ(Send(Verb, Path, {{"Origin", Origin}}).Status, 403) << Path;
		}
	}
	EXPECT_EQ(Runs, 0);
	// A refused call is not logged either.
	EXPECT_EQ(FTessaronToolCallLog::Get().GetRecent(1000).Num(), LoggedBefore);

	// A second Origin line cannot smuggle a foreign origin past the first.
	EXPECT_EQ(Post(Call, {{"Origin", "http://localhost"}, {"Origin", "http://evil.example"}}).Status, 403);
	EXPECT_EQ(Runs, 0);

	// Loopback origins and no origin at all reach the action.
	EXPECT_EQ(Post(Call, {{"Origin", "http://127.0.0.1:5173"}}).Status, 200);
	EXPECT_EQ(Post(Call).Status, 200);
	// Shows that the counter works, so the zero above was not due to a call that could never reach
	// the action.
	EXPECT_EQ(Runs, 2);
}

TEST_F(EndpointRoutes, RefusesRequestsForForeignHostsBeforeAnythingRuns)
{
	int Runs = 0;
	RegisterAction(TEXT("hostcheck"), TEXT("touch"), FTessaronActionHandler::CreateLambda([&Runs](const TSharedPtr<FJsonObject>&)
	{
		++Runs;
		return FTessaronActionResult::Success(nullptr);
	}));
	int PageCalls = 0;
	// A route added through BindWebRoute is reached under /web/ and has to pass the same host
	// check as the built-in ones.
	ASSERT_TRUE(Server->BindWebRoute(TEXT("hostpage"), EHttpServerRequestVerbs::VERB_GET,
		FHttpRequestHandler::CreateLambda([&PageCalls](const FHttpServerRequest&, const FHttpResultCallback& OnComplete)
		{
			++PageCalls;
			// The handler answers through the callback and returns true to say that it has taken
			// the request.
			OnComplete(FHttpServerResponse::Ok());
			return true;
		})).IsValid());
	const std::string Call = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"hostcheck_query","arguments":{"action":"touch"}}})";
	const std::string PortText = std::to_string(Port);

	struct FCase
	{
		const char* Name;
		// The Host header lines sent; none at all for an empty list.
		std::vector<std::string> Hosts;
		bool bServed;
	};
	const std::vector<FCase> Cases = {
		{"address with the port", {"127.0.0.1:" + PortText}, true},
		{"address without a port", {"127.0.0.1"}, true},
		{"name", {"localhost"}, true},
		{"name in capitals with a port", {"LOCALHOST:" + PortText}, true},
		{"name in mixed case", {"LocalHost:80"}, true},
		{"IPv6 loopback", {"[::1]"}, true},
		{"IPv6 loopback with a port", {"[::1]:" + PortText}, true},
		{"no Host header", {}, false},
		{"empty Host", {""}, false},
		{"rebound name", {"evil.example"}, false},
		{"rebound name with the port", {"evil.example:" + PortText}, false},
		{"loopback name as a subdomain", {"localhost.evil.example"}, false},
		{"loopback address as a subdomain", {"127.0.0.1.evil.example:" + PortText}, false},
		{"trailing dot", {"localhost."}, false},
		{"port not digits", {"localhost:abc"}, false},
		{"port out of range", {"localhost:99999"}, false},
		{"empty port", {"localhost:"}, false},
		{"path after the host", {"localhost/x"}, false},
		{"user part", {"user@localhost"}, false},
		{"other IPv6 address", {"[::2]"}, false},
		{"IPv6 without brackets", {"::1"}, false},
		{"unspecified address", {"0.0.0.0:" + PortText}, false},
		{"two Host lines", {"localhost", "evil.example"}, false},
		{"two loopback Host lines", {"localhost", "127.0.0.1"}, false},
	};
	// POST to /mcp is absent because the loop sends it separately, with an Origin header and the
	// counted call.
	const std::vector<std::pair<EHttpServerRequestVerbs, const char*>> OtherRoutes = {
		{EHttpServerRequestVerbs::VERB_GET, "/health"}, {EHttpServerRequestVerbs::VERB_OPTIONS, "/health"},
		{EHttpServerRequestVerbs::VERB_GET, "/sse"}, {EHttpServerRequestVerbs::VERB_OPTIONS, "/sse"},
		{EHttpServerRequestVerbs::VERB_GET, "/mcp"}, {EHttpServerRequestVerbs::VERB_DELETE, "/mcp"}, {EHttpServerRequestVerbs::VERB_OPTIONS, "/mcp"},
		{EHttpServerRequestVerbs::VERB_GET, "/web/hostpage"},
	};
	const int32 LoggedBefore = FTessaronToolCallLog::Get().GetRecent(1000).Num();
	int Served = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FHeaders Headers;
		for (const std::string& Host : Case.Hosts)
		{
			Headers.emplace_back("Host", Host);
		}
		// A loopback origin does not make up for a foreign host.
		FHeaders WithOrigin = Headers;
		WithOrigin.emplace_back("Origin", "http://localhost:" + PortText);

		// The headers go out as listed, which the case without any Host line needs.
		const FReply Reply = SendExactly(EHttpServerRequestVerbs::VERB_POST, "/mcp", WithOrigin, Call);
		if (Case.bServed)
		{
			++Served;
			EXPECT_EQ(Reply.Status, 200);
			// The echo appears for served requests only; a refused host gets no allow-origin
			// header even though the origin itself is a loopback one.
			EXPECT_EQ(Reply.Header("access-control-allow-origin"), "http://localhost:" + PortText);
		}
		else
		{
			EXPECT_EQ(Reply.Status, 403);
			EXPECT_EQ(Reply.Header("content-type"), "application/json");
			EXPECT_EQ(Reply.Body,
				R"({"error":"Forbidden host — the Dravik MCP server answers only requests addressed to a loopback host (localhost, 127.0.0.1, [::1])."})");
			EXPECT_FALSE(Reply.HasHeader("access-control-allow-origin"));
			EXPECT_EQ(Reply.Header("vary"), "Origin");
		}
		for (const auto& [Verb, Path] : OtherRoutes)
		{
			const FReply Other = SendExactly(Verb, Path, Headers);
			// Compares with 403 only, because a served request may still get its route's own
			// status, such as 405 for GET on /mcp.
			EXPECT_EQ(Other.Status == 403, !Case.bServed) << Path << " answered " << Other.Status;
			EXPECT_EQ(Other.Body.find("Forbidden host") != std::string::npos, !Case.bServed) << Path;
		}
	}
	// Each served case posts the call once and fetches the page once. Seven of the cases are
	// served, so both counters end at 7 and the log grows by 7.
	EXPECT_EQ(Runs, Served);
	EXPECT_EQ(PageCalls, Served);
	EXPECT_EQ(FTessaronToolCallLog::Get().GetRecent(1000).Num(), LoggedBefore + Served);
}

TEST_F(EndpointRoutes, RequestsForForeignHostsLeaveNoActivity)
{
	StandIn::AdvanceClock(1.0);
	EXPECT_EQ(Post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", {{"X-Tessaron-Session", "sess-host-home"}}).Status, 200);
	// Puts the refused ping later than the good one, so that it would be the newest activity if it
	// were recorded.
	StandIn::AdvanceClock(1.0);
	EXPECT_EQ(Post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", {{"Host", "rebound.example"}, {"X-Tessaron-Session", "sess-host-evil"}}).Status, 403);
	// Asked on behalf of a third session, the check must name the session of the served ping. The
	// refused request carried a session header too, but it must not count as activity that could
	// hold up a restart.
	EXPECT_EQ(TessaronRestartLock::CheckRestart(TEXT("someone-else"), 600).OtherSession, TEXT("sess-host-home"));
}
