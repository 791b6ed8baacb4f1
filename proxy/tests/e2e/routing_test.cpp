// Finding the editor: instance files of live and dead processes, the project of the working
// folder, the routing variables and an explicit URL.

#include "proxy_fixture.h"

#include <functional>
#include <memory>
#include <thread>

namespace e2e {
namespace {

class routing_test : public proxy_test {
protected:
  // Calls dravik_status with a fresh argument (the duplicate guard must not interfere) and returns the reply.
  nlohmann::json call_status(proxy_session& session) {
    ++calls_;
    return session.call(calls_, "tools/call", {{"name", "dravik_status"}, {"arguments", {{"n", calls_}}}});
  }
  // Whether the call reached `editor` and its reply came back.
  bool served_by(proxy_session& session, running_editor& editor) {
    const std::size_t before = editor.server.rpc_requests("tools/call").size();
    const nlohmann::json reply = call_status(session);
    return editor.server.rpc_requests("tools/call").size() == before + 1 &&
           nlohmann::json::parse(first_text(reply), nullptr, false).value("project", "") == editor.server.identity().project_name;
  }
  int calls_ = 0;
};

struct skipped_file_case {
  std::string name;
  std::string file_name; // empty: dravik-<pid>.json
  std::function<std::string(const running_editor&)> content;
};

TEST_F(routing_test, invalid_or_dead_instance_files_are_skipped) {
  auto body = [](const running_editor& e, const std::string& pid, const std::string& port) {
    return R"({"pid":)" + pid + R"(,"port":)" + port + R"(,"host":"127.0.0.1","project_name":"Alpha","uproject_path":")" +
           e.server.identity().uproject_path + R"(","started":")" + iso8601_utc(-3) + R"("})";
  };
  const std::vector<skipped_file_case> cases = {
      {"pid 0", "", [&](const running_editor& e) { return body(e, "0", std::to_string(e.server.port())); }},
      {"port 0", "", [&](const running_editor& e) { return body(e, std::to_string(e.process.pid()), "0"); }},
      {"pid as a string", "", [&](const running_editor& e) { return body(e, "\"" + std::to_string(e.process.pid()) + "\"", std::to_string(e.server.port())); }},
      {"host as a number", "", [&](const running_editor& e) {
         return R"({"pid":)" + std::to_string(e.process.pid()) + R"(,"port":)" + std::to_string(e.server.port()) + R"(,"host":127})";
       }},
      {"array", "", [&](const running_editor& e) { return "[" + body(e, std::to_string(e.process.pid()), std::to_string(e.server.port())) + "]"; }},
      {"not json", "", [&](const running_editor&) { return std::string("pid=1"); }},
      {"ended process", "", [&](const running_editor& e) { return body(e, std::to_string(ended_editor_pid()), std::to_string(e.server.port())); }},
      {"capital prefix", "Dravik-1.json", [&](const running_editor& e) { return body(e, std::to_string(e.process.pid()), std::to_string(e.server.port())); }},
      {"capital extension", "dravik-1.JSON", [&](const running_editor& e) { return body(e, std::to_string(e.process.pid()), std::to_string(e.server.port())); }},
      {"other extension", "dravik-1.json.tmp", [&](const running_editor& e) { return body(e, std::to_string(e.process.pid()), std::to_string(e.server.port())); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    editors.clear();
    std::filesystem::remove_all(instances_folder(local_app_data));
    running_editor& editor = add_editor("Alpha", {}, false);
    write_instance_text(local_app_data, c.file_name.empty() ? "dravik-" + std::to_string(editor.process.pid()) + ".json" : c.file_name,
                        c.content(editor));
    proxy_session& session = start();
    const nlohmann::json reply = call_status(session);
    EXPECT_EQ(first_text(reply), not_running_text("dravik_status"));
    EXPECT_TRUE(editor.server.rpc_requests("tools/call").empty());
    EXPECT_EQ(log().find("Routing to editor"), std::string::npos) << log();
    ASSERT_EQ(session.finish(), std::optional<int>(0));
    proxy.reset();
  }
}

TEST_F(routing_test, live_editor_is_routed_and_logged) {
  running_editor& editor = add_editor("Alpha");
  proxy_session& session = start();
  EXPECT_TRUE(served_by(session, editor)) << log();
  EXPECT_TRUE(logged("[dravik-proxy] Routing to editor pid=" + std::to_string(editor.process.pid()) +
                       " project='Alpha' port=" + std::to_string(editor.server.port())))
      << log();
  EXPECT_TRUE(logged("[dravik-proxy] Started. Forwarding to http://127.0.0.1:" + std::to_string(editor.server.port()) + "/mcp"))
      << log();
}

TEST_F(routing_test, empty_host_means_loopback) {
  running_editor& editor = add_editor("Alpha", {}, false);
  instance_record record = editor.record();
  record.host = "";
  write_instance_file(local_app_data, record);
  proxy_session& session = start();
  EXPECT_TRUE(served_by(session, editor)) << log();
}

TEST_F(routing_test, ipv6_loopback_editor_gets_a_bracketed_host_header) {
  editor_process process;
  fake_editor server(editor_identity{process.pid(), (root.path() / "Alpha.uproject").string(), "Alpha"}, "::1");
  instance_record record{process.pid(), server.port(), "::1", "Alpha", server.identity().uproject_path};
  write_instance_file(local_app_data, record);
  proxy_session& session = start();
  const nlohmann::json reply = call_status(session);
  EXPECT_EQ(reply["result"]["isError"], false) << reply.dump() << log();
  auto calls = server.rpc_requests("tools/call");
  ASSERT_EQ(calls.size(), 1u) << log();
  EXPECT_EQ(calls[0].header("Host"), "[::1]:" + std::to_string(server.port()));
  ASSERT_EQ(session.finish(), std::optional<int>(0));
}

TEST_F(routing_test, editor_started_after_the_proxy_is_found_by_the_next_call) {
  proxy_session& session = start();
  EXPECT_EQ(first_text(call_status(session)), not_running_text("dravik_status"));
  running_editor& editor = add_editor("Alpha");
  EXPECT_TRUE(served_by(session, editor)) << log();
}

struct working_dir_case {
  std::string name;
  std::vector<std::string> project_files; // relative to the work folder
  std::string working_dir;                // relative to the work folder
  std::string any_project;                // DRAVIK_ANY_PROJECT, empty: unset
  bool routed;                            // else the not-open message for the first project file
};

TEST_F(routing_test, working_folder_project_selects_the_editor) {
  const std::vector<working_dir_case> cases = {
      {"no project file", {}, "", "", true},
      {"project of the open editor", {"Alpha.uproject"}, "", "", true},
      {"project in a folder three levels up", {"Alpha.uproject"}, "a/b/c", "", true},
      {"another project", {"Beta.uproject"}, "", "", false},
      {"another project three levels up", {"Beta.uproject"}, "a/b/c", "", false},
      {"two project files", {"Beta.uproject", "Gamma.uproject"}, "", "", true},
      {"two project files here, one above", {"Beta.uproject", "x/Beta.uproject", "x/Gamma.uproject"}, "x", "", true},
      {"capital extension", {"Beta.UPROJECT"}, "", "", true},
      {"check turned off", {"Beta.uproject"}, "", "1", true},
      {"check turned off by off", {"Beta.uproject"}, "", "off", true},
      {"check kept by No", {"Beta.uproject"}, "", "No", false},
      {"check kept by FALSE", {"Beta.uproject"}, "", "FALSE", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    for (const auto& file : c.project_files) add_project_file(file);
    working_dir = work / c.working_dir;
    std::filesystem::create_directories(working_dir);
    if (c.any_project.empty()) unset_env(env, "DRAVIK_ANY_PROJECT");
    else set_env(env, "DRAVIK_ANY_PROJECT", c.any_project);
    editors.clear();
    running_editor& editor = add_editor("Alpha");
    proxy_session& session = start();
    if (c.routed) {
      EXPECT_TRUE(served_by(session, editor)) << log();
    } else {
      const std::filesystem::path project = work / c.project_files[0];
      const nlohmann::json reply = call_status(session);
      EXPECT_EQ(first_text(reply),
                "This MCP server's working directory belongs to Unreal project '" + project.stem().string() + "' (" +
                    proxy_path_text(project) +
                    "), but no running editor has it open. Set DRAVIK_PROJECT=<name> or DRAVIK_INSTANCE=<pid> in this "
                    "server's env to target one of these on purpose, or DRAVIK_ANY_PROJECT=1 to turn this check off. "
                    "Live editors:\n  - pid " + std::to_string(editor.process.pid()) + "  port " +
                    std::to_string(editor.server.port()) + "  project 'Alpha'  (" + editor.server.identity().uproject_path + ")");
      EXPECT_EQ(reply["result"]["isError"], true);
      EXPECT_TRUE(editor.server.rpc_requests("tools/call").empty());
    }
    ASSERT_EQ(session.finish(), std::optional<int>(0));
    proxy.reset();
  }
}

TEST_F(routing_test, project_name_in_metadata_comes_from_the_working_folder) {
  struct meta_case {
    std::vector<std::string> files;
    std::string project; // empty: no project name
  };
  for (const meta_case& c : {meta_case{{}, ""}, meta_case{{"Beta.uproject"}, "Beta"}, meta_case{{"Beta.uproject", "Gamma.uproject"}, ""}}) {
    SCOPED_TRACE(c.files.size());
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    for (const auto& file : c.files) add_project_file(file);
    proxy_session& session = start();
    const nlohmann::json meta = session.call(1, "tools/list")["result"]["_meta"];
    if (c.project.empty()) {
      EXPECT_FALSE(meta.contains("project_name")) << meta.dump();
      EXPECT_FALSE(meta.contains("dev.dravik/project_name")) << meta.dump();
    } else {
      EXPECT_EQ(meta["project_name"], c.project);
      EXPECT_EQ(meta["dev.dravik/project_name"], c.project);
    }
    ASSERT_EQ(session.finish(), std::optional<int>(0));
    proxy.reset();
  }
}

TEST_F(routing_test, two_editors_without_a_choice_are_listed) {
  running_editor& alpha = add_editor("Alpha");
  running_editor& beta = add_editor("Beta");
  proxy_session& session = start();
  const std::string text = first_text(call_status(session));
  const std::string head =
      "Multiple Unreal editors are running and none is selected for this MCP server. Set DRAVIK_PROJECT=<name> or "
      "DRAVIK_INSTANCE=<pid> in this server's env. Live editors:";
  auto line = [](running_editor& e) {
    return "\n  - pid " + std::to_string(e.process.pid()) + "  port " + std::to_string(e.server.port()) + "  project '" +
           e.server.identity().project_name + "'  (" + e.server.identity().uproject_path + ")";
  };
  // The editors come in the order the folder lists them.
  EXPECT_TRUE(text == head + line(alpha) + line(beta) || text == head + line(beta) + line(alpha)) << text;
  EXPECT_TRUE(alpha.server.rpc_requests("tools/call").empty());
  EXPECT_TRUE(beta.server.rpc_requests("tools/call").empty());
}

struct choice_case {
  std::string name;
  std::string variable;
  std::function<std::string(running_editor& alpha, running_editor& beta)> value;
  int chosen; // 0 alpha, 1 beta, -1 none (not running), -2 none (several editors)
};

TEST_F(routing_test, routing_variables_choose_among_editors) {
  const std::vector<choice_case> cases = {
      {"project by name in other case", "DRAVIK_PROJECT", [](running_editor&, running_editor&) { return "BETA"; }, 1},
      {"project by lower-case name", "DRAVIK_PROJECT", [](running_editor&, running_editor&) { return "alpha"; }, 0},
      {"project by whole path", "DRAVIK_PROJECT", [](running_editor&, running_editor& b) { return b.server.identity().uproject_path; }, 1},
      {"project that is not open", "DRAVIK_PROJECT", [](running_editor&, running_editor&) { return "Gamma"; }, -1},
      {"instance pid", "DRAVIK_INSTANCE", [](running_editor& a, running_editor&) { return std::to_string(a.process.pid()); }, 0},
      {"instance pid of an ended process", "DRAVIK_INSTANCE", [](running_editor&, running_editor&) { return std::to_string(ended_editor_pid()); }, -1},
      {"instance that is not a number", "DRAVIK_INSTANCE", [](running_editor&, running_editor&) { return "abc"; }, -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    editors.clear();
    std::filesystem::remove_all(instances_folder(local_app_data));
    running_editor& alpha = add_editor("Alpha");
    running_editor& beta = add_editor("Beta");
    unset_env(env, "DRAVIK_PROJECT");
    unset_env(env, "DRAVIK_INSTANCE");
    set_env(env, c.variable, c.value(alpha, beta));
    proxy_session& session = start();
    if (c.chosen >= 0) {
      EXPECT_TRUE(served_by(session, c.chosen == 0 ? alpha : beta)) << log();
      EXPECT_TRUE((c.chosen == 0 ? beta : alpha).server.rpc_requests("tools/call").empty());
    } else {
      const std::string text = first_text(call_status(session));
      if (c.chosen == -1) {
        EXPECT_EQ(text, not_running_text("dravik_status"));
      } else {
        EXPECT_EQ(text.rfind("Multiple Unreal editors are running", 0), 0u) << text;
      }
      EXPECT_TRUE(alpha.server.rpc_requests("tools/call").empty());
      EXPECT_TRUE(beta.server.rpc_requests("tools/call").empty());
    }
    ASSERT_EQ(session.finish(), std::optional<int>(0));
    proxy.reset();
  }
}

TEST_F(routing_test, newest_editor_of_the_project_wins_and_stays_chosen) {
  add_project_file("Alpha.uproject");
  running_editor& older = add_editor("Alpha", (root.path() / "old" / "Alpha.uproject").string(), false);
  running_editor& newer = add_editor("Alpha", (root.path() / "new" / "Alpha.uproject").string(), false);
  instance_record old_record = older.record();
  old_record.started = iso8601_utc(-3);
  write_instance_file(local_app_data, old_record);
  instance_record new_record = newer.record();
  new_record.started = iso8601_utc(-2);
  write_instance_file(local_app_data, new_record);
  proxy_session& session = start();
  EXPECT_TRUE(served_by(session, newer)) << log();
  // A third, even newer editor of the same project does not take over a live routed one.
  running_editor& newest = add_editor("Alpha", (root.path() / "newest" / "Alpha.uproject").string(), false);
  instance_record newest_record = newest.record();
  newest_record.started = iso8601_utc(0);
  write_instance_file(local_app_data, newest_record);
  // The health thread routes again before each of its probes; wait for its next probe of the routed editor.
  std::size_t health_before = 0;
  for (const auto& record : newer.server.requests()) health_before += record.method == "GET" ? 1 : 0;
  EXPECT_TRUE(newer.server.wait_for("GET /health", health_before + 1, std::chrono::seconds(30))) << log();
  EXPECT_TRUE(served_by(session, newer)) << log();
  EXPECT_TRUE(older.server.rpc_requests("tools/call").empty());
  EXPECT_TRUE(newest.server.rpc_requests("tools/call").empty());
}

TEST_F(routing_test, editor_of_the_working_folders_own_project_file_wins_over_a_name_match) {
  // Checkouts of one project in several folders, each with its editor: the proxy started in the
  // working folder's checkout relays to that checkout's editor, however the start times fall. An
  // editor of another checkout's project file never stands for this one; the name alone stands for
  // an editor that names no project file this machine has.
  enum class project { own, other_checkout, missing_file, none };
  struct editor_spec {
    project file;
    std::string started;
  };
  struct row {
    std::string name;
    std::vector<editor_spec> editors;
    std::optional<std::size_t> chosen;  // index into editors; none: this project's editor is not running
  };
  const std::vector<row> rows = {
      {"other checkout started later", {{project::own, iso8601_utc(-3)}, {project::other_checkout, iso8601_utc(-2)}}, 0},
      {"other checkout started earlier", {{project::other_checkout, iso8601_utc(-3)}, {project::own, iso8601_utc(-2)}}, 1},
      {"two editors of the own file",
       {{project::own, iso8601_utc(-3)}, {project::other_checkout, iso8601_utc(-1)}, {project::own, iso8601_utc(-2)}}, 2},
      {"another checkout's editor alone", {{project::other_checkout, iso8601_utc(-3)}}, std::nullopt},
      {"two other checkouts' editors", {{project::other_checkout, iso8601_utc(-3)}, {project::other_checkout, iso8601_utc(-2)}},
       std::nullopt},
      {"a name match without a project file here", {{project::missing_file, iso8601_utc(-3)}}, 0},
      {"a name match without a project path", {{project::none, iso8601_utc(-3)}}, 0},
      {"name matches only: the newest", {{project::missing_file, iso8601_utc(-3)}, {project::none, iso8601_utc(-2)}}, 1},
      {"a name match beside another checkout",
       {{project::other_checkout, iso8601_utc(-2)}, {project::none, iso8601_utc(-3)}}, 1},
  };
  const std::filesystem::path own = add_project_file("Alpha.uproject");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    editors.clear();
    std::filesystem::remove_all(instances_folder(local_app_data));
    std::vector<running_editor*> started;
    for (std::size_t i = 0; i < r.editors.size(); ++i) {
      const std::filesystem::path checkout = root.path() / ("checkout" + std::to_string(i)) / "Alpha.uproject";
      std::string path;
      switch (r.editors[i].file) {
      case project::own: path = proxy_path_text(own); break;
      case project::other_checkout:
        write_file(checkout, "{}");
        path = proxy_path_text(checkout);
        break;
      case project::missing_file: path = proxy_path_text(checkout); break;
      case project::none: break;
      }
      running_editor& editor = add_editor("Alpha", path, false);
      instance_record record = editor.record();
      record.started = r.editors[i].started;
      write_instance_file(local_app_data, record);
      started.push_back(&editor);
    }
    proxy_session& session = start();
    if (r.chosen) {
      EXPECT_TRUE(served_by(session, *started[*r.chosen])) << log();
    } else {
      const nlohmann::json reply = call_status(session);
      EXPECT_EQ(first_text(reply).rfind("This MCP server's working directory belongs to Unreal project 'Alpha'", 0), 0u)
          << reply.dump();
    }
    for (std::size_t i = 0; i < started.size(); ++i) {
      if (!r.chosen || i != *r.chosen) EXPECT_TRUE(started[i]->server.rpc_requests("tools/call").empty()) << i;
    }
    ASSERT_EQ(session.finish(), std::optional<int>(0));
    proxy.reset();
    std::filesystem::remove_all(root.path() / "checkout0");
    std::filesystem::remove_all(root.path() / "checkout1");
    std::filesystem::remove_all(root.path() / "checkout2");
  }
}

TEST_F(routing_test, editor_of_the_own_project_file_gets_the_next_call_from_an_editor_matched_by_name) {
  // Only an editor that names no project path matches the working folder's project; the call goes
  // there. Then the editor of the working folder's own project file starts (or, in the ordinary
  // row, nothing changes): the very next call goes to it.
  for (const bool own_starts : {true, false}) {
    SCOPED_TRACE(own_starts ? "own project's editor starts" : "nothing starts");
    editors.clear();
    std::filesystem::remove_all(instances_folder(local_app_data));
    const std::filesystem::path own = add_project_file("Alpha.uproject");
    running_editor& by_name = add_editor("Alpha", "", false);
    instance_record record = by_name.record();
    record.started = iso8601_utc(-3);
    write_instance_file(local_app_data, record);
    proxy_session& session = start();
    EXPECT_TRUE(served_by(session, by_name)) << log();
    if (own_starts) {
      running_editor& own_editor = add_editor("Alpha", proxy_path_text(own));
      EXPECT_TRUE(served_by(session, own_editor)) << log();
      EXPECT_TRUE(served_by(session, own_editor)) << log();
    } else {
      EXPECT_TRUE(served_by(session, by_name)) << log();
    }
    ASSERT_EQ(session.finish(), std::optional<int>(0));
    proxy.reset();
  }
}

TEST_F(routing_test, stale_instance_file_whose_port_no_editor_answers_does_not_hide_the_live_editor) {
  // A leftover file, the newest, of an editor process that still lives but whose port is closed, or
  // held by another program's HTTP server that knows no "/health".
  struct stale_port {
    std::string name;
    std::function<void(running_editor&)> hold;
    std::string log;
  };
  const std::vector<stale_port> cases = {
      {"closed", [](running_editor& stale) { stale.stop_serving(); }, "refuses connections on port "},
      {"another program", [](running_editor& stale) {
         stale.server.on_health([](const http_request_record&) { return http_reply::text(404, "<html>Not Found</html>"); });
       }, "is answered by another program on port "},
  };
  add_project_file("Alpha.uproject");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(local_app_data);
    running_editor& live = add_editor("Alpha", (root.path() / "live" / "Alpha.uproject").string(), false);
    instance_record live_record = live.record();
    live_record.started = iso8601_utc(-3);
    write_instance_file(local_app_data, live_record);
    running_editor& stale = add_editor("Alpha", (root.path() / "stale" / "Alpha.uproject").string(), false);
    c.hold(stale);
    instance_record stale_record = stale.record();
    stale_record.started = iso8601_utc(0);
    write_instance_file(local_app_data, stale_record);
    set_env(env, "DRAVIK_TEST_HEALTH_CYCLE_MS", "50");
    proxy_session& session = start();
    // The health poll starts after the first reply; it is the one to find out, before any call.
    ASSERT_TRUE(session.call_line("first", "ping")) << log();
    EXPECT_TRUE(logged(c.log + std::to_string(stale_record.port))) << log();
    EXPECT_TRUE(logged("Routing to editor pid=" + std::to_string(live_record.pid))) << log();
    EXPECT_TRUE(served_by(session, live)) << log();
    EXPECT_TRUE(served_by(session, live)) << log();
    EXPECT_TRUE(stale.server.rpc_requests("tools/call").empty());
    ASSERT_EQ(session.finish(), std::optional<int>(0));
    proxy.reset();
    editors.clear();
  }
}

TEST_F(routing_test, instance_file_left_under_a_pid_another_process_now_has_never_gets_a_call) {
  // The newest file was written by an editor that has ended; its pid now belongs to a process that
  // began after the file was written. Whatever holds the port, the first call goes straight to the
  // live editor of the project, without waiting for the health poll to find the port out.
  struct stale_port {
    std::string name;
    std::function<void(running_editor&)> hold;
  };
  const auto silent = [](running_editor& stale) {
    stale.server.on_health([](const http_request_record&) { return http_reply::stall(); });
    stale.server.on("tools/call", [](const nlohmann::json&, const http_request_record&) { return http_reply::stall(); });
  };
  const std::vector<stale_port> cases = {
      {"port accepts and never answers", silent},
      {"port closed", [](running_editor& stale) { stale.stop_serving(); }},
      {"another program's 404", [](running_editor& stale) {
         stale.server.on_health([](const http_request_record&) { return http_reply::text(404, "<html>Not Found</html>"); });
         stale.server.on("tools/call", [](const nlohmann::json&, const http_request_record&) {
           return http_reply::text(404, "<html>Not Found</html>");
         });
       }},
      // Ordinary use beside it: the newest file is a live editor's own, and it gets the calls.
      {"the newest file is the editor's own", nullptr},
  };
  add_project_file("Alpha.uproject");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(local_app_data);
    // The live editor's file gives no start time, so that the left-behind file is the newest one by
    // its text, as it is when the live editor started long before.
    running_editor& live = add_editor("Alpha", proxy_path_text(work / "Alpha.uproject"), false);
    nlohmann::json live_file = {{"pid", live.process.pid()}, {"port", live.server.port()}, {"host", "127.0.0.1"},
                                {"project_name", "Alpha"}, {"uproject_path", proxy_path_text(work / "Alpha.uproject")}};
    write_instance_text(local_app_data, "dravik-" + std::to_string(live.process.pid()) + ".json", live_file.dump());
    running_editor& newest = add_editor("Alpha", proxy_path_text(work / "Alpha.uproject"), false);
    if (c.hold) c.hold(newest);
    instance_record newest_record = newest.record();
    // An hour before the process under its pid began: another process wrote it, long gone.
    newest_record.started = c.hold ? iso8601_utc(-3600) : iso8601_utc(0);
    write_instance_file(local_app_data, newest_record);
    proxy_session& session = start();
    running_editor& serving = c.hold ? live : newest;
    EXPECT_TRUE(served_by(session, serving)) << log();
    EXPECT_TRUE(served_by(session, serving)) << log();
    if (c.hold) {
      EXPECT_TRUE(newest.server.rpc_requests("tools/call").empty());
      EXPECT_EQ(log().find("Routing to editor pid=" + std::to_string(newest_record.pid)), std::string::npos) << log();
    } else {
      EXPECT_TRUE(live.server.rpc_requests("tools/call").empty());
    }
    ASSERT_EQ(session.finish(), std::optional<int>(0));
    proxy.reset();
    editors.clear();
  }
}

TEST_F(routing_test, call_goes_only_to_an_editor_whose_health_shows_it_is_the_instance_files_editor) {
  // The working folder's project has one instance file. Whatever answers on its port gets the
  // agent's call only once its own "/health" has named the file's pid and project file: after a
  // crash the file's pid may belong to another process, and any editor may have opened on the port
  // since. Each way that look can end is a row; the first four are ordinary use.
  enum class port_state {
    listening,   // the editor listens from the start, as an editor that wrote its file does
    opens_later, // nothing listens when the proxy starts and looks; the port opens after that
    closed,      // nothing ever listens
  };
  enum class outcome { runs, dropped, not_running, busy_not_sent };
  struct row {
    std::string name;
    port_state port;
    bool files_editor;         // the server on the port speaks for the file's process, else for another
    std::string file_project;  // "own", "link" (the own file through a linked folder), "none"
    std::function<void(fake_editor&)> script;  // how the port answers; null: as the editor does
    outcome expected;
    std::string time_limit_s = "2";  // DRAVIK_PROXY_TIMEOUT_S
    std::string health_project;      // the project file its /health names; empty: the file's
  };
  const auto slow_health = [](fake_editor& server) {
    server.on_health([&server](const http_request_record&) {
      // Past the health poll's 3-second limit: a game thread busy with a map load.
      std::this_thread::sleep_for(std::chrono::milliseconds(3500));
      return server.default_health_reply();
    });
  };
  const auto not_found = [](fake_editor& server) {
    server.on_health([](const http_request_record&) { return http_reply::text(404, "<html>Not Found</html>"); });
    server.on("tools/call", [](const nlohmann::json&, const http_request_record&) {
      return http_reply::text(404, "<html>Not Found</html>");
    });
  };
  const auto plain_text = [](fake_editor& server) {
    server.on_health([](const http_request_record&) { return http_reply::text(200, "OK", "text/plain"); });
  };
  const auto silent = [](fake_editor& server) {
    server.on_health([](const http_request_record&) { return http_reply::stall(); });
    server.on("tools/call", [](const nlohmann::json&, const http_request_record&) { return http_reply::stall(); });
  };
  const std::string other_checkout = proxy_path_text(root.path() / "checkout-b" / "Alpha.uproject");
  const std::vector<row> rows = {
      {"the file's editor", port_state::listening, true, "own", nullptr, outcome::runs},
      {"the file's editor, its health slower than the health poll waits", port_state::listening, true, "own",
       slow_health, outcome::runs, "120"},
      {"the file's editor, project opened through a linked folder", port_state::listening, true, "link", nullptr,
       outcome::runs},
      {"the file's editor, no project path in the file: matched by name", port_state::listening, true, "none", nullptr,
       outcome::runs},
      {"another checkout's editor opened on the port", port_state::opens_later, false, "own", nullptr, outcome::dropped,
       "2", other_checkout},
      {"another project's editor opened on the port", port_state::opens_later, false, "own", nullptr, outcome::dropped,
       "2", proxy_path_text(root.path() / "projects" / "Beta" / "Beta.uproject")},
      {"the file's pid with another project file", port_state::opens_later, true, "own", nullptr, outcome::dropped, "2",
       "/elsewhere/Other.uproject"},
      {"another program's 404", port_state::opens_later, false, "own", not_found, outcome::not_running},
      {"an answer that is not JSON", port_state::opens_later, false, "own", plain_text, outcome::not_running},
      {"nothing listens on the port", port_state::closed, false, "own", nullptr, outcome::not_running},
      {"no answer within the call's time limit", port_state::opens_later, false, "own", silent, outcome::busy_not_sent},
  };
  const std::filesystem::path own = add_project_file("Alpha.uproject");
  write_file(root.path() / "checkout-b" / "Alpha.uproject", "{}\n");
  std::filesystem::create_directory_symlink(work, root.path() / "linked");
  // No health poll during a row: a call, or the proxy's one look at its start, meets the port.
  set_env(env, "DRAVIK_TEST_HEALTH_CYCLE_MS", "60000");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(instances_folder(local_app_data));
    editor_process file_process;   // the editor that wrote the file, or the process its pid went to
    editor_process other_process;  // an editor that opened on the port since
    const std::string uproject = proxy_path_text(r.file_project == "link" ? root.path() / "linked" / "Alpha.uproject" : own);
    int port = 0;
    {
      fake_editor probe_port(editor_identity{file_process.pid(), uproject, "Alpha"});
      port = probe_port.port();
    }
    const int file_pid = file_process.pid();
    write_instance_file(local_app_data, instance_record{file_pid, port, "127.0.0.1", "Alpha",
                                                        r.file_project == "none" ? std::string() : uproject,
                                                        r.port == port_state::listening ? iso8601_utc(0) : iso8601_utc(-3600)});
    const std::string health_project = r.health_project.empty() ? uproject : r.health_project;
    const editor_identity identity{r.files_editor ? file_pid : other_process.pid(), health_project,
                                   health_project.find("Beta") != std::string::npos ? "Beta" : "Alpha"};
    std::unique_ptr<fake_editor> answering;
    const auto open_port = [&] {
      answering = std::make_unique<fake_editor>(identity, "127.0.0.1", port);
      if (r.script) r.script(*answering);
    };
    if (r.port == port_state::listening) open_port();
    set_env(env, "DRAVIK_TEST_HEALTH_CYCLE_MS", "60000");
    set_env(env, "DRAVIK_PROXY_TIMEOUT_S", r.time_limit_s);
    proxy_session& session = start();
    // Once it has answered its first message, the proxy looks at the routed editor once: wait for that look.
    ASSERT_TRUE(session.call_line("first", "ping")) << log();
    if (r.port == port_state::listening) {
      ASSERT_TRUE(answering->wait_for("GET /health", 1, reply_wait)) << log();
    } else {
      ASSERT_TRUE(logged("editor pid=" + std::to_string(file_pid) + " refuses connections on port " + std::to_string(port)))
          << log();
    }
    if (r.port == port_state::opens_later) open_port();
    const auto health_looks = [&answering] {
      std::size_t count = 0;
      if (!answering) return count;
      for (const auto& request : answering->requests()) count += request.method == "GET" && request.target == "/health";
      return count;
    };
    const std::size_t looks_before_calls = health_looks();
    for (int call = 0; call < 3; ++call) {
      SCOPED_TRACE(call);
      const nlohmann::json reply = call_status(session);
      const std::string text = first_text(reply);
      const std::size_t calls_received = answering ? answering->rpc_requests("tools/call").size() : 0;
      switch (r.expected) {
      case outcome::runs:
        EXPECT_EQ(reply["result"]["isError"], false) << reply.dump() << log();
        EXPECT_EQ(calls_received, static_cast<std::size_t>(call + 1)) << log();
        // At most one look at "/health" for the route, none per call.
        EXPECT_LE(health_looks() - looks_before_calls, 1u) << log();
        break;
      case outcome::dropped:
      case outcome::not_running:
        EXPECT_EQ(text, not_running_text("dravik_status")) << log();
        break;
      case outcome::busy_not_sent:
        EXPECT_EQ(text.rfind("Unreal Editor is busy", 0), 0u) << text;
        EXPECT_NE(text.find("was NOT sent"), std::string::npos) << text;
        break;
      }
      if (r.expected != outcome::runs) {
        EXPECT_EQ(reply["result"]["isError"], true) << reply.dump();
        EXPECT_EQ(calls_received, 0u) << log();
      }
      if (r.expected == outcome::busy_not_sent) break;  // one is enough: each waits the whole limit
    }
    if (r.expected == outcome::dropped) {
      // That file is never routed to again: the later calls did not ask the port who answers.
      EXPECT_EQ(health_looks(), 1u) << log();
      EXPECT_TRUE(logged("editor identity mismatch on pid=" + std::to_string(file_pid))) << log();
    }
    ASSERT_EQ(session.finish(), std::optional<int>(0));
    proxy.reset();
  }
}

TEST_F(routing_test, editor_opening_on_a_left_behind_instance_files_port_never_runs_the_call) {
  // As it happens: the proxy runs; the working folder's editor has crashed and left its instance
  // file, whose pid now belongs to another process, and nothing listens on its port. Then an editor
  // opens on that port: another checkout's, another project's, or (ordinary use) the working
  // folder's own editor started again, which writes its own instance file.
  enum class opener { other_checkout, other_project, own_editor_again };
  const std::filesystem::path own = add_project_file("Alpha.uproject");
  set_env(env, "DRAVIK_TEST_HEALTH_CYCLE_MS", "60000");
  std::filesystem::create_directories(root.path() / "db");
  set_env(env, "DRAVIK_DB_DIR", proxy_path_text(root.path() / "db"));
  for (const opener who : {opener::other_checkout, opener::other_project, opener::own_editor_again}) {
    SCOPED_TRACE(static_cast<int>(who));
    std::filesystem::remove_all(instances_folder(local_app_data));
    editor_process holder;
    int port = 0;
    {
      fake_editor crashed(editor_identity{holder.pid(), proxy_path_text(own), "Alpha"});
      port = crashed.port();
    }
    write_instance_file(local_app_data,
                        instance_record{holder.pid(), port, "127.0.0.1", "Alpha", proxy_path_text(own), iso8601_utc(-3600)});
    proxy_session& session = start();
    // The proxy's own look once it has answered its first message finds the port closed.
    ASSERT_TRUE(session.call_line("first", "ping")) << log();
    ASSERT_TRUE(logged("editor pid=" + std::to_string(holder.pid()) + " refuses connections on port " + std::to_string(port)))
        << log();
    const nlohmann::json init = session.call(1, "initialize", {{"protocolVersion", "2025-06-18"}});
    EXPECT_TRUE(init.contains("result")) << init.dump();
    EXPECT_TRUE(logged("Initialized (editor down, using local fallback)")) << log();
    std::string opened_path;
    switch (who) {
    case opener::other_checkout:
      opened_path = proxy_path_text(root.path() / "checkout-b" / "Alpha.uproject");
      write_file(root.path() / "checkout-b" / "Alpha.uproject", "{}\n");
      break;
    case opener::other_project: opened_path = proxy_path_text(root.path() / "projects" / "Beta" / "Beta.uproject"); break;
    case opener::own_editor_again: opened_path = proxy_path_text(own); break;
    }
    running_editor& opened = add_editor(who == opener::other_project ? "Beta" : "Alpha", opened_path, true, port);
    if (who != opener::own_editor_again) {
      // Offline tools answer as with no editor.
      const nlohmann::json offline = session.call(
          "offline", "tools/call",
          {{"name", "source_query"}, {"arguments", {{"action", "search_source"}, {"query", "AActor"}}}});
      ASSERT_TRUE(offline.contains("result")) << offline.dump();
      EXPECT_NE(first_text(offline), not_running_text("source_query"));
      EXPECT_EQ(first_text(offline).find("working directory belongs to"), std::string::npos) << offline.dump();
      EXPECT_TRUE(opened.server.rpc_requests("tools/call").empty()) << log();
    }
    for (int call = 0; call < 2; ++call) {
      const nlohmann::json reply = call_status(session);
      if (who == opener::own_editor_again) {
        EXPECT_EQ(reply["result"]["isError"], false) << reply.dump() << log();
        EXPECT_EQ(opened.server.rpc_requests("tools/call").size(), static_cast<std::size_t>(call + 1)) << log();
      } else {
        // Editor tools say that this project's editor is not running.
        EXPECT_EQ(first_text(reply).rfind("This MCP server's working directory belongs to Unreal project 'Alpha'", 0), 0u)
            << reply.dump();
        EXPECT_TRUE(opened.server.rpc_requests("tools/call").empty()) << log();
      }
    }
    ASSERT_EQ(session.finish(), std::optional<int>(0));
    proxy.reset();
    editors.clear();
    std::filesystem::remove_all(root.path() / "checkout-b");
  }
}

TEST_F(routing_test, explicit_url_skips_discovery) {
  running_editor& listed = add_editor("Alpha");
  running_editor& target = add_editor("Beta", {}, false);
  set_env(env, "DRAVIK_URL", "http://127.0.0.1:" + std::to_string(target.server.port()));
  proxy_session& session = start();
  EXPECT_TRUE(served_by(session, target)) << log();
  EXPECT_TRUE(listed.server.rpc_requests("tools/call").empty());
  EXPECT_EQ(target.server.rpc_requests("tools/call").back().target, "/mcp");
  session.send(nlohmann::json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  EXPECT_TRUE(target.server.wait_for("GET /health", 1, reply_wait));
}

TEST_F(routing_test, explicit_url_with_path_puts_health_beside_it) {
  running_editor& target = add_editor("Beta", {}, false);
  set_env(env, "DRAVIK_URL", "http://127.0.0.1:" + std::to_string(target.server.port()) + "/a/mcp/b");
  proxy_session& session = start();
  call_status(session);
  // The health thread may probe at any moment, so only the posts say where the relay went.
  std::vector<std::string> post_targets;
  for (const auto& record : target.server.requests())
    if (record.method == "POST") post_targets.push_back(record.target);
  ASSERT_FALSE(post_targets.empty()) << log();
  EXPECT_EQ(post_targets.back(), "/a/mcp/b");
  session.send(nlohmann::json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  ASSERT_TRUE(session.call_line(100, "ping"));
  bool health_seen = false;
  for (const auto& record : target.server.requests())
    if (record.method == "GET") health_seen = record.target == "/a/health";
  EXPECT_TRUE(health_seen);
}

TEST_F(routing_test, default_url_means_automatic_routing) {
  running_editor& editor = add_editor("Alpha");
  set_env(env, "DRAVIK_URL", "http://localhost:9417/mcp");
  proxy_session& session = start();
  EXPECT_TRUE(served_by(session, editor)) << log();
}

TEST_F(routing_test, https_url_is_refused_not_sent_in_plain_text) {
  running_editor& target = add_editor("Beta", {}, false);
  set_env(env, "DRAVIK_URL", "https://127.0.0.1:" + std::to_string(target.server.port()) + "/mcp");
  expect_clean_exit = false; // refusing to start is a fair answer
  proxy_session& session = start();
  session.send(nlohmann::json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                              {"params", {{"name", "dravik_status"}, {"arguments", nlohmann::json::object()}}}});
  session.send(nlohmann::json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "ping"}});
  // Either the proxy answers (with an error for the call) or it has ended; it never speaks plain
  // HTTP to a server it was told speaks TLS.
  auto line = session.reply_line(2);
  if (!line) {
    EXPECT_TRUE(session.process().wait_exit(reply_wait)) << log();
  }
  session.finish();
  EXPECT_EQ(target.server.request_count(), 0u);
  EXPECT_TRUE(logged("https")) << log();
}

} // namespace
} // namespace e2e
