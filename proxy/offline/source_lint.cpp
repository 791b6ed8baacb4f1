// source: lint_header, read from a header the caller names.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "offline/actions.h"
#include "offline/header_lint.h"
#include "offline/query_output.h"
#include "offline/source_lookup.h"
#include "offline/source_roots.h"
#include "platform/outside_file.h"
#include "src/text_utils.h"

namespace tq {

namespace {

// Far above any real header; bounds the memory and time of one lint.
constexpr std::size_t lint_max_header_bytes = 16u * 1024u * 1024u;

// The whole file; ends the query when it is no readable regular file or is larger than the limit.
std::string read_header_text(const std::string& path) {
    // A device or pipe would block or never end: only regular files are read.
    platform::outside_read read = platform::read_outside_file(dravik_proxy::path_from_utf8(path), lint_max_header_bytes);
    if (!read.ok()) fail("Could not read header file: " + path);
    if (read.truncated) {
        fail("Header file too large to lint: " + path + " (the limit is " + std::to_string(lint_max_header_bytes) + " bytes)");
    }
    return std::move(read.bytes);
}

// The report up to the source text one call may show; a header with findings on every line would
// otherwise make an answer several times its own size.
std::string bounded_lint_report(const std::vector<LintFinding>& findings) {
    std::string text;
    std::size_t shown = 0;
    for (const LintFinding& finding : findings) {
        const std::string line = lint_report({finding});
        if (text.size() + line.size() > max_source_text_per_query) {
            return text + "[truncated: the report stops at " + std::to_string(max_source_text_per_query / 1024) + " KiB (" +
                   std::to_string(shown) + " of " + std::to_string(findings.size()) +
                   " findings shown); mend these and lint again]\n";
        }
        text += line;
        ++shown;
    }
    return findings.empty() ? lint_report(findings) : text;
}

}  // namespace

void SourceActions::lint_header(const Args& args) {
    if (args.positional.empty()) fail("lint_header requires a file_path argument");
    const std::string& path = args.positional.front();
    confine_caller_file(db(), project_dir, path, "lint_header");
    out() << bounded_lint_report(lint_header_text(path, read_header_text(path)));
}

}  // namespace tq
