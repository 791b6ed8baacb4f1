// Forwarding to the editor: explicit URLs, request headers, and how each kind of answer is judged.
#include <gtest/gtest.h>

#include "src/editor_state.h"
#include "src/forwarding.h"
#include "src/http_client.h"
#include "test_support.h"

namespace {

using namespace dravik_proxy;
using namespace test_support;

class forwarding : public proxy_test {};

TEST_F(forwarding, ExplicitUrlsAreSplitIntoHostPortAndPaths) {
    struct row {
        std::string url;
        std::string host;
        int port;
        std::string mcp_path;
        std::string health_path;
    };
    const std::vector<row> rows = {
        {"http://127.0.0.1:9500", "127.0.0.1", 9500, "/mcp", "/health"},
        {"http://127.0.0.1:9500/a/mcp/b", "127.0.0.1", 9500, "/a/mcp/b", "/a/health"},
        {"127.0.0.1:9501/mcp", "127.0.0.1", 9501, "/mcp", "/health"},
        {"http://localhost/mcp?x=1", "localhost", 80, "/mcp?x=1", "/health"},
        {"http://[::1]:9417/mcp", "::1", 9417, "/mcp", "/health"},
        {"http://127.0.0.1:9500/rpc", "127.0.0.1", 9500, "/rpc", "/health"},
        {"http://127.0.0.1:9500/x/mcp", "127.0.0.1", 9500, "/x/mcp", "/x/health"},
    };
    for (const auto& r : rows) {
        parse_editor_url(r.url);
        std::lock_guard lock(routing_mutex());
        const auto& link = link_state();
        EXPECT_EQ(link.url, r.url);
        EXPECT_EQ(link.host, r.host) << r.url;
        EXPECT_EQ(link.port, r.port) << r.url;
        EXPECT_EQ(link.mcp_path, r.mcp_path) << r.url;
        EXPECT_EQ(link.health_path, r.health_path) << r.url;
        EXPECT_EQ(link.routed_pid, 0);
    }
}

TEST_F(forwarding, UnusableExplicitUrlsAreRefusedWithAReason) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"https://127.0.0.1/mcp", "https://"},
        {"http://127.0.0.1:9417/mcp\r\nX-Evil: 1", "control characters"},
        {"http://127.0.0.1 :9417/mcp", "spaces"},
        {"http://127.0.0.1:abc/mcp", "port"},
        {"http://127.0.0.1:70000/mcp", "port"},
        {"http://127.0.0.1:/mcp", "port"},
        {"http://[::1/mcp", "unclosed"},
        {"http:///mcp", "names no host"},
    };
    for (const auto& [url, fragment] : rows) {
        try {
            parse_editor_url(url);
            ADD_FAILURE() << "accepted " << url;
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(fragment), std::string::npos) << url << ": " << error.what();
        }
    }
}

TEST_F(forwarding, HeaderLinesAndMcpHeaders) {
    EXPECT_EQ(header_line("A", "b"), "A: b\r\n");
    EXPECT_EQ(header_line("A", ""), "A: \r\n");
    EXPECT_EQ(header_line("A", 5), "");
    EXPECT_EQ(header_line("A", "x\ny"), "");
    EXPECT_EQ(header_line("A", "x\ry"), "");
    EXPECT_EQ(header_line("A", std::string("x\0y", 3)), "");
    EXPECT_EQ(session_header(), "X-Tessaron-Session: test-session\r\n");

    const std::string meta = R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"})";
    const std::vector<std::pair<std::string, std::string>> rows = {
        {R"({"method":"tools/call","params":{"name":"editor_query",)" + meta + "}}",
         "MCP-Protocol-Version: 2026-07-28\r\nMcp-Method: tools/call\r\nMcp-Name: editor_query\r\n"},
        {R"({"method":"tools/call","params":{"name":"editor_query"}})", ""},
        {R"({"method":"tools/call","params":{"name":"a\nb",)" + meta + "}}",
         "MCP-Protocol-Version: 2026-07-28\r\nMcp-Method: tools/call\r\n"},
        {R"({"method":"resources/read","params":{"uri":"file:///x",)" + meta + "}}",
         "MCP-Protocol-Version: 2026-07-28\r\nMcp-Method: resources/read\r\nMcp-Name: file:///x\r\n"},
        {R"({"method":"tools/list","params":{)" + meta + "}}",
         "MCP-Protocol-Version: 2026-07-28\r\nMcp-Method: tools/list\r\n"},
        {"not json", ""},
    };
    for (const auto& [message, headers] : rows) EXPECT_EQ(mcp_headers(message), headers) << message;
}

TEST_F(forwarding, AnswersAreJudgedByStatusAndBody) {
    struct row {
        std::string name;
        int status;
        std::string body;
        std::string expected_reply;
        int expected_online;
        int expected_outcome;
        std::string expected_log;
        std::string unrelayable = {};  // why the answer cannot be relayed; the editor stays online
        std::string request = R"({"jsonrpc":"2.0","id":1,"method":"x"})";
        std::string refusal = {};  // why the editor did not run the request; it stays online
    };
    // The editor's own refusals of a request it could not read carry no id.
    const auto unread = [](const std::string& message) {
        return R"({"jsonrpc":"2.0","error":{"code":-32600,"message":")" + message + R"("},"id":null})";
    };
    const std::string values_bound = "Request too large: the body holds more than 200000 JSON values";
    const std::string rpc_error = R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"x"}})";
    // Reply lines must stay one line each: JSON laid out over lines is written compactly, in the
    // editor's member order, and text that is no JSON is nothing a client could read as a reply.
    const std::string pretty_result = "{\n  \"jsonrpc\": \"2.0\",\r\n  \"id\": 1,\n  \"result\": {\"z\": [1,\n 2], \"a\": \"x y\"}\n}\n";
    const std::string pretty_error = "{\"jsonrpc\":\"2.0\",\n\"id\":1,\n\"error\":{\"code\":-32601,\"message\":\"x\"}}";
    // Relayed replies are parsed and written again (reply metadata, compaction): one nested deeper
    // than the proxy serialises safely is no reply, however it is laid out.
    const auto nested_result = [](int depth, const std::string& gap) {
        const auto levels = static_cast<std::size_t>(depth - 1);  // the reply object is one level
        return "{\"jsonrpc\":\"2.0\"," + gap + "\"id\":1,\"result\":" + std::string(levels, '[') +
               std::string(levels, ']') + "}";
    };
    const std::string deepest_allowed = nested_result(max_json_depth, "");
    const std::string too_deep = "it nests deeper than " + std::to_string(max_json_depth) + " levels";
    const std::vector<row> rows = {
        {"200 nested as deep as allowed", 200, deepest_allowed, deepest_allowed, 1, http_ok, ""},
        {"200 nested too deep on one line", 200, nested_result(100000, ""), "", 1, http_bad_reply,
         "Dravik answered, but its reply cannot be relayed: " + too_deep, too_deep},
        {"200 nested too deep over lines", 200, nested_result(max_json_depth + 1, "\n"), "", 1, http_bad_reply,
         "Dravik answered, but its reply cannot be relayed: " + too_deep, too_deep},
        {"200 nested far too deep over lines", 200, nested_result(100000, "\n"), "", 1, http_bad_reply,
         "Dravik answered, but its reply cannot be relayed: " + too_deep, too_deep},
        {"200 with JSON on one line", 200, R"({"jsonrpc":"2.0","result":{"b":1,"a":2},"id":1})",
         R"({"jsonrpc":"2.0","result":{"b":1,"a":2},"id":1})", 1, http_ok, ""},
        {"200 with pretty-printed JSON", 200, pretty_result,
         R"({"jsonrpc":"2.0","id":1,"result":{"z":[1,2],"a":"x y"}})", 1, http_ok, ""},
        {"200 with text that is not JSON", 200, "anything", "", 1, http_bad_reply,
         "Dravik answered, but its reply cannot be relayed: it is not JSON", "it is not JSON"},
        {"200 with two JSON lines", 200, "{}\n{}", "", 1, http_bad_reply,
         "Dravik answered, but its reply cannot be relayed: it is not JSON", "it is not JSON"},
        {"200 without a body", 200, "", "", 1, http_ok, "", "it is empty"},
        {"500 with a JSON-RPC error", 500, rpc_error, rpc_error, 1, http_ok,
         "Dravik returned HTTP 500 with a JSON-RPC reply -- relaying"},
        {"500 with a pretty-printed JSON-RPC error", 500, pretty_error,
         R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"x"}})", 1, http_ok,
         "Dravik returned HTTP 500 with a JSON-RPC reply -- relaying"},
        {"404 with a page", 404, "<html>no</html>", "", 0, http_bad_reply,
         "Dravik returned HTTP 404 \xE2\x80\x94 not a JSON-RPC reply"},
        {"202 for a notification", 202, "", "", 1, http_ok, "", "", R"({"jsonrpc":"2.0","method":"x"})"},
        // The editor takes a null id for a notification: whatever the request asked for may have run.
        {"202 for a request", 202, "", "", 1, http_ok, "", "it is no reply (HTTP 202)"},
        {"413 with a JSON-RPC error without the id", 413, unread(values_bound), "", 1, http_bad_reply,
         "Dravik refused the request unread: the Unreal Editor refused the request as too large (HTTP 413): " + values_bound,
         "", R"({"jsonrpc":"2.0","id":1,"method":"x"})",
         "the Unreal Editor refused the request as too large (HTTP 413): " + values_bound},
        {"400 with a JSON-RPC error without the id", 400, unread("Invalid JSON"), "", 1, http_bad_reply,
         "Dravik refused the request unread: the Unreal Editor refused the request (HTTP 400): Invalid JSON", "",
         R"({"jsonrpc":"2.0","id":1,"method":"x"})", "the Unreal Editor refused the request (HTTP 400): Invalid JSON"},
        {"200 with a JSON-RPC error without the id", 200, unread("Missing jsonrpc"), "", 1, http_bad_reply,
         "Dravik refused the request unread", "", R"({"jsonrpc":"2.0","id":"a","method":"x"})",
         "the Unreal Editor refused the request (HTTP 200): Missing jsonrpc"},
        // A request whose own id is null gets the editor's error as it came.
        {"200 with an error for a null id", 200, unread("Missing jsonrpc"), unread("Missing jsonrpc"), 1, http_ok, "",
         "", R"({"jsonrpc":"2.0","id":null,"method":"x"})"},
        // The editor keeps numbers as doubles: the reply carries the id in the request's own digits.
        {"200 with the id in other digits", 200, R"({"jsonrpc":"2.0","id":1.0,"result":{}})",
         R"({"jsonrpc":"2.0","id":1,"result":{}})", 1, http_ok, ""},
        // The client matches a reply to its request by the id it carries: a reply without it, or
        // without a result or an error, is no answer the client can take. The editor answered: what
        // was asked for may have run.
        {"200 without an id", 200, R"({"jsonrpc":"2.0","result":{"content":[]}})", "", 1, http_bad_reply,
         "Dravik answered, but its reply cannot be relayed: it carries no id", "it carries no id"},
        {"200 with the id only inside a string", 200, R"({"jsonrpc":"2.0","result":{"text":"{\"id\":1}"}})", "", 1,
         http_bad_reply, "Dravik answered, but its reply cannot be relayed: it carries no id", "it carries no id"},
        {"200 with the id in capitals", 200, R"({"jsonrpc":"2.0","ID":1,"result":{}})", "", 1, http_bad_reply,
         "Dravik answered, but its reply cannot be relayed: it carries no id", "it carries no id"},
        {"200 with neither a result nor an error", 200, R"({"jsonrpc":"2.0","id":1})", "", 1, http_bad_reply,
         "Dravik answered, but its reply cannot be relayed: it has neither a result nor an error",
         "it has neither a result nor an error"},
        {"200 with the reply inside an array", 200, R"([{"jsonrpc":"2.0","id":1,"result":{}}])", "", 1, http_bad_reply,
         "Dravik answered, but its reply cannot be relayed: it is no JSON-RPC reply object",
         "it is no JSON-RPC reply object"},
        {"200 with a reply over lines without an id", 200, "{\n\"jsonrpc\":\"2.0\",\n\"result\":{}}", "", 1,
         http_bad_reply, "Dravik answered, but its reply cannot be relayed: it carries no id", "it carries no id"},
        // Ids and their names the client reads as the reply's own: the reply goes as the editor wrote it.
        {"200 with the id after strings that hold ids", 200,
         R"({"jsonrpc":"2.0","result":{"t":"\"id\":2","k\\":"a\\"},"id":1})",
         R"({"jsonrpc":"2.0","result":{"t":"\"id\":2","k\\":"a\\"},"id":1})", 1, http_ok, ""},
        {"200 with the id's name escaped", 200, R"({"jsonrpc":"2.0","i\u0064":1,"result":{}})",
         R"({"jsonrpc":"2.0","i\u0064":1,"result":{}})", 1, http_ok, ""},
        {"200 with a null id and a result", 200, R"({"jsonrpc":"2.0","id":null,"result":{}})",
         R"({"jsonrpc":"2.0","id":1,"result":{}})", 1, http_ok, ""},
        // The editor is up and refused only this request: it stays online.
        {"413 for a request too large", 413, "Request body too large", "", 1, http_bad_reply,
         "Dravik returned HTTP 413 \xE2\x80\x94 the request of 37 bytes is too large for the editor"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        output.clear();
        editor_online().store(-1);
        fake_editor editor;
        editor.on_mcp = [&](const json&) { return fake_editor::answer{r.status, r.body}; };
        use_explicit_endpoint(editor.port());
        // The forward ends when the answer is read: the limit only bounds a hang, and must not cut
        // short the 200 KB rows on a loaded machine under the sanitizers.
        EXPECT_EQ(forward_to_editor(json::parse(r.request), 120.0), r.expected_reply);
        EXPECT_EQ(editor_online().load(), r.expected_online);
        EXPECT_EQ(last_forward_outcome(), r.expected_outcome);
        EXPECT_EQ(last_forward_unrelayable(), r.unrelayable);
        EXPECT_EQ(last_forward_refusal(), r.refusal.empty() && r.status == 413 && r.body.find("jsonrpc") == std::string::npos
                                              ? std::string(too_large_for_editor_text)
                                              : r.refusal);
        if (r.expected_log.empty()) {
            EXPECT_TRUE(output.logs().empty());
        } else {
            EXPECT_EQ(output.count_logs(r.expected_log), 1);
        }
        ASSERT_EQ(editor.requests().size(), 1u);
        EXPECT_EQ(editor.requests()[0].headers.find("X-Tessaron-Session")->second, "test-session");
    }
}

TEST_F(forwarding, TimeoutAgainstALiveEditorIsBusyNotOffline) {
    raw_http_server stalled([](platform::socket_t, const std::string&) { return false; });
    use_routed_editor(stalled.port(), platform::current_pid());
    editor_online().store(1);
    EXPECT_EQ(forward_to_editor(json::object(), 0.2), "");
    EXPECT_EQ(last_forward_outcome(), http_timed_out);
    EXPECT_EQ(editor_online().load(), 1);
    EXPECT_EQ(output.count_logs("Dravik busy -- request timed out after 0s against a live editor process"), 1);

    use_routed_editor(stalled.port(), dead_pid());
    EXPECT_EQ(forward_to_editor(json::object(), 0.2), "");
    EXPECT_EQ(editor_online().load(), 0);
    EXPECT_EQ(output.count_logs("Dravik unreachable"), 1);
}

TEST_F(forwarding, NothingIsSentWhileRoutingHasNoEditor) {
    // The last endpoint is still set, but routing no longer names an editor there.
    fake_editor old_endpoint;
    use_routed_editor(old_endpoint.port(), 0);
    EXPECT_EQ(forward_to_editor(json::parse(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"), 2.0), "");
    EXPECT_TRUE(old_endpoint.requests().empty());
    EXPECT_EQ(last_forward_outcome(), http_connect_failed);
    EXPECT_EQ(editor_online().load(), 0);
}

TEST_F(forwarding, LastOutcomeIsKeptPerThread) {
    use_explicit_endpoint(closed_port());
    forward_to_editor(json::object(), 1.0);
    EXPECT_EQ(last_forward_outcome(), http_connect_failed);
    int other_thread_outcome = -1;
    std::thread([&] { other_thread_outcome = last_forward_outcome(); }).join();
    EXPECT_EQ(other_thread_outcome, 0);
}

}  // namespace
