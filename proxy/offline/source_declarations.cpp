// Finding declarations in the engine's source files when the symbol index lacks them.
#include <algorithm>
#include <cctype>
#include <set>

#include "offline/source_lookup.h"
#include "offline/source_scan.h"
#include "src/text_utils.h"

namespace tq {

namespace {

// Compared with the version stored in the index by indexer_version_warning: a lower stored number
// produces the warning, an equal or higher one does not.
constexpr int current_parser_version = 6;
// Size given to window_end for the stretch of lines scanned from each full-text hit.
constexpr std::size_t source_window = 10;

// The cast matters because std::isalnum is undefined for negative values, which a plain char may
// hold. The limit of 128 keeps UTF-8 bytes out whatever the locale.
bool is_name_byte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 128 && (std::isalnum(u) || c == '_');
}

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// the tail.
bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Words that, standing directly before a name, mark it as used rather than declared: "return Foo("
// against "void Foo(".
const std::set<std::string>& use_keywords() {
    static const std::set<std::string> keywords = {"return", "case",   "new",      "delete", "throw", "sizeof",
                                                   "co_return", "co_await", "if", "while", "for", "switch"};
    return keywords;
}

// Constructors can be indexed under the class's name too; their rows have no class body to scan.
bool is_class_kind(const Row& row) {
    const std::string kind = dravik_proxy::to_lower_ascii(row.get("kind"));
    return kind == "class" || kind == "struct";
}

// Lines [first, last) (0-based) of a file: the candidates of a declaration scan.
struct ScanRange {
    std::size_t first = 0;
    std::size_t last = 0;
};

// The class body from its first stored line to its last; the file's own end stops the scan earlier.
ScanRange class_body_range(const Row& row) {
    // Stored lines are 1-based and inclusive, the range 0-based and half-open: 10 to 20 becomes
    // [9, 20). A missing start clamps to 0, and an end before the start gives an empty range.
    const std::int64_t start = std::max<std::int64_t>(std::int64_t{row.get_int("line_start", 0)} - 1, 0);
    const std::int64_t end = row.get_int("line_end", 0);
    return {static_cast<std::size_t>(start), static_cast<std::size_t>(std::max(end, start))};
}

// The first declaration of needle on the lines of range, each read with the lines it may run over.
bool scan_for_declaration(const std::string& path, ScanRange range, const std::string& needle, bool in_class_body,
                          const std::string& class_prefix, DeclarationHit& hit) {
    bool found = false;
    // The callback returns true to go on to the next line and false to stop at the first
    // declaration. On failure hit is left untouched.
    scan_source_lines(path, range.first, range.last, 0, declaration_line_cap, needle, [&](const ScanLine& line) {
        std::string text = declaration_on_line(line.lines, line.at, needle, in_class_body, class_prefix);
        if (text.empty()) return true;
        hit = {std::move(text), path, static_cast<int>(line.index + 1)};
        found = true;
        return false;
    });
    return found;
}

}  // namespace

// Rejects a name that is only the tail of a longer one, such as "Tick(" inside "PreTick(". The
// right edge needs no test here, since the needles built in this code end in "(".
std::size_t standalone_occurrence(const std::string& line, const std::string& needle) {
    if (line.size() < needle.size()) return std::string::npos;
    const auto at = line.find(needle);
    if (at == std::string::npos || (at > 0 && is_name_byte(line[at - 1]))) return std::string::npos;
    return at;
}

std::string declaration_on_line(const std::vector<std::string>& lines, std::size_t i, const std::string& needle,
                                bool in_class_body, const std::string& class_prefix) {
    const std::string& line = lines[i];
    const auto at = standalone_occurrence(line, needle);
    if (at == std::string::npos) return {};
    const int context = occurrence_context(line, at);
    const bool qualified = !in_class_body && !class_prefix.empty();
    // With a class prefix outside a class body, the line must carry the prefix and have text
    // before the name: "void AActor::Tick(" passes for "AActor::". Otherwise anything but a use is
    // accepted, including a name that starts its line.
    if (qualified ? (context != 1 || line.find(class_prefix) == std::string::npos) : context == 0) return {};
    std::string text = declaration_text(lines, i);
    // The collected text may end before the name is reached. For "void A(); void Foo(int);" it is
    // "void A()", which lacks "Foo(", so another function's declaration is not returned.
    return text.find(needle) == std::string::npos ? std::string() : text;
}

// Judges a name by the text before it on its line: 0 for a use or a position past the end, 1 for a
// likely declaration, 2 when only blanks precede it and the line alone cannot tell.
int occurrence_context(const std::string& line, std::size_t position) {
    if (position > line.size()) return 0;
    std::string before = line.substr(0, position);
    const auto first = before.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return 2;
    before = before.substr(first, before.find_last_not_of(" \t\r\n") - first + 1);
    // Only the whole arrow counts as a use. A lone ">" must pass, because it can end a return
    // type, as in "TArray<int> Get(".
    if (ends_with(before, "->") || before.back() == '.') return 0;
    // Must precede the operator test below, whose list contains ":"; otherwise "void
    // AActor::Tick(" would be classed as a use.
    if (ends_with(before, "::")) return 1;
    if (std::string("=(,[{!?:+-/%|;").find(before.back()) != std::string::npos) return 0;
    // Walks back over the last word so that it is compared whole. If the text ends in a symbol
    // such as "*", the word is empty and the result is 1.
    std::size_t word = before.size();
    while (word > 0 && is_name_byte(before[word - 1])) --word;
    if (word < before.size() && use_keywords().count(before.substr(word))) return 0;
    return 1;
}

// Joins lines into one declaration, stopping before the first ";" or "{" that lies outside
// parentheses and after a "(". "void Foo(int A," followed by "int B);" gives "void Foo(int A, int
// B)". If no end appears within declaration_line_cap lines, whatever was collected is returned.
std::string declaration_text(const std::vector<std::string>& lines, std::size_t start) {
    if (start >= lines.size()) return {};
    int depth = 0;
    bool seen_paren = false;
    std::string collected;
    bool closed = false;
    for (std::size_t i = start; i < lines.size() && i < start + declaration_line_cap && !closed; ++i) {
        std::string line = lines[i];
        while (!line.empty() && std::string("\r\n \t").find(line.back()) != std::string::npos) line.pop_back();
        // Drops a macro's line continuation so the backslash does not end up in the joined text.
        if (!line.empty() && line.back() == '\\') {
            line.pop_back();
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        }
        for (const char c : line) {
            if (c == '(') {
                ++depth;
                seen_paren = true;
            } else if (c == ')') {
                // Clamped so that a stray ")" cannot push the depth below zero and hide the
                // terminator that follows.
                depth = std::max(depth - 1, 0);
            } else if ((c == ';' || c == '{') && depth == 0 && seen_paren) {
                closed = true;
                break;
            }
            collected += c;
        }
        // Stands in for the line break, keeping the last word of one line apart from the first of
        // the next.
        if (!closed) collected += ' ';
    }
    std::string collapsed;
    for (const char c : collected) {
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (blank) {
            if (collapsed.empty() || collapsed.back() != ' ') collapsed += ' ';
        } else {
            collapsed += c;
        }
    }
    const auto first = collapsed.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return collapsed.substr(first, collapsed.find_last_not_of(' ') - first + 1);
}

bool find_declaration_in_class(sqlite3* db, const std::string& class_name, const std::string& member, DeclarationHit& hit) {
    hit = {};
    if (class_name.empty() || member.empty()) return false;
    const std::string needle = member + "(";
    // Rows spanning several lines sort first, so full class bodies are tried before one-line
    // forward declarations.
    const auto rows = run_query(
        db, "SELECT kind, file_id, line_start, line_end FROM symbols WHERE name = ? ORDER BY (line_end > line_start) DESC" +
                namesake_limit(),
        {class_name});
    // Two passes over the same rows: files ending in ".h" first, then the rest, so a header's
    // declaration wins over one found elsewhere.
    for (const bool headers : {true, false}) {
        for (const Row& row : rows) {
            if (!is_class_kind(row)) continue;
            const std::string path = file_path(db, row.get_int("file_id", 0));
            if (ends_with(path, ".h") != headers) continue;
            if (scan_for_declaration(path, class_body_range(row), needle, true, "", hit)) return true;
        }
    }
    return false;
}

// Takes full-text hits and scans a window of lines from each, best match first, since bm25 gives
// better matches lower values. A class name restricts hits to lines carrying "Class::"; an empty
// one accepts a declaration of the bare member.
bool find_declaration_in_source(sqlite3* db, const std::string& query, const std::string& member,
                                const std::string& class_name, int row_limit, DeclarationHit& hit) {
    hit = {};
    if (member.empty()) return false;
    const std::string needle = member + "(";
    const std::string class_prefix = class_name.empty() ? std::string() : class_name + "::";
    const auto rows = run_query(db,
                                "SELECT file_id, line_number FROM source_fts WHERE source_fts MATCH ? ORDER BY "
                                "bm25(source_fts) LIMIT " + std::to_string(row_limit),
                                {fts_match_expression(query)});
    for (const Row& row : rows) {
        const std::string path = file_path(db, row.get_int("file_id", 0));
        const std::size_t first = line_index(row.get_int("line_number", 0));
        if (scan_for_declaration(path, {first, window_end(first, source_window)}, needle, false, class_prefix, hit)) return true;
    }
    return false;
}

// Returns "confirmed", "class_only" or "not_found". For a qualified name it tries the indexed
// function, then the class body, then the full-text hits; "class_only" means the class part is
// indexed but none of these found the member.
std::string verify_symbol(sqlite3* db, const std::string& name) {
    const QualifiedName parts = split_qualified(name);
    DeclarationHit hit;
    if (!parts.class_part.empty()) {
        // Only a symbol of exactly that name makes the class exist; a prefix hit is not the class.
        const bool class_found = !run_query(db, "SELECT id FROM symbols WHERE name = ? LIMIT 1", {parts.class_part}).empty();
        for (const Row& row : run_query(db,
                                        "SELECT qualified_name FROM symbols WHERE name = ? AND kind = 'function' AND "
                                        "qualified_name = ? LIMIT 1",
                                        {parts.member_part, name})) {
            if (row.get("qualified_name") == name) return "confirmed";
        }
        if (find_declaration_in_class(db, parts.class_part, parts.member_part, hit)) return "confirmed";
        if (find_declaration_in_source(db, name, parts.member_part, parts.class_part, 25, hit)) return "confirmed";
        return class_found ? "class_only" : "not_found";
    }
    if (!run_query(db, "SELECT id FROM symbols WHERE name = ? LIMIT 1", {name}).empty()) return "confirmed";
    // The full-text table matches prefixes (Tic finds Tick), so it cannot confirm a name; the source
    // lines can, through a declaration of exactly this name.
    if (find_declaration_in_source(db, name, parts.member_part, "", 25, hit)) return "confirmed";
    return "not_found";
}

// Prefers the stored signature and reads source lines only when no stored one qualifies. The label
// tells the origin: "column", "class_body" or "declaration_read". Both outputs stay unchanged when
// the result is false.
bool lookup_signature(sqlite3* db, const std::string& name, std::string& signature, std::string& label) {
    const QualifiedName parts = split_qualified(name);
    for (const Row& row : run_query(db,
                                    "SELECT signature, qualified_name, file_id, line_start FROM symbols WHERE name = ? AND "
                                    "kind = 'function' ORDER BY (qualified_name = ?) DESC, (line_end > line_start) DESC" +
                                        namesake_limit(),
                                    {parts.member_part, name})) {
        const std::string stored = row.get("signature");
        // A brace or backslash disqualifies the stored text, so a signature with a "{}" default
        // argument is passed over too and looked up in the source.
        if (stored.empty() || stored.find_first_of("{\\") != std::string::npos) continue;
        // The query matches the member name alone, so rows of other classes turn up and must not
        // answer for a qualified name.
        if (!parts.class_part.empty() && row.get("qualified_name") != name) continue;
        signature = dravik_proxy::trim_blanks(stored);
        label = "column";
        return true;
    }
    DeclarationHit hit;
    if (!parts.class_part.empty()) {
        if (find_declaration_in_class(db, parts.class_part, parts.member_part, hit)) {
            label = "class_body";
        } else if (find_declaration_in_source(db, name, parts.member_part, parts.class_part, 50, hit)) {
            label = "declaration_read";
        } else {
            return false;
        }
    } else if (find_declaration_in_source(db, name, parts.member_part, "", 50, hit)) {
        label = "declaration_read";
    } else if (find_declaration_in_class(db, name, name, hit)) {
        // The name was searched as a member of a class of the same name, so this is a
        // constructor's declaration.
        label = "class_body";
    } else {
        return false;
    }
    signature = hit.text;
    return true;
}

std::string indexer_version_warning(sqlite3* db) {
    // A missing or unreadable version counts as 0, which is below the current one and so produces
    // the warning.
    const int version = dravik_proxy::parse_c_int(meta_value(db, "source_indexer_version")).value_or(0);
    if (version >= current_parser_version) return {};
    return "index was built by an older parser (v" + std::to_string(version) + " < v" +
           std::to_string(current_parser_version) +
           ") and is missing symbols (wrapped base clauses, UCLASS/USTRUCT members, out-of-line definitions) \xE2\x80\x94 "
           "run source.trigger_reindex for this engine";
}

}  // namespace tq
