// A header file's text as the header lint scans it: any bytes. The findings point at lines of the
// file (or 0), come ordered by line and rule, and make a report of one line each.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "offline/header_lint.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto findings = tq::lint_header_text("/p/Source/MyGame/Public/Fuzzed.h", text);

  static const std::set<std::string> rules = {
      "invalid_specifier",  "missing_generated_body",    "generated_h_not_last",
      "missing_generated_h_include", "missing_api_macro", "generated_h_name_mismatch",
      "reflected_member_in_non_reflected_type"};
  const auto lines = static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const tq::LintFinding& finding = findings[i];
    if (!rules.count(finding.rule) || finding.line < 0 || finding.line > lines) std::abort();
    if (finding.severity != "error" && finding.severity != "warning") std::abort();
    if (i > 0 && (findings[i - 1].line > finding.line ||
                  (findings[i - 1].line == finding.line && findings[i - 1].rule > finding.rule))) {
      std::abort();
    }
  }
  const std::string report = tq::lint_report(findings);
  if (report.empty() || report.back() != '\n') std::abort();
  if (findings.empty() != (report == "Clean -- no lint findings.\n")) std::abort();
  return 0;
}
