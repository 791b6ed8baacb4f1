// source: read_file and read_source, and where a file named by the caller may be read from.
#include <filesystem>
#include <set>
#include <sstream>
#include <system_error>
#include <tuple>

#include "offline/actions.h"
#include "offline/dispatch.h"
#include "offline/query_output.h"
#include "offline/source_lookup.h"
#include "offline/source_roots.h"
#include "src/text_utils.h"

namespace tq {

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t read_file_window = 200;

// The file name of a stored path, as the schema's index files_name computes it: what follows the
// last "/" or "\\" (everything when there is none).
constexpr const char* file_name_expression =
    "substr(path, length(rtrim(path, replace(replace(path, '/', ''), '\\', ''))) + 1)";

std::string replace_all_chars(std::string text, char from, char to) {
    for (char& c : text) {
        if (c == from) c = to;
    }
    return text;
}

// The text as a LIKE pattern that matches only itself (with ESCAPE '!'): a caller's "%" or "_" is a
// character of a file name, not a wildcard.
std::string like_literal(const std::string& text) {
    std::string pattern;
    for (const char c : text) {
        if (c == '%' || c == '_' || c == '!') pattern += '!';
        pattern += c;
    }
    return pattern;
}

bool exists_on_disk(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(dravik_proxy::path_from_utf8(path), error);
    if (status.type() == fs::file_type::not_found) return false;
    if (error) throw fs::filesystem_error("Cannot read the status of the source file", dravik_proxy::path_from_utf8(path), error);
    return fs::exists(status);
}

// Caller path text first as it is, then as an indexed path, then beside the indexed engine tree.
std::string resolve_source_file(sqlite3* db, const std::string& file_path_text) {
    if (exists_on_disk(file_path_text)) return file_path_text;
    std::string normalised = replace_all_chars(file_path_text, '\\', '/');
    while (normalised.size() >= 2 && normalised.compare(0, 2, "./") == 0) normalised.erase(0, 2);
    normalised.erase(0, normalised.find_first_not_of('/') == std::string::npos ? normalised.size()
                                                                               : normalised.find_first_not_of('/'));
    const std::string backslashed = replace_all_chars(normalised, '/', '\\');
    // A path that ends with the caller's text has the caller's file name: the file-name index finds
    // the few such rows, where matching the end of every path would read the whole table. A bare
    // name is looked up by that index alone, so that a miss costs one index probe.
    const std::string by_name = std::string("SELECT path FROM files WHERE ") + file_name_expression + " = ? COLLATE NOCASE";
    const std::string by_name_and_end = by_name + " AND path LIKE ? ESCAPE '!' LIMIT 1";
    const std::size_t backslash = backslashed.rfind('\\');
    const std::vector<std::pair<std::string, std::vector<std::string>>> lookups = {
        {"SELECT path FROM files WHERE path = ?", {normalised}},
        {by_name_and_end, {normalised.substr(normalised.rfind('/') + 1), "%/" + like_literal(normalised)}},
        {"SELECT path FROM files WHERE path = ?", {backslashed}},
        backslash == std::string::npos
            ? std::pair<std::string, std::vector<std::string>>{by_name + " LIMIT 1", {backslashed}}
            : std::pair<std::string, std::vector<std::string>>{
                  by_name_and_end, {backslashed.substr(backslash + 1), "%" + like_literal(backslashed)}},
    };
    for (const auto& [sql, params] : lookups) {
        const auto rows = run_query(db, sql, params);
        if (!rows.empty()) return rows.front().get("path");
    }
    if (normalised.size() >= 7 && normalised.compare(0, 7, "Engine/") == 0) {
        if (const std::string root = indexed_engine_root(db); !root.empty()) {
            const std::string candidate = root + normalised;
            if (exists_on_disk(candidate)) return candidate;
        }
    }
    return {};
}

}  // namespace

// Refuses a file outside the indexed engine tree's Engine folder and outside the project.
void confine_caller_file(sqlite3* db, const std::string& project_dir, const std::string& path, const std::string& action) {
    SourceRoots roots(db, project_dir);
    if (roots.allows(path)) return;
    fail(action + ": '" + path + "' lies outside the engine source and the project; only files under " +
         roots.allowed_text() + " can be read.");
}

void SourceActions::read_file(const Args& args) {
    const auto& positional = args.positional;
    if (positional.empty()) fail("read_file requires a file_path argument");
    if (positional.size() > 3) fail("read_file takes at most 3 positional arguments: <file_path> [<start> [<end>]]");
    if (positional.size() >= 2 && args.options.count("start")) {
        fail("read_file: start line given both positionally and via --start");
    }
    if (positional.size() == 3 && args.options.count("end")) fail("read_file: end line given both positionally and via --end");
    const std::int32_t start = positional.size() >= 2 ? parse_line_arg(positional[1], "start") : args.get_int("start", 1);
    std::int32_t end = positional.size() == 3 ? parse_line_arg(positional[2], "end") : args.get_int("end", 0);

    const std::string& file_path_text = positional.front();
    const std::string resolved = resolve_source_file(db(), file_path_text);
    if (resolved.empty()) fail("No file found matching '" + file_path_text + "'.");
    confine_caller_file(db(), project_dir, resolved, "read_file");
    if (end < 1) {
        // 64-bit, so a start near the top of the range cannot overflow the window's end.
        end = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{start} + read_file_window - 1, INT32_MAX));
    }
    out() << "--- " << engine_relative_path(resolved) << " (lines " << start << "-" << end << ") ---\n"
          << read_file_lines(resolved, start, end) << "\n";
}

void SourceActions::read_source(const Args& args) {
    if (args.positional.empty()) fail("read_source requires a symbol argument");
    const std::string& symbol = args.positional.front();
    const int max_lines = args.get_int("max_lines", 0);
    const bool skip_headers = args.options.count("no_header") != 0;

    // One row past the bound tells whether the name has more namesakes than are read.
    auto rows = run_query(db(),
                          "SELECT * FROM symbols WHERE name = ? ORDER BY (line_end > line_start) DESC LIMIT " +
                              std::to_string(max_namesakes + 1),
                          {symbol});
    const bool more_namesakes = rows.size() > static_cast<std::size_t>(max_namesakes);
    if (more_namesakes) rows.pop_back();
    if (rows.empty()) {
        rows = run_query(db(),
                         "SELECT s.* FROM symbols_fts f JOIN symbols s ON s.id = f.rowid WHERE symbols_fts MATCH ? "
                         "ORDER BY bm25(symbols_fts) LIMIT 5",
                         {fts_match_expression(symbol)});
    }
    if (rows.empty()) fail("No symbol found matching '" + symbol + "'.");

    std::set<std::tuple<int, int, int>> seen;
    std::vector<std::string> blocks;
    // Each namesake's block has its header even once the call's source text is spent, so a name with
    // thousands of namesakes made an answer of megabytes from headers alone: the blocks stop at the
    // same cap as the text.
    std::size_t shown = 0;
    std::size_t listed = 0;
    bool truncated = false;
    for (const Row& row : rows) {
        if (shown >= max_source_text_per_query) {
            truncated = true;
            break;
        }
        ++listed;
        const int file_id = row.get_int("file_id", 0);
        const int line_start = row.get_int("line_start", 0);
        const int line_end = row.get_int("line_end", 0);
        if (!seen.insert({file_id, line_start, line_end}).second) continue;
        const std::string path = file_path(db(), file_id);
        if (skip_headers && path.size() > 2 && path.compare(path.size() - 2, 2, ".h") == 0) continue;
        blocks.push_back("--- " + engine_relative_path(path) + " (lines " + std::to_string(line_start) + "-" +
                         std::to_string(line_end) + ") ---\n" + read_file_lines(path, line_start, line_end));
        shown += blocks.back().size() + 2;  // and the blank line between blocks
    }
    std::string text;
    if (blocks.empty()) {
        text = "Found symbol '" + symbol + "' but could not read source.";
    } else {
        for (std::size_t i = 0; i < blocks.size(); ++i) text += (i ? "\n\n" : "") + blocks[i];
        if (truncated) {
            text += "\n[truncated: the answer stops at " + std::to_string(max_source_text_per_query / 1024) + " KiB (" +
                    std::to_string(listed) + " of " + std::to_string(rows.size()) +
                    " symbols of that name shown)]";
        } else if (more_namesakes) {
            text += "\n[truncated: only the first " + std::to_string(max_namesakes) +
                    " symbols of that name are read; name the symbol as Class::Member]";
        }
    }
    if (max_lines > 0) {
        std::vector<std::string> lines;
        std::istringstream split(text);
        for (std::string line; std::getline(split, line);) lines.push_back(line);
        if (!text.empty() && text.back() == '\n') lines.emplace_back();
        if (lines.size() > static_cast<std::size_t>(max_lines)) {
            std::string cut;
            for (int i = 0; i < max_lines; ++i) cut += lines[static_cast<std::size_t>(i)] + "\n";
            text = cut + "[...truncated, " + std::to_string(lines.size() - static_cast<std::size_t>(max_lines)) + " more lines]";
        }
    }
    out() << text << "\n";
}

}  // namespace tq
