/*
 * Runs a small scriptable HTTP server on loopback that plays the editor for the proxy tests. One
 * thread accepts connections and gives each its own thread, which reads a request, records it,
 * picks a scripted or default reply and writes it in the chosen framing. Scripts, records,
 * counters and the stop flag are shared under one mutex, and a condition variable wakes tests and
 * stalled replies when they change. Handlers are copied under the lock but run without it, so they
 * may call back into the server. Stopping raises a flag, wakes blocked threads through a pipe and
 * joins them before the descriptors they poll are closed.
 */
#include "fake_editor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace e2e {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because tolower is undefined for negative char values,
  // which non-ASCII bytes can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Strips spaces and tabs at both ends; for blank text begin meets end and the result is empty.
std::string trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string reason_phrase(int status) {
  switch (status) {
  case 200: return "OK";
  case 202: return "Accepted";
  case 400: return "Bad Request";
  case 403: return "Forbidden";
  case 404: return "Not Found";
  case 500: return "Internal Server Error";
  case 503: return "Service Unavailable";
  default: return "Status";
  }
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a closed peer into an
// error instead of a SIGPIPE that would end the test process; on such an error the rest is dropped
// without notice.
void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Without a '?' find returns npos and substr keeps the whole target; "/health?x=1" gives
// "/health".
std::string path_of(const std::string& target) {
  return target.substr(0, target.find('?'));
}

nlohmann::ordered_json rpc_result(const nlohmann::json& id, nlohmann::ordered_json result) {
  nlohmann::ordered_json reply;
  reply["jsonrpc"] = "2.0";
  reply["id"] = id;
  reply["result"] = std::move(result);
  return reply;
}

nlohmann::ordered_json rpc_error(const nlohmann::json& id, int code, const std::string& message) {
  nlohmann::ordered_json reply;
  reply["jsonrpc"] = "2.0";
  reply["id"] = id;
  reply["error"] = {{"code", code}, {"message", message}};
  return reply;
}

nlohmann::ordered_json tool_entry(const std::string& name, const std::string& description, bool with_action) {
  nlohmann::ordered_json schema = {{"type", "object"}, {"properties", nlohmann::ordered_json::object()}};
  if (with_action) {
    schema["properties"]["action"] = {{"type", "string"}, {"description", "The action to execute"}};
    schema["properties"]["params"] = {{"type", "object"}};
    // The braces around a single string make a one-element array, not a plain string.
    schema["required"] = {"action"};
  }
  return {{"name", name}, {"description", description}, {"inputSchema", schema}};
}

// The versions that initialize echoes back; another request gets the default set there.
const char* const editor_protocol_versions[] = {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"};

} // namespace

std::optional<std::string> http_request_record::header(std::string_view name) const {
  const std::string wanted = lower(name);
  for (const auto& [key, value] : headers)
    if (lower(key) == wanted) return value;
  return std::nullopt;
}

std::size_t http_request_record::header_count(std::string_view name) const {
  const std::string wanted = lower(name);
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return lower(h.first) == wanted; }));
}

// Rebuilds the value recursively. The input has to be ordered_json, because which spelling came
// first and which value came last depend on arrival order: {"Id":1,"id":2} becomes {"Id":2}.
nlohmann::json editor_view(const nlohmann::ordered_json& value) {
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& element : value) out.push_back(editor_view(element));
    return out;
  }
  if (!value.is_object()) return nlohmann::json(value);
  nlohmann::json out = nlohmann::json::object();
  std::vector<std::string> spellings; // first spelling of each key, in order
  for (const auto& [key, member] : value.items()) {
    const std::string folded = lower(key);
    auto first = std::find_if(spellings.begin(), spellings.end(), [&](const std::string& s) { return lower(s) == folded; });
    // The insert returns an iterator to the new element, so it stays valid even when the vector
    // reallocates.
    if (first == spellings.end()) first = spellings.insert(spellings.end(), key);
    out[*first] = editor_view(member);
  }
  return out;
}

// The pointer refers into the object passed in, so that object must outlive it. A value that is
// not an object gives nullptr.
const nlohmann::json* editor_member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const std::string wanted = lower(key);
  for (auto it = object.begin(); it != object.end(); ++it)
    if (lower(it.key()) == wanted) return &it.value();
  return nullptr;
}

namespace {

// A member of another type reads as empty, just like a missing one.
std::string string_member(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* member = editor_member(object, key);
  return member && member->is_string() ? member->get<std::string>() : std::string();
}

} // namespace

nlohmann::json http_request_record::json() const {
  // The false argument turns off exceptions, so a bad body comes back as a discarded value.
  return nlohmann::json::parse(body, nullptr, false);
}

nlohmann::json http_request_record::editor_json() const {
  // Parsed as ordered_json so that editor_view sees the keys in the order they were sent.
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return nlohmann::json(nlohmann::json::value_t::discarded);
  return editor_view(parsed);
}

// A body that does not parse, or an array of messages, is not an object and so gives an empty
// method.
std::string http_request_record::rpc_method() const {
  return string_member(editor_json(), "method");
}

http_reply http_reply::json(const nlohmann::ordered_json& body, int status) {
  http_reply reply;
  reply.status = status;
  reply.body = body.dump();
  return reply;
}

http_reply http_reply::text(int status, std::string body, std::string content_type) {
  http_reply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.content_type = std::move(content_type);
  return reply;
}

// Keeps the content_length framing, so the reply still carries "Content-Length: 0".
http_reply http_reply::no_content(int status) {
  http_reply reply;
  reply.status = status;
  reply.content_type.clear();
  return reply;
}

// write_reply sends these bytes alone; status, headers and body are ignored for this framing.
http_reply http_reply::raw(std::string bytes) {
  http_reply reply;
  reply.frame = framing::raw;
  reply.raw_bytes = std::move(bytes);
  return reply;
}

http_reply http_reply::stall() {
  http_reply reply;
  reply.frame = framing::stall;
  return reply;
}

// Binds and listens before the constructor returns, so port() is final and clients can connect at
// once. The health fields copy from identity_, not from the parameter, which has already been
// moved from; identity_ is declared before them and so is initialised first.
fake_editor::fake_editor(editor_identity identity, const std::string& loopback_address, int port)
    : identity_(std::move(identity)), health_pid_(identity_.pid), health_uproject_(identity_.uproject_path),
      tools_(default_tools()) {
  if (loopback_address != "127.0.0.1" && loopback_address != "::1")
    throw std::invalid_argument("the fake editor listens on loopback only, not " + loopback_address);
  // The pipe must exist before any thread starts, since the accept loop and each request read poll
  // its read end.
  if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  const bool v6 = loopback_address == "::1";
  listen_fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  // SO_REUSEADDR lets a new server take a fixed port while old connections on it are still in
  // TIME_WAIT.
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage address{};
  socklen_t length;
  if (v6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    in6->sin6_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof(sockaddr_in6);
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
    in4->sin_family = AF_INET;
    in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in4->sin_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof(sockaddr_in);
  }
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listen_fd_, 128) != 0)
    throw std::runtime_error("bind/listen on " + loopback_address + " failed: " + std::strerror(errno));
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  // For port 0 the system picks the port at bind, and getsockname has just read it back into
  // address.
  port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  // Started last, because the loop uses the listening socket and the pipe from its first step.
  accept_thread_ = std::thread([this] { accept_loop(); });
}

// stop() joins the threads that poll the pipe, so the pipe can be closed only after it.
fake_editor::~fake_editor() {
  stop();
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
}

// Ends the server in a fixed order: set the flag, wake everything that blocks, join the accept
// thread, then join the connections. A second call returns at once, so the destructor may follow
// an explicit stop.
void fake_editor::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    // Shut down but not closed here: the serving thread owns the descriptor and closes it itself.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  // Nobody reads this byte, so the pipe stays readable and the one write wakes every thread that
  // polls it, now or later.
  const char byte = 1;
  [[maybe_unused]] ssize_t ignored = ::write(wake_pipe_[1], &byte, 1);
  // The accept thread has to end before its socket is closed, and before connection_threads_ is
  // taken, since it fills that list on its way out.
  if (accept_thread_.joinable()) accept_thread_.join();
  ::close(listen_fd_);
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // Swapped out so that the joins run without the mutex; connection threads need it to finish,
    // and holding it here would deadlock.
    threads.swap(connection_threads_);
  }
  for (auto& thread : threads)
    if (thread.joinable()) thread.join();
}

void fake_editor::accept_loop() {
  // Finished connection threads are joined as new connections arrive, so that a long run (the
  // benchmark makes thousands of calls) does not pile up thread stacks.
  std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> running;
  // Joining a thread whose flag is set barely waits, as setting the flag is its last step.
  auto reap = [&running](bool all) {
    for (auto it = running.begin(); it != running.end();) {
      if (all || it->second->load()) {
        it->first.join();
        it = running.erase(it);
      } else {
        ++it;
      }
    }
  };
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The wake pipe is checked first, so a stop wins over a connection that arrives at the same
    // moment.
    if (fds[1].revents != 0) break;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(mutex_);
      // Checked under the same lock that stop() uses to set the flag: a new descriptor is either
      // in open_fds_ when stop() shuts them down, or closed right here.
      if (stopping_) {
        ::close(fd);
        break;
      }
      open_fds_.push_back(fd);
      ++connections_;
    }
    // Shared between the thread and its list entry, because the entry moves when the vector grows
    // or erases.
    auto done = std::make_shared<std::atomic<bool>>(false);
    running.emplace_back(std::thread([this, fd, done] {
      serve_connection(fd);
      done->store(true);
    }), done);
    reap(false);
  }
  // Connections still open are ended by stop(); their threads are joined there.
  std::lock_guard lock(mutex_);
  for (auto& [thread, done] : running) connection_threads_.push_back(std::move(thread));
}

// Serves one connection from its first request to its close. The policy is copied once, so a later
// set_connection_policy does not change a connection already being served.
void fake_editor::serve_connection(int fd) {
  connection_policy policy;
  {
    std::lock_guard lock(mutex_);
    policy = policy_;
  }
  std::string previous_answer;
  read_result last = read_result::closed;
  for (bool first = true;; first = false) {
    http_request_record request;
    // The idle limit applies between requests; the first request on a connection may take as long
    // as it likes.
    last = read_request(fd, request, first || !policy.keep_alive ? std::nullopt : policy.idle_limit);
    if (last != read_result::request) break;
    // A release reaches every request received before it, also one whose reply is still being made.
    unsigned generation;
    {
      std::lock_guard lock(mutex_);
      records_.push_back(request);
      // Read under the same lock that records the request, so a test that sees the request and
      // then releases it is sure to change the number this reply compares with.
      generation = release_generation_;
    }
    changed_.notify_all();
    // Called without the mutex, since handlers and default replies may lock it themselves.
    const http_reply reply = reply_for(request);
    if (!first && policy.repeat_previous_answer) send_all(fd, previous_answer);
    const std::string sent = write_reply(fd, reply, generation, policy.keep_alive);
    // Only a complete content_length reply keeps the connection open. Stalled replies return no
    // bytes, and the other framings announced a close.
    if (!policy.keep_alive || sent.empty() || reply.frame != http_reply::framing::content_length) break;
    previous_answer = sent;
  }
  // An idle connection stops being read, and is closed a little later: whatever comes in between
  // is never read.
  if (last == read_result::idle) {
    std::unique_lock lock(mutex_);
    // Counted before the delay, so a test can wait for this moment and send into the gap while the
    // socket is still open. The wait gives up the mutex and ends early on stop.
    ++idle_stops_;
    changed_.notify_all();
    changed_.wait_for(lock, policy.close_delay, [&] { return stopping_; });
  }
  {
    std::lock_guard lock(mutex_);
    // Removed before the close: the system may reuse the number at once, and stop() would then
    // shut down a stranger's descriptor.
    open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
  if (last == read_result::idle) {
    {
      std::lock_guard lock(mutex_);
      // Counted after the close, so whoever waits for it knows that the socket is really gone.
      ++idle_closes_;
    }
    changed_.notify_all();
  }
}

// Collects bytes until the head and the declared body are complete. The buffer lives for one call,
// so bytes beyond the body are lost and a client must wait for the answer before it sends the next
// request.
fake_editor::read_result fake_editor::read_request(int fd, http_request_record& out,
                                                   std::optional<std::chrono::milliseconds> first_byte_limit) {
  std::string buffer;
  std::size_t head_end = std::string::npos;
  std::size_t wanted = 0;
  for (;;) {
    if (head_end == std::string::npos) {
      head_end = buffer.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::string head = buffer.substr(0, head_end);
        std::size_t line_end = head.find("\r\n");
        std::string request_line = head.substr(0, line_end);
        std::size_t first = request_line.find(' ');
        std::size_t second = request_line.find(' ', first == std::string::npos ? first : first + 1);
        if (first == std::string::npos || second == std::string::npos) return read_result::closed;
        out.method = request_line.substr(0, first);
        // For "GET /health HTTP/1.1" the spaces are at 3 and 11, so the target starts at 4 and is
        // 11 - 3 - 1 = 7 characters long.
        out.target = request_line.substr(first + 1, second - first - 1);
        out.version = request_line.substr(second + 1);
        // A request without headers has no line end inside the head, so the header loop is
        // skipped.
        std::size_t position = line_end == std::string::npos ? head.size() : line_end + 2;
        long long length = 0;
        while (position < head.size()) {
          std::size_t next = head.find("\r\n", position);
          if (next == std::string::npos) next = head.size();
          std::string line = head.substr(position, next - position);
          std::size_t colon = line.find(':');
          if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::string value = trim(std::string_view(line).substr(colon + 1));
            // Text that is no number counts as 0, and the last of several such headers wins.
            if (lower(name) == "content-length") length = std::atoll(value.c_str());
            out.headers.emplace_back(std::move(name), std::move(value));
          }
          position = next + 2;
        }
        // The 4 covers the blank line's "\r\n\r\n". With the head ending at 29 and a length of 10,
        // the request is whole at 43 bytes; a negative length counts as 0.
        wanted = head_end + 4 + static_cast<std::size_t>(std::max(0LL, length));
      }
    }
    if (head_end != std::string::npos && buffer.size() >= wanted) {
      out.body = buffer.substr(head_end + 4, wanted - head_end - 4);
      return read_result::request;
    }
    // The limit holds only while nothing has arrived. After the first byte, or without a limit, -1
    // waits indefinitely; a limit of 0 reports idle at once when no data is ready.
    const int timeout = buffer.empty() && first_byte_limit ? static_cast<int>(first_byte_limit->count()) : -1;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return read_result::closed;
    }
    if (ready == 0) return read_result::idle;
    if (fds[1].revents != 0) return read_result::closed;
    char chunk[8192];
    ssize_t received = ::recv(fd, chunk, sizeof chunk, 0);
    if (received < 0 && errno == EINTR) continue;
    // The peer closed or failed before the request was whole, so the partial request is neither
    // recorded nor answered.
    if (received <= 0) return read_result::closed;
    buffer.append(chunk, static_cast<std::size_t>(received));
  }
}

// Routes by method and path without the query. The handler is copied under the lock and called
// after it is released, because the mutex is not recursive and the default replies lock it again.
http_reply fake_editor::reply_for(const http_request_record& request) {
  const std::string path = path_of(request.target);
  if (path == "/health" && request.method == "GET") {
    http_handler handler;
    {
      std::lock_guard lock(mutex_);
      handler = health_handler_;
    }
    return handler ? handler(request) : default_health_reply();
  }
  if (path == "/mcp" && request.method == "POST") {
    const nlohmann::json message = request.editor_json();
    if (message.is_discarded()) return http_reply::json(rpc_error(nullptr, -32700, "Parse error"), 400);
    rpc_handler handler;
    // Lowercased like the keys that on() stores. A message without a method skips the lookup and
    // goes to the default reply.
    if (const std::string method = lower(string_member(message, "method")); !method.empty()) {
      std::lock_guard lock(mutex_);
      auto it = rpc_handlers_.find(method);
      if (it != rpc_handlers_.end()) handler = it->second;
    }
    return handler ? handler(message, request) : default_rpc_reply(message, request);
  }
  // Also reached by a known path with the wrong method, such as GET on "/mcp".
  return http_reply::text(404, "<html><body>Not Found</body></html>");
}

// Builds the head, then sends the body as the framing asks. The return value tells
// serve_connection whether the connection can go on and which bytes to repeat later.
std::string fake_editor::write_reply(int fd, const http_reply& reply, unsigned generation, bool keep_alive) {
  using framing = http_reply::framing;
  if (reply.frame == framing::raw) {
    send_all(fd, reply.raw_bytes);
    return reply.raw_bytes;
  }
  if (reply.frame == framing::stall) {
    wait_until_released(generation);
    return {};
  }
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                     (reply.reason.empty() ? reason_phrase(reply.status) : reply.reason) + "\r\n";
  // An empty body gets no Content-Type, whatever the reply says.
  if (!reply.body.empty() && !reply.content_type.empty()) head += "Content-Type: " + reply.content_type + "\r\n";
  if (reply.frame == framing::content_length || reply.frame == framing::stall_after_head) {
    // A declared length above the body size leaves the client waiting for bytes that do not come.
    const long long length = reply.declared_length ? *reply.declared_length : static_cast<long long>(reply.body.size());
    head += "Content-Length: " + std::to_string(length) + "\r\n";
  }
  if (reply.frame == framing::chunked) head += "Transfer-Encoding: chunked\r\n";
  if (!keep_alive || reply.frame != framing::content_length) head += "Connection: close\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  head += "\r\n";

  if (reply.frame == framing::chunked) {
    std::string wire = head;
    // Split in two so that the client must join chunks: a body of 40 bytes goes out as two chunks
    // of 20, each with the hexadecimal size "14". An empty half is skipped, since a zero-size
    // chunk would end the body early.
    const std::size_t half = reply.body.size() / 2;
    for (std::string_view piece : {std::string_view(reply.body).substr(0, half), std::string_view(reply.body).substr(half)}) {
      if (piece.empty()) continue;
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      wire += size;
      wire += piece;
      wire += "\r\n";
    }
    wire += "0\r\n\r\n";
    send_all(fd, wire);
    return wire;
  }
  // With until_close no length was announced, so the close in serve_connection marks the end of
  // the body.
  const std::string wire = head + reply.body;
  send_all(fd, wire);
  // A body that is set has already gone out here; leave it empty and set declared_length to stall
  // right after the head.
  if (reply.frame == framing::stall_after_head) wait_until_released(generation);
  return wire;
}

void fake_editor::wait_until_released(unsigned generation) {
  std::unique_lock lock(mutex_);
  // The wait compares numbers instead of waiting for a signal, so an early release is not missed:
  // a request taken at 0 and released to 1 before this point returns at once.
  changed_.wait(lock, [&] { return stopping_ || release_generation_ != generation; });
}

void fake_editor::on(const std::string& rpc_method, rpc_handler handler) {
  std::lock_guard lock(mutex_);
  // Replaces an earlier handler for the method. An empty handler brings back the default reply, as
  // reply_for tests it before the call.
  rpc_handlers_[lower(rpc_method)] = std::move(handler);
}

void fake_editor::on_health(http_handler handler) {
  std::lock_guard lock(mutex_);
  health_handler_ = std::move(handler);
}

// Changes the default "/health" reply alone; RPC replies keep using the identity given at
// construction.
void fake_editor::set_health_identity(int pid, std::string uproject_path) {
  std::lock_guard lock(mutex_);
  health_pid_ = pid;
  health_uproject_ = std::move(uproject_path);
}

void fake_editor::set_connection_policy(connection_policy policy) {
  std::lock_guard lock(mutex_);
  policy_ = policy;
}

std::size_t fake_editor::connection_count() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

bool fake_editor::wait_for_idle_stops(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The counter is never reset, so count is a total since the start, not a number of new events.
  return changed_.wait_for(lock, limit, [&] { return idle_stops_ >= count; });
}

bool fake_editor::wait_for_idle_closes(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return idle_closes_ >= count; });
}

void fake_editor::set_tools(nlohmann::ordered_json tools) {
  std::lock_guard lock(mutex_);
  tools_ = std::move(tools);
}

void fake_editor::release_stalled() {
  {
    std::lock_guard lock(mutex_);
    // Frees requests received so far; one that arrives later takes the new number and stalls until
    // the next release.
    ++release_generation_;
  }
  changed_.notify_all();
}

nlohmann::ordered_json fake_editor::default_tools() {
  nlohmann::ordered_json tools = nlohmann::ordered_json::array();
  tools.push_back(tool_entry("dravik_status", "Report the state of the Dravik server and the editor.", false));
  tools.push_back(tool_entry("dravik_discover", "Describe namespaces and actions.", false));
  tools.push_back(tool_entry("editor_query", "Editor diagnostics, logs and builds.", true));
  tools.push_back(tool_entry("mesh_query", "Static mesh actions.", true));
  return tools;
}

http_reply fake_editor::default_health_reply() const {
  // Guards the health identity, which a test may change while a connection thread builds this
  // reply. The port and identity_ stay fixed after construction.
  std::lock_guard lock(mutex_);
  nlohmann::ordered_json health;
  health["status"] = "ok";
  health["server"] = "dravik";
  health["version"] = "0.35.0";
  health["pid"] = health_pid_;
  health["port"] = port_;
  health["project_name"] = identity_.project_name;
  health["uproject_path"] = health_uproject_;
  return http_reply::json(health);
}

// Answers by method name, with the id copied back as it was sent. It takes the mutex itself where
// it reads tools_, so it must not be called with the mutex held.
http_reply fake_editor::default_rpc_reply(const nlohmann::json& message, const http_request_record& request) const {
  // This includes an array of several messages.
  if (!message.is_object()) return http_reply::json(rpc_error(nullptr, -32600, "Invalid Request"), 400);
  // The editor answers notifications with 202 and no body.
  const nlohmann::json* id_member = editor_member(message, "id");
  // Decided before the method is looked at, so an unknown method without an id also gets 202. An
  // id that is present but null still counts as a request.
  if (!id_member) return http_reply::no_content(202);
  const nlohmann::json& id = *id_member;
  // Matched without case as the editor does; the error names the method as it was sent.
  const std::string sent_method = string_member(message, "method");
  const std::string method = lower(sent_method);
  const nlohmann::json* params_member = editor_member(message, "params");
  // Missing or wrongly typed params become an empty object, so the lookups below simply find
  // nothing.
  const nlohmann::json params = params_member && params_member->is_object() ? *params_member : nlohmann::json::object();

  if (method == "initialize") {
    // Stays in place unless the client asks for a listed version: "2024-11-05" is echoed, an
    // unknown one gets this.
    std::string version = "2025-11-25";
    const std::string requested = string_member(params, "protocolVersion");
    for (const char* known : editor_protocol_versions)
      if (lower(requested) == known) version = requested;
    nlohmann::ordered_json result;
    result["protocolVersion"] = version;
    result["capabilities"] = {{"tools", {{"listChanged", false}}}, {"logging", nlohmann::ordered_json::object()}};
    result["serverInfo"] = {{"name", "dravik"}, {"version", "0.35.0"}};
    result["instructions"] = "Dravik editor server for project " + identity_.project_name + ".";
    return http_reply::json(rpc_result(id, result));
  }
  if (method == "ping") return http_reply::json(rpc_result(id, nlohmann::ordered_json::object()));
  if (method == "tools/list") {
    std::lock_guard lock(mutex_);
    return http_reply::json(rpc_result(id, {{"tools", tools_}}));
  }
  if (method == "tools/call") {
    const std::string name = string_member(params, "name");
    bool known = false;
    {
      std::lock_guard lock(mutex_);
      for (const auto& tool : tools_)
        if (lower(tool.value("name", "")) == lower(name)) known = true;
    }
    nlohmann::ordered_json result;
    // An unknown tool is a normal result with isError set, not a JSON-RPC error, unlike an unknown
    // method.
    if (!known) {
      // The inner pairs form one object and the outermost braces wrap it in an array, so content
      // is a list with one item.
      result["content"] = {{{"type", "text"}, {"text", "Unknown tool: " + name}}};
      result["isError"] = true;
      return http_reply::json(rpc_result(id, result));
    }
    nlohmann::ordered_json action_result;
    action_result["tool"] = name;
    // Echoes the arguments so that a test can check what came through the proxy; the key is left
    // out when none were sent.
    if (const nlohmann::json* arguments = editor_member(params, "arguments")) action_result["arguments"] = *arguments;
    action_result["_tessaron_session_id"] = request.header("X-Tessaron-Session").value_or("");
    action_result["project"] = identity_.project_name;
    // The echo is JSON inside a text item, so a test has to parse that text to look at its fields.
    result["content"] = {{{"type", "text"}, {"text", action_result.dump(2)}}};
    result["isError"] = false;
    return http_reply::json(rpc_result(id, result));
  }
  if (method == "resources/list") {
    nlohmann::ordered_json resource = {{"uri", "dravik://guide"}, {"name", "guide"}, {"mimeType", "text/markdown"}};
    return http_reply::json(rpc_result(id, {{"resources", {resource}}}));
  }
  if (method == "resources/templates/list") {
    nlohmann::ordered_json resource_template = {{"uriTemplate", "dravik://asset/{path}"}, {"name", "asset"}};
    return http_reply::json(rpc_result(id, {{"resourceTemplates", {resource_template}}}));
  }
  if (method == "resources/read") {
    const std::string uri = string_member(params, "uri");
    // Compared exactly, with letter case, unlike the method names.
    if (uri != "dravik://guide") return http_reply::json(rpc_error(id, -32002, "Resource not found: " + uri));
    nlohmann::ordered_json content = {{"uri", uri}, {"mimeType", "text/markdown"}, {"text", "# Dravik guide\n"}};
    return http_reply::json(rpc_result(id, {{"contents", {content}}}));
  }
  if (method == "prompts/list") {
    nlohmann::ordered_json prompt = {{"name", "getting_started"}, {"description", "First steps with Dravik"}};
    return http_reply::json(rpc_result(id, {{"prompts", {prompt}}}));
  }
  if (method == "prompts/get") {
    const std::string name = string_member(params, "name");
    if (name != "getting_started") return http_reply::json(rpc_error(id, -32602, "Unknown prompt: " + name));
    nlohmann::ordered_json text = {{"type", "text"}, {"text", "Start with dravik_status."}};
    nlohmann::ordered_json prompt_message = {{"role", "user"}, {"content", text}};
    return http_reply::json(rpc_result(id, {{"description", "First steps with Dravik"}, {"messages", {prompt_message}}}));
  }
  if (method == "tasks/get" || method == "tasks/update" || method == "tasks/cancel") {
    nlohmann::ordered_json task;
    task["taskId"] = string_member(params, "taskId");
    // Tasks are not stored: any taskId, even an empty one, is reported as finished or cancelled.
    task["status"] = method == "tasks/cancel" ? "cancelled" : "completed";
    // Fixed times keep the reply the same from run to run.
    task["createdAt"] = "2025-01-01T00:00:00.000Z";
    task["lastUpdatedAt"] = "2025-01-01T00:00:01.000Z";
    task["ttlMs"] = 86400000;
    task["pollIntervalMs"] = 2000;
    task["statusMessage"] = "done";
    return http_reply::json(rpc_result(id, task));
  }
  // The last resort for a request with an unknown or missing method.
  return http_reply::json(rpc_error(id, -32601, "Method not found: " + sent_method));
}

// Returns a copy, so the caller can go through it while new requests are still being recorded.
std::vector<http_request_record> fake_editor::requests() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<http_request_record> fake_editor::rpc_requests(std::string_view rpc_method) const {
  std::lock_guard lock(mutex_);
  std::vector<http_request_record> out;
  for (const auto& record : records_)
    if (record.method == "POST" && lower(record.rpc_method()) == lower(rpc_method)) out.push_back(record);
  return out;
}

std::size_t fake_editor::request_count() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

// Takes no lock: the caller must hold the mutex, as wait_for does while its predicate runs.
std::size_t fake_editor::count_matching(std::string_view rpc_method) const {
  if (rpc_method.empty()) return records_.size();
  if (rpc_method == "GET /health")
    return static_cast<std::size_t>(std::count_if(records_.begin(), records_.end(), [](const auto& r) {
      return r.method == "GET" && path_of(r.target) == "/health";
    }));
  return static_cast<std::size_t>(std::count_if(records_.begin(), records_.end(), [&](const auto& r) {
    return r.method == "POST" && lower(r.rpc_method()) == lower(rpc_method);
  }));
}

// Requests are recorded before they are answered, so true means that they arrived, not that their
// replies were sent. Requests from before the call count too.
bool fake_editor::wait_for(std::string_view rpc_method, std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return count_matching(rpc_method) >= count; });
}

} // namespace e2e
