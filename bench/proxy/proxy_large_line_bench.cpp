// What one large line costs in dravik_proxy: a tools/call whose argument is one base64-like string
// of 15, 30 and 60 MiB (a texture, a sound, a long script), one of 60 MiB made of many small
// members, and a ping of 60 MiB. Each is sent through the proxy and straight to the same loopback
// editor over a kept connection, interleaved, so that both see the same machine load; the figures
// are the time the proxy adds, the CPU time its main thread spends on the line (which the machine's
// load does not stretch), and its peak resident memory (VmHWM) above its size when idle, relative
// to the line. A fresh proxy measures each kind of line, so that its peak is that
// line's.
// The editor here reads each request whole and answers at once: what it costs is the same both
// ways, and what is left is the proxy's. The lines are written as the proxy writes JSON (compact,
// members in ascending order), so the editor checks that the request it got through the proxy is
// exactly the line.

#include "child_process.h"
#include "stdio_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using proxy_bench::clock_type;
using proxy_bench::fail;

constexpr std::size_t mib = std::size_t{1} << 20;
constexpr int runs = 3;

std::string proxy_program = DRAVIK_PROXY_PATH;

double seconds(clock_type::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU time of a process's main thread so far, in seconds: what the proxy spends on a line itself,
// whatever the machine's load adds to the wall clock.
double main_thread_cpu_s(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double cpu_ns = 0;
  in >> cpu_ns;
  return cpu_ns / 1e9;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool send_all(int fd, std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// One HTTP/1.1 request or answer read from a connection: its head, and its body to the
// Content-Length. Bytes past it stay for the next one.
class http_reader {
public:
  explicit http_reader(int fd) : fd_(fd) {}

  // False when the connection ended first.
  bool read(std::string& head, std::string& body) {
    std::size_t head_end;
    std::size_t searched = 0;
    while ((head_end = pending_.find("\r\n\r\n", searched)) == std::string::npos) {
      searched = pending_.size() < 3 ? 0 : pending_.size() - 3;
      if (!fill()) return false;
    }
    head = pending_.substr(0, head_end);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto at = head.find("content-length:");
    const std::size_t length = at == std::string::npos ? 0 : std::strtoull(head.c_str() + at + 15, nullptr, 10);
    body.clear();
    body.reserve(length);
    body.append(pending_, head_end + 4, std::min(length, pending_.size() - (head_end + 4)));
    pending_.erase(0, std::min(pending_.size(), head_end + 4 + length));
    while (body.size() < length) {
      char chunk[1 << 16];
      const ssize_t n = ::recv(fd_, chunk, std::min(sizeof chunk, length - body.size()), 0);
      if (n <= 0) return false;
      body.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }

private:
  bool fill() {
    char chunk[1 << 16];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    pending_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  std::string pending_;
};

// The editor: reads each request whole and answers it at once with a short result that carries the
// request's id, keeping the connection open; a request without an id (the first member of every
// request here) is a notification, and a GET the proxy's health probe.
class reply_editor {
public:
  reply_editor() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listen_fd_, 16) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      fail("the bench editor cannot listen");
    }
    port_ = ntohs(address.sin_port);
    accepting_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::lock_guard lock(mutex_);
        connections_.push_back(fd);
        serving_.emplace_back([this, fd] { serve(fd); });
      }
    });
  }
  ~reply_editor() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    accepting_.join();
    std::lock_guard lock(mutex_);
    for (const int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    for (auto& thread : serving_) thread.join();
    for (const int fd : connections_) ::close(fd);
  }

  int port() const { return port_; }
  // The size of the last request body received.
  std::size_t last_body_size() const { return last_body_size_.load(); }

private:
  static std::string http_answer(const std::string& json_text) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(json_text.size()) +
           "\r\n\r\n" + json_text;
  }

  void serve(int fd) {
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    http_reader reader(fd);
    std::string head, body;
    while (reader.read(head, body)) {
      std::string answer;
      const std::string_view prefix = "{\"id\":";
      if (head.rfind("get ", 0) == 0) {
        answer = http_answer("{\"status\":\"ok\",\"server\":\"dravik\",\"pid\":" + std::to_string(::getpid()) +
                             ",\"port\":" + std::to_string(port_) + "}");
      } else if (body.rfind(prefix, 0) != 0) {
        answer = "HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\n\r\n";  // a notification
      } else {
        last_body_size_.store(body.size());
        const std::size_t id_end = body.find_first_of(",}", prefix.size());
        const std::string id = body.substr(prefix.size(), id_end - prefix.size());
        answer = http_answer("{\"id\":" + id + ",\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"received " +
                             std::to_string(body.size()) + " bytes\",\"type\":\"text\"}],\"isError\":false}}");
      }
      if (!send_all(fd, answer)) return;
      body = std::string();  // a large body is not held between requests
    }
  }

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<std::size_t> last_body_size_{0};
  std::thread accepting_;
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> serving_;
};

// A client's own kept connection to the editor: the call sent straight to it.
class direct_client {
public:
  explicit direct_client(int port) : fd_(connect_to(port)), reader_(fd_) {}
  ~direct_client() { ::close(fd_); }

  // The reply's body; the head and the body are sent apart, so the body is not copied.
  std::string post(std::string_view body) {
    const std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    if (!send_all(fd_, head) || !send_all(fd_, body)) fail("sending to the bench editor failed");
    std::string reply_head, reply;
    if (!reader_.read(reply_head, reply)) fail("the bench editor closed the connection");
    return reply;
  }

private:
  static int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("cannot reach the bench editor");
    return fd;
  }

  int fd_;
  http_reader reader_;
};

// Text of base64's alphabet, `size` bytes, the same every run.
std::string base64_like(std::size_t size) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text(size, 'A');
  std::uint32_t state = 2463534242u;
  for (char& c : text) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = alphabet[state & 63];
  }
  return text;
}

// {"k0000000":"abcdefgh",...} of about `size` bytes: members in ascending order.
std::string many_members(std::size_t size) {
  std::string text = "{";
  text.reserve(size + 32);
  char member[40];
  for (unsigned n = 0; text.size() < size; ++n) {
    const int length = std::snprintf(member, sizeof member, "%s\"k%07u\":\"v%07u\"", n == 0 ? "" : ",", n, n % 9973);
    text.append(member, static_cast<std::size_t>(length));
  }
  text += '}';
  return text;
}

// A tools/call of one tool with `data` as its "data" argument; `n` tells the calls apart, so that
// none repeats within the proxy's window for repeated calls.
std::string call_line(int n, const std::string& data_text) {
  return "{\"id\":" + std::to_string(n) + ",\"jsonrpc\":\"2.0\",\"method\":\"tools/call\",\"params\":{\"arguments\":{\"data\":" +
         data_text + ",\"run\":" + std::to_string(n) + "},\"name\":\"import_asset\"}}";
}

std::string ping_line(int n, const std::string& data_text) {
  return "{\"id\":" + std::to_string(n) + ",\"jsonrpc\":\"2.0\",\"method\":\"ping\",\"params\":{\"data\":" + data_text + "}}";
}

struct line_case {
  std::string name;
  std::size_t size_mib;
  std::function<std::string()> data_text;  // the large value, as JSON text
  std::function<std::string(int, const std::string&)> line;
  bool forwarded;  // the proxy sends it on to the editor (a ping it answers itself)
};

void measure(const line_case& c) {
  e2e::temp_folder root("dravik-bench-large");
  std::filesystem::create_directories(root.path() / "work");
  reply_editor editor;
  e2e::environment env = proxy_bench::proxy_env(root.path());
  e2e::set_env(env, "DRAVIK_URL", "http://127.0.0.1:" + std::to_string(editor.port()) + "/mcp");
  proxy_bench::stdio_proxy proxy(proxy_program, env, root.path() / "work", root.path() / "proxy.log",
                                 std::chrono::seconds(600));
  proxy.write_line(R"({"id":0,"jsonrpc":"2.0","method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
  proxy.read_line();
  direct_client direct(editor.port());

  const std::string data_text = c.data_text();
  const long idle_kib = proxy_bench::status_kib(proxy.pid(), "VmRSS");
  std::vector<double> through_proxy, straight, proxy_cpu;
  std::size_t line_size = 0;
  for (int run = 1; run <= runs; ++run) {
    {
      const std::string line = c.line(run * 2, data_text);
      line_size = line.size();
      const auto start = clock_type::now();
      const std::string reply = direct.post(line);
      straight.push_back(seconds(clock_type::now() - start));
      if (reply.find("\"id\":" + std::to_string(run * 2)) == std::string::npos) fail("bad direct reply: " + reply);
    }
    {
      const std::string line = c.line(run * 2 + 1, data_text);
      const double cpu_before = main_thread_cpu_s(proxy.pid());
      const auto start = clock_type::now();
      proxy.write_line(line);
      const std::string reply = proxy.read_line();
      through_proxy.push_back(seconds(clock_type::now() - start));
      proxy_cpu.push_back(main_thread_cpu_s(proxy.pid()) - cpu_before);
      if (reply.find("\"id\":" + std::to_string(run * 2 + 1)) == std::string::npos || reply.find("\"error\"") != std::string::npos ||
          reply.find("\"isError\":true") != std::string::npos) {
        fail("bad reply through the proxy: " + reply.substr(0, 2000) + proxy.log_text());
      }
      if (c.forwarded && editor.last_body_size() != line.size()) {
        fail("the editor got " + std::to_string(editor.last_body_size()) + " bytes through the proxy for a line of " +
             std::to_string(line.size()));
      }
    }
  }
  const long peak_kib = proxy_bench::status_kib(proxy.pid(), "VmHWM");
  // What this machine charges for one copy of the line into memory newly taken from the system (a
  // large block always is): the unit of what the proxy cannot avoid, as it reads the line into
  // memory of its own.
  std::vector<double> copies;
  for (int run = 0; run < runs; ++run) {
    const std::string line = c.line(0, data_text);
    const auto start = clock_type::now();
    void* fresh = ::mmap(nullptr, line.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (fresh == MAP_FAILED) fail("mmap failed");
    std::memcpy(fresh, line.data(), line.size());
    copies.push_back(seconds(clock_type::now() - start));
    ::munmap(fresh, line.size());
  }
  const double d = median(straight), p = median(through_proxy);
  const double line_mib = static_cast<double>(line_size) / static_cast<double>(mib);
  const double above_idle_mib = static_cast<double>(peak_kib - idle_kib) / 1024.0;
  std::printf("  %-32s %5.1f %7.2f %7.2f %7.2f %7.2fx %8.2f %7.2f %9.0f %8.2fx\n", c.name.c_str(), line_mib, d, p, p - d,
              p / d, median(proxy_cpu), median(copies), above_idle_mib, above_idle_mib / line_mib);
  std::fflush(stdout);
  if (proxy.finish() != 0) fail("the proxy did not exit cleanly" + proxy.log_text());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) proxy_program = argv[1];
  std::printf("measuring %s\n", proxy_program.c_str());
  const auto quoted = [](std::size_t size) { return [size] { return "\"" + base64_like(size) + "\""; }; };
  const std::vector<line_case> cases = {
      {"tools/call, one base64 string", 15, quoted(15 * mib), call_line, true},
      {"tools/call, one base64 string", 30, quoted(30 * mib), call_line, true},
      {"tools/call, one base64 string", 60, quoted(60 * mib), call_line, true},
      {"tools/call, many small members", 60, [] { return many_members(60 * mib); }, call_line, true},
      {"ping, one base64 string", 60, quoted(60 * mib), ping_line, false},
  };
  std::printf("one large line, median of %d runs each way, interleaved; a fresh proxy for each kind of line\n", runs);
  std::printf("  %-32s %5s %7s %7s %7s %8s %8s %7s %9s %9s\n", "line", "MiB", "direct", "proxy", "added", "ratio",
              "proxy", "a copy", "peak MiB", "peak/line");
  std::printf("  %-32s %5s %7s %7s %7s %8s %8s %7s %9s %9s\n", "", "", "s", "s", "s", "", "CPU s", "s", "over idle", "");
  for (const auto& c : cases) measure(c);
  std::printf("  (a copy: the line copied once into new memory in this process, what this machine charges for memory\n"
              "   the proxy must take to hold the line; target: a 60 MiB line adds at most 1 s and a peak of at most\n"
              "   twice its size)\n");
  return 0;
}
