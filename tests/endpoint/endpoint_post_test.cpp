// POST /mcp: parsing, batching, notifications, the stateless checks and the HTTP status of the reply.
#include "support/EndpointFixture.h"

#include "StandIn/Clock.h"
#include "StandIn/StringInterop.h"
#include "Http/TessaronHttpServerInternal.h"
#include "TessaronJsonUtils.h"
#include "TessaronRestartLock.h"
#include "TessaronToolCallLog.h"

using namespace EndpointTest;

namespace
{
	// Sends POST /mcp requests through the fixture and compares status, headers and JSON text,
	// from bodies refused before parsing to batches, session hand-over and the header checks of
	// stateless requests. EndpointPost registers one action, touch in the namespace probe, which a
	// tools/call reaches as probe_query; its run count and last params show whether a request got
	// as far as an action, and with what. Many tests walk a table of cases against the same
	// server, so they compare run counts before and after a case. ProxyAgent among the headers
	// keeps the Warning text out of a reply where its exact text matters. The test of
	// AddCommonResultMembers needs no server and calls the function directly.
	const char* const Warning =
		"Call Dravik through its MCP server (the stdio dravik_proxy), not this HTTP port directly — ports are per-editor and dynamic, and direct calls bypass instance selection and session/restart coordination.";

	// Returns 0 both for a reply without an error and for one that could not be parsed, so a
	// caller who expects success must check first that the reply is valid.
	int ErrorCode(const TSharedPtr<FJsonObject>& Reply)
	{
		const TSharedPtr<FJsonObject>* Error = nullptr;
		if (!Reply.IsValid() || !Reply->TryGetObjectField(TEXT("error"), Error))
		{
			return 0;
		}
		return static_cast<int>((*Error)->GetNumberField(TEXT("code")));
	}

	// Needs a reply that has an error object; it does not test for one as ErrorCode does.
	std::string ErrorMessage(const TSharedPtr<FJsonObject>& Reply)
	{
		return StandIn::ToUtf8(Reply->GetObjectField(TEXT("error"))->GetStringField(TEXT("message")));
	}

	// A bare member without braces around it, to be spliced into the params of a request. The
	// protocol version in it makes the request a stateless one, and the capabilities must stand
	// beside it or the request is refused with -32602.
	const std::string StatelessMeta = R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";

	// Builds the headers that must repeat what a stateless body says. The values are free, so a
	// test can also pass a method or a name that disagrees with its body.
	FHeaders EchoHeaders(const std::string& Method, const std::string& Name = std::string())
	{
		FHeaders Headers = {ProxyAgent, {"MCP-Protocol-Version", "2026-07-28"}, {"Mcp-Method", Method}};
		// Without a name the header is left out altogether. That suits ping, which needs none, and
		// also yields the case of a tools/call that lacks its Mcp-Name.
		if (!Name.empty())
		{
			Headers.emplace_back("Mcp-Name", Name);
		}
		return Headers;
	}

	class EndpointPost : public FEndpointFixture
	{
	protected:
		void SetUp() override
		{
			FEndpointFixture::SetUp();
			RegisterAction(TEXT("probe"), TEXT("touch"), FTessaronActionHandler::CreateLambda([this](const TSharedPtr<FJsonObject>& Params)
			{
				++Runs;
				// Kept as JSON text, so a test compares the whole params and notices a member that
				// should not be there.
				LastParams = ToText(Params);
				return FTessaronActionResult::Success(nullptr);
			}));
		}

		// Grows over the whole test; a loop over cases takes the value before a request and looks
		// at the difference.
		int Runs = 0;
		// Keeps its old value when the action does not run, so it proves something about a request
		// only together with Runs.
		std::string LastParams;
	};
}

TEST_F(EndpointPost, RefusesBodiesThatAreNotJsonRpc)
{
	struct FCase
	{
		const char* Name;
		std::string Body;
		const char* Message;
	};
	// The body that starts with a zero byte is built with its length, 18, because a string made
	// from the bare literal would end at that byte. It counts as empty despite the JSON after it.
	// The trailing garbage case shows that the whole body must parse: the complete ping in front
	// of the x is not answered.
	const std::vector<FCase> Cases = {
		{"empty body", "", "Empty request body — send a JSON-RPC 2.0 request, e.g. {\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\"}."},
		{"zero byte first", std::string("\0{\"jsonrpc\":\"2.0\"}", 18), "Empty request body — send a JSON-RPC 2.0 request, e.g. {\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\"}."},
		{"broken JSON", "{\"jsonrpc\":", "Invalid JSON — body must be a valid JSON-RPC 2.0 request object or an array of them for batch."},
		{"empty array", "[]", "Invalid JSON — body must be a valid JSON-RPC 2.0 request object or an array of them for batch."},
		{"a string", "\"ping\"", "Invalid JSON — body must be a valid JSON-RPC 2.0 request object or an array of them for batch."},
		{"trailing garbage", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"} x", "Invalid JSON — body must be a valid JSON-RPC 2.0 request object or an array of them for batch."},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FReply Reply = Post(Case.Body);
		EXPECT_EQ(Reply.Status, 400);
		EXPECT_EQ(Reply.Header("content-type"), "application/json");
		// The id is null even where the body contains one, because nothing is taken from a body
		// that does not parse. The messages contain quotes, hence JsonEscape.
		EXPECT_EQ(Reply.Body, std::string("{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32700,\"message\":\"")
			+ JsonEscape(Case.Message) + "\"}}");
	}
}

// A body's values are counted before it is parsed: a few MB of "1," would cost gigabytes as parsed values and
// hold the thread that answers every request.
TEST_F(EndpointPost, RefusesABodyWithMoreValuesThanAnyCallNeedsBeforeParsingIt)
{
	// Joins Count copies of Item with commas. The reserve allows one comma per item, one more than
	// needed: 200000 items of "1" reserve 400000 bytes and fill 399999, so the text does not grow
	// by reallocation.
	const auto Items = [](int64 Count, const std::string& Item)
	{
		std::string Text;
		Text.reserve(static_cast<size_t>(Count) * (Item.size() + 1));
		for (int64 Index = 0; Index < Count; ++Index)
		{
			Text += Index == 0 ? Item : "," + Item;
		}
		return Text;
	};
	// Left open right after the data key. A case appends the value and then three braces, which
	// close the arguments, the params and the request; the object case has a fourth for its own
	// value.
	const std::string Call = R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"probe_query","arguments":{"action":"touch","data":)";
	struct FCase
	{
		const char* Name;
		std::string Body;
		int Status;
	};
	// The values around the data count as well: 200000 items plus the rest of the call exceed the
	// bound of 200000, while 199000 leave room for it. A member counts for more than its value
	// alone, or 120000 members would pass, and so would the batch, whose 50001 requests of an
	// object and two values make 150003. The members share one name, which a parsed object would
	// hold once, so the count has to come from the text.
	const std::vector<FCase> Cases = {
		{"an array one item past the bound", Call + "[" + Items(200000, "1") + "]}}}", 413},
		{"an array just within the bound", Call + "[" + Items(199000, "1") + "]}}}", 200},
		{"an object with too many members", Call + "{" + Items(120000, "\"k\":0") + "}}}}", 413},
		{"a batch of many small requests", "[" + Items(50001, R"({"jsonrpc":"2.0","method":"ping"})") + "]", 413},
		// Commas and brackets inside a string are text, not values.
		{"a long string of commas", Call + "\"" + std::string(3000000, ',') + "[{:\"}}}", 200},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const int RunsBefore = Runs;
		const FReply Reply = Post(Case.Body, {ProxyAgent});
		EXPECT_EQ(Reply.Status, Case.Status) << Reply.Body.substr(0, 300);
		if (Case.Status == 413)
		{
			EXPECT_EQ(Runs, RunsBefore) << "nothing ran";
			// The call carries id 7, but the reply has a null id, because the refusal comes before
			// the body is parsed.
			EXPECT_EQ(Reply.Body, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Request too large: the body holds more than 200000 JSON values, more than any tool call needs; send the data in smaller calls."}})");
		}
	}
	// The refusals before it must leave the server able to answer an ordinary request.
	EXPECT_EQ(Post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", {ProxyAgent}).Body, R"({"jsonrpc":"2.0","id":1,"result":{}})");
}

TEST_F(EndpointPost, AnswersNotificationsAndBatches)
{
	struct FCase
	{
		const char* Name;
		std::string Body;
		int Status;
		// Exact body, with the warning member left out (the caller is the proxy).
		std::string Expected;
	};
	// A plain ping's result is empty apart from "_meta": no "resultType".
	const std::string PingResult = R"("result":{})";
	// Array entries that are not objects are skipped, so [1,"x",null] leaves nothing to answer and
	// gives 202, unlike the empty array, which is refused with 400. The number of replies decides
	// the shape, not the number of entries: one reply is a bare object, two form an array in the
	// order of the requests, here id 2 before id 1. The envelope is checked before the id, so a
	// request without jsonrpc and id gets an error and is not taken for a notification. Such
	// envelope errors have a null id even where the request gave 4.
	const std::vector<FCase> Cases = {
		{"array without objects", "[1,\"x\",null]", 202, ""},
		{"notification", R"({"jsonrpc":"2.0","method":"ping"})", 202, ""},
		{"id null is a notification", R"({"jsonrpc":"2.0","id":null,"method":"ping"})", 202, ""},
		{"initialized notification with an id", R"({"jsonrpc":"2.0","id":5,"method":"notifications/initialized"})", 202, ""},
		{"notifications only", R"([{"jsonrpc":"2.0","method":"ping"},{"jsonrpc":"2.0","method":"tools/list"}])", 202, ""},
		{"request and notification give a bare object", R"([{"jsonrpc":"2.0","id":7,"method":"ping"},{"jsonrpc":"2.0","method":"ping"}])", 200,
			R"({"jsonrpc":"2.0","id":7,)" + PingResult + "}"},
		{"one-element array gives a bare object", R"([{"jsonrpc":"2.0","id":"a","method":"ping"}])", 200, R"({"jsonrpc":"2.0","id":"a",)" + PingResult + "}"},
		{"two requests give an array in order", R"([{"jsonrpc":"2.0","id":2,"method":"ping"},5,{"jsonrpc":"2.0","id":1,"method":"nope"}])", 200,
			R"([{"jsonrpc":"2.0","id":2,)" + PingResult
				+ R"(},{"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Unknown method: nope — use tools/list to enumerate available tools, then tools/call."}}])"},
		{"upper-case method", R"({"jsonrpc":"2.0","id":3,"method":"PING"})", 200, R"({"jsonrpc":"2.0","id":3,)" + PingResult + "}"},
		{"no jsonrpc and no id", R"({"method":"ping"})", 200,
			R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Missing or invalid jsonrpc version — set \"jsonrpc\" to the string \"2.0\"."}})"},
		{"jsonrpc as a number", R"({"jsonrpc":2.0,"id":4,"method":"ping"})", 200,
			R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Missing or invalid jsonrpc version — set \"jsonrpc\" to the string \"2.0\"."}})"},
		{"method missing", R"({"jsonrpc":"2.0","id":4})", 200,
			R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Missing method field — set \"method\" to one of: initialize, tools/list, tools/call, ping."}})"},
		{"method not a string", R"({"jsonrpc":"2.0","id":4,"method":7})", 200,
			R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Missing method field — set \"method\" to one of: initialize, tools/list, tools/call, ping."}})"},
		{"templates list is unknown", R"({"jsonrpc":"2.0","id":9,"method":"resources/templates/list"})", 200,
			R"({"jsonrpc":"2.0","id":9,"error":{"code":-32601,"message":"Unknown method: resources/templates/list — use tools/list to enumerate available tools, then tools/call."}})"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FReply Reply = Post(Case.Body, {ProxyAgent});
		EXPECT_EQ(Reply.Status, Case.Status);
		EXPECT_EQ(Reply.Body, Case.Expected);
		// A 202 has no body and therefore no content type.
		EXPECT_EQ(Reply.Header("content-type"), Case.Status == 202 ? "" : "application/json");
		// Tells caches that a reply may differ by the Origin of the request, and belongs on the
		// 202 answers too.
		EXPECT_EQ(Reply.Header("vary"), "Origin");
	}
}

TEST_F(EndpointPost, MarksRepliesToCallersOtherThanTheProxy)
{
	struct FCase
	{
		const char* Name;
		FHeaders Headers;
		std::string Body;
		// Where the warning sits: "result", "error", or nowhere.
		std::string Where;
	};
	// The proxy is recognised by a part of its user agent in any letter case, so "x tessaronPROXY
	// y" passes as well. A missing user agent counts as a foreign caller.
	const std::vector<FCase> Cases = {
		{"no user agent", {}, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", "result"},
		{"a browser", {{"User-Agent", "Mozilla/5.0"}}, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", "result"},
		{"an error reply too", {}, R"({"jsonrpc":"2.0","id":1,"method":"nope"})", "error"},
		// A client checks a ping's result to be exactly {}, whoever sends it.
		{"not in a plain ping's empty result", {}, R"({"jsonrpc":"2.0","id":1,"method":"ping"})", ""},
		{"the proxy", {{"User-Agent", "TessaronProxy/0.35.0 (linux)"}}, R"({"jsonrpc":"2.0","id":1,"method":"ping"})", ""},
		{"the proxy in other letter case", {{"user-agent", "x tessaronPROXY y"}}, R"({"jsonrpc":"2.0","id":1,"method":"ping"})", ""},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const TSharedPtr<FJsonObject> Reply = Post(Case.Body, Case.Headers).Json();
		ASSERT_TRUE(Reply.IsValid());
		// Never beside "result" or "error": MCP clients reject envelopes with members of their own.
		EXPECT_FALSE(Reply->HasField(TEXT("_tessaron_warning")));
		FString Text;
		if (Case.Where == "result")
		{
			// A result carries the warning inside _meta, where the protocol leaves room for
			// additional members.
			EXPECT_TRUE(Reply->GetObjectField(TEXT("result"))->GetObjectField(TEXT("_meta"))->TryGetStringField(TEXT("_tessaron_warning"), Text));
		}
		else if (Case.Where == "error")
		{
			// An error carries the warning in its data member, which is there here although the
			// case is a plain unknown method.
			EXPECT_TRUE(Reply->GetObjectField(TEXT("error"))->GetObjectField(TEXT("data"))->TryGetStringField(TEXT("_tessaron_warning"), Text));
		}
		else
		{
			// Searches the raw text of a second, identical request, so the warning is found
			// wherever in the reply it might sit.
			EXPECT_EQ(Post(Case.Body, Case.Headers).Body.find("_tessaron_warning"), std::string::npos);
		}
		if (!Case.Where.empty())
		{
			// Text is filled in the two branches above, so the wording is compared only where a
			// warning is expected.
			EXPECT_EQ(StandIn::ToUtf8(Text), Warning);
		}
	}

	// Error data the error already has keeps its members.
	const TSharedPtr<FJsonObject> Unsupported = Post(R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2025-06-18"}}})",
		{{"MCP-Protocol-Version", "2025-06-18"}, {"Mcp-Method", "ping"}}).Json();
	// This error brings data of its own, and the warning must be added to that object instead of
	// replacing it.
	const TSharedPtr<FJsonObject> Data = Unsupported->GetObjectField(TEXT("error"))->GetObjectField(TEXT("data"));
	EXPECT_TRUE(Data->HasField(TEXT("supported")));
	EXPECT_TRUE(Data->HasField(TEXT("_tessaron_warning")));

	// Each reply of a batch carries it; the 400 answers never do.
	const FReply Batch = Post(R"([{"jsonrpc":"2.0","id":1,"method":"tools/list"},{"jsonrpc":"2.0","id":2,"method":"nope"}])");
	// The first reply has the warning in its result and the second in its error, which makes two
	// in one body.
	EXPECT_EQ(CountOf(Batch.Body, "_tessaron_warning"), 2);
	EXPECT_EQ(Post("").Body.find("_tessaron_warning"), std::string::npos);
}

TEST_F(EndpointPost, HandsTheSessionToTheAction)
{
	Post(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"probe_query","arguments":{"action":"touch"}}})",
		{ProxyAgent, {"X-Tessaron-Session", "sess-1"}});
	// The params hold the session and nothing else: the action name that the client sent among the
	// arguments is not passed on.
	EXPECT_EQ(LastParams, R"({"_tessaron_session_id":"sess-1"})");

	// The header replaces what the client wrote at the top level.
	Post(R"({"jsonrpc":"2.0","id":1,"_tessaron_session_id":"mine","method":"tools/call","params":{"name":"probe_query","arguments":{"action":"touch"}}})",
		{ProxyAgent, {"x-tessaron-session", "sess-2"}});
	EXPECT_EQ(LastParams, R"({"_tessaron_session_id":"sess-2"})");

	// Without the header the client's own top-level member still reaches the params.
	Post(R"({"jsonrpc":"2.0","id":1,"_tessaron_session_id":"mine","method":"tools/call","params":{"name":"probe_query","arguments":{"action":"touch"}}})",
		{ProxyAgent});
	EXPECT_EQ(LastParams, R"({"_tessaron_session_id":"mine"})");

	Post(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"probe_query","arguments":{"action":"touch"}}})", {ProxyAgent});
	// With neither a header nor a member in the request, no session key is added, not even an
	// empty one.
	EXPECT_EQ(LastParams, "{}");
	// Four posts, four runs: none of the comparisons above read params left over from an earlier
	// call.
	EXPECT_EQ(Runs, 4);
}

TEST_F(EndpointPost, ChecksStatelessRequestsAndMapsTheirErrorsToStatus)
{
	struct FCase
	{
		const char* Name;
		std::string Body;
		FHeaders Headers;
		int Status;
		int Code;
		const char* Message;
		bool bToolRuns;
	};
	// The appended braces close the params and the request, since StatelessMeta brings only its
	// own member.
	const std::string PingStateless = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{)" + StatelessMeta + "}}";
	const std::string CallStateless = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"probe_query","arguments":{"action":"touch"},)" + StatelessMeta + "}}";
	// Code 0 stands for a reply without an error, and a null Message is not compared. Missing
	// headers are reported one at a time: with both absent, the version is named before the
	// method. A header without a value counts as missing, and tool names are compared without
	// regard to case, so PROBE_query matches probe_query. The HTTP status follows the error only
	// for stateless requests: -32602 gives 400 when the body names a version, but 200 when the
	// version itself is what is missing, and an unknown method gives 404 or 200 in the same way.
	const std::vector<FCase> Cases = {
		{"good stateless ping", PingStateless, EchoHeaders("ping"), 200, 0, nullptr, false},
		{"good stateless tool call", CallStateless, EchoHeaders("tools/call", "PROBE_query"), 200, 0, nullptr, true},
		{"unknown method gives 404", R"({"jsonrpc":"2.0","id":1,"method":"nope","params":{)" + StatelessMeta + "}}", EchoHeaders("nope"), 404, -32601, nullptr, false},
		{"unknown method in a plain request stays 200", R"({"jsonrpc":"2.0","id":1,"method":"nope"})", {ProxyAgent}, 200, -32601, nullptr, false},
		{"missing version header", PingStateless, {ProxyAgent}, 400, -32020, "Missing required header: MCP-Protocol-Version", false},
		{"header without a value", PingStateless, {ProxyAgent, {"MCP-Protocol-Version", ""}, {"Mcp-Method", "ping"}}, 400, -32020,
			"Missing required header: MCP-Protocol-Version", false},
		{"version header differs", PingStateless, {ProxyAgent, {"mcp-protocol-version", "2025-06-18"}, {"Mcp-Method", "ping"}}, 400, -32020,
			"Header mismatch: MCP-Protocol-Version header value '2025-06-18' does not match body value '2026-07-28'", false},
		{"missing method header", PingStateless, {ProxyAgent, {"MCP-Protocol-Version", "2026-07-28"}}, 400, -32020, "Missing required header: Mcp-Method", false},
		{"method header differs", PingStateless, EchoHeaders("tools/list"), 400, -32020,
			"Header mismatch: Mcp-Method header value 'tools/list' does not match body value 'ping'", false},
		{"missing name header", CallStateless, EchoHeaders("tools/call"), 400, -32020, "Missing required header: Mcp-Name (required for tools/call)", false},
		{"name header names another tool", CallStateless, EchoHeaders("tools/call", "other_query"), 400, -32020,
			"Header mismatch: Mcp-Name header value 'other_query' does not match body value 'probe_query'", false},
		{"older version with matching headers", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2025-06-18"}}})",
			{ProxyAgent, {"MCP-Protocol-Version", "2025-06-18"}, {"Mcp-Method", "ping"}}, 400, -32022, "Unsupported protocol version: 2025-06-18", false},
		{"capabilities missing", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})",
			EchoHeaders("ping"), 400, -32602, "Missing required _meta field: io.modelcontextprotocol/clientCapabilities", false},
		{"protocol keys without a version", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"_meta":{"IO.modelcontextprotocol/clientCapabilities":{}}}})",
			{ProxyAgent}, 200, -32602, "Missing required _meta field: io.modelcontextprotocol/protocolVersion", false},
		{"stateless notification with a missing header", R"({"jsonrpc":"2.0","method":"ping","params":{)" + StatelessMeta + "}}", {ProxyAgent}, 400, -32020,
			"Missing required header: MCP-Protocol-Version", false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const int RunsBefore = Runs;
		const FReply Reply = Post(Case.Body, Case.Headers);
		EXPECT_EQ(Reply.Status, Case.Status);
		const TSharedPtr<FJsonObject> Json = Reply.Json();
		// Must come before ErrorCode, which would turn an unreadable reply into 0 and let a case
		// that expects success go on.
		ASSERT_TRUE(Json.IsValid()) << Reply.Body;
		EXPECT_EQ(ErrorCode(Json), Case.Code) << Reply.Body;
		if (Case.Message)
		{
			EXPECT_EQ(ErrorMessage(Json), Case.Message);
		}
		// Shows that a refused call stops before the action; a 400 that came after the run would
		// fail here.
		EXPECT_EQ(Runs - RunsBefore, Case.bToolRuns ? 1 : 0);
	}

	// A stateless ping keeps every common member; the same ping sent plainly answers exactly {}, from the
	// proxy or directly.
	EXPECT_EQ(ToText(Post(PingStateless, EchoHeaders("ping")).Json()),
		R"({"jsonrpc":"2.0","id":1,"result":{"resultType":"complete","_meta":{"io.modelcontextprotocol/serverInfo":{"name":"dravik","version":"0.35.0"}}}})");
	// The proxy's ping without stateless meta gets no common members, and the raw body is compared
	// to show it.
	EXPECT_EQ(Post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", {ProxyAgent}).Body, R"({"jsonrpc":"2.0","id":1,"result":{}})");
	EXPECT_EQ(Post(R"({"jsonrpc":"2.0","id":1,"method":"PING"})").Body, R"({"jsonrpc":"2.0","id":1,"result":{}})");

	// The -32022 error names what is supported; a notification's header error has a null id.
	const TSharedPtr<FJsonObject> Unsupported = Post(R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2025-06-18"}}})",
		{ProxyAgent, {"MCP-Protocol-Version", "2025-06-18"}, {"Mcp-Method", "ping"}}).Json();
	// Comparing the whole data object also proves that a reply to the proxy has no warning in it.
	EXPECT_EQ(ToText(Unsupported->GetObjectField(TEXT("error"))->GetObjectField(TEXT("data"))), R"({"supported":["2026-07-28"],"requested":"2025-06-18"})");
	const TSharedPtr<FJsonObject> Notification = Post(R"({"jsonrpc":"2.0","method":"ping","params":{)" + StatelessMeta + "}}", {ProxyAgent}).Json();
	// The id member must be present with a null value, not left out.
	EXPECT_EQ(Notification->TryGetField(TEXT("id"))->Type, EJson::Null);
}

TEST_F(EndpointPost, ChecksNoEchoHeadersInsideALongerBatch)
{
	// Both requests are stateless, but the post carries no echo headers: one set of headers cannot
	// describe two requests. Sent alone, the first would be refused for the missing version
	// header.
	const std::string Body = R"([{"jsonrpc":"2.0","id":1,"method":"ping","params":{)" + StatelessMeta + R"(}},{"jsonrpc":"2.0","id":2,"method":"nope","params":{)"
		+ StatelessMeta + "}}]";
	const FReply Reply = Post(Body, {ProxyAgent});
	// The second request has an unknown method, which gives 404 when it is sent alone. In a batch
	// the error stays inside its own reply and the status remains 200.
	EXPECT_EQ(Reply.Status, 200);
	EXPECT_NE(Reply.Body.find("\"code\":-32601"), std::string::npos);
	// A plain ping has no resultType, so this member proves that the first request was still
	// treated as stateless inside the batch.
	EXPECT_NE(Reply.Body.find("\"resultType\":\"complete\""), std::string::npos);
}

TEST_F(EndpointPost, AddsCacheHintsByMethodAndKeepsAResultsOwnType)
{
	struct FCase
	{
		const char* Method;
		const char* Params;
		int TtlMs;
		bool bResultType;
	};
	// A TtlMs of -1 means that no cache hints are expected, as for initialize. The others must
	// offer 300000 ms, which is five minutes.
	const std::vector<FCase> Cases = {
		{"initialize", "{}", -1, true},
		{"server/discover", "{}", 300000, true},
		{"tools/list", "{}", 300000, true},
		{"prompts/list", "{}", 300000, true},
		{"resources/list", "{}", 300000, true},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Method);
		// The this-> is needed because the new variable has the same name as the fixture's method
		// and hides it from its own initializer on.
		const TSharedPtr<FJsonObject> Result = this->Result(Case.Method, Case.Params);
		ASSERT_TRUE(Result.IsValid());
		EXPECT_EQ(Result->HasField(TEXT("resultType")), Case.bResultType);
		if (Case.bResultType)
		{
			EXPECT_EQ(Result->GetStringField(TEXT("resultType")), TEXT("complete"));
		}
		// Compared as a whole, so an additional member such as the caller warning would fail the
		// case.
		EXPECT_EQ(ToText(Result->GetObjectField(TEXT("_meta"))), R"({"io.modelcontextprotocol/serverInfo":{"name":"dravik","version":"0.35.0"}})");
		// The two hints come together or not at all.
		EXPECT_EQ(Result->HasField(TEXT("ttlMs")), Case.TtlMs >= 0);
		EXPECT_EQ(Result->HasField(TEXT("cacheScope")), Case.TtlMs >= 0);
		if (Case.TtlMs >= 0)
		{
			EXPECT_EQ(Result->GetNumberField(TEXT("ttlMs")), Case.TtlMs);
			EXPECT_EQ(Result->GetStringField(TEXT("cacheScope")), TEXT("private"));
		}
	}
}

// Works on the result object alone, without a server, which allows results that the methods of the
// endpoint would not return here, such as a task or a listing with its own hints.
TEST(EndpointResultMembers, FillsOnlyWhatTheResultLacks)
{
	struct FCase
	{
		const char* Name;
		const char* Method;
		bool bStateless;
		std::string Result;
		std::string Expected;
	};
	const std::string Info = R"("io.modelcontextprotocol/serverInfo":{"name":"dravik","version":"0.35.0"})";
	// What a result already has wins: a task keeps its type and its ttlMs of 3600000, and a _meta
	// is extended in place. Missing members are appended in the order resultType, _meta, ttlMs,
	// cacheScope, and the expected texts depend on it. A read gets an explicit ttlMs of 0, whereas
	// a tool call gets no hints. For the four session-based methods the method name and the
	// stateless flag decide, not the content: a plain ping with {"resultType":"x"} is left alone
	// too, while the same methods sent stateless are filled like the rest.
	const std::vector<FCase> Cases = {
		{"plain result", "tools/call", false, R"({"content":[]})", R"({"content":[],"resultType":"complete","_meta":{)" + Info + "}}"},
		{"a task keeps its type and its own ttl", "tools/call", false, R"({"taskId":"t","ttlMs":3600000,"resultType":"task"})",
			R"({"taskId":"t","ttlMs":3600000,"resultType":"task","_meta":{)" + Info + "}}"},
		{"existing _meta keeps its members", "ping", true, R"({"_meta":{"x":1}})", R"({"_meta":{"x":1,)" + Info + R"(},"resultType":"complete"})"},
		{"own server information is kept", "ping", true, R"({"_meta":{"io.modelcontextprotocol/serverInfo":{"name":"other"}}})",
			R"({"_meta":{"io.modelcontextprotocol/serverInfo":{"name":"other"}},"resultType":"complete"})"},
		{"listing gets the cache hints", "TOOLS/LIST", false, R"({"tools":[]})",
			R"({"tools":[],"resultType":"complete","_meta":{)" + Info + R"(},"ttlMs":300000,"cacheScope":"private"})"},
		{"listing keeps its own hints", "prompts/list", false, R"({"ttlMs":5,"cacheScope":"public"})",
			R"({"ttlMs":5,"cacheScope":"public","resultType":"complete","_meta":{)" + Info + "}}"},
		{"a read is not cached", "resources/read", false, R"({"contents":[]})",
			R"({"contents":[],"resultType":"complete","_meta":{)" + Info + R"(},"ttlMs":0,"cacheScope":"private"})"},
		{"discover", "server/discover", false, "{}", R"({"resultType":"complete","_meta":{)" + Info + R"(},"ttlMs":300000,"cacheScope":"private"})"},
		{"templates are not a listing here", "resources/templates/list", false, "{}", R"({"resultType":"complete","_meta":{)" + Info + "}}"},
		// The empty results of the session-based protocol, whose clients accept exactly {}.
		{"plain ping", "ping", false, "{}", "{}"},
		{"plain ping in capitals", "PING", false, "{}", "{}"},
		{"plain logging level", "logging/setLevel", false, "{}", "{}"},
		{"plain subscribe", "resources/subscribe", false, "{}", "{}"},
		{"plain unsubscribe", "resources/unsubscribe", false, "{}", "{}"},
		{"stateless ping", "ping", true, "{}", R"({"resultType":"complete","_meta":{)" + Info + "}}"},
		{"stateless subscribe", "resources/subscribe", true, "{}", R"({"resultType":"complete","_meta":{)" + Info + "}}"},
		{"a plain empty result is left as it is", "ping", false, R"({"resultType":"x"})", R"({"resultType":"x"})"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const TSharedPtr<FJsonObject> Result = ParseJson(Case.Result);
		ASSERT_TRUE(Result.IsValid());
		// Changes the object it is given, so the same Result is compared afterwards.
		TessaronHttpServerPrivate::AddCommonResultMembers(StandIn::FromUtf8(Case.Method), Case.bStateless, Result);
		EXPECT_EQ(ToText(Result), Case.Expected);
	}
}

TEST_F(EndpointPost, ErrorsAreNotDecoratedAndRecordNothing)
{
	// The log is shared by the whole process and may hold entries of earlier tests, so the count
	// is compared with this one and not with zero.
	const int32 Before = FTessaronToolCallLog::Get().GetRecent(1000).Num();
	const TSharedPtr<FJsonObject> Reply = Call("tools/call", R"({"name":"bogus"})");
	// The full text shows that an error gets neither resultType nor server information, which
	// belong to results.
	EXPECT_EQ(ToText(Reply),
		R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Unknown tool: bogus — tool must start with dravik_ or end with _query; call tools/list to enumerate."}})");
	// The call failed before a tool was found, so it must not appear among the recorded calls.
	EXPECT_EQ(FTessaronToolCallLog::Get().GetRecent(1000).Num(), Before);
}

TEST_F(EndpointPost, StampsTheSessionsActivityForEveryPostButRefusedOnes)
{
	// Stamped before the body is looked at, so a malformed request counts as activity too.
	StandIn::AdvanceClock(1.0);
	EXPECT_EQ(Post("", {{"X-Tessaron-Session", "sess-activity-a"}}).Status, 400);
	// Asks on behalf of a session that has not posted, so the refusal can only come from another
	// one's activity; OtherSession then names who was active last.
	TessaronRestartLock::FDecision Decision = TessaronRestartLock::CheckRestart(TEXT("someone-else"), 600);
	EXPECT_FALSE(Decision.bAllowed);
	EXPECT_EQ(Decision.OtherSession, TEXT("sess-activity-a"));

	// A request refused for its web origin runs nothing, the stamp included.
	StandIn::AdvanceClock(1.0);
	EXPECT_EQ(Post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", {{"X-Tessaron-Session", "sess-activity-evil"}, {"Origin", "http://evil.example"}}).Status, 403);
	Decision = TessaronRestartLock::CheckRestart(TEXT("someone-else"), 600);
	// The clock has moved on since the first post, so a stamp by the refused request would be the
	// newest and its session would be named here.
	EXPECT_EQ(Decision.OtherSession, TEXT("sess-activity-a"));

	StandIn::AdvanceClock(1.0);
	EXPECT_EQ(Post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", {{"X-Tessaron-Session", "sess-activity-b"}}).Status, 200);
	// The newest stamp is the one reported: sess-activity-a was active two seconds earlier and
	// gives way to sess-activity-b.
	EXPECT_EQ(TessaronRestartLock::CheckRestart(TEXT("someone-else"), 600).OtherSession, TEXT("sess-activity-b"));
}
