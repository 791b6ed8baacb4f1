// The editor's raw HTTP answer as the proxy's client reads and parses it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);

  // An answer that is complete while the connection is open is complete once it closes too.
  if (dravik_proxy::http_response_complete(raw, false) && !dravik_proxy::http_response_complete(raw, true)) std::abort();

  const dravik_proxy::http_parse_result parsed = dravik_proxy::parse_http_response(raw);
  if (parsed.response.has_value() == !parsed.reason.empty()) std::abort(); // exactly one of answer and reason
  if (parsed.response) {
    const std::string_view body = parsed.response->body;
    // The body is a piece of what was received, after the header block.
    if (body.size() > raw.size() || raw.find("\r\n\r\n") == std::string_view::npos) std::abort();
    if (!body.empty() && raw.substr(raw.find("\r\n\r\n") + 4, body.size()) != body) std::abort();
  }
  return 0;
}
