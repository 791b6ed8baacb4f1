// One line of the client's standard input, any bytes, through the proxy's message handler with no
// editor anywhere: it must not crash, and it answers with at most one JSON-RPC reply line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/message_loop.h"
#include "src/replies.h"
#include "src/test_hooks.h"

namespace {

std::vector<std::string> written; // lines written outside the reply (notifications, subscription results)

void use_private_folders() {
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "dravik-fuzz-proxy";
  std::filesystem::create_directories(root / "localappdata");
  std::filesystem::create_directories(root / "home");
  std::filesystem::create_directories(root / "db");
  ::setenv("LOCALAPPDATA", (root / "localappdata").c_str(), 1);
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("DRAVIK_DB_DIR", (root / "db").c_str(), 1);
  ::setenv("DRAVIK_TOOLCHAIN_PREFLIGHT", "0", 1);
  ::unsetenv("DRAVIK_URL");
}

bool is_jsonrpc_line(const std::string& line) {
  if (line.find('\n') != std::string::npos) return false;
  const nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
  return message.is_object() && message.value("jsonrpc", "") == "2.0";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  use_private_folders();
  dravik_proxy::set_stdout_sink_for_tests([](const std::string& line) { written.push_back(line); });
  dravik_proxy::set_log_sink_for_tests([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  // The loop splits its input at line feeds, so a line never holds one.
  if (line.find('\n') != std::string::npos) return -1;

  dravik_proxy::reset_proxy_state_for_tests();
  dravik_proxy::initialize_proxy_state();
  written.clear();

  const std::string reply = dravik_proxy::handle_line(line);
  if (!reply.empty()) {
    if (!is_jsonrpc_line(reply)) std::abort();
    const nlohmann::json message = nlohmann::json::parse(reply);
    if (!message.contains("result") && !message.contains("error")) std::abort(); // a reply, not a notification
  }
  for (const auto& other : written)
    if (!is_jsonrpc_line(other)) std::abort();
  return 0;
}
