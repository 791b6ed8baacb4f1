/*
 * Builds the surroundings of one end-to-end case and takes them down again. SetUp lays out the
 * folders and fills `env`; a case then adds editors, calls start() and talks to the proxy through
 * the returned session. `env` and `working_dir` are handed over in start(), so a case that needs
 * other values sets them before that call. TearDown closes the proxy's input and judges its exit
 * status and log while the editors still exist, and only then destroys both.
 */
#include "proxy_fixture.h"

#include <cstdlib>
#include <fstream>

namespace e2e {

running_editor::running_editor(const std::filesystem::path& local_app_data_, const std::string& project_name,
                               const std::string& uproject_path, bool write_instance, int port)
    : local_app_data(local_app_data_), server(editor_identity{process.pid(), uproject_path, project_name}, "127.0.0.1", port) {
  // Runs after the server is built, so with port 0 the record holds the port actually taken.
  // Without `write_instance` the path stays empty, and the case can write a changed record itself.
  if (write_instance) instance_file = write_instance_file(local_app_data, record());
}

instance_record running_editor::record() const {
  instance_record rec;
  rec.pid = process.pid();
  rec.port = server.port();
  rec.project_name = server.identity().project_name;
  rec.uproject_path = server.identity().uproject_path;
  return rec;
}

void running_editor::crash() {
  // The connections close while the process is still alive; a case that needs the opposite order
  // ends `process` first and then stops `server`.
  server.stop();
  process.end();
}

void proxy_test::SetUp() {
  // FAIL() leaves SetUp at once and the case body is skipped, but TearDown still runs, with
  // `proxy` null.
  if (const std::string problem = proxy_launch_problem(); !problem.empty()) FAIL() << problem;
  local_app_data = proxy_local_app_data(root.path() / "localappdata");
  // The Wine prefix's profile folder outlives the case: what an earlier one left there goes first.
  if (proxy_under_wine()) std::filesystem::remove_all(local_app_data / "Dravik");
  home = root.path() / "home";
  work = root.path() / "work";
  std::filesystem::create_directories(local_app_data);
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(work);
  working_dir = work;

  // Only what the proxy needs from this process: no DRAVIK_* of the developer's shell leaks in.
  for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR"})
    if (const char* value = std::getenv(name)) set_env(env, name, value);
  set_env(env, "LOCALAPPDATA", local_app_data.string());
  set_env(env, "HOME", home.string());
  set_env(env, "DRAVIK_TOOLCHAIN_PREFLIGHT", "0");
}

void proxy_test::TearDown() {
  if (proxy && expect_clean_exit) {
    auto status = proxy->finish();
    EXPECT_EQ(status, std::optional<int>(0)) << "the proxy must exit with 0 when its input ends\n" << log();
    // Read again after the exit, since sanitizers such as LeakSanitizer report only while the
    // process ends.
    const std::string text = log();
    EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
    EXPECT_EQ(text.find("runtime error:"), std::string::npos) << text;
  }
  // Must come before the reset: log() is empty without a proxy.
  if (HasFailure() && proxy) std::cerr << "---- proxy standard error ----\n" << log() << "------------------------------\n";
  proxy.reset();
  editors.clear();
  if (proxy_under_wine()) {
    std::error_code ignored;
    std::filesystem::remove_all(local_app_data / "Dravik", ignored);
  }
}

proxy_session& proxy_test::start(const std::vector<std::string>& args) {
  // The new proxy starts before an earlier one is destroyed, and a reference to the earlier
  // session dangles from here on.
  proxy = std::make_unique<proxy_session>(env, working_dir, args);
  return *proxy;
}

running_editor& proxy_test::add_editor(const std::string& project_name, std::string uproject_path,
                                       bool write_instance, int port) {
  // "Alpha" gives projects/Alpha/Alpha.uproject under the root. Only the name is made up here; no
  // file is created.
  if (uproject_path.empty()) uproject_path = (root.path() / "projects" / project_name / (project_name + ".uproject")).string();
  // A std::list keeps its elements in place, so references returned earlier stay valid as more
  // editors are added, until `editors` is cleared.
  return editors.emplace_back(local_app_data, project_name, uproject_path, write_instance, port);
}

std::filesystem::path proxy_test::add_project_file(const std::filesystem::path& relative) {
  const std::filesystem::path path = work / relative;
  write_file(path, "{}\n");
  return path;
}

std::string not_running_text(const std::string& tool) {
  return "Dravik MCP is not available (Unreal Editor not running). Tool '" + tool +
         "' cannot execute. Start the editor and try again. If the editor was closed for a C++ build, restart it: "
         "Dravik tools reappear automatically (tools/list_changed), no MCP reconnect needed.";
}

void proxy_test::send_tool_call(proxy_session& session, int id, const std::string& tool, const nlohmann::json& arguments) {
  session.send({{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", arguments}}}});
}

void proxy_test::expect_ping_answered(proxy_session& session, int id) {
  session.send({{"jsonrpc", "2.0"}, {"id", id}, {"method", "ping"}});
  // awaited_result also gives an empty object when no reply came, but it has then recorded a
  // failure itself.
  EXPECT_EQ(awaited_result(session, id), nlohmann::json::object());
}

nlohmann::json proxy_test::awaited_result(proxy_session& session, int id) {
  const auto line = session.reply_line(id);
  EXPECT_TRUE(line) << log();
  // ASSERT_TRUE cannot be used in a function that returns a value, so the check above records the
  // failure and this return ends the work.
  if (!line) return nlohmann::json::object();
  const nlohmann::json reply = nlohmann::json::parse(*line);
  EXPECT_TRUE(reply.contains("result")) << *line;
  return reply.value("result", nlohmann::json::object());
}

nlohmann::json tool_error_result(const std::string& text) {
  // The extra pair of braces makes `content` an array holding one object.
  return {{"content", {{{"text", text}, {"type", "text"}}}}, {"isError", true}};
}

std::vector<std::string> tool_names(const nlohmann::json& reply) {
  std::vector<std::string> names;
  if (!reply.is_object() || !reply.contains("result") || !reply["result"].contains("tools")) return names;
  // An entry without a name adds an empty string, so the positions still match those in the reply.
  for (const auto& tool : reply["result"]["tools"]) names.push_back(tool.value("name", ""));
  return names;
}

std::string first_text(const nlohmann::json& reply) {
  try {
    // at() throws on a missing member or a wrong type, so error replies and discarded JSON end in
    // the placeholder text below.
    return reply.at("result").at("content").at(0).at("text").get<std::string>();
  } catch (const std::exception&) {
    return "<no text content>";
  }
}

} // namespace e2e
