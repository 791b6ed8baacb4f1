// The crash reporter's CrashContext.runtime-xml as the proxy searches it: the error text and the
// call stack's modules come out as valid UTF-8 (they travel in JSON) and are classified without
// fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crash/crash_context.h"
#include "crash/module_origin.h"
#include "src/json.h"
#include "src/text_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dravik_proxy;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string& module : parse_callstack_modules(text)) {
    if (module.empty() || to_valid_utf8(module) != module) std::abort();
    (void)json(module).dump();
    (void)is_system_module(module);
    (void)module_origin(module, "Proj", {"Proj", ""}, {"Tessaron"});
  }
  if (const auto message = crash_context_error_message(text)) {
    const std::string decoded = xml_entity_decode(*message);
    if (decoded.size() > message->size()) std::abort();  // decoding only ever shortens
  }
  return 0;
}
