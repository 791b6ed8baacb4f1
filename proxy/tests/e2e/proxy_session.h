#pragma once
// dravik_proxy as an MCP client sees it: a child process that takes one JSON-RPC message per line on
// standard input and writes replies and notifications, one per line, on standard output.

#include "child_process.h"
#include "proxy_launch.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// Generous bound for a reply that needs no editor deadline: sanitizer builds under a parallel ctest
// run are slow, and under Wine the first reply of a fresh proxy waits for Wine to start the program,
// which took over 20 seconds on a loaded machine. A reply that comes ends the wait at once.
inline constexpr std::chrono::milliseconds reply_wait{60000};

class proxy_session {
public:
  proxy_session(const environment& env, const std::filesystem::path& working_dir,
                const std::vector<std::string>& args = {});

  child_process& process() { return process_; }

  void send(const nlohmann::json& message);
  void send_line(std::string_view line); // adds the line feed
  void send_raw(std::string_view bytes);

  // Reads lines until the reply (a line with "result" or "error") for `id` arrives; the lines
  // before it are kept and can be taken with next_line() or notification().
  std::optional<std::string> reply_line(const nlohmann::json& id, std::chrono::milliseconds limit = reply_wait);
  // Sends a request and returns its parsed reply (discarded JSON when none came).
  nlohmann::json call(const nlohmann::json& id, const std::string& method,
                      const nlohmann::json& params = nlohmann::json::object(),
                      std::chrono::milliseconds limit = reply_wait);
  // Sends a request and returns its reply line exactly as written.
  std::optional<std::string> call_line(const nlohmann::json& id, const std::string& method,
                                       const nlohmann::json& params = nlohmann::json::object(),
                                       std::chrono::milliseconds limit = reply_wait);

  // A notification with that method, from the kept lines or from new ones.
  std::optional<nlohmann::json> notification(std::string_view method, std::chrono::milliseconds limit = reply_wait);
  // Next line: a kept one first, else a new one.
  std::optional<std::string> next_line(std::chrono::milliseconds limit);
  // Lines read but not consumed yet.
  const std::deque<std::string>& kept() const { return kept_; }
  // Methods of the kept notification lines, in order.
  std::vector<std::string> kept_notification_methods() const;

  // Closes standard input and waits for the exit status (proxy_exit_status).
  std::optional<int> finish(std::chrono::milliseconds limit = reply_wait);

private:
  child_process process_;
  std::deque<std::string> kept_;
};

} // namespace e2e
