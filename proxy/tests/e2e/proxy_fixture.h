#pragma once
// Shared set-up of the end-to-end cases: a private temporary tree (LOCALAPPDATA, HOME and a working
// folder), a clean environment for the proxy, loopback fake editors with their instance files, and
// a check that every proxy run ends cleanly when its input closes.

#include "child_process.h"
#include "fake_editor.h"
#include "instance_files.h"
#include "proxy_launch.h"
#include "proxy_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

// One editor as the proxy sees it: a live process whose pid the instance file names, the HTTP
// server on its port and the instance file itself.
struct running_editor {
  // port 0: a free one.
  running_editor(const std::filesystem::path& local_app_data, const std::string& project_name,
                 const std::string& uproject_path, bool write_instance = true, int port = 0);

  // The process ends, the server stops, the instance file stays (as after a crash).
  void crash();
  // The server stops answering while the process lives on.
  void stop_serving() { server.stop(); }
  instance_record record() const;

  std::filesystem::path local_app_data;
  editor_process process;
  fake_editor server;
  std::filesystem::path instance_file;
};

class proxy_test : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Starts dravik_proxy in `working_dir` (the fixture's work folder when empty) with `env`.
  proxy_session& start(const std::vector<std::string>& args = {});
  running_editor& add_editor(const std::string& project_name, std::string uproject_path = {},
                             bool write_instance = true, int port = 0);
  // A project file (an empty JSON object) at `relative` under the work folder.
  std::filesystem::path add_project_file(const std::filesystem::path& relative);

  // Whether the proxy logged `needle` (waits a bounded time for it).
  bool logged(const std::string& needle, std::size_t count = 1) {
    return proxy && proxy->process().wait_stderr(needle, reply_wait, count);
  }
  // Standard error of the proxy so far, for failure messages.
  std::string log() { return proxy ? proxy->process().stderr_text() : std::string(); }
  // Sends a tools/call without waiting for its reply.
  static void send_tool_call(proxy_session& session, int id, const std::string& tool, const nlohmann::json& arguments);
  // Sends a ping and checks its empty result: the requests sent before it no longer hold the proxy.
  void expect_ping_answered(proxy_session& session, int id);
  // The result of the reply to `id`, waited for; an empty object when none came.
  nlohmann::json awaited_result(proxy_session& session, int id);

  temp_folder root{"dravik-e2e"};
  std::filesystem::path local_app_data;
  std::filesystem::path home;
  std::filesystem::path work;
  std::filesystem::path working_dir;
  environment env;
  std::unique_ptr<proxy_session> proxy;
  std::list<running_editor> editors;
  bool expect_clean_exit = true;
};

// Texts of the proxy that several cases compare against.
inline const std::string instructions_prefix =
    "Dravik MCP proxy. Tools are forwarded to the Unreal Editor running locally. If tools return errors "
    "about the editor not running, wait and retry.";

std::string not_running_text(const std::string& tool);
// The result of a tool error exactly as the proxy writes it, before the reply metadata.
nlohmann::json tool_error_result(const std::string& text);

// Names of the entries of result.tools, in order.
std::vector<std::string> tool_names(const nlohmann::json& reply);
// The text of the first content item of a tool result.
std::string first_text(const nlohmann::json& reply);

} // namespace e2e
