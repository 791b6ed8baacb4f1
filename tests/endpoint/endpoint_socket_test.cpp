// The endpoint over a real loopback listener, seen by an independent HTTP client (cpp-httplib).
#include "support/EndpointFixture.h"
#include "support/LoopbackHttp.h"

#include <httplib.h>

using namespace EndpointTest;

namespace
{
	// The fixture publishes one action, sock.add, whose answer depends on its arguments, so a
	// reply over the socket proves that the parameters reached the handler.
	class EndpointSockets : public FEndpointFixture
	{
	protected:
		void SetUp() override
		{
			// The override replaces the base SetUp for gtest, so the base version has to be called
			// by hand.
			FEndpointFixture::SetUp();
			RegisterAction(TEXT("sock"), TEXT("add"), FTessaronActionHandler::CreateLambda([](const TSharedPtr<FJsonObject>& Params)
			{
				TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
				Result->SetNumberField(TEXT("sum"), Params->GetNumberField(TEXT("a")) + Params->GetNumberField(TEXT("b")));
				return FTessaronActionResult::Success(Result);
			}));
		}
	};
}

TEST_F(EndpointSockets, ServesMcpOverHttp11WithContentLength)
{
	struct FCase
	{
		const char* Name;
		const char* Method;
		const char* Path;
		httplib::Headers Headers;
		std::string Body;
		int Status;
		const char* ContentType;
		std::string BodyContains;
	};
	// Each row is one request and what must come back. An empty ContentType skips the header
	// check, and an empty BodyContains matches any body.
	const std::vector<FCase> Cases = {
		{"tool call", "POST", "/mcp", {{"User-Agent", "TessaronProxy"}},
			R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"sock_query","arguments":{"action":"add","params":{"a":2,"b":40}}}})", 200,
			"application/json", R"("text":"{\"sum\":42}")"},
		{"notification", "POST", "/mcp", {}, R"({"jsonrpc":"2.0","method":"notifications/initialized"})", 202, "", ""},
		{"parse error", "POST", "/mcp", {}, "{", 400, "application/json", "-32700"},
		{"health", "GET", "/health", {}, "", 200, "application/json", R"("status":"ok")"},
		{"sse", "GET", "/sse", {}, "", 200, "text/event-stream", "event: endpoint\ndata: \"/mcp\"\n\n"},
		{"preflight", "OPTIONS", "/mcp", {{"Origin", "http://localhost:6274"}}, "", 200, "", ""},
		{"foreign origin", "POST", "/mcp", {{"Origin", "https://evil.example"}}, R"({"jsonrpc":"2.0","id":1,"method":"ping"})", 403, "application/json", "Forbidden origin"},
		{"unbound path", "GET", "/nothing", {}, "", 404, "", ""},
		{"loopback name as host", "GET", "/health", {{"Host", "LocalHost:" + std::to_string(Port)}}, "", 200, "application/json", R"("status":"ok")"},
		{"rebound host", "GET", "/health", {{"Host", "rebound.example:" + std::to_string(Port)}}, "", 403, "application/json", "Forbidden host"},
	};
	RunWhilePumping([&] {
		httplib::Client Client("127.0.0.1", Port);
		// All rows share one client, so a connection may carry several replies. Content-Length
		// then tells the client where one body ends.
		Client.set_keep_alive(true);
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			httplib::Request Request;
			Request.method = Case.Method;
			Request.path = Case.Path;
			Request.headers = Case.Headers;
			Request.body = Case.Body;
			if (!Case.Body.empty())
			{
				Request.set_header("Content-Type", "application/json");
			}
			const httplib::Result Response = Client.send(Request);
			// ASSERT returns from the lambda only, which drops the remaining rows. It must precede
			// the lines below, because a failed Result holds no response to dereference.
			ASSERT_TRUE(Response) << httplib::to_string(Response.error());
			EXPECT_EQ(Response->status, Case.Status);
			ASSERT_TRUE(Response->has_header("Content-Length"));
			EXPECT_EQ(Response->get_header_value("Content-Length"), std::to_string(Response->body.size()));
			if (*Case.ContentType)
			{
				EXPECT_EQ(Response->get_header_value("Content-Type"), Case.ContentType);
			}
			EXPECT_NE(Response->body.find(Case.BodyContains), std::string::npos) << Response->body;
			// The name is wrapped in std::string because comparing two char pointers would compare
			// addresses.
			if (std::string(Case.Name) == "preflight")
			{
				EXPECT_EQ(Response->get_header_value("Access-Control-Allow-Origin"), "http://localhost:6274");
				EXPECT_EQ(Response->get_header_value("Access-Control-Allow-Methods"), "GET, POST, DELETE, OPTIONS");
			}
		}
	});
}

TEST_F(EndpointSockets, HandlesConcurrentClientsOneRequestAtATime)
{
	constexpr int Clients = 6;
	constexpr int CallsEach = 10;
	// Six threads increment this counter without a lock, so it has to be atomic.
	std::atomic<int> Good{0};
	RunWhilePumping([&] {
		std::vector<std::thread> Threads;
		for (int ClientIndex = 0; ClientIndex < Clients; ++ClientIndex)
		{
			// ClientIndex is captured by value because the loop changes it while threads run. The
			// other captures are references, which stay valid until the joins below.
			Threads.emplace_back([&, ClientIndex] {
				httplib::Client Client("127.0.0.1", Port);
				for (int Call = 0; Call < CallsEach; ++Call)
				{
					const std::string Body = R"({"jsonrpc":"2.0","id":)" + std::to_string(Call) + R"(,"method":"tools/call","params":{"name":"sock_query","arguments":{"action":"add","a":)"
						+ std::to_string(ClientIndex) + R"(,"b":)" + std::to_string(Call) + "}}}";
					const httplib::Result Response = Client.Post("/mcp", Body, "application/json");
					// The result is JSON text inside a JSON string, hence the backslashes. The
					// closing brace pins the whole number: client 0 with call 1 expects 1}, which
					// a wrong sum of 14 would not match.
					const std::string Expected = R"(\"sum\":)" + std::to_string(ClientIndex + Call) + "}";
					if (Response && Response->status == 200 && Response->body.find(Expected) != std::string::npos)
					{
						++Good;
					}
				}
			});
		}
		// Destroying a joinable std::thread ends the process, and the threads still use locals of
		// this scope, so every one is joined first.
		for (std::thread& Thread : Threads)
		{
			Thread.join();
		}
	});
	EXPECT_EQ(Good, Clients * CallsEach);
}

TEST_F(EndpointSockets, RefusesRequestsWithoutAHost)
{
	// HTTP/1.1 requires Host; without one nothing shows that the request was meant for this machine.
	for (const char* Version : {"HTTP/1.1", "HTTP/1.0"})
	{
		SCOPED_TRACE(Version);
		FRawResponse Response;
		// The request is written as raw text because httplib adds a Host header by itself.
		RunWhilePumping([&] { Response = RawRequest(Port, std::string("GET /health ") + Version + "\r\n\r\n"); });
		EXPECT_EQ(Response.Status, 403);
		EXPECT_NE(Response.Body.find("Forbidden host"), std::string::npos) << Response.Body;
		// A refusal must not carry the pid member along with its error.
		EXPECT_EQ(Response.Body.find("\"pid\""), std::string::npos);
	}
}
