// The editor's health as the client sees it: identity checks of "/health", list-change
// announcements when the editor comes and goes, and the busy hold of an editor that stops answering.

#include "proxy_fixture.h"

#include <algorithm>

namespace e2e {
namespace {

class health_test : public proxy_test {
protected:
  // One state step of the proxy, run on its message loop.
  void state_step(proxy_session& session) {
    session.send(nlohmann::json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  }
  // Methods of the notifications written before the reply to a ping sent now.
  std::vector<std::string> notifications_before_ping(proxy_session& session) {
    const int id = ++pings_;
    auto reply = session.call_line("ping-" + std::to_string(id), "ping");
    EXPECT_TRUE(reply) << log();
    std::vector<std::string> methods = session.kept_notification_methods();
    while (!session.kept().empty()) session.next_line(std::chrono::milliseconds(0));
    return methods;
  }
  int pings_ = 0;
};

const std::vector<std::string> all_lists = {"notifications/tools/list_changed", "notifications/resources/list_changed",
                                            "notifications/prompts/list_changed"};

struct identity_case {
  std::string name;
  std::function<std::pair<int, std::string>(running_editor& editor, placeholder_process& other)> health; // pid, uproject
  std::function<std::string(running_editor& editor, placeholder_process& other)> mismatch; // empty: accepted
};

TEST_F(health_test, health_reply_must_name_the_routed_editor) {
  const std::vector<identity_case> cases = {
      {"same pid and project",
       [](running_editor& e, placeholder_process&) { return std::make_pair(e.process.pid(), e.server.identity().uproject_path); },
       [](running_editor&, placeholder_process&) { return std::string(); }},
      {"project written with doubled separators",
       [](running_editor& e, placeholder_process&) {
         std::string path = e.server.identity().uproject_path;
         path.insert(path.rfind('/'), "/");
         return std::make_pair(e.process.pid(), path);
       },
       [](running_editor&, placeholder_process&) { return std::string(); }},
      {"project written with backslashes",
       [](running_editor& e, placeholder_process&) {
         std::string path = e.server.identity().uproject_path;
         for (char& c : path)
           if (c == '/') c = '\\';
         return std::make_pair(e.process.pid(), path);
       },
       [](running_editor&, placeholder_process&) { return std::string(); }},
      {"other pid",
       [](running_editor& e, placeholder_process& other) { return std::make_pair(other.pid(), e.server.identity().uproject_path); },
       [](running_editor& e, placeholder_process& other) {
         return "(pid " + std::to_string(other.pid()) + " != routed pid " + std::to_string(e.process.pid()) + ")";
       }},
      {"other project",
       [](running_editor& e, placeholder_process&) { return std::make_pair(e.process.pid(), std::string("/elsewhere/Other.uproject")); },
       [](running_editor& e, placeholder_process&) {
         return "(uproject '/elsewhere/Other.uproject' != routed '" + e.server.identity().uproject_path + "')";
       }},
      {"project in other letter case",
       [](running_editor& e, placeholder_process&) {
         std::string path = e.server.identity().uproject_path;
         path.replace(path.rfind("Alpha.uproject"), 5, "ALPHA");
         return std::make_pair(e.process.pid(), path);
       },
       [](running_editor& e, placeholder_process&) {
         std::string path = e.server.identity().uproject_path;
         const std::string shown = path;
         path.replace(path.rfind("Alpha.uproject"), 5, "ALPHA");
         return "(uproject '" + path + "' != routed '" + shown + "')";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    editors.clear();
    std::filesystem::remove_all(instances_folder(local_app_data));
    placeholder_process other;
    running_editor& editor = add_editor("Alpha");
    auto [pid, uproject] = c.health(editor, other);
    editor.server.set_health_identity(pid, uproject);
    proxy_session& session = start();
    state_step(session);
    const std::string mismatch = c.mismatch(editor, other);
    const nlohmann::json reply =
        session.call(1, "tools/call", {{"name", "dravik_status"}, {"arguments", nlohmann::json::object()}});
    if (mismatch.empty()) {
      EXPECT_EQ(editor.server.rpc_requests("tools/call").size(), 1u) << log();
      EXPECT_EQ(reply["result"]["isError"], false);
      EXPECT_EQ(log().find("identity mismatch"), std::string::npos) << log();
    } else {
      const std::string line = "[dravik-proxy] editor identity mismatch on pid=" + std::to_string(editor.process.pid()) +
                               " " + mismatch + " -- dropping and re-resolving";
      EXPECT_TRUE(logged(line)) << log();
      // Once dropped, nothing more goes to that editor: the call gets the no-editor answer.
      EXPECT_TRUE(editor.server.rpc_requests("tools/call").empty());
      EXPECT_EQ(first_text(reply), not_running_text("dravik_status"));
      // A second mismatch of the same pid is not logged again.
      state_step(session);
      notifications_before_ping(session);
      const std::string text = log();
      EXPECT_EQ(text.find(line), text.rfind(line)) << text;
    }
    ASSERT_EQ(session.finish(), std::optional<int>(0));
    proxy.reset();
  }
}

TEST_F(health_test, editor_coming_and_going_announces_list_changes) {
  proxy_session& session = start();
  const nlohmann::json init = session.call(1, "initialize", {{"protocolVersion", "2025-06-18"}});
  EXPECT_EQ(init["result"]["capabilities"]["tools"]["listChanged"], true);
  state_step(session);
  const std::vector<std::string> offline_names = tool_names(session.call(2, "tools/list"));
  EXPECT_EQ(std::find(offline_names.begin(), offline_names.end(), "editor_query"), offline_names.end());
  // The first step records the state without announcing anything.
  EXPECT_EQ(notifications_before_ping(session), std::vector<std::string>{});

  running_editor& editor = add_editor("Alpha");
  // The call finds the new editor; the next state step announces the three lists, once.
  EXPECT_EQ(session.call(3, "tools/call", {{"name", "dravik_status"}, {"arguments", nlohmann::json::object()}})["result"]["isError"], false)
      << log();
  state_step(session);
  EXPECT_EQ(notifications_before_ping(session), all_lists) << log();
  EXPECT_TRUE(logged("[dravik-proxy] Dravik went online -- sending tools/, resources/, prompts/list_changed"));
  const std::vector<std::string> online_names = tool_names(session.call(4, "tools/list"));
  EXPECT_NE(std::find(online_names.begin(), online_names.end(), "editor_query"), online_names.end());
  state_step(session);
  EXPECT_EQ(notifications_before_ping(session), std::vector<std::string>{});

  // The notifications carry exactly two members.
  editor.crash();
  state_step(session);
  auto first = session.notification("notifications/tools/list_changed");
  ASSERT_TRUE(first) << log();
  EXPECT_EQ(first->dump(), R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})");
  std::vector<std::string> rest = notifications_before_ping(session);
  EXPECT_EQ(rest, (std::vector<std::string>{all_lists[1], all_lists[2]}));
  EXPECT_TRUE(logged("[dravik-proxy] Dravik went offline -- sending tools/, resources/, prompts/list_changed (editor "
                       "process gone: tool list reduced to proxy/offline tools; editor tools return automatically when "
                       "the editor restarts)"))
      << log();
  const std::vector<std::string> after = tool_names(session.call(5, "tools/list"));
  EXPECT_EQ(std::find(after.begin(), after.end(), "editor_query"), after.end());
}

TEST_F(health_test, editor_that_stops_answering_while_alive_is_held_online) {
  running_editor& editor = add_editor("Alpha");
  proxy_session& session = start();
  state_step(session);
  EXPECT_EQ(notifications_before_ping(session), std::vector<std::string>{});
  // /health stalls past the proxy's 3-second probe limit while the process lives on.
  editor.server.on_health([](const http_request_record&) { return http_reply::stall(); });
  state_step(session);
  EXPECT_TRUE(session.process().wait_stderr(
      "[dravik-proxy] Editor busy (process alive) -- holding 'online', not sending list_changed", reply_wait))
      << log();
  EXPECT_EQ(notifications_before_ping(session), std::vector<std::string>{});
  state_step(session);
  EXPECT_EQ(notifications_before_ping(session), std::vector<std::string>{});
  const std::string busy = "Editor busy (process alive)";
  std::string text = log();
  EXPECT_EQ(text.find(busy), text.rfind(busy)) << "one busy line per busy spell\n" << text;
  // It answers again: nothing is announced.
  editor.server.on_health({});
  editor.server.release_stalled();
  state_step(session);
  EXPECT_EQ(notifications_before_ping(session), std::vector<std::string>{});
  // A new busy spell logs the line again.
  editor.server.on_health([](const http_request_record&) { return http_reply::stall(); });
  state_step(session);
  notifications_before_ping(session);
  EXPECT_TRUE(session.process().wait_stderr(busy, reply_wait, 2)) << log();
  editor.server.on_health({});
  editor.server.release_stalled();
}

TEST_F(health_test, list_held_offline_is_announced_again_until_fetched) {
  set_env(env, "DRAVIK_STALE_NUDGE_S", "1");
  proxy_session& session = start();
  state_step(session);
  session.call(1, "tools/list"); // served without the editor: "tools" is held offline
  notifications_before_ping(session);
  running_editor& editor = add_editor("Alpha");
  session.call(2, "tools/call", {{"name", "dravik_status"}, {"arguments", nlohmann::json::object()}});
  state_step(session);
  EXPECT_EQ(notifications_before_ping(session), all_lists);
  // The client does not list again: the health thread re-announces the tools list only.
  auto again = session.notification("notifications/tools/list_changed", std::chrono::seconds(40));
  ASSERT_TRUE(again) << log();
  EXPECT_TRUE(logged("[dravik-proxy] Client still holding offline tools list(s) -- re-announcing list_changed"))
      << log();
  for (const auto& method : session.kept_notification_methods()) EXPECT_EQ(method, all_lists[0]);
  (void)editor;
}

// The health thread keeps running while the input closes: the proxy must end with status 0 however
// far its cycle has got, not touch state that is being torn down.
TEST_F(health_test, input_closing_mid_health_cycle_ends_cleanly) {
  add_editor("Busy");
  set_env(env, "DRAVIK_TEST_HEALTH_CYCLE_MS", "1");
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE(run);
    proxy_session& session = start();
    ASSERT_TRUE(session.call_line(1, "ping")) << log();
    if (run % 2 == 1) logged("Health poll started");
    EXPECT_EQ(session.finish(), std::optional<int>(0)) << log();
  }
}

} // namespace
} // namespace e2e
