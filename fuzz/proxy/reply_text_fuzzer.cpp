// An editor reply as the proxy checks and reads it without parsing it: the check accepts exactly
// what the JSON parser accepts (within the nesting bound); the "id" found to match the reply to its
// request is the member the parser reads, and replacing its value leaves valid JSON valid; a tools
// list written from the text is one line of valid JSON that holds every entry of the editor's list.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/editor_state.h"
#include "src/json.h"
#include "src/json_scan.h"
#include "src/replies.h"
#include "src/tool_list.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dravik_proxy::set_log_sink_for_tests([](const std::string&) {});
  // The list's metadata names the editor's state; a known one spares a probe of the network.
  dravik_proxy::editor_online().store(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using dravik_proxy::json;

  const auto span = dravik_proxy::top_level_member(text, "id");
  if (span) check(span->offset + span->length <= text.size() && span->length > 0);
  const std::string replaced = dravik_proxy::replace_top_level_member(text, "id", "\"proxy\"");
  check(span.has_value() || replaced == text);

  const auto list = dravik_proxy::tools_list_text(std::string(text), size % 2 == 0);
  if (list) {
    check(list->find('\n') == std::string::npos && dravik_proxy::json_text_valid(*list, INT_MAX));
    check(dravik_proxy::json_text_valid(text, dravik_proxy::max_json_depth));
  }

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
  if (list) {
    const json written = json::parse(*list);
    check(written["result"]["tools"].size() == parsed["result"]["tools"].size() + 9);
  }
  return 0;
}
