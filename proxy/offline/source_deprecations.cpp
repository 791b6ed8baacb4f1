// source: check_deprecations, and the deprecation status of one symbol name.
#include "offline/actions.h"
#include "offline/query_output.h"
#include "offline/source_lookup.h"
#include "src/text_utils.h"

namespace tq {

namespace {

// Indexers from this version on link each record to its own symbol, so a record linked to another
// class's member no longer stands for a qualified name's.
constexpr int linked_records_indexer_version = 4;

bool is_qualified_symbol(const std::string& symbol) {
    return symbol.size() >= 2 && symbol.find("::") != std::string::npos;
}

// The name records are filed under: the text after the first "::" of a qualified name.
std::string deprecation_lookup_name(const std::string& symbol) {
    return is_qualified_symbol(symbol) ? symbol.substr(symbol.find("::") + 2) : symbol;
}

std::string deprecation_line(sqlite3* db, const std::string& symbol) {
    Row row;
    bool exact_match = false;
    const std::string status = deprecation_status(db, symbol, row, exact_match);
    if (status == "not_deprecated") return symbol + ": not deprecated";
    if (status != "deprecated") return symbol + ": NOT FOUND in index \xE2\x80\x94 cannot determine";
    const std::string linked = row.get("linked");
    const bool noted = !exact_match && !linked.empty() && linked != symbol;
    return symbol + ": DEPRECATED (" + row.get("version") + ") [" + row.get("kind") + "] " + row.get("message") +
           (noted ? " (as " + linked + ")" : "");
}

}  // namespace

std::string deprecation_status(sqlite3* db, const std::string& symbol, Row& row, bool& exact_match) {
    exact_match = false;
    const bool qualified = is_qualified_symbol(symbol);
    // A failing statement throws: a broken index must not read as "not deprecated".
    const auto records = run_query(db,
                                   "SELECT d.version, d.message, d.kind, COALESCE(s.qualified_name, '') AS linked FROM "
                                   "symbol_deprecations d LEFT JOIN symbols s ON s.id = d.symbol_id WHERE d.symbol_name = ? "
                                   "ORDER BY d.rowid",
                                   {deprecation_lookup_name(symbol)});
    if (qualified) {
        for (const Row& record : records) {
            if (record.get("linked") != symbol) continue;
            row = record;
            exact_match = true;
            return "deprecated";
        }
    }
    const int indexer_version = dravik_proxy::parse_c_int(meta_value(db, "source_indexer_version")).value_or(0);
    const bool skip_foreign = qualified && indexer_version >= linked_records_indexer_version;
    for (const Row& record : records) {
        if (skip_foreign && record.get("linked").find("::") != std::string::npos) continue;
        row = record;
        return "deprecated";
    }
    return verify_symbol(db, symbol) == "confirmed" ? "not_deprecated" : "not_found";
}

void SourceActions::check_deprecations(const Args& args) {
    if (args.positional.empty()) fail("check_deprecations requires one or more symbol arguments");
    if (!table_exists(db(), "symbol_deprecations")) {
        out() << "Deprecation index unavailable (this DB predates schema v2). Run source.trigger_reindex to rebuild it.\n";
        return;
    }
    const auto count = run_query(db(), "SELECT COUNT(*) as c FROM symbol_deprecations");
    if (count.empty() || count.front().get_int("c", 0) == 0) {
        out() << "Deprecation index is empty (schema v2 landed but not yet populated). Run source.trigger_reindex to "
                 "populate it.\n";
        return;
    }
    std::string text;
    for (const std::string& symbol : args.positional) text += deprecation_line(db(), symbol) + "\n";
    out() << text;
}

}  // namespace tq
