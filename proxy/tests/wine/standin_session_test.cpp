// dravik_proxy as an MCP client starts it, with DRAVIK_URL at a loopback port where the real stand-in
// editor comes up only later: the proxy answers alone, announces the editor's arrival, then relays
// to it. Run for the native build and for the Windows build under Wine.

#include "proxy_fixture.h"
#include "support/LoopbackHttp.h"

#include <algorithm>
#include <csignal>

namespace e2e {
namespace {

using namespace std::chrono_literals;

class standin_session_test : public proxy_test {
protected:
  // Every reply line ends with a bare line feed: standard output is binary on every platform.
  std::string line(std::optional<std::string> reply) {
    EXPECT_TRUE(reply) << log();
    if (!reply) return "{}";
    EXPECT_EQ(reply->find('\r'), std::string::npos) << *reply;
    return *reply;
  }
  nlohmann::json call(const nlohmann::json& id, const std::string& method,
                      const nlohmann::json& params = nlohmann::json::object()) {
    return nlohmann::json::parse(line(proxy->call_line(id, method, params)));
  }
};

std::vector<std::string> missing(const std::vector<std::string>& names, const std::vector<std::string>& wanted) {
  std::vector<std::string> absent;
  for (const auto& name : wanted)
    if (std::find(names.begin(), names.end(), name) == names.end()) absent.push_back(name);
  return absent;
}

TEST_F(standin_session_test, answers_alone_then_relays_once_the_editor_serves) {
  const int port = EndpointTest::FreeLoopbackPort();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
  set_env(env, "DRAVIK_URL", url);
  proxy_session& session = start();
  // Standard error stays in text mode: Windows ends its lines with CR LF.
  EXPECT_TRUE(logged("[dravik-proxy] Started. Forwarding to " + url + (proxy_under_wine() ? "\r\n" : "\n"))) << log();

  // No editor yet: the proxy answers on its own.
  const nlohmann::json init = call(1, "initialize",
                                   {{"protocolVersion", "2025-06-18"},
                                    {"capabilities", nlohmann::json::object()},
                                    {"clientInfo", {{"name", "wine-test"}, {"version", "1"}}}});
  EXPECT_EQ(init["result"]["serverInfo"], nlohmann::json({{"name", "dravik-proxy"}, {"version", "1.2.0"}})) << init;
  EXPECT_EQ(init["result"]["protocolVersion"], "2025-06-18");
  session.send(nlohmann::json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  const nlohmann::json offline_list = call(2, "tools/list");
  EXPECT_EQ(missing(tool_names(offline_list), {"build.run", "crash.get_dump", "pak.inspect", "source_query"}),
            std::vector<std::string>{});
  EXPECT_EQ(offline_list["result"]["_meta"]["editor_status"], "offline");
  // A plain ping answers exactly {}, with or without an editor.
  const nlohmann::json offline_ping = call(3, "ping");
  EXPECT_EQ(offline_ping["result"], nlohmann::json::object()) << offline_ping;

  // The stand-in editor comes up on that port.
  const temp_folder editor_home("dravik-wine-editor");
  child_process editor(launch_options{DRAVIK_STANDIN_EDITOR_PATH,
                                      {"--project", DRAVIK_DEMO_PROJECT_PATH, "--port", std::to_string(port), "--demo-content"},
                                      current_environment({{"LOCALAPPDATA", (editor_home.path() / "localappdata").string()},
                                                           {"HOME", editor_home.path().string()}}),
                                      {}});
  ASSERT_TRUE(editor.wait_stderr("Sentinel file written: ", 90s)) << editor.stderr_text();
  ASSERT_TRUE(session.notification("notifications/tools/list_changed", 60s))
      << "the proxy never announced the editor\n" << log();

  const nlohmann::json online_list = call(4, "tools/list");
  const std::vector<std::string> names = tool_names(online_list);
  EXPECT_EQ(missing(names, {"build.run", "crash.get_dump", "demo_query", "dravik_get_async_job", "dravik_status"}),
            std::vector<std::string>{});
  EXPECT_EQ(std::find(names.begin(), names.end(), "source_query"), names.end()) << "offline tools while the editor runs";

  const nlohmann::json status = call(5, "tools/call", {{"name", "dravik_status"}, {"arguments", nlohmann::json::object()}});
  ASSERT_EQ(status["result"].value("isError", true), false) << status;
  const nlohmann::json status_result = nlohmann::json::parse(first_text(status), nullptr, false);
  EXPECT_EQ(status_result.value("server_port", 0), port) << first_text(status);
  EXPECT_EQ(status_result.value("server_running", false), true);
  EXPECT_EQ(status["result"]["_meta"]["editor_status"], "online");

  // The editor's failed call reaches the client as the editor wrote it.
  const nlohmann::json missing_job =
      call(6, "tools/call", {{"name", "dravik_get_async_job"}, {"arguments", {{"job_id", "job_nope"}}}});
  EXPECT_EQ(missing_job["result"]["isError"], true) << missing_job;
  EXPECT_EQ(first_text(missing_job), "Job not found: job_nope");

  const nlohmann::json online_ping = call(7, "ping");
  EXPECT_EQ(online_ping["result"], nlohmann::json::object()) << online_ping;

  editor.signal(SIGTERM);
  EXPECT_EQ(editor.wait_exit(60s), std::optional<int>(0)) << editor.stderr_text();
}

} // namespace
} // namespace e2e
