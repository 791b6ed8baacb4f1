#pragma once
// A loopback stand-in for the editor's MCP server: HTTP/1.1 on 127.0.0.1 with "/mcp" and "/health",
// answering as the editor does by default and scriptable per JSON-RPC method. It records every
// request it receives. Replies are written byte by byte from an http_reply, so a case can also send
// chunked, close-delimited, truncated or plainly broken answers, or never answer at all.

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {

struct http_request_record {
  std::string method;  // GET, POST
  std::string target;  // "/mcp"
  std::string version; // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers; // as received, in order
  std::string body;

  // First header of that name, compared without letter case.
  std::optional<std::string> header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
  // The body as JSON; discarded (is_discarded()) when it does not parse.
  nlohmann::json json() const;
  // The body as the editor reads it (see editor_view); discarded when it does not parse.
  nlohmann::json editor_json() const;
  // The JSON-RPC method of the body as the editor reads it, empty when there is none.
  std::string rpc_method() const;
};

// A parsed message as the editor's JSON objects hold it: keys compare without letter case, and a key
// given again in another case replaces the earlier value under the first spelling.
nlohmann::json editor_view(const nlohmann::ordered_json& value);
// The member named `key` in any letter case, as the editor looks it up; nullptr when there is none.
const nlohmann::json* editor_member(const nlohmann::json& object, std::string_view key);

struct http_reply {
  enum class framing {
    content_length, // Content-Length header, then the connection is closed
    chunked,        // Transfer-Encoding: chunked
    until_close,    // no Content-Length; the body ends when the connection closes
    raw,            // raw_bytes exactly as given, then close
    stall,          // read the request and never answer (until the fake editor stops or releases)
    stall_after_head, // send the status line and headers with a Content-Length, then nothing more
  };

  int status = 200;
  std::string reason; // empty: the usual phrase for the status
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers; // extra header lines
  framing frame = framing::content_length;
  std::optional<long long> declared_length; // a Content-Length that differs from the body
  std::string raw_bytes;

  static http_reply json(const nlohmann::ordered_json& body, int status = 200);
  static http_reply text(int status, std::string body, std::string content_type = "text/html");
  static http_reply no_content(int status = 202);
  static http_reply raw(std::string bytes);
  static http_reply stall();
};

// What the editor says about itself in "/health" and in its default replies.
struct editor_identity {
  int pid = 0;
  std::string uproject_path;
  std::string project_name;
};

// How the fake editor treats its connections. By default it answers one request per connection and
// closes it. Kept connections serve request after request, as the editor's HTTP server does; an idle
// one is closed as an editor closes it: it stops reading first and closes a little later, so that a
// request that comes in between is never read (the connection ends with a reset, unanswered).
struct connection_policy {
  bool keep_alive = false;
  // Kept connections only: how long one may stay idle between requests before it stops being read
  // (0: as soon as an answer is sent); none: never.
  std::optional<std::chrono::milliseconds> idle_limit;
  // How long after it stops being read the connection is closed.
  std::chrono::milliseconds close_delay{0};
  // Before the answer to every request after the first on a connection, an extra copy of the
  // previous answer (an editor that answered one request twice).
  bool repeat_previous_answer = false;
};

class fake_editor {
public:
  // `message` is the body as the editor reads it (editor_view). Methods match without letter case.
  using rpc_handler = std::function<http_reply(const nlohmann::json& message, const http_request_record& request)>;
  using http_handler = std::function<http_reply(const http_request_record& request)>;

  // Listens on `loopback_address`, "127.0.0.1" or "::1", on `port` (0: a free one).
  explicit fake_editor(editor_identity identity, const std::string& loopback_address = "127.0.0.1", int port = 0);
  ~fake_editor();
  fake_editor(const fake_editor&) = delete;
  fake_editor& operator=(const fake_editor&) = delete;

  int port() const { return port_; }
  const editor_identity& identity() const { return identity_; }

  // Closes the listening socket and every open connection; later connections are refused.
  void stop();

  // Scripting. A handler set for a method replaces the default reply for it.
  void on(const std::string& rpc_method, rpc_handler handler);
  void on_health(http_handler handler);
  void set_health_identity(int pid, std::string uproject_path);
  void set_tools(nlohmann::ordered_json tools);
  // Stalled connections are closed without an answer.
  void release_stalled();
  void set_connection_policy(connection_policy policy);
  // Connections accepted so far.
  std::size_t connection_count() const;
  // Waits (bounded) until `count` kept connections have stopped being read for being idle, or have
  // been closed after that.
  bool wait_for_idle_stops(std::size_t count, std::chrono::milliseconds limit) const;
  bool wait_for_idle_closes(std::size_t count, std::chrono::milliseconds limit) const;

  // The reply the editor would send for a JSON-RPC message (used by the default handlers and by
  // scripted handlers that want to alter it).
  http_reply default_rpc_reply(const nlohmann::json& message, const http_request_record& request) const;
  http_reply default_health_reply() const;
  static nlohmann::ordered_json default_tools();

  // Records.
  std::vector<http_request_record> requests() const;
  std::vector<http_request_record> rpc_requests(std::string_view rpc_method) const;
  std::size_t request_count() const;
  // Waits (bounded) until at least `count` requests for `rpc_method` arrived ("" counts every
  // request, "GET /health" counts health probes).
  bool wait_for(std::string_view rpc_method, std::size_t count, std::chrono::milliseconds limit) const;

private:
  void accept_loop();
  void serve_connection(int fd);
  enum class read_result { request, closed, idle };
  // Reads one request; with a limit, idle when no byte of it came within the limit.
  read_result read_request(int fd, http_request_record& out, std::optional<std::chrono::milliseconds> first_byte_limit = {});
  http_reply reply_for(const http_request_record& request);
  // The bytes sent, or empty for a stalled reply.
  std::string write_reply(int fd, const http_reply& reply, unsigned generation, bool keep_alive);
  void wait_until_released(unsigned generation);
  std::size_t count_matching(std::string_view rpc_method) const;

  editor_identity identity_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  int port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  unsigned release_generation_ = 0;
  std::vector<http_request_record> records_;
  std::map<std::string, rpc_handler> rpc_handlers_;
  http_handler health_handler_;
  int health_pid_ = 0;
  std::string health_uproject_;
  nlohmann::ordered_json tools_;
  std::vector<int> open_fds_;
  connection_policy policy_;
  std::size_t connections_ = 0;
  std::size_t idle_stops_ = 0;
  std::size_t idle_closes_ = 0;

  std::thread accept_thread_;
  std::vector<std::thread> connection_threads_;
};

} // namespace e2e
