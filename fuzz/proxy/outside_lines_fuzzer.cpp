// The line reader of outside files: any bytes, cut into pieces anywhere, under any bound. It keeps
// exactly the lines asked for, never holds more than its bound (text, line ends and strings alike)
// and reads the same however the bytes arrive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outside_file.h"

namespace {

bool same(const platform::outside_lines& a, const platform::outside_lines& b) {
  return a.lines == b.lines && a.held_bytes == b.held_bytes && a.skip_bound_hit == b.skip_bound_hit &&
         a.truncated == b.truncated;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  // Six bytes of knobs: the range, the skip bound, the bound on what is kept, and where to cut.
  const std::int64_t first = static_cast<std::int8_t>(data[0]) % 8;
  const std::int64_t last = data[1] == 255 ? INT64_MAX : first + data[1] % 16;
  const std::uint64_t max_skipped = data[2];
  const platform::line_bound bound{static_cast<std::size_t>(data[3]) * 4, data[4] % 12u};
  const std::size_t piece = 1 + data[5] % 17u;
  const std::string_view text(reinterpret_cast<const char*>(data + 6), size - 6);

  platform::line_range_reader whole(first, last, max_skipped, bound);
  whole.feed(text);
  const platform::outside_lines kept = whole.finish();

  platform::line_range_reader pieces(first, last, max_skipped, bound);
  for (std::size_t at = 0; at < text.size(); at += piece) {
    if (!pieces.feed(text.substr(at, piece))) break;
  }
  if (!same(pieces.finish(), kept)) std::abort();

  // What the bound counts: every kept line's text and its overhead, and no more than allowed.
  std::size_t held = 0;
  for (const std::string& line : kept.lines) held += line.size() + platform::line_overhead_bytes;
  if (held != kept.held_bytes || held > bound.max_bytes || kept.lines.size() > bound.max_lines) std::abort();

  // The lines of the text, split at line feeds; a final line feed adds no empty line.
  std::vector<std::string> expected;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    expected.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  const std::int64_t from = first < 1 ? 1 : first;
  std::size_t skipped = 0;
  for (std::int64_t n = 1; n < from && static_cast<std::size_t>(n) <= expected.size(); ++n) {
    skipped += expected[static_cast<std::size_t>(n - 1)].size() + 1;
  }
  if (skipped > text.size()) skipped = text.size();  // a last line without a line feed
  if (kept.skip_bound_hit) {
    if (skipped <= max_skipped || !kept.lines.empty()) std::abort();
    return 0;
  }
  if (last >= from && skipped > max_skipped) std::abort();
  // Each kept line is the line of that number; only the last one of a cut read may be shorter.
  for (std::size_t i = 0; i < kept.lines.size(); ++i) {
    const std::size_t index = static_cast<std::size_t>(from - 1) + i;
    if (index >= expected.size()) std::abort();
    const std::string& line = kept.lines[i];
    const bool cut_short = kept.truncated && i + 1 == kept.lines.size();
    if (cut_short ? expected[index].compare(0, line.size(), line) != 0 : line != expected[index]) std::abort();
  }
  // An untruncated read holds every line of the range.
  if (!kept.truncated) {
    const std::int64_t available = static_cast<std::int64_t>(expected.size()) - (from - 1);
    const std::int64_t wanted = last < from ? 0 : last - from + 1;
    const std::int64_t count = available < 0 ? 0 : (wanted < available ? wanted : available);
    if (static_cast<std::int64_t>(kept.lines.size()) != count) std::abort();
  }
  return 0;
}
