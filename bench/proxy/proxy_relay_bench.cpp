// What a user feels of dravik_proxy: the time a tools/call spends in the proxy on top of the same
// call sent straight to the editor over HTTP, the time from starting the proxy to its first reply
// with no editor and with one, the proxy's resident memory idle and after 10,000 calls, and how
// the time to read one long line grows with its length.
// The editor is the loopback fake editor of the end-to-end tests, in this process, which closes
// every connection after one answer; and, side by side in one run, the stand-in editor, whose HTTP
// server keeps connections open as the engine's does: tools/call and tools/list straight to it over
// one kept connection and through the proxy, interleaved, with the medians and their ratio. The
// proxy's standard streams are pipes read on the measuring thread, as a client reads them, so that
// no hand-off of this program is counted as the proxy's.

#include "child_process.h"
#include "fake_editor.h"
#include "instance_files.h"
#include "stdio_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int timed_calls = 2000;
constexpr int total_calls = 10000;
constexpr int start_runs = 30;

// The program measured: the one built beside this benchmark, or the first argument (to compare builds).
std::string proxy_program = DRAVIK_PROXY_PATH;

double micros(clock_type::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }
double millis(clock_type::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
  return values[at];
}

[[noreturn]] void fail(const std::string& what) { proxy_bench::fail("proxy_relay_bench: " + what); }

// The proxy measured: the program this benchmark was built beside, or the one named on its command line.
class stdio_proxy : public proxy_bench::stdio_proxy {
public:
  stdio_proxy(const e2e::environment& env, const std::filesystem::path& working_dir, const std::filesystem::path& log)
      : proxy_bench::stdio_proxy(proxy_program, env, working_dir, log) {}
};

// One line through the proxy and its reply, timed; a reply without `expected` ends the benchmark.
clock_type::duration relay_once(stdio_proxy& proxy, const std::string& line, std::string_view expected) {
  const auto start = clock_type::now();
  proxy.write_line(line);
  const std::string reply = proxy.read_line();
  const auto took = clock_type::now() - start;
  if (reply.find(expected) == std::string::npos) fail("bad relayed reply: " + reply + proxy.log_text());
  return took;
}

std::string call_line(int n) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(n) +
         R"(,"method":"tools/call","params":{"name":"editor_query","arguments":{"action":"tail_log","params":{"n":)" +
         std::to_string(n) + "}}}}";
}

const std::string initialize_line =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})";

// One POST on a fresh connection, read until the server closes: what the proxy itself does.
bool direct_post(int port, const std::string& body) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  const std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nUser-Agent: bench\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  std::size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  char buffer[8192];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return reply.rfind("HTTP/1.1 200", 0) == 0;
}

long resident_kib(int pid) { return proxy_bench::status_kib(pid, "VmRSS"); }

// CPU time and run-queue wait of a process's main thread so far, in nanoseconds: what the proxy
// spends itself, and what the machine's load adds, whatever the wall clock says.
struct schedule_times {
  double cpu_ns = 0;
  double waiting_ns = 0;
};

schedule_times main_thread_times(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  schedule_times times;
  in >> times.cpu_ns >> times.waiting_ns;
  return times;
}

using proxy_bench::proxy_env;

// A routed fake editor in `root`, as a running editor announces itself.
struct bench_editor {
  explicit bench_editor(const std::filesystem::path& root)
      : uproject((root / "Bench" / "Bench.uproject").string()),
        server(e2e::editor_identity{static_cast<int>(::getpid()), uproject, "Bench"}) {
    e2e::write_instance_file(root / "localappdata",
                             e2e::instance_record{static_cast<int>(::getpid()), server.port(), "127.0.0.1", "Bench", uproject});
  }
  std::string uproject;
  e2e::fake_editor server;
};

void relay_and_memory() {
  e2e::temp_folder root("dravik-bench");
  std::filesystem::create_directories(root.path() / "work");
  bench_editor editor(root.path());

  stdio_proxy proxy(proxy_env(root.path()), root.path() / "work", root.path() / "proxy.log");
  proxy.write_line(initialize_line);
  proxy.read_line();
  const long idle_kib = resident_kib(proxy.pid());

  auto through_proxy = [&](int n) { return relay_once(proxy, call_line(n), "\"isError\":false"); };
  auto direct = [&](int n) {
    const auto start = clock_type::now();
    if (!direct_post(editor.server.port(), call_line(n))) fail("direct call failed");
    return clock_type::now() - start;
  };

  for (int i = 1; i <= 200; ++i) { // warm both paths
    through_proxy(i);
    direct(i);
  }
  std::vector<double> relayed_us, direct_us;
  int n = 1000;
  for (int i = 0; i < timed_calls; ++i) { // interleaved, so both see the same machine load
    relayed_us.push_back(micros(through_proxy(++n)));
    direct_us.push_back(micros(direct(n)));
  }
  const schedule_times before_bulk = main_thread_times(proxy.pid());
  const auto bulk_start = clock_type::now();
  while (n < 1000 + total_calls) through_proxy(++n);
  const double bulk_calls = total_calls - timed_calls;
  const double bulk_us = micros(clock_type::now() - bulk_start) / bulk_calls;
  const schedule_times after_bulk = main_thread_times(proxy.pid());
  const long after_kib = resident_kib(proxy.pid());

  const double relayed_median = percentile(relayed_us, 0.5), relayed_p99 = percentile(relayed_us, 0.99);
  const double direct_median = percentile(direct_us, 0.5), direct_p99 = percentile(direct_us, 0.99);
  std::printf("tools/call over %d calls (us)          median     p99\n", timed_calls);
  std::printf("  direct HTTP to the editor        %8.1f %8.1f\n", direct_median, direct_p99);
  std::printf("  through dravik_proxy (stdio)     %8.1f %8.1f   (target: p99 under 200 us)\n", relayed_median, relayed_p99);
  std::printf("  added by the proxy               %8.1f %8.1f   (target: median under 50 us)\n",
              relayed_median - direct_median, relayed_p99 - direct_p99);
  std::printf("  ratio proxy / direct             %8.2fx %7.2fx\n", relayed_median / direct_median, relayed_p99 / direct_p99);
  std::printf("proxy main thread per call, %d calls back to back (us)\n", static_cast<int>(bulk_calls));
  std::printf("  wall time of a round trip        %8.1f\n", bulk_us);
  std::printf("  CPU time in the proxy            %8.1f\n", (after_bulk.cpu_ns - before_bulk.cpu_ns) / 1000.0 / bulk_calls);
  std::printf("  waiting for a CPU (machine load) %8.1f\n",
              (after_bulk.waiting_ns - before_bulk.waiting_ns) / 1000.0 / bulk_calls);
  std::printf("resident memory of the proxy (KiB)\n");
  std::printf("  idle after initialize            %8ld\n", idle_kib);
  std::printf("  after %d calls                %8ld   (growth %+ld KiB, %.2fx; target: flat)\n", total_calls + 200, after_kib,
              after_kib - idle_kib, static_cast<double>(after_kib) / static_cast<double>(idle_kib));

  if (proxy.finish() != 0) fail("proxy did not exit cleanly" + proxy.log_text());
}

// From starting the program to its first reply; `with_editor` routes it to a running fake editor.
std::vector<double> start_to_first_reply(bool with_editor) {
  std::vector<double> ms;
  for (int run = 0; run < start_runs; ++run) {
    e2e::temp_folder root("dravik-bench-start");
    std::filesystem::create_directories(root.path() / "work");
    std::optional<bench_editor> editor;
    if (with_editor) editor.emplace(root.path());
    const auto start = clock_type::now();
    stdio_proxy proxy(proxy_env(root.path()), root.path() / "work", root.path() / "proxy.log");
    proxy.write_line(initialize_line);
    const std::string line = proxy.read_line();
    ms.push_back(millis(clock_type::now() - start));
    if (line.find("\"result\"") == std::string::npos) fail("bad initialize reply: " + line + proxy.log_text());
    if (proxy.finish() != 0) fail("proxy did not exit cleanly" + proxy.log_text());
  }
  return ms;
}

// The same program start with nothing to do: what any process start costs on this machine.
std::vector<double> bare_process_start() {
  std::vector<double> ms;
  for (int run = 0; run < start_runs; ++run) {
    const auto start = clock_type::now();
    pid_t pid = 0;
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) fail("cannot start /bin/true");
    int status = 0;
    ::waitpid(pid, &status, 0);
    ms.push_back(millis(clock_type::now() - start));
  }
  return ms;
}

// One ping line padded to 16 and then 64 MiB, with no editor: the time from its first byte
// written to its reply. Reading a line costs time in proportion to its length, so the time per MiB
// stays the same; a loop that searched the whole pending text after every read grew with the
// square of it.
void long_lines() {
  e2e::temp_folder root("dravik-bench");
  std::filesystem::create_directories(root.path() / "work");
  stdio_proxy proxy(proxy_env(root.path()), root.path() / "work", root.path() / "proxy.log");
  proxy.write_line(initialize_line);
  proxy.read_line();
  std::printf("one ping line padded to its size (ms)     time  per MiB\n");
  double per_mib[2] = {0, 0};
  int at = 0;
  for (const std::size_t mib : {std::size_t{16}, std::size_t{64}}) {
    const std::string line = R"({"jsonrpc":"2.0","id":"long","method":"ping","params":{"pad":")" +
                             std::string(mib << 20, 'x') + "\"}}";
    const auto start = clock_type::now();
    proxy.write_line(line);
    const std::string reply = proxy.read_line();
    const double took = millis(clock_type::now() - start);
    if (reply != R"({"id":"long","jsonrpc":"2.0","result":{}})") fail("bad reply to a long line: " + reply + proxy.log_text());
    per_mib[at++] = took / static_cast<double>(mib);
    std::printf("  %3zu MiB                              %8.0f %8.1f\n", mib, took, took / static_cast<double>(mib));
  }
  std::printf("  time per MiB, 64 over 16 MiB          %8.2fx          (target: about 1, linear)\n", per_mib[1] / per_mib[0]);
  proxy.finish();
}

#ifdef DRAVIK_STANDIN_EDITOR_PATH
// One HTTP/1.1 connection kept open to the editor, as a client that talks to it directly would
// hold it: the request the proxy sends, the answer read to its Content-Length.
class kept_connection {
public:
  explicit kept_connection(int port) : port_(port) {}
  ~kept_connection() { close(); }

  // The answer's body; empty when the exchange failed.
  std::string post(const std::string& body) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (fd_ < 0 && !open()) return {};
      const std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                  "\r\nUser-Agent: TessaronProxy/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\nX-Tessaron-Session: bench\r\n\r\n" + body;
      if (send_all(request)) {
        std::string answer = read_answer();
        if (!answer.empty()) return answer;
      }
      close();
    }
    return {};
  }

private:
  bool open() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    const int yes = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close();
      return false;
    }
    return true;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pending_.clear();
  }
  bool send_all(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  std::string read_answer() {
    char chunk[65536];
    for (;;) {
      const auto head_end = pending_.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::string head = pending_.substr(0, head_end);
        for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto at = head.find("content-length:");
        if (at == std::string::npos) return {};
        const std::size_t length = std::strtoull(head.c_str() + at + 15, nullptr, 10);
        if (pending_.size() >= head_end + 4 + length) {
          std::string body = pending_.substr(head_end + 4, length);
          pending_.erase(0, head_end + 4 + length);
          if (head.find("connection: close") != std::string::npos) close();
          return body;
        }
      }
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return {};
      pending_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  int port_;
  int fd_ = -1;
  std::string pending_;
};

int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  const int port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// The stand-in editor, started on a port of its own and ended with the measurement.
class standin_editor {
public:
  standin_editor(const std::filesystem::path& root, int port) : log_(root / "editor.log") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = {DRAVIK_STANDIN_EDITOR_PATH, "--project", DRAVIK_DEMO_PROJECT_PATH, "--port",
                                     std::to_string(port), "--demo-content"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = {"LOCALAPPDATA=" + (root / "editor-localappdata").string(),
                                         "HOME=" + (root / "editor-home").string()};
    if (const char* path = std::getenv("PATH")) env_text.push_back(std::string("PATH=") + path);
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) fail("cannot start the stand-in editor: " + std::string(std::strerror(rc)));
    const auto give_up = clock_type::now() + std::chrono::seconds(120);
    while (log_text().find("Sentinel file written: ") == std::string::npos) {
      if (clock_type::now() > give_up) fail("the stand-in editor did not come up:\n" + log_text());
      ::usleep(20000);
    }
  }
  ~standin_editor() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::string log_text() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
};

// The same requests sent straight to the stand-in editor over one kept connection and through
// dravik_proxy, interleaved, so that both see the same machine load.
void standin_side_by_side() {
  e2e::temp_folder root("dravik-bench-standin");
  std::filesystem::create_directories(root.path() / "work");
  const int port = free_loopback_port();
  standin_editor editor(root.path(), port);
  e2e::environment env = proxy_env(root.path());
  e2e::set_env(env, "DRAVIK_URL", "http://127.0.0.1:" + std::to_string(port) + "/mcp");
  stdio_proxy proxy(env, root.path() / "work", root.path() / "proxy.log");
  proxy.write_line(initialize_line);
  proxy.read_line();
  kept_connection direct(port);

  struct method_case {
    std::string name;
    std::function<std::string(int)> line;
  };
  const std::vector<method_case> cases = {
      // A tool that answers at once; the job id changes so that no call repeats within the proxy's window.
      {"tools/call", [](int n) {
         return R"({"jsonrpc":"2.0","id":)" + std::to_string(n) +
                R"(,"method":"tools/call","params":{"name":"dravik_get_async_job","arguments":{"job_id":"job_)" +
                std::to_string(n) + "\"}}}";
       }},
      {"tools/list", [](int n) { return R"({"jsonrpc":"2.0","id":)" + std::to_string(n) + R"(,"method":"tools/list"})"; }},
  };
  std::printf("stand-in editor, %d requests each way, interleaved (us)\n", timed_calls);
  std::printf("  %-12s %10s %10s %10s %8s %10s %10s\n", "method", "direct", "proxy", "added", "ratio", "direct p99",
              "proxy p99");
  int n = 100000;
  for (const auto& c : cases) {
    auto through_proxy = [&](int id) { return relay_once(proxy, c.line(id), "\"result\""); };
    auto straight = [&](int id) {
      const auto start = clock_type::now();
      const std::string reply = direct.post(c.line(id));
      const auto took = clock_type::now() - start;
      if (reply.find("\"result\"") == std::string::npos) fail("bad direct reply: " + reply);
      return took;
    };
    for (int i = 0; i < 200; ++i) {
      through_proxy(++n);
      straight(++n);
    }
    std::vector<double> relayed_us, direct_us;
    for (int i = 0; i < timed_calls; ++i) {
      relayed_us.push_back(micros(through_proxy(++n)));
      direct_us.push_back(micros(straight(++n)));
    }
    const double d = percentile(direct_us, 0.5), r = percentile(relayed_us, 0.5);
    std::printf("  %-12s %10.1f %10.1f %10.1f %7.2fx %10.1f %10.1f\n", c.name.c_str(), d, r, r - d, r / d,
                percentile(direct_us, 0.99), percentile(relayed_us, 0.99));
  }
  std::printf("  (targets: added median under 50 us, ratio at most 1.2x)\n");
  if (proxy.finish() != 0) fail("proxy did not exit cleanly" + proxy.log_text());
}
#endif

} // namespace

int main(int argc, char** argv) {
  if (argc > 1) proxy_program = argv[1];
  std::printf("measuring %s\n", proxy_program.c_str());
  const auto bare = bare_process_start();
  const auto alone = start_to_first_reply(false);
  const auto routed = start_to_first_reply(true);
  std::printf("start to first initialize reply, %d runs (ms)        median      p99\n", start_runs);
  std::printf("  /bin/true, start to exit                      %8.2f %8.2f\n", percentile(bare, 0.5), percentile(bare, 0.99));
  std::printf("  dravik_proxy, no editor                       %8.2f %8.2f   (target: under 5 ms)\n", percentile(alone, 0.5),
              percentile(alone, 0.99));
  std::printf("  dravik_proxy, editor running                  %8.2f %8.2f   (target: under 5 ms)\n", percentile(routed, 0.5),
              percentile(routed, 0.99));
  std::printf("  ratio to /bin/true (no editor)                %8.2fx\n", percentile(alone, 0.5) / percentile(bare, 0.5));
  relay_and_memory();
#ifdef DRAVIK_STANDIN_EDITOR_PATH
  standin_side_by_side();
#endif
  long_lines();
  return 0;
}
