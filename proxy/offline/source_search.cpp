// source: search_source, the free-text search over symbols and source lines.
#include <set>
#include <sstream>
#include <utility>

#include "offline/actions.h"
#include "offline/query_output.h"
#include "offline/source_lookup.h"

namespace tq {

namespace {

// A negative or huge caller limit would read the whole index into one answer.
constexpr int max_search_rows = 1000;
// Counted in bytes after the leading whitespace is gone; a longer line is cut here and gets "..."
// on top, so at most 123 bytes of it are printed.
constexpr std::size_t shown_line_bytes = 120;

// A negative limit means the maximum, not an error or nothing: -1 and 5000 both give 1000. 0
// passes through, and LIMIT 0 returns no rows. The limit applies to each of the two searches
// separately.
int search_limit(const Args& args) {
    const int limit = args.get_int("limit", 20);
    return limit < 0 || limit > max_search_rows ? max_search_rows : limit;
}

// The statement with its module join and conditions; the caller text only ever travels as a
// bound parameter, and in MATCH only as the quoted phrases of fts_match_expression.
std::string search_statement(std::string select, const std::string& file_column, const std::vector<std::string>& conditions,
                             bool by_module, const std::string& rank_table, int limit) {
    // The join is added only for a module filter, because the "m.name" condition needs it.
    // file_column, select and rank_table become part of the SQL text, so they must be fixed
    // strings from this code.
    if (by_module) select += " JOIN files fi ON fi.id = " + file_column + " JOIN modules m ON m.id = fi.module_id";
    select += " WHERE ";
    // Needs at least one condition, or WHERE would be followed directly by ORDER BY. Both searches
    // start their list with the MATCH condition.
    for (std::size_t i = 0; i < conditions.size(); ++i) select += (i ? " AND " : "") + conditions[i];
    // FTS5's bm25 gives better matches lower numbers, so plain ascending order puts the best first
    // and LIMIT cuts off the weakest.
    return select + " ORDER BY bm25(" + rank_table + ") LIMIT " + std::to_string(limit);
}

}  // namespace

// Runs one ranked query over symbols and one over source lines, both with the same match
// expression. The text is gathered in a stream and written once at the end, so an exception from
// the second query leaves no half report.
void SourceActions::search_source(const Args& args) {
    if (args.positional.empty()) fail("search_source requires a query argument");
    const std::string& query = args.positional.front();
    const int limit = search_limit(args);
    const std::string module = args.get("module");
    const std::string kind = args.get("kind");
    const std::string match = fts_match_expression(query);

    std::ostringstream report;
    std::vector<std::string> conditions = {"symbols_fts MATCH ?"};
    // Parameters bind by position, so each condition with a placeholder must be pushed together
    // with its value, in the same order.
    std::vector<std::string> params = {match};
    if (!module.empty()) {
        conditions.push_back("m.name = ?");
        params.push_back(module);
    }
    if (!kind.empty()) {
        conditions.push_back("s.kind = ?");
        params.push_back(kind);
    }
    const auto symbols = run_query(
        db(),
        search_statement("SELECT s.id, s.name, s.qualified_name, s.kind, s.file_id, s.line_start, s.line_end, s.access, "
                         "s.signature, s.docstring FROM symbols_fts f JOIN symbols s ON s.id = f.rowid",
                         "s.file_id", conditions, !module.empty(), "symbols_fts", limit),
        params);
    if (!symbols.empty()) {
        report << "=== Symbol Matches ===\n";
        for (const Row& row : symbols) {
            report << "  [" << row.get("kind") << "] " << row.get("qualified_name") << " ("
                   << engine_relative_path(file_path(db(), row.get_int("file_id", 0))) << ":" << row.get("line_start") << ")\n";
            if (const std::string signature = row.get("signature"); !signature.empty()) {
                report << "         " << signature << "\n";
            }
        }
    }

    // Both lists start again for the second query. The kind filter is not carried over, so it
    // narrows the symbol matches but not the source lines.
    conditions = {"source_fts MATCH ?"};
    params = {match};
    if (!module.empty()) {
        conditions.push_back("m.name = ?");
        params.push_back(module);
    }
    const auto lines = run_query(db(),
                                 search_statement("SELECT sf.file_id, sf.line_number, sf.text FROM source_fts sf",
                                                  "sf.file_id", conditions, !module.empty(), "source_fts", limit),
                                 params);
    if (!lines.empty()) {
        report << "\n=== Source Line Matches ===\n";
        // The first, best ranked row of a file and line is kept. Repeats are dropped after LIMIT
        // has applied, so fewer lines than the limit may appear.
        std::set<std::pair<int, int>> seen;
        for (const Row& row : lines) {
            const int file_id = row.get_int("file_id", 0);
            const int line_number = row.get_int("line_number", 0);
            if (!seen.insert({file_id, line_number}).second) continue;
            std::string shown = row.get("text");
            shown.erase(0, std::min(shown.find_first_not_of(" \t\r\n\v\f"), shown.size()));
            if (shown.size() > shown_line_bytes) shown = shown.substr(0, shown_line_bytes) + "...";
            report << "  " << engine_relative_path(file_path(db(), file_id)) << ":" << line_number << "\n    " << shown
                   << "\n";
        }
    }
    if (symbols.empty() && lines.empty()) report << "No results found for '" << query << "'.\n";
    out() << report.str();
}

}  // namespace tq
