// The fake editor must speak HTTP/1.1 and JSON-RPC as the editor does; an independent HTTP client
// (cpp-httplib) checks its wire form, so that a fault found through it is the proxy's.

#include "fake_editor.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace e2e {
namespace {

httplib::Result post(fake_editor& editor, const nlohmann::json& message) {
  httplib::Client client("127.0.0.1", editor.port());
  client.set_read_timeout(10, 0);
  return client.Post("/mcp", httplib::Headers{{"X-Tessaron-Session", "s-1"}}, message.dump(), "application/json");
}

TEST(fake_editor_test, answers_like_the_editor) {
  fake_editor editor(editor_identity{4242, "/p/Alpha/Alpha.uproject", "Alpha"});

  auto init = post(editor, {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"protocolVersion", "2025-03-26"}}}});
  ASSERT_TRUE(init);
  EXPECT_EQ(init->status, 200);
  EXPECT_EQ(init->get_header_value("Content-Length"), std::to_string(init->body.size()));
  const nlohmann::json result = nlohmann::json::parse(init->body)["result"];
  EXPECT_EQ(result["protocolVersion"], "2025-03-26");
  EXPECT_EQ(result["serverInfo"], nlohmann::json({{"name", "dravik"}, {"version", "0.35.0"}}));

  auto call = post(editor, {{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"},
                            {"params", {{"name", "editor_query"}, {"arguments", {{"action", "tail_log"}}}}}});
  ASSERT_TRUE(call);
  const nlohmann::json text = nlohmann::json::parse(nlohmann::json::parse(call->body)["result"]["content"][0]["text"].get<std::string>());
  EXPECT_EQ(text["_tessaron_session_id"], "s-1");
  EXPECT_EQ(text["arguments"]["action"], "tail_log");

  auto notification = post(editor, {{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}});
  ASSERT_TRUE(notification);
  EXPECT_EQ(notification->status, 202);
  EXPECT_EQ(notification->body, "");

  httplib::Client client("127.0.0.1", editor.port());
  auto health = client.Get("/health");
  ASSERT_TRUE(health);
  const nlohmann::json body = nlohmann::json::parse(health->body);
  EXPECT_EQ(body["pid"], 4242);
  EXPECT_EQ(body["uproject_path"], "/p/Alpha/Alpha.uproject");

  ASSERT_EQ(editor.requests().size(), 4u);
  EXPECT_EQ(editor.rpc_requests("tools/call").at(0).header("x-tessaron-session"), "s-1");
}

TEST(fake_editor_test, scripted_framings_reach_a_client_as_written) {
  fake_editor editor(editor_identity{1, "", "Alpha"});
  const std::string body = R"({"jsonrpc":"2.0","id":1,"result":{}})";
  editor.on("ping", [&](const nlohmann::json&, const http_request_record&) {
    http_reply reply = http_reply::text(200, body, "application/json");
    reply.frame = http_reply::framing::chunked;
    return reply;
  });
  auto chunked = post(editor, {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}});
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->get_header_value("Transfer-Encoding"), "chunked");
  EXPECT_EQ(chunked->body, body);

  editor.on("ping", [&](const nlohmann::json&, const http_request_record&) {
    http_reply reply = http_reply::text(200, body, "application/json");
    reply.frame = http_reply::framing::until_close;
    return reply;
  });
  auto until_close = post(editor, {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}});
  ASSERT_TRUE(until_close);
  EXPECT_FALSE(until_close->has_header("Content-Length"));
  EXPECT_EQ(until_close->body, body);
}

TEST(fake_editor_test, stalled_answer_ends_when_released_and_stop_refuses_connections) {
  fake_editor editor(editor_identity{1, "", "Alpha"});
  editor.on("ping", [](const nlohmann::json&, const http_request_record&) { return http_reply::stall(); });
  std::thread caller([&] {
    httplib::Client client("127.0.0.1", editor.port());
    client.set_read_timeout(30, 0);
    auto result = client.Post("/mcp", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "application/json");
    EXPECT_FALSE(result); // closed without an answer
  });
  ASSERT_TRUE(editor.wait_for("ping", 1, std::chrono::seconds(20)));
  editor.release_stalled();
  caller.join();

  const int port = editor.port();
  editor.stop();
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5, 0);
  EXPECT_FALSE(client.Get("/health"));
}

} // namespace
} // namespace e2e
