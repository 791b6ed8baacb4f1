// GET /health, GET /sse, the refused verbs, preflight, the CORS headers of every route, and the refusal
// of foreign web origins before anything runs.
#include "support/EndpointFixture.h"

#include "HAL/PlatformProcess.h"
#include "Misc/Paths.h"
#include "StandIn/Clock.h"
#include "StandIn/Project.h"
#include "StandIn/StringInterop.h"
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
	StandIn::SetProjectFile(TEXT("/tmp/dravik-health/Shooter.uproject"));
	const FReply Reply = Send(EHttpServerRequestVerbs::VERB_GET, "/health");
	EXPECT_EQ(Reply.Status, 200);
	EXPECT_EQ(Reply.Header("content-type"), "application/json");
	const std::string Expected = "{\"status\":\"ok\",\"port\":" + std::to_string(Port) + ",\"pid\":" + std::to_string(FPlatformProcess::GetCurrentProcessId())
		+ ",\"version\":\"0.35.0\",\"build_kind\":\"release\",\"project_name\":\"Shooter\",\"uproject_path\":\"/tmp/dravik-health/Shooter.uproject\","
		+ "\"uptime_seconds\":0,\"tools_registered\":" + std::to_string(FTessaronToolRegistry::Get().GetActionCount()) + "}";
	EXPECT_EQ(Reply.Body, Expected);
}

TEST_F(EndpointRoutes, HealthUptimeGrowsAndRestartsWithTheServer)
{
	auto Uptime = [this] { return Send(EHttpServerRequestVerbs::VERB_GET, "/health").Json()->GetNumberField(TEXT("uptime_seconds")); };
	StandIn::AdvanceClock(2.5);
	EXPECT_DOUBLE_EQ(Uptime(), 2.5);
	StandIn::AdvanceClock(0.25);
	EXPECT_DOUBLE_EQ(Uptime(), 2.75);
	ASSERT_TRUE(Server->Restart(Port));
	EXPECT_DOUBLE_EQ(Uptime(), 0.0);
}

TEST_F(EndpointRoutes, HealthCountsEveryRegisteredAction)
{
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
			const FReply Reply = Send(std::string(Path) == "/mcp" ? EHttpServerRequestVerbs::VERB_OPTIONS : EHttpServerRequestVerbs::VERB_GET, Path,
				{{"Origin", Case.Origin}});
			EXPECT_EQ(Reply.Status, 200);
			EXPECT_EQ(Reply.HasHeader("access-control-allow-origin"), Case.bEchoed);
			if (Case.bEchoed)
			{
				EXPECT_EQ(Reply.Header("access-control-allow-origin"), Case.Origin);
			}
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
		for (const auto& [Verb, Path] : std::vector<std::pair<EHttpServerRequestVerbs, const char*>>{
				 {EHttpServerRequestVerbs::VERB_GET, "/health"}, {EHttpServerRequestVerbs::VERB_GET, "/sse"},
				 {EHttpServerRequestVerbs::VERB_OPTIONS, "/mcp"}, {EHttpServerRequestVerbs::VERB_GET, "/mcp"}, {EHttpServerRequestVerbs::VERB_DELETE, "/mcp"}})
		{
			EXPECT_EQ(Send(Verb, Path, {{"Origin", Origin}}).Status, 403) << Path;
		}
	}
	EXPECT_EQ(Runs, 0);
	EXPECT_EQ(FTessaronToolCallLog::Get().GetRecent(1000).Num(), LoggedBefore);

	// A second Origin line cannot smuggle a foreign origin past the first.
	EXPECT_EQ(Post(Call, {{"Origin", "http://localhost"}, {"Origin", "http://evil.example"}}).Status, 403);
	EXPECT_EQ(Runs, 0);

	// Loopback origins and no origin at all reach the action.
	EXPECT_EQ(Post(Call, {{"Origin", "http://127.0.0.1:5173"}}).Status, 200);
	EXPECT_EQ(Post(Call).Status, 200);
	EXPECT_EQ(Runs, 2);
}
