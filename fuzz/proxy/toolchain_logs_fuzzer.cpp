// A build log or an editor log as the engine's tools left it: any bytes. The findings must hold
// their shape, stay within their cuts and serialise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "builds/toolchain_findings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const auto findings = dravik_proxy::build_log_findings(text);
  for (const auto& finding : findings) {
    if (!finding.at("id").is_string() || !finding.at("evidence").is_string()) std::abort();
    if (finding.at("evidence").get<std::string>().find('\n') != std::string::npos) std::abort();
  }
  (void)findings.dump();

  const auto dialogs = dravik_proxy::launch_dialog_findings(text);
  for (const auto& dialog : dialogs) {
    if (dialog.at("text").get<std::string>().size() > 600) std::abort();
    if (!dialog.at("id").is_null() && !dialog.at("id").is_string()) std::abort();
  }
  (void)dialogs.dump();
  return 0;
}
