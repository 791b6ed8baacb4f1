// What a user feels of dravik_proxy: the time a tools/call spends in the proxy on top of the same
// call sent straight to the editor over HTTP, the time from starting the proxy to its first
// initialize reply with no editor, and the proxy's resident memory idle and after 10,000 calls.
// The editor is the loopback fake editor of the end-to-end tests, in this process.

#include "child_process.h"
#include "fake_editor.h"
#include "instance_files.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
using e2e::child_process;

constexpr int timed_calls = 2000;
constexpr int total_calls = 10000;
constexpr int start_runs = 20;
constexpr auto reply_limit = std::chrono::seconds(30);

double micros(clock_type::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
  return values[at];
}

std::string call_line(int n) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(n) +
         R"(,"method":"tools/call","params":{"name":"editor_query","arguments":{"action":"tail_log","params":{"n":)" +
         std::to_string(n) + "}}}}";
}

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

long resident_kib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

e2e::environment proxy_env(const std::filesystem::path& root) {
  e2e::environment env;
  if (const char* path = std::getenv("PATH")) e2e::set_env(env, "PATH", path);
  e2e::set_env(env, "LOCALAPPDATA", (root / "localappdata").string());
  e2e::set_env(env, "HOME", (root / "home").string());
  e2e::set_env(env, "DRAVIK_TOOLCHAIN_PREFLIGHT", "0");
  return env;
}

[[noreturn]] void fail(const std::string& what, child_process* proxy = nullptr) {
  std::fprintf(stderr, "proxy_relay_bench: %s\n", what.c_str());
  if (proxy) std::fprintf(stderr, "%s\n", proxy->stderr_text().c_str());
  std::exit(1);
}

void relay_and_memory() {
  e2e::temp_folder root("dravik-bench");
  std::filesystem::create_directories(root.path() / "work");
  const std::string uproject = (root.path() / "Bench" / "Bench.uproject").string();
  e2e::fake_editor editor(e2e::editor_identity{static_cast<int>(::getpid()), uproject, "Bench"});
  e2e::write_instance_file(root.path() / "localappdata",
                           e2e::instance_record{static_cast<int>(::getpid()), editor.port(), "127.0.0.1", "Bench", uproject});

  child_process proxy(e2e::launch_options{DRAVIK_PROXY_PATH, {}, proxy_env(root.path()), root.path() / "work"});
  proxy.write(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})" "\n");
  if (!proxy.read_line(reply_limit)) fail("no initialize reply", &proxy);
  const long idle_kib = resident_kib(proxy.pid());

  auto through_proxy = [&](int n) {
    const auto start = clock_type::now();
    proxy.write(call_line(n) + "\n");
    auto line = proxy.read_line(reply_limit);
    const auto took = clock_type::now() - start;
    if (!line || line->find("\"isError\":false") == std::string::npos) fail("bad relayed reply: " + line.value_or("<none>"), &proxy);
    return took;
  };
  auto direct = [&](int n) {
    const auto start = clock_type::now();
    if (!direct_post(editor.port(), call_line(n))) fail("direct call failed");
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
  while (n < 1000 + total_calls) through_proxy(++n);
  const long after_kib = resident_kib(proxy.pid());

  const double relayed_median = percentile(relayed_us, 0.5), relayed_p99 = percentile(relayed_us, 0.99);
  const double direct_median = percentile(direct_us, 0.5), direct_p99 = percentile(direct_us, 0.99);
  std::printf("tools/call over %d calls (us)          median     p99\n", timed_calls);
  std::printf("  direct HTTP to the editor        %8.1f %8.1f\n", direct_median, direct_p99);
  std::printf("  through dravik_proxy (stdio)     %8.1f %8.1f\n", relayed_median, relayed_p99);
  std::printf("  added by the proxy               %8.1f %8.1f   (target: under 100 us)\n", relayed_median - direct_median,
              relayed_p99 - direct_p99);
  std::printf("  ratio proxy / direct             %8.2fx %7.2fx\n", relayed_median / direct_median, relayed_p99 / direct_p99);
  std::printf("resident memory of the proxy (KiB)\n");
  std::printf("  idle after initialize            %8ld\n", idle_kib);
  std::printf("  after %d calls                %8ld   (growth %+ld KiB, %.2fx; target: flat)\n", total_calls + 200, after_kib,
              after_kib - idle_kib, static_cast<double>(after_kib) / static_cast<double>(idle_kib));

  proxy.close_stdin();
  if (proxy.wait_exit(reply_limit) != 0) fail("proxy did not exit cleanly", &proxy);
}

void start_to_first_reply() {
  std::vector<double> ms;
  for (int run = 0; run < start_runs; ++run) {
    e2e::temp_folder root("dravik-bench-start");
    std::filesystem::create_directories(root.path() / "work");
    const auto start = clock_type::now();
    child_process proxy(e2e::launch_options{DRAVIK_PROXY_PATH, {}, proxy_env(root.path()), root.path() / "work"});
    proxy.write(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})" "\n");
    auto line = proxy.read_line(reply_limit);
    ms.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    if (!line) fail("no initialize reply without an editor", &proxy);
    proxy.close_stdin();
    proxy.wait_exit(reply_limit);
  }
  std::printf("start to first initialize reply, no editor, %d runs (ms)\n", start_runs);
  std::printf("  median %.2f  p99 %.2f  (target: under 20 ms)\n", percentile(ms, 0.5), percentile(ms, 0.99));
}

} // namespace

int main() {
  start_to_first_reply();
  relay_and_memory();
  return 0;
}
