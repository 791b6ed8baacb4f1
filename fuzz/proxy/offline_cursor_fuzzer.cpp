// A paging cursor as a client sends it back, and the limit text of the project search: any bytes.
// A decoded cursor must hold values its 32-bit fields can carry and survive re-encoding unchanged.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "offline/project_search.h"
#include "offline/reflect_conventions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  tq::CursorState state;
  std::string message;
  if (tq::decode_cursor(text, state, message)) {
    if (state.p < 0 || !message.empty()) std::abort();
    tq::CursorState again;
    if (!tq::decode_cursor(tq::encode_cursor(state.qh, state.p, state.tc), again, message)) std::abort();
    if (again.qh != state.qh || again.p != state.p || again.tc != state.tc) std::abort();
    tq::Page page;
    page.limit = 200;
    page.cursor.page = state.p;
    if (page.offset() < 0) std::abort();
  } else if (message.empty()) {
    std::abort();
  }

  int value = 0;
  if (tq::parse_clamped_int(text, 1, 1000, value) && (value < 1 || value > 1000)) std::abort();
  return 0;
}
