// The relay over kept connections: an editor that closes an idle connection, one restarted on the
// same port, another project's editor that takes over a port, and stray answers on a connection.

#include "proxy_fixture.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

class relay_test : public proxy_test {
protected:
  // Calls dravik_status with an argument of its own (the duplicate guard must not interfere).
  nlohmann::json call_status(proxy_session& session) {
    ++calls_;
    return session.call(calls_, "tools/call", {{"name", "dravik_status"}, {"arguments", {{"n", calls_}}}});
  }
  // Whether the reply is the editor's answer to call number `n` (the fake editor echoes the arguments).
  static bool editor_answered(const nlohmann::json& reply, int n) {
    const nlohmann::json action = nlohmann::json::parse(first_text(reply), nullptr, false);
    return reply.value("id", -1) == n && reply["result"].value("isError", true) == false && action.is_object() &&
           action["arguments"] == nlohmann::json{{"n", n}};
  }
  // How many tools/call requests carrying {"n": n} reached the editor.
  static std::size_t arrivals(const running_editor& editor, int n) {
    std::size_t count = 0;
    for (const auto& request : editor.server.rpc_requests("tools/call")) {
      const nlohmann::json message = request.editor_json();
      const nlohmann::json* params = editor_member(message, "params");
      count += params && params->is_object() && params->value("arguments", nlohmann::json()) == nlohmann::json{{"n", n}} ? 1 : 0;
    }
    return count;
  }
  int calls_ = 0;
};

TEST_F(relay_test, every_call_reaches_an_editor_that_closes_idle_connections_exactly_once) {
  struct row {
    std::string name;
    connection_policy policy;
  };
  const std::vector<row> rows = {
      // The connection stops being read as soon as an answer is out and closes a moment later: the
      // next call meets it still open, is sent, and the connection ends under it, unread.
      {"closed 300 ms after each answer, unread", {true, 0ms, 300ms}},
      {"closed after 1 s idle", {true, 1000ms, 250ms}},
      {"never closed", {true, std::nullopt, 0ms}},
      {"one connection per request", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    editors.clear();
    std::filesystem::remove_all(instances_folder(local_app_data));
    running_editor& editor = add_editor("Alpha");
    editor.server.set_connection_policy(r.policy);
    proxy_session& session = start();
    for (int i = 0; i < 10; ++i) {
      const nlohmann::json reply = call_status(session);
      EXPECT_TRUE(editor_answered(reply, calls_)) << reply.dump() << "\n" << log();
      EXPECT_EQ(arrivals(editor, calls_), 1u);
    }
    ASSERT_EQ(session.finish(), std::optional<int>(0));
    proxy.reset();
  }
}

TEST_F(relay_test, call_sent_while_an_idle_connection_is_being_closed_arrives_once) {
  // As an editor closes an idle connection: it stops reading it, then closes it a while later. A
  // call sent in between meets an open connection that ends under it without a byte of an answer.
  running_editor& editor = add_editor("Alpha");
  editor.server.set_connection_policy({true, 500ms, 3000ms});
  proxy_session& session = start();
  EXPECT_TRUE(editor_answered(call_status(session), calls_)) << log();
  ASSERT_TRUE(editor.server.wait_for_idle_stops(1, 30s));
  const nlohmann::json reply = call_status(session);
  EXPECT_TRUE(editor_answered(reply, calls_)) << reply.dump() << "\n" << log();
  EXPECT_EQ(arrivals(editor, calls_), 1u);
  // The editor stays online: nothing else sees it go.
  EXPECT_EQ(reply["result"]["_meta"]["editor_status"], "online") << reply.dump();
  EXPECT_EQ(log().find("Dravik unreachable"), std::string::npos) << log();

  // A long idle, after which the editor has closed the connection: the next call goes on a new one.
  ASSERT_TRUE(editor.server.wait_for_idle_closes(1, 30s));
  EXPECT_TRUE(editor_answered(call_status(session), calls_)) << log();
  EXPECT_EQ(arrivals(editor, calls_), 1u);
}

TEST_F(relay_test, editor_restarted_on_the_same_port_gets_the_next_call) {
  add_project_file("Alpha.uproject");
  const std::string uproject = proxy_path_text(work / "Alpha.uproject");
  running_editor* editor = &add_editor("Alpha", uproject);
  editor->server.set_connection_policy({true, std::nullopt, 0ms});
  const int port = editor->server.port();
  proxy_session& session = start();
  EXPECT_TRUE(editor_answered(call_status(session), calls_)) << log();
  // The editor exits (its instance file goes with it) and starts again on its port.
  std::filesystem::remove(editor->instance_file);
  editors.clear();
  editor = &add_editor("Alpha", uproject, true, port);
  editor->server.set_connection_policy({true, std::nullopt, 0ms});
  const nlohmann::json reply = call_status(session);
  EXPECT_TRUE(editor_answered(reply, calls_)) << reply.dump() << "\n" << log();
  EXPECT_EQ(arrivals(*editor, calls_), 1u);
}

TEST_F(relay_test, another_projects_editor_on_the_routed_port_never_gets_the_call) {
  add_project_file("Alpha.uproject");
  running_editor& alpha = add_editor("Alpha", proxy_path_text(work / "Alpha.uproject"));
  alpha.server.set_connection_policy({true, std::nullopt, 0ms});
  const int port = alpha.server.port();
  // The call, not the health poll, is the first to meet the port again: a poll that fell between the crash and
  // the other editor's start would find it refused and route elsewhere first.
  set_env(env, "DRAVIK_TEST_HEALTH_CYCLE_MS", "60000");
  proxy_session& session = start();
  EXPECT_TRUE(editor_answered(call_status(session), calls_)) << log();
  // The routed editor ends (its instance file stays, as after a crash) and an editor of another
  // project starts on the same port before the health poll has looked again.
  alpha.crash();
  running_editor& beta = add_editor("Beta", {}, true, port);
  const nlohmann::json reply = call_status(session);
  EXPECT_TRUE(beta.server.rpc_requests("tools/call").empty()) << log();
  EXPECT_EQ(reply["result"]["isError"], true) << reply.dump();
  EXPECT_EQ(first_text(reply).rfind("This MCP server's working directory belongs to Unreal project 'Alpha'", 0), 0u)
      << first_text(reply);
}

TEST_F(relay_test, closing_the_routed_editor_moves_the_call_to_the_other_editor_of_the_project) {
  struct row {
    std::string name;
    std::function<void(running_editor&)> close;  // null: the routed editor stays
  };
  const std::vector<row> rows = {
      {"process ended, instance file left", [](running_editor& e) { e.crash(); }},
      {"process ended, instance file removed", [](running_editor& e) {
         std::filesystem::remove(e.instance_file);
         e.crash();
       }},
      {"process alive, no longer listening", [](running_editor& e) { e.stop_serving(); }},
      {"routed editor stays", nullptr},
  };
  add_project_file("Alpha.uproject");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    editors.clear();
    std::filesystem::remove_all(instances_folder(local_app_data));
    running_editor& older = add_editor("Alpha", proxy_path_text(work / "Alpha.uproject"), false);
    running_editor& newer = add_editor("Alpha", proxy_path_text(work / "Alpha.uproject"), false);
    for (running_editor* e : {&older, &newer}) {
      instance_record record = e->record();
      record.started = e == &older ? iso8601_utc(-3) : iso8601_utc(-2);
      e->instance_file = write_instance_file(local_app_data, record);
      e->server.set_connection_policy({true, std::nullopt, 0ms});
    }
    proxy_session& session = start();
    EXPECT_TRUE(editor_answered(call_status(session), calls_)) << log();
    EXPECT_EQ(arrivals(newer, calls_), 1u);
    if (r.close) r.close(newer);
    const nlohmann::json reply = call_status(session);
    EXPECT_TRUE(editor_answered(reply, calls_)) << reply.dump() << "\n" << log();
    EXPECT_EQ(arrivals(r.close ? older : newer, calls_), 1u);
    ASSERT_EQ(session.finish(), std::optional<int>(0));
    proxy.reset();
  }
}

TEST_F(relay_test, call_whose_editor_ends_during_it_is_never_sent_again) {
  // Each way the first try of a call can end. An editor that closes the call's kept connection as
  // idle never began it: the call goes once more, to that editor. An editor that ends, or shuts its
  // connections, while it has the call may have run it: the call is sent nowhere again, though
  // another editor of the project runs, and the agent is told that it may have run.
  enum class ending {
    idle_close,                 // the kept connection was closed as idle just as the call went out
    process_then_connections,   // the editor process ends, then its connections close (a crash)
    connections_then_process,   // its connections close while the process still lives, then it ends
    connections_only,           // it closes its connections and its port; the process lives on
  };
  struct row {
    std::string name;
    ending end;
    bool kept_connections;
    bool second_editor;         // another editor of the same project file runs
  };
  const std::vector<row> rows = {
      {"idle close, sent again to the same editor", ending::idle_close, true, true},
      {"crash on a kept connection, another editor of the folder", ending::process_then_connections, true, true},
      {"crash on a kept connection, alone", ending::process_then_connections, true, false},
      {"crash seen while the process ends, another editor", ending::connections_then_process, true, true},
      {"crash on a new connection, another editor", ending::process_then_connections, false, true},
      {"connections shut, process alive, another editor", ending::connections_only, true, true},
  };
  add_project_file("Alpha.uproject");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    editors.clear();
    std::filesystem::remove_all(instances_folder(local_app_data));
    running_editor& other = add_editor("Alpha", proxy_path_text(work / "Alpha.uproject"), false);
    running_editor& routed = add_editor("Alpha", proxy_path_text(work / "Alpha.uproject"), false);
    for (running_editor* e : {&other, &routed}) {
      if (e == &other && !r.second_editor) continue;
      instance_record record = e->record();
      record.started = e == &other ? iso8601_utc(-3) : iso8601_utc(-2);
      e->instance_file = write_instance_file(local_app_data, record);
      e->server.set_connection_policy(
          r.kept_connections ? connection_policy{true, std::nullopt, 0ms} : connection_policy{});
    }
    if (r.end == ending::idle_close) routed.server.set_connection_policy({true, 500ms, 3000ms});
    proxy_session& session = start();
    EXPECT_TRUE(editor_answered(call_status(session), calls_)) << log();
    ASSERT_EQ(arrivals(routed, calls_), 1u);

    const int call = ++calls_;
    if (r.end == ending::idle_close) {
      ASSERT_TRUE(routed.server.wait_for_idle_stops(1, 30s));
    } else {
      routed.server.on("tools/call", [](const nlohmann::json&, const http_request_record&) { return http_reply::stall(); });
    }
    send_tool_call(session, call, "dravik_status", {{"n", call}});
    if (r.end != ending::idle_close) {
      ASSERT_TRUE(routed.server.wait_for("tools/call", 2, reply_wait)) << log();
      switch (r.end) {
      case ending::process_then_connections:
        routed.process.end();
        routed.server.stop();
        break;
      case ending::connections_then_process: routed.crash(); break;
      case ending::connections_only: routed.stop_serving(); break;
      case ending::idle_close: break;
      }
    }
    const auto line = session.reply_line(call);
    ASSERT_TRUE(line) << log();
    const nlohmann::json reply = nlohmann::json::parse(*line);
    EXPECT_EQ(reply["id"], call);
    EXPECT_EQ(arrivals(routed, call), 1u) << log();
    EXPECT_EQ(arrivals(other, call), 0u) << log();
    if (r.end == ending::idle_close) {
      EXPECT_TRUE(editor_answered(reply, call)) << *line << "\n" << log();
    } else {
      const std::string text = first_text(reply);
      EXPECT_EQ(reply["result"]["isError"], true) << *line;
      const std::string sent = "Tool 'dravik_status' was sent, but the Unreal Editor (pid " + std::to_string(routed.process.pid()) + ") ";
      EXPECT_EQ(text.rfind(sent, 0), 0u) << text;
      if (r.end == ending::process_then_connections) EXPECT_EQ(text.rfind(sent + "ended during the request", 0), 0u) << text;
      if (r.end == ending::connections_only) EXPECT_EQ(text.rfind(sent + "closed its connection", 0), 0u) << text;
      EXPECT_NE(text.find("MAY HAVE RUN"), std::string::npos) << text;
      EXPECT_NE(text.find("Check the project's state"), std::string::npos) << text;
      EXPECT_EQ(text.find("Start the editor and try again"), std::string::npos) << text;
    }
    // The call after it goes to an editor of the project that still answers, as always.
    if (r.second_editor || r.end == ending::idle_close) {
      running_editor& next = r.end == ending::idle_close ? routed : other;
      EXPECT_TRUE(editor_answered(call_status(session), calls_)) << log();
      EXPECT_EQ(arrivals(next, calls_), 1u) << log();
    }
    ASSERT_EQ(session.finish(), std::optional<int>(0));
    proxy.reset();
  }
}

TEST_F(relay_test, stray_second_answer_is_not_taken_for_the_next_reply) {
  struct row {
    std::string name;
    bool repeat_previous_answer;
  };
  for (const row& r : {row{"editor repeats each answer before the next", true}, row{"editor answers once", false}}) {
    SCOPED_TRACE(r.name);
    editors.clear();
    std::filesystem::remove_all(instances_folder(local_app_data));
    running_editor& editor = add_editor("Alpha");
    connection_policy policy{true, std::nullopt, 0ms};
    policy.repeat_previous_answer = r.repeat_previous_answer;
    editor.server.set_connection_policy(policy);
    proxy_session& session = start();
    for (int i = 0; i < 5; ++i) {
      const nlohmann::json reply = call_status(session);
      EXPECT_TRUE(editor_answered(reply, calls_)) << reply.dump() << "\n" << log();
    }
    ASSERT_EQ(session.finish(), std::optional<int>(0));
    proxy.reset();
  }
}

TEST_F(relay_test, notifications_run_unanswered_and_a_member_given_twice_is_refused) {
  running_editor& editor = add_editor("Alpha");
  proxy_session& session = start();
  const auto next_reply = [&] {
    auto line = session.next_line(reply_wait);
    while (line && line->find("\"method\":\"notifications/") != std::string::npos) line = session.next_line(reply_wait);
    return line ? nlohmann::json::parse(*line) : nlohmann::json();
  };
  // A tool call without an id runs in the editor, and nothing is written for it.
  session.send_line(R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"dravik_status","arguments":{"n":1}}})");
  ASSERT_TRUE(editor.server.wait_for("tools/call", 1, reply_wait)) << log();
  session.send_line(R"({"jsonrpc":"2.0","id":"p1","method":"ping"})");
  EXPECT_EQ(next_reply()["id"], "p1") << log();
  // Which of two ids or methods the client meant is not known: neither runs.
  session.send_line(R"({"jsonrpc":"2.0","id":2,"id":3,"method":"tools/call","params":{"name":"dravik_status","arguments":{"n":2}}})");
  nlohmann::json refused = next_reply();
  EXPECT_EQ(refused["id"], nullptr) << refused;
  EXPECT_EQ(refused["error"]["code"], -32600) << refused;
  session.send_line(R"({"jsonrpc":"2.0","id":4,"method":"ping","method":"tools/call","params":{"name":"dravik_status","arguments":{"n":3}}})");
  refused = next_reply();
  EXPECT_EQ(refused["id"], 4) << refused;
  EXPECT_EQ(refused["error"]["code"], -32600) << refused;
  // An ordinary call is answered with its id.
  session.send_line(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"dravik_status","arguments":{"n":5}}})");
  EXPECT_TRUE(editor_answered(next_reply(), 5)) << log();
  for (int n : {2, 3}) EXPECT_EQ(arrivals(editor, n), 0u) << n;
  EXPECT_EQ(arrivals(editor, 1), 1u);
}

TEST_F(relay_test, every_reply_line_carries_the_requests_own_id_once) {
  // The client matches a reply line to its request by the id it carries. An editor reply that gives
  // none, or that is no reply object, would leave the client waiting for ever: it is answered with
  // the request's id, saying the tool may have run.
  // Replies whose ids and names only look odd go through as the editor wrote them.
  struct row {
    std::string name;
    std::string body;  // @ID@ stands for the request's id
    bool relayed;
  };
  const std::vector<row> rows = {
      {"ordinary reply", R"({"jsonrpc":"2.0","id":@ID@,"result":{"content":[{"type":"text","text":"ok"}],"isError":false}})", true},
      {"id after strings that hold ids, quotes and backslashes",
       R"({"jsonrpc":"2.0","result":{"content":[{"type":"text","text":"{\"id\":999} \\\"id\\\":5 \\"}],"k\\":1},"id":@ID@})",
       true},
      {"id named with an escape", R"({"jsonrpc":"2.0","i\u0064":@ID@,"result":{"content":[]}})", true},
      {"reply over lines", "{\n \"jsonrpc\": \"2.0\",\n \"id\": @ID@,\n \"result\": {\"content\": []}\n}", true},
      {"no id", R"({"jsonrpc":"2.0","result":{"content":[]}})", false},
      {"the id only inside a string", R"({"jsonrpc":"2.0","result":{"content":[{"type":"text","text":"\"id\":@ID@"}]}})", false},
      {"the reply inside an array", R"([{"jsonrpc":"2.0","id":@ID@,"result":{"content":[]}}])", false},
  };
  running_editor& editor = add_editor("Alpha");
  editor.server.set_connection_policy({true, std::nullopt, 0ms});
  const row* current = nullptr;
  editor.server.on("tools/call", [&](const nlohmann::json& message, const http_request_record&) {
    std::string body = current->body;
    for (auto at = body.find("@ID@"); at != std::string::npos; at = body.find("@ID@")) body.replace(at, 4, editor_member(message, "id")->dump());
    return http_reply::text(200, body, "application/json");
  });
  proxy_session& session = start();
  int id = 100;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    current = &r;
    ++id;
    send_tool_call(session, id, "dravik_status", {{"n", id}});
    auto line = session.next_line(reply_wait);
    while (line && line->find("\"method\":\"notifications/") != std::string::npos) line = session.next_line(reply_wait);
    ASSERT_TRUE(line) << log();
    // Every top-level id the line gives, as a client's parser meets them.
    std::vector<nlohmann::json> ids;
    const nlohmann::json reply = nlohmann::json::parse(
        *line, [&, next_is_id = false](int depth, nlohmann::json::parse_event_t event, nlohmann::json& value) mutable {
          if (event == nlohmann::json::parse_event_t::key) next_is_id = depth == 1 && value == "id";
          if (event == nlohmann::json::parse_event_t::value && depth == 1 && next_is_id) ids.push_back(value);
          return true;
        });
    EXPECT_EQ(ids, std::vector<nlohmann::json>{id}) << *line;
    const nlohmann::json result = reply.value("result", nlohmann::json::object());
    EXPECT_EQ(result.value("isError", false), !r.relayed) << *line;
    const std::string text = first_text(reply);
    EXPECT_EQ(text.rfind("The Unreal Editor answered tool 'dravik_status', but its reply could not be relayed (", 0) == 0,
              !r.relayed)
        << *line;
  }
  EXPECT_EQ(editor.server.rpc_requests("tools/call").size(), rows.size());
}

TEST_F(relay_test, ids_come_back_exactly_as_sent) {
  running_editor& editor = add_editor("Alpha");
  proxy_session& session = start();
  const std::vector<std::string> ids = {
      "18446744073709551616",  // 2^64
      "18446744073709551617", "-9223372036854775809", "123456789012345678901234567890", "9007199254740993",
      "1.50", "7", "\"s\"",
  };
  int n = 1000;
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    ++n;
    // A relayed call, a proxy's own answer and a local error, each with the id as its digits came.
    session.send_line(R"({"jsonrpc":"2.0","id":)" + id +
                      R"(,"method":"tools/call","params":{"name":"dravik_status","arguments":{"n":)" + std::to_string(n) +
                      "}}}");
    session.send_line(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})");
    session.send_line(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":7}})");
    for (const char* what : {"relayed call", "ping", "refused call"}) {
      auto line = session.next_line(reply_wait);
      while (line && line->find("\"method\":\"notifications/") != std::string::npos) line = session.next_line(reply_wait);
      ASSERT_TRUE(line) << what << "\n" << log();
      const bool carries_id = line->find("\"id\":" + id + ",") != std::string::npos ||
                              line->find("\"id\":" + id + "}") != std::string::npos;
      EXPECT_TRUE(carries_id) << what << ": " << *line;
    }
  }
  EXPECT_EQ(editor.server.rpc_requests("tools/call").size(), ids.size());
}

}  // namespace
}  // namespace e2e
