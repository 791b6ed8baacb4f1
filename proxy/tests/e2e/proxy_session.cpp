/*
 * Sorts the proxy's output lines for callers that wait for one particular message. The waiting
 * methods look through `kept_` first and then read new lines, storing in `kept_`, in order of
 * arrival, those that do not match. A reply and a notification can therefore be awaited in either
 * order without losing one. A line leaves the queue when a method returns it, and finish() closes
 * the input, so sending comes before it.
 */
#include "proxy_session.h"

#include <chrono>

namespace e2e {
namespace {

using clock_type = std::chrono::steady_clock;

// Never negative: once the deadline has passed, the read gets a limit of zero.
std::chrono::milliseconds left_until(clock_type::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

// The type of the id counts: 7 does not match "7". Text that is not JSON parses to a discarded
// value, which is no object, so such a line is kept rather than thrown on.
bool is_reply_for(const std::string& line, const nlohmann::json& id) {
  const nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
  return message.is_object() && message.contains("id") && message["id"] == id &&
         (message.contains("result") || message.contains("error"));
}

} // namespace

proxy_session::proxy_session(const environment& env, const std::filesystem::path& working_dir,
                             const std::vector<std::string>& args)
    : process_(proxy_launch(proxy_executable(), args, env, working_dir)) {}

// dump() without an indent writes no line breaks and escapes those inside strings, so one message
// stays one line.
void proxy_session::send(const nlohmann::json& message) { send_line(message.dump()); }

void proxy_session::send_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  process_.write(text);
}

// Adds no line feed, so a case can send part of a line or several lines at once.
void proxy_session::send_raw(std::string_view bytes) { process_.write(bytes); }

std::optional<std::string> proxy_session::reply_line(const nlohmann::json& id, std::chrono::milliseconds limit) {
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (is_reply_for(*it, id)) {
      std::string line = *it;
      // Only the match is taken out. With replies 1, 2 and 3 kept, asking for 2 leaves 1 and 3 in
      // order.
      kept_.erase(it);
      return line;
    }
  }
  // One deadline covers the whole wait; passing `limit` to each read would let a stream of other
  // lines prolong it without end.
  const auto deadline = clock_type::now() + limit;
  for (;;) {
    auto line = process_.read_line(left_until(deadline));
    if (!line) return std::nullopt;
    if (is_reply_for(*line, id)) return line;
    kept_.push_back(std::move(*line));
  }
}

nlohmann::json proxy_session::call(const nlohmann::json& id, const std::string& method, const nlohmann::json& params,
                                   std::chrono::milliseconds limit) {
  auto line = call_line(id, method, params, limit);
  // Lets a caller tell silence from a reply through is_discarded(), without an exception.
  if (!line) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(*line, nullptr, false);
}

std::optional<std::string> proxy_session::call_line(const nlohmann::json& id, const std::string& method,
                                                    const nlohmann::json& params, std::chrono::milliseconds limit) {
  nlohmann::json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  // A null `params` leaves the member out altogether, while the default argument sends an empty
  // object.
  if (!params.is_null()) message["params"] = params;
  send(message);
  return reply_line(id, limit);
}

std::optional<nlohmann::json> proxy_session::notification(std::string_view method, std::chrono::milliseconds limit) {
  auto matches = [&](const std::string& line) {
    const nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
    // A message with an id is a request or a reply, even if its method has this name.
    return message.is_object() && !message.contains("id") && message.value("method", "") == method;
  };
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (matches(*it)) {
      nlohmann::json message = nlohmann::json::parse(*it);
      kept_.erase(it);
      return message;
    }
  }
  const auto deadline = clock_type::now() + limit;
  for (;;) {
    auto line = process_.read_line(left_until(deadline));
    if (!line) return std::nullopt;
    // Cannot throw: matches() has just parsed the same text.
    if (matches(*line)) return nlohmann::json::parse(*line);
    kept_.push_back(std::move(*line));
  }
}

std::optional<std::string> proxy_session::next_line(std::chrono::milliseconds limit) {
  if (!kept_.empty()) {
    std::string line = std::move(kept_.front());
    kept_.pop_front();
    return line;
  }
  // A new line goes straight to the caller and is not kept, so later searches will not find it.
  return process_.read_line(limit);
}

// Only looks: the lines stay in `kept_`, and output not read yet is not counted.
std::vector<std::string> proxy_session::kept_notification_methods() const {
  std::vector<std::string> methods;
  for (const auto& line : kept_) {
    const nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
    if (message.is_object() && !message.contains("id") && message.contains("method") && message["method"].is_string())
      methods.push_back(message["method"].get<std::string>());
  }
  return methods;
}

std::optional<int> proxy_session::finish(std::chrono::milliseconds limit) {
  // The end of input is what tells the proxy to exit; without it the wait below would run to its
  // limit.
  process_.close_stdin();
  return proxy_exit_status(process_, limit);
}

} // namespace e2e
