/*
 * Turns a symbol name the caller gives into database rows and those rows into numbered text from
 * the files on disk. Names are split at their last "::" and matched exactly by bounded statements
 * on the symbols table; class lookup falls back to a full-text prefix match when no row has the
 * name. A file id from such a row becomes a stored path, which the line reader opens and prints.
 * Reads inside one source read scope draw on a single text budget, so an earlier read leaves less
 * for a later one.
 */
#include "offline/source_lookup.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <sstream>

#include "offline/query_output.h"
#include "offline/source_roots.h"
#include "platform/outside_file.h"
#include "src/text_utils.h"

namespace tq {

namespace {

// The 128 bound keeps bytes of multi-byte characters out, whatever the locale says of them.
bool is_fts_word_byte(unsigned char c) { return c < 128 && (std::isalnum(c) || c == '_'); }
bool is_blank_byte(unsigned char c) { return c < 128 && std::isspace(c); }

// No more than this is read past before the first line that read_file asks for.
constexpr std::size_t max_skipped_source_bytes = 16u * 1024u * 1024u;

std::string bound_text(std::size_t bytes) { return std::to_string(bytes / (1024u * 1024u)) + " MiB"; }

std::string truncation_note() {
    return "[truncated: source text is capped at " + std::to_string(max_source_text_per_query / 1024) +
           " KiB per call; ask for fewer lines]";
}

}  // namespace

std::string namesake_limit() { return " LIMIT " + std::to_string(max_namesakes); }

// "A::B::C" gives "A::B" and "C"; a name without "::" gives an empty class part and itself as the
// member.
QualifiedName split_qualified(const std::string& name) {
    const auto cut = name.rfind("::");
    if (name.size() < 2 || cut == std::string::npos) return {{}, name};
    return {name.substr(0, cut), name.substr(cut + 2)};
}

// "AActor::BeginPlay" becomes "AActor"* "BeginPlay"*, and FTS5 requires both. Only blanks and "::"
// part words: other punctuation is dropped and its neighbours join, so "Foo-Bar" is searched as
// FooBar.
std::string fts_match_expression(const std::string& text) {
    std::string spaced;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ':' && i + 1 < text.size() && text[i + 1] == ':') {
            spaced += ' ';
            ++i;
        } else {
            spaced += text[i];
        }
    }
    std::vector<std::string> words;
    std::string word;
    for (const char ch : spaced) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_blank_byte(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has no specified content, so it is emptied before the next word
            // begins.
            word.clear();
        } else if (is_fts_word_byte(c)) {
            word += ch;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    if (words.empty()) return "\"\"";
    std::string expression;
    for (const auto& each : words) {
        if (!expression.empty()) expression += ' ';
        expression += "\"" + each + "\"*";
    }
    return expression;
}

std::string file_path(sqlite3* db, std::int32_t file_id) {
    const auto rows = run_query(db, "SELECT path FROM files WHERE id = ?", {std::to_string(file_id)});
    return rows.empty() ? std::string("<unknown>") : rows.front().get("path");
}

// Markers are tried in the order listed, not by their place in the path, and need one kind of
// separator throughout: "D:/UE/Engine/Source/Runtime/X.h" gives "Engine/Source/Runtime/X.h".
std::string engine_relative_path(const std::string& path) {
    for (const char* marker : {"Engine\\Source\\", "Engine/Source/", "Engine\\Shaders\\", "Engine/Shaders/"}) {
        if (const auto at = path.find(marker); at != std::string::npos) return path.substr(at);
    }
    return path;
}

std::vector<Row> find_symbols_by_name(sqlite3* db, const std::string& name, const std::string& kind) {
    std::string sql = "SELECT id, name, qualified_name FROM symbols WHERE name = ?";
    std::vector<std::string> params = {split_qualified(name).member_part};
    if (!kind.empty()) {
        sql += " AND kind = ?";
        params.push_back(kind);
    }
    sql += " ORDER BY (qualified_name = ?) DESC, (line_end > line_start) DESC" + namesake_limit();
    // Bound last because its placeholder stands in the ORDER BY, after those for the name and the
    // optional kind.
    params.push_back(name);
    auto rows = run_query(db, sql, params);
    if (name.find("::") == std::string::npos) return rows;
    std::vector<Row> exact;
    for (const Row& row : rows) {
        if (row.get("qualified_name") == name) exact.push_back(row);
    }
    // With no exact row the namesakes of other classes are returned, so a caller that needs the
    // class itself must compare qualified_name.
    return exact.empty() ? rows : exact;
}

Row find_class_row(sqlite3* db, const std::string& name, bool& found) {
    const QualifiedName parts = split_qualified(name);
    const std::string class_name = parts.class_part.empty() && name.find("::") == std::string::npos ? name : parts.class_part;
    auto rows = run_query(db, "SELECT id, name, file_id FROM symbols WHERE name = ? ORDER BY (line_end > line_start) DESC" +
                                  namesake_limit(),
                          {class_name});
    // The fallback matches prefixes, so the row may bear another name than the one asked for;
    // found says only that some row came back.
    if (rows.empty()) {
        rows = run_query(db,
                         "SELECT s.id, s.name, s.file_id FROM symbols_fts f JOIN symbols s ON s.id = f.rowid WHERE "
                         "symbols_fts MATCH ? LIMIT 5",
                         {fts_match_expression(class_name)});
    }
    found = !rows.empty();
    return found ? rows.front() : Row{};
}

std::string trim_right(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && is_blank_byte(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(0, end);
}

// A missing or refused file yields a bracketed message in place of its lines, so a caller that
// joins several files can go on to the next.
std::string read_file_lines(const std::string& path, std::int32_t start, std::int32_t end) {
    QueryBounds::check_deadline();
    if (!SourceReadScope::current_admits(path, false)) {
        if (!source_file_exists(path)) return "[File not found: " + path + "]";
        return "[Not read: '" + path + "' lies outside the engine source and the project]";
    }
    SourceReadScope* scope = SourceReadScope::current();
    std::size_t own_budget = max_source_text_per_query;
    // A reference, so that what is subtracted below stays spent for later reads in the same scope;
    // without a scope each call has the full budget.
    std::size_t& left = scope ? scope->source_text_left() : own_budget;
    // Only the lines asked for are kept, and no more of them than the call may still show: each
    // shown line takes at least its number and " | " of the answer. The bytes before `start` are
    // skipped as they stream past, up to a bound.
    const std::int64_t first = std::max<std::int64_t>(start, 1);
    // Later numbers are never narrower than the first, so its empty line is the least a line can
    // cost: 8 bytes below 100000, hence 101 lines for 800 bytes left. The extra line lets the loop
    // notice that the budget ran out.
    const std::size_t showable_lines = left / numbered_line(first, {}).size() + 1;
    const platform::line_bound shown_bound{left + showable_lines * platform::line_overhead_bytes, showable_lines};
    const platform::outside_lines read = platform::read_outside_lines(dravik_proxy::path_from_utf8(path), first, end,
                                                                      max_skipped_source_bytes, shown_bound);
    if (read.status == platform::open_status::not_regular) return "[Not read: '" + path + "' is not a regular file]";
    if (read.status != platform::open_status::opened) return "[File not found: " + path + "]";
    if (read.skip_bound_hit) {
        return "[Not read: line " + std::to_string(first) + " of '" + path + "' lies more than " +
               bound_text(max_skipped_source_bytes) + " into the file]";
    }
    // Tested after the file's status, so a missing file is still reported as missing once the
    // budget is spent.
    if (left == 0) return truncation_note();

    std::string text;
    bool truncated = read.truncated;
    std::int64_t number = first;
    for (std::string line : read.lines) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
        std::string numbered = numbered_line(number, line);
        // The separator is added before measuring, so it is charged to the budget too, and the
        // text ends without a newline.
        if (number > first) numbered.insert(0, 1, '\n');
        if (numbered.size() > left) {
            text.append(numbered, 0, left);
            // Zero makes every later read in this scope return only the truncation note.
            left = 0;
            truncated = true;
            break;
        }
        left -= numbered.size();
        text += numbered;
        ++number;
    }
    if (truncated) text += "\n" + truncation_note();
    return text;
}

// Without the guard a stored 0 would wrap to a huge unsigned index.
std::size_t line_index(std::int64_t line_number) {
    return line_number > 1 ? static_cast<std::size_t>(line_number - 1) : 0;
}

// Number 12 gives "   12 | text". The longest 64-bit value takes 20 characters, which fits the
// buffer with its terminator.
std::string numbered_line(std::int64_t number, const std::string& text) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%5lld", static_cast<long long>(number));
    return digits + std::string(" | ") + text;
}

std::int32_t parse_line_arg(const std::string& text, const std::string& label) {
    const char* begin = text.c_str();
    char* stop = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    const long long value = std::strtoll(begin, &stop, 10);
    // Parsing must end exactly at the text's end: "12abc" and an empty text are refused, while "
    // 12" and "-5" pass.
    const bool whole = stop != begin && stop == begin + text.size() && std::isdigit(static_cast<unsigned char>(stop[-1]));
    if (!whole || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
        fail("read_file: " + label + " line must be an integer, got '" + text + "'");
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace tq
