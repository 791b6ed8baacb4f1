// The editor's crash dump as the proxy parses and reads it: any bytes are refused or parse to a value
// that serialises again, and the members the crash tools read never throw.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crash/crash_dump.h"
#include "crash/module_origin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dravik_proxy;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto dump = parse_crash_dump_text(text, error);
  if (dump.has_value() == !error.empty()) std::abort();  // exactly one of value and reason
  if (!dump) return 0;
  if (!json_nesting_within(text, crash_dump_max_depth)) std::abort();
  (void)dump->dump(2);
  const std::string origin = record_text(*dump, "crash_origin", "unknown");
  const std::string top = record_text(*dump, "top_module", "");
  const std::string classified = module_origin(top, record_text(*dump, "project_name", ""),
                                               dump_string_list(*dump, "project_modules"),
                                               dump_string_list(*dump, "dravik_modules"));
  if (top.empty() != (classified == "unknown")) std::abort();
  (void)crash_timestamp(dump, 0);
  (void)origin;
  return 0;
}
