// source: find_example_usage, call sites of a function read from the indexed source files.
#include <algorithm>
#include <set>
#include <utility>

#include "offline/actions.h"
#include "offline/query_output.h"
#include "offline/source_lookup.h"
#include "offline/source_scan.h"
#include "src/text_utils.h"

namespace tq {

// One call site: where it is, its numbered context lines, and how close to the engine's runtime it lies.
struct ExampleHit {
    std::string display_path;
    std::int32_t line = 0;
    std::string snippet;
    int rank = 0;  // 0 engine runtime, 1 other engine source, 2 outside the engine tree
    std::string full_path;
};

namespace {

constexpr int example_candidate_rows = 400;
constexpr std::size_t example_window_lines = 10;
constexpr std::size_t example_context_lines = 3;
constexpr std::size_t example_max_hits = 500;
// Bytes of one snippet line shown: a generated line of megabytes beside a call would otherwise be
// copied into every snippet it borders, for every hit of the call.
constexpr std::size_t example_line_shown_bytes = 4096;

// The line as a snippet shows it: a longer one is cut at a character's start and says how much is left out.
std::string shown_example_line(const std::string& line) {
    if (line.size() <= example_line_shown_bytes) return line;
    std::size_t cut = example_line_shown_bytes;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    return line.substr(0, cut) + " ... [" + std::to_string(line.size() - cut) + " more bytes]";
}

int example_rank(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.find("Engine/Source/") == std::string::npos) return 2;
    return path.find("/Source/Runtime/") != std::string::npos ? 0 : 1;
}

// Project-first order puts files outside the engine tree first, then runtime, then other engine files.
int example_order_key(int rank, bool project_first) {
    if (!project_first) return rank;
    return rank == 2 ? 0 : rank + 1;
}

// The call's line with the context lines the scan holds around it (fewer at the file's ends).
std::string example_snippet(const ScanLine& line) {
    const std::size_t first = line.at >= example_context_lines ? line.at - example_context_lines : 0;
    const std::size_t last = std::min(line.at + example_context_lines, line.lines.size() - 1);
    std::string snippet;
    for (std::size_t j = first; j <= last; ++j) {
        if (j > first) snippet += '\n';
        snippet += numbered_line(static_cast<std::int64_t>(line.index - line.at + j + 1), shown_example_line(line.lines[j]));
    }
    return snippet;
}

}  // namespace

void SourceActions::find_example_usage(const Args& args) {
    if (args.positional.empty()) fail("find_example_usage requires a symbol argument");
    const std::string& symbol = args.positional.front();
    const bool project_first = dravik_proxy::to_lower_ascii(args.get("prefer", "engine")) == "project";
    const int limit = std::max(args.get_int("limit", 10), 1);
    const std::string call_pattern = split_qualified(symbol).member_part + "(";

    const auto candidates = run_query(db(),
                                      "SELECT file_id, line_number FROM source_fts WHERE source_fts MATCH ? ORDER BY "
                                      "bm25(source_fts) LIMIT " + std::to_string(example_candidate_rows),
                                      {fts_match_expression(symbol)});
    std::set<std::pair<int, std::size_t>> seen;
    std::vector<ExampleHit> hits;
    for (const Row& candidate : candidates) {
        const int file_id = candidate.get_int("file_id", 0);
        const std::string path = file_path(db(), file_id);
        const std::size_t first = line_index(candidate.get_int("line_number", 0));
        scan_source_lines(path, first, window_end(first, example_window_lines), example_context_lines, example_context_lines,
                          call_pattern, [&](const ScanLine& line) {
                              if (standalone_occurrence(line.lines[line.at], call_pattern) == std::string::npos) return true;
                              if (!seen.insert({file_id, line.index + 1}).second) return true;
                              hits.push_back({engine_relative_path(path), static_cast<std::int32_t>(line.index + 1),
                                              example_snippet(line), example_rank(path), path});
                              return true;
                          });
    }
    if (hits.empty()) {
        out() << "No call-site examples found for '" << symbol << "'.\n";
        return;
    }
    std::stable_sort(hits.begin(), hits.end(), [project_first](const ExampleHit& a, const ExampleHit& b) {
        const int key_a = example_order_key(a.rank, project_first);
        const int key_b = example_order_key(b.rank, project_first);
        if (key_a != key_b) return key_a < key_b;
        if (a.full_path != b.full_path) return a.full_path < b.full_path;
        return a.line < b.line;
    });
    const std::size_t shown = std::min({hits.size(), static_cast<std::size_t>(limit), example_max_hits});
    std::string text;
    for (std::size_t i = 0; i < shown; ++i) {
        if (i) text += "\n\n";
        text += "--- " + hits[i].display_path + ":" + std::to_string(hits[i].line) + " ---\n" + hits[i].snippet;
    }
    out() << text << "\n";
}

}  // namespace tq
