// dravik_proxy relaying to the real stand-in editor, whose HTTP server keeps connections open and
// answers a body past its bound with 413 before reading it: what the client is told, and that the
// proxy goes on answering.

#include "proxy_fixture.h"
#include "support/LoopbackHttp.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace e2e {
namespace {

using namespace std::chrono_literals;

class standin_relay_test : public proxy_test {
protected:
  void SetUp() override {
    proxy_test::SetUp();
    port = EndpointTest::FreeLoopbackPort();
    editor = std::make_unique<child_process>(launch_options{
        DRAVIK_STANDIN_EDITOR_PATH,
        {"--project", DRAVIK_DEMO_PROJECT_PATH, "--port", std::to_string(port), "--demo-content"},
        current_environment({{"LOCALAPPDATA", (editor_home.path() / "localappdata").string()},
                             {"HOME", editor_home.path().string()}}),
        {}});
    ASSERT_TRUE(editor->wait_stderr("Sentinel file written: ", 90s)) << editor->stderr_text();
    set_env(env, "DRAVIK_URL", "http://127.0.0.1:" + std::to_string(port) + "/mcp");
  }
  void TearDown() override {
    proxy_test::TearDown();
    if (editor) {
      editor->signal(SIGTERM);
      EXPECT_EQ(editor->wait_exit(60s), std::optional<int>(0)) << editor->stderr_text();
    }
  }
  nlohmann::json call(proxy_session& session, const nlohmann::json& id, const std::string& method,
                      const nlohmann::json& params = nlohmann::json::object(),
                      std::chrono::milliseconds limit = reply_wait) {
    const auto line = session.call_line(id, method, params, limit);
    EXPECT_TRUE(line) << log();
    return nlohmann::json::parse(line.value_or(R"({"result":{}})"));
  }

  temp_folder editor_home{"dravik-relay-editor"};
  int port = 0;
  std::unique_ptr<child_process> editor;
};

TEST_F(standin_relay_test, request_the_editor_refuses_as_too_large_is_reported_as_such) {
  proxy_session& session = start();
  call(session, 1, "initialize", {{"protocolVersion", "2025-06-18"}});
  // Past the editor's 64 MiB bound: it answers 413 after the head and closes, the body half sent.
  // Reading, checking and sending 66 MiB is a slow relayed call, more so under the sanitizers.
  const nlohmann::json refused =
      call(session, 2, "tools/call",
           {{"name", "dravik_status"}, {"arguments", {{"pad", std::string(66u << 20, 'x')}}}}, 300s);
  EXPECT_EQ(refused["result"]["isError"], true) << refused.dump().substr(0, 400);
  EXPECT_EQ(first_text(refused).rfind("Tool 'dravik_status' was not run: the Unreal Editor refused the request as too "
                                      "large (HTTP 413).",
                                      0),
            0u)
      << first_text(refused) << "\n" << log();
  // The editor stays online and the next calls go through.
  const nlohmann::json ping = call(session, 3, "ping");
  EXPECT_EQ(ping["result"], nlohmann::json::object()) << ping;
  const nlohmann::json status = call(session, 4, "tools/call", {{"name", "dravik_status"}, {"arguments", nlohmann::json::object()}});
  EXPECT_EQ(status["result"].value("isError", true), false) << status;
  EXPECT_EQ(status["result"]["_meta"]["editor_status"], "online") << status;
}

TEST_F(standin_relay_test, requests_the_editor_refuses_unread_are_answered_with_their_own_id) {
  proxy_session& session = start();
  call(session, 1, "initialize", {{"protocolVersion", "2025-06-18"}});
  // The editor answers these with a JSON-RPC error whose id is null: it could not read the request's.
  struct row {
    std::string name;
    nlohmann::json arguments;
    std::string text;  // how the tool error begins
  };
  const std::vector<row> rows = {
      {"over the editor's bound of JSON values", {{"pad", std::vector<int>(200001, 0)}},
       "Tool 'dravik_status' was not run: the Unreal Editor refused the request as too large (HTTP 413): Request too "
       "large: the body holds more than 200000 JSON values"},
      {"a string holding U+0000", {{"text", std::string("a\0b", 3)}},
       "Tool 'dravik_status' was not run: the Unreal Editor refused the request (HTTP 400): Invalid JSON"},
      // A call the editor reads and runs, for comparison.
      {"ordinary arguments", {{"text", "ab"}}, ""},
  };
  int id = 10;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const nlohmann::json reply = call(session, ++id, "tools/call", {{"name", "dravik_status"}, {"arguments", r.arguments}}, 120s);
    EXPECT_EQ(reply.value("id", nlohmann::json()), id) << reply.dump().substr(0, 400);
    EXPECT_EQ(reply.value("result", nlohmann::json::object()).value("isError", r.text.empty()), !r.text.empty())
        << reply.dump().substr(0, 400);
    if (!r.text.empty()) EXPECT_EQ(first_text(reply).rfind(r.text, 0), 0u) << first_text(reply);
    // Any other request is answered with its own id, as an error that says why.
    const nlohmann::json other = call(session, "other-" + std::to_string(id), "custom/thing", {{"arguments", r.arguments}}, 120s);
    EXPECT_EQ(other.value("id", nlohmann::json()), "other-" + std::to_string(id)) << other.dump().substr(0, 400);
    if (!r.text.empty()) {
      const nlohmann::json error = other.value("error", nlohmann::json::object());
      EXPECT_EQ(error.value("code", 0), -32600) << other.dump().substr(0, 400);
      EXPECT_EQ(error.value("message", "").rfind("Invalid Request: the Unreal Editor refused the request", 0), 0u)
          << other.dump().substr(0, 400);
    }
  }
  // The editor stayed online throughout.
  const nlohmann::json status = call(session, 99, "tools/call", {{"name", "dravik_status"}, {"arguments", nlohmann::json::object()}});
  EXPECT_EQ(status["result"]["_meta"]["editor_status"], "online") << status;
}

TEST_F(standin_relay_test, many_relayed_calls_share_one_connection) {
  proxy_session& session = start();
  call(session, 1, "initialize", {{"protocolVersion", "2025-06-18"}});
  for (int i = 0; i < 50; ++i) {
    const nlohmann::json reply =
        call(session, 100 + i, "tools/call", {{"name", "dravik_get_async_job"}, {"arguments", {{"job_id", "job_" + std::to_string(i)}}}});
    ASSERT_EQ(first_text(reply), "Job not found: job_" + std::to_string(i)) << reply;
    ASSERT_EQ(tool_names(call(session, 1000 + i, "tools/list")).empty(), false);
  }
  // The forwards use one connection and the health probe at most one more: count the proxy's
  // connections to the editor's port.
  std::size_t connections = 0;
  std::ifstream tcp("/proc/" + std::to_string(session.process().pid()) + "/net/tcp");
  char port_hex[8];
  std::snprintf(port_hex, sizeof port_hex, ":%04X", port);
  for (std::string line; std::getline(tcp, line);) {
    // Lines of the proxy's own sockets cannot be told apart here from the editor's: count the
    // established connections whose remote end is the editor's port.
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (remote.size() >= 5 && remote.substr(remote.size() - 5) == port_hex && state == "01") ++connections;
  }
  EXPECT_GE(connections, 1u);
  EXPECT_LE(connections, 2u) << "the relay opened a connection per call";
}

}  // namespace
}  // namespace e2e
