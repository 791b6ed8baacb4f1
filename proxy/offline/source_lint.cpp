// source: lint_header, read from a header the caller names.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "offline/actions.h"
#include "offline/header_lint.h"
#include "offline/query_output.h"
#include "offline/source_lookup.h"
#include "src/text_utils.h"

namespace tq {

namespace {

// Far above any real header; bounds the memory and time of one lint.
constexpr std::uintmax_t lint_max_header_bytes = 16u * 1024u * 1024u;

// The whole file; ends the query when it is no readable regular file or is larger than the limit.
std::string read_header_text(const std::string& path) {
    const std::filesystem::path file = dravik_proxy::path_from_utf8(path);
    std::error_code error;
    // A device or pipe would block or never end: only regular files are read.
    if (!std::filesystem::is_regular_file(file, error)) fail("Could not read header file: " + path);
    std::ifstream stream(file, std::ios::binary);
    if (!stream) fail("Could not read header file: " + path);
    std::string text;
    char chunk[64 * 1024];
    while (text.size() <= lint_max_header_bytes && stream.read(chunk, sizeof chunk).gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(stream.gcount()));
    }
    if (stream.bad()) fail("Could not read header file: " + path);
    if (text.size() > lint_max_header_bytes) {
        fail("Header file too large to lint: " + path + " (the limit is " + std::to_string(lint_max_header_bytes) + " bytes)");
    }
    return text;
}

}  // namespace

void SourceActions::lint_header(const Args& args) {
    if (args.positional.empty()) fail("lint_header requires a file_path argument");
    const std::string& path = args.positional.front();
    confine_caller_file(db(), project_dir, path, "lint_header");
    out() << lint_report(lint_header_text(path, read_header_text(path)));
}

}  // namespace tq
