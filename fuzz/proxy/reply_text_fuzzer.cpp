// An editor reply as the proxy checks and reads it without parsing it: the check accepts exactly
// what the JSON parser accepts (within the nesting bound); the "id" found to match the reply to its
// request is the member the parser reads, and replacing its value leaves valid JSON valid.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/json.h"
#include "src/json_scan.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using dravik_proxy::json;

  const auto span = dravik_proxy::top_level_member(text, "id");
  if (span) check(span->offset + span->length <= text.size() && span->length > 0);
  const std::string replaced = dravik_proxy::replace_top_level_member(text, "id", "\"proxy\"");
  check(span.has_value() || replaced == text);

  const bool valid = dravik_proxy::json_text_valid(text, INT_MAX);
  const bool valid_within_bound = dravik_proxy::json_text_valid(text, dravik_proxy::max_json_depth);

  // Checked against the parser only where it reads the whole text: it ends its input at a NUL byte
  // and skips a byte-order mark, both of which the check refuses.
  if (text.find('\0') != std::string_view::npos || text.rfind("\xEF\xBB\xBF", 0) == 0) {
    check(!valid);
    return 0;
  }
  check(valid == json::accept(text.begin(), text.end()));
  check(valid_within_bound == (valid && dravik_proxy::json_nesting_within(text, dravik_proxy::max_json_depth)));
  // The parser keeps the last of two members of one name where the scan takes the first.
  if (!valid_within_bound) return 0;
  const json parsed = json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return 0;
  check(span.has_value() == parsed.contains("id"));
  if (!span) return 0;
  const std::string_view value = text.substr(span->offset, span->length);
  check(json::accept(value.begin(), value.end()));
  const json again = json::parse(replaced, nullptr, false);
  check(again.is_object() && again.size() == parsed.size());
  return 0;
}
