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
    // The body is a piece of what was received, after a header block (interim answers may come
    // before the answer's own), and answers without a body have none.
    const std::size_t first_head_end = raw.find("\r\n\r\n");
    if (body.size() > raw.size() || first_head_end == std::string_view::npos) std::abort();
    if (!body.empty() && raw.find(body, first_head_end + 4) == std::string_view::npos) std::abort();
    const int status = parsed.response->status;
    if (((status >= 100 && status < 200) || status == 204 || status == 304) && !body.empty()) std::abort();
    // An answer without a body is complete as soon as its head is.
    if ((status == 204 || status == 304) && !dravik_proxy::http_response_complete(raw, false)) std::abort();
  }
  return 0;
}
