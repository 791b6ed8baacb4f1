// The cost of the tools/call policies as a busy client sees them: the same dispatch of distinct calls
// at the start and after 3 seconds of a client that calls 10,000 times a second. The duplicate guard
// keeps only the call that ran last, so nothing it holds may grow with the calls. The forward goes to
// a port where nothing listens, so both measures carry the same refused connection; the ratio should
// stay near 1.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/platform.h"
#include "src/clock.h"
#include "src/editor_link.h"
#include "src/replies.h"
#include "src/settings.h"
#include "src/tool_call.h"

namespace {

using namespace dravik_proxy;
using clock_type = std::chrono::steady_clock;

constexpr double call_spacing_s = 0.0001;  // 10,000 calls a second on the proxy's clock
constexpr int measured_calls = 2000;

double proxy_now = 1000;
int next_call = 0;

// Median microseconds of `measured_calls` distinct calls.
double median_call_us() {
  std::vector<double> us;
  for (int i = 0; i < measured_calls; ++i) {
    const json request = {{"jsonrpc", "2.0"}, {"id", next_call}, {"method", "tools/call"},
                          {"params", {{"name", "dravik_status"}, {"arguments", {{"call", next_call}}}}}};
    ++next_call;
    const auto start = clock_type::now();
    handle_tools_call(request);
    us.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - start).count());
    proxy_now += call_spacing_s;
  }
  std::nth_element(us.begin(), us.begin() + us.size() / 2, us.end());
  return us[us.size() / 2];
}

}  // namespace

int main() {
  set_log_sink_for_tests([](const std::string&) {});
  set_steady_clock_for_tests([] { return proxy_now; });
  int closed_port = 0;
  platform::close_socket(platform::listen_loopback(0, closed_port));
  settings().explicit_url = true;
  {
    std::lock_guard lock(routing_mutex());
    link_state().host = "127.0.0.1";
    link_state().port = closed_port;
    link_state().mcp_path = "/mcp";
  }
  const double fresh = median_call_us();
  // 3 seconds of calls at 10,000 a second.
  for (int filled = 0; filled < 30000; filled += measured_calls) median_call_us();
  const double full = median_call_us();
  std::printf("tools/call dispatch of distinct calls, median of %d (us)\n", measured_calls);
  std::printf("  first calls                           %8.1f\n", fresh);
  std::printf("  after 3 s of calls (guard holds %zu)   %8.1f\n", recent_call_count(), full);
  std::printf("  ratio after / first                   %8.2fx   (target: near 1)\n", full / fresh);
  return 0;
}
