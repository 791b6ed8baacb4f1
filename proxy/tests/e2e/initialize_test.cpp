// initialize and server/discover with an editor running: the editor's answer with the proxy's list
// capabilities in place of the editor's, and the fallbacks when the editor fails.

#include "proxy_fixture.h"

namespace e2e {
namespace {

class initialize_test : public proxy_test {};

const std::string online_meta =
    R"("_meta":{"editor_status":"online","project_name":"Alpha","dev.dravik/editor_status":"online",)"
    R"("dev.dravik/project_name":"Alpha","io.modelcontextprotocol/serverInfo":{"name":"dravik-proxy","version":"1.2.0"}},)"
    R"("resultType":"complete")";

TEST_F(initialize_test, editor_answer_is_relayed_with_proxy_list_capabilities) {
  running_editor& editor = add_editor("Alpha");
  proxy_session& session = start();
  EXPECT_EQ(session.call_line(1, "initialize", {{"protocolVersion", "2025-06-18"}, {"clientInfo", {{"name", "c"}, {"version", "1"}}}}),
            R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"logging":{},"prompts":{"listChanged":true},)"
            R"("resources":{"listChanged":true,"subscribe":false},"tools":{"listChanged":true}},)"
            R"("instructions":"Dravik editor server for project Alpha.","protocolVersion":"2025-06-18",)"
            R"("serverInfo":{"name":"dravik","version":"0.35.0"},)" + online_meta + "}}");
  EXPECT_TRUE(logged("[dravik-proxy] Initialized (forwarded to editor)"));
  auto sent = editor.server.rpc_requests("initialize");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"clientInfo":{"name":"c","version":"1"},"protocolVersion":"2025-06-18"}})");
}

TEST_F(initialize_test, editor_capabilities_that_are_not_an_object_are_replaced) {
  running_editor& editor = add_editor("Alpha");
  editor.server.on("initialize", [](const nlohmann::json& message, const http_request_record&) {
    nlohmann::ordered_json reply = {{"jsonrpc", "2.0"}, {"id", message["id"]},
                                    {"result", {{"protocolVersion", "2025-03-26"}, {"capabilities", "none"}}}};
    return http_reply::json(reply);
  });
  proxy_session& session = start();
  const nlohmann::json reply = session.call(1, "initialize", {{"protocolVersion", "2025-03-26"}});
  EXPECT_EQ(reply["result"]["capabilities"],
            nlohmann::json::parse(R"({"prompts":{"listChanged":true},"resources":{"listChanged":true,"subscribe":false},"tools":{"listChanged":true}})"));
  EXPECT_EQ(reply["result"]["protocolVersion"], "2025-03-26");
}

TEST_F(initialize_test, editor_error_is_relayed_unchanged) {
  running_editor& editor = add_editor("Alpha");
  const std::string error = R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Unsupported protocol version"}})";
  editor.server.on("initialize", [&](const nlohmann::json&, const http_request_record&) {
    return http_reply::text(400, error, "application/json");
  });
  proxy_session& session = start();
  EXPECT_EQ(session.call_line(1, "initialize", {{"protocolVersion", "1999-01-01"}}), error);
  EXPECT_TRUE(logged("[dravik-proxy] Initialized (forwarded to editor)"));
}

TEST_F(initialize_test, editor_that_does_not_answer_in_five_seconds_gets_the_local_answer) {
  running_editor& editor = add_editor("Alpha");
  editor.server.on("initialize", [](const nlohmann::json&, const http_request_record&) { return http_reply::stall(); });
  proxy_session& session = start();
  const nlohmann::json reply = session.call(1, "initialize", {{"protocolVersion", "2025-06-18"}});
  EXPECT_EQ(reply["result"]["serverInfo"], nlohmann::json({{"name", "dravik-proxy"}, {"version", "1.2.0"}}));
  EXPECT_FALSE(reply.contains("error"));
  EXPECT_TRUE(logged("[dravik-proxy] Initialized (editor down, using local fallback)"));
  editor.server.release_stalled();
}

TEST_F(initialize_test, discover_asks_the_editor_for_its_instructions) {
  running_editor& editor = add_editor("Alpha");
  proxy_session& session = start();
  const nlohmann::json reply = session.call(1, "server/discover");
  EXPECT_EQ(reply["result"]["instructions"], "Dravik editor server for project Alpha.");
  EXPECT_EQ(reply["result"]["ttlMs"], 300000);
  auto sent = editor.server.rpc_requests("initialize");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body,
            R"({"id":"dravik-discover-instructions","jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},)"
            R"("clientInfo":{"name":"dravik-proxy","version":"1.2.0"},"protocolVersion":"2025-06-18"}})");
}

} // namespace
} // namespace e2e
