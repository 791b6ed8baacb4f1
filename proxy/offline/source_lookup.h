// Lookups shared by the source namespace: match expressions, file paths, symbols by name, and
// reading source files into lines.
#pragma once

#include <cstdint>
#include <utility>
#include <string>
#include <vector>

#include "offline/index_db.h"

namespace tq {

// The most rows of one name that a lookup reads: an index may hold many thousands of namesakes
// (generated code), and a call must stay bounded whatever the name. Lookups that keep only exact
// qualified names put those first, so the bound drops only the rest.
inline constexpr int max_namesakes = 64;
// " LIMIT <max_namesakes>", the end of every statement that reads the rows of one name.
std::string namesake_limit();

// Class part and member part of a possibly qualified name, split at its last "::".
struct QualifiedName {
    std::string class_part;
    std::string member_part;
};
QualifiedName split_qualified(const std::string& name);

// Every word of the text as a required FTS5 prefix phrase; no caller character reaches FTS5 syntax.
std::string fts_match_expression(const std::string& text);
// Stored path of the file; "<unknown>" when the id has no row.
std::string file_path(sqlite3* db, std::int32_t file_id);
// The path from its first engine-tree marker on, or the path unchanged.
std::string engine_relative_path(const std::string& path);
// Symbols of the name (optionally of one kind); a qualified name keeps only its exact rows when any.
std::vector<Row> find_symbols_by_name(sqlite3* db, const std::string& name, const std::string& kind);
// The symbol named like the class part of the name (or the name itself).
Row find_class_row(sqlite3* db, const std::string& name, bool& found);
std::string trim_right(const std::string& text);

// The 0-based index of a stored 1-based line number; 0 for numbers below 1, whatever the index holds.
std::size_t line_index(std::int64_t line_number);
// "%5d | text": one line of a numbered excerpt.
std::string numbered_line(std::int64_t number, const std::string& text);
// Numbered lines start..end (1-based, inclusive, clamped to the file), "%5d | text" joined with "\n";
// "[File not found: <path>]" when the file cannot be opened, "[Not read: '<path>' lies outside ...]"
// inside a source query for a file outside the engine tree and the project.
std::string read_file_lines(const std::string& path, std::int32_t start, std::int32_t end);
// Ends the query with a refusal when the file lies outside the indexed engine tree and the project
// (after "..", "." and links).
void confine_caller_file(sqlite3* db, const std::string& project_dir, const std::string& path, const std::string& action);
// A whole-text 32-bit integer; ends the query with the read_file usage error otherwise.
std::int32_t parse_line_arg(const std::string& text, const std::string& label);

}  // namespace tq

namespace tq {

// Where a declaration was found: its text, the stored file path and the 1-based line.
struct DeclarationHit {
    std::string text;
    std::string path;
    int line = 0;
};

// 0: a use (call, member access, operand); 1: a declaration context; 2: only blanks before it.
int occurrence_context(const std::string& line, std::size_t position);
// The most lines one declaration is read over.
inline constexpr std::size_t declaration_line_cap = 12;
// The declaration that begins on lines[start], up to its ";" or "{" (at most declaration_line_cap lines).
std::string declaration_text(const std::vector<std::string>& lines, std::size_t start);
bool find_declaration_in_class(sqlite3* db, const std::string& class_name, const std::string& member, DeclarationHit& hit);
bool find_declaration_in_source(sqlite3* db, const std::string& query, const std::string& member,
                                const std::string& class_name, int row_limit, DeclarationHit& hit);
// "confirmed", "class_only" or "not_found".
std::string verify_symbol(sqlite3* db, const std::string& name);
bool lookup_signature(sqlite3* db, const std::string& name, std::string& signature, std::string& label);
// Empty when the index was built by the current parser.
std::string indexer_version_warning(sqlite3* db);

// The first occurrence of needle in line when it does not end a longer name; npos otherwise.
std::size_t standalone_occurrence(const std::string& line, const std::string& needle);
// The declaration text that lines[i] begins when its needle stands in a declaration context: in a
// class body any context but a use; on source lines exactly a declaration on a line holding
// class_prefix, or any but a use without a prefix. Empty when the line holds none.
std::string declaration_on_line(const std::vector<std::string>& lines, std::size_t i, const std::string& needle,
                                bool in_class_body, const std::string& class_prefix);

}  // namespace tq

namespace tq {

// The #include path of a header, whether other modules may include it, and a warning when not.
struct IncludePath {
    std::string path;
    bool includable = true;
    std::string warning;
};
IncludePath header_include_path(const std::string& header_path, const std::string& module_name);

}  // namespace tq

namespace tq {

// Whether the engine marks the symbol deprecated: "deprecated" (row and exact_match filled),
// "not_deprecated" (the symbol exists) or "not_found".
std::string deprecation_status(sqlite3* db, const std::string& symbol, Row& row, bool& exact_match);

}  // namespace tq

namespace tq {
// The header of the class named owner (its first row in a ".h" file, else file_id's file): file id and path.
std::pair<int, std::string> owner_header(sqlite3* db, const std::string& owner, int file_id);
}  // namespace tq
