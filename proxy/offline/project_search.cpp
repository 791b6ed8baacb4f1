// project.search: one FTS5 query over the assets and over their graph nodes, merged by rank.
#include "offline/project_search.h"

#include <algorithm>
#include <set>

#include "offline/actions.h"
#include "offline/query_output.h"
#include "offline/reflect_conventions.h"
#include "src/text_utils.h"

namespace tq {

namespace {

constexpr std::size_t max_query_bytes = 4096;
constexpr std::size_t max_classes = 32;

// Carried through both table searches of one call: each appends to hits and may add one to
// column_errors, and search() judges the totals afterwards. The count therefore ends at 0, 1 or 2.
struct search_state {
    sqlite3* db = nullptr;
    std::string query;
    int limit = 50;
    std::vector<std::string> classes;
    int column_errors = 0;
    std::string first_column_error;
    std::vector<nlohmann::json> hits;
};

void write_search_answer(const nlohmann::json& answer) {
    // With the replace handler, bytes that are not UTF-8 become U+FFFD; the default handler would
    // throw on them and lose the answer.
    out() << answer.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

// Writes to out() and returns normally, unlike fail(), so the caller must return right after it.
// run_offline_query still notices the failure, by finding "success": false in the text.
void write_search_error(const std::string& message) {
    write_search_answer(nlohmann::json{{"error", message}, {"success", false}});
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Distinct classes (ASCII case folded), first spelling kept, in order of first appearance.
std::vector<std::string> class_list(const std::string& text) {
    std::vector<std::string> classes;
    std::set<std::string> seen;
    std::size_t start = 0;
    // "Actor, actor,,Pawn" is cut into "Actor", "actor", "" and "Pawn"; the second is a repeat and
    // the third is empty, so Actor and Pawn remain. The last piece moves start to size + 1, which
    // ends the loop.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        const std::string piece = trim(text.substr(start, comma - start));
        if (!piece.empty() && seen.insert(dravik_proxy::to_lower_ascii(piece)).second) classes.push_back(piece);
        start = comma + 1;
    }
    return classes;
}

// True means the search may go on, even when this table refused a column name; false means an
// error answer is already written and the caller must stop.
bool search_fts_table(search_state& state, const std::string& sql, const std::string& label) {
    // Values are bound by position, so this order must match the placeholders in the SQL: the
    // MATCH text, one value per class, then LIMIT.
    std::vector<QueryParam> params = {QueryParam::of_text(state.query)};
    for (const auto& cls : state.classes) params.push_back(QueryParam::of_text(cls));
    params.push_back(QueryParam::of_integer(state.limit));
    std::vector<Row> rows;
    std::string message;
    if (!try_run_query(state.db, sql, params, rows, message)) {
        // A column filter can fit one table only: node_class:Foo is refused by the assets but runs
        // on the nodes. The refusal is therefore counted here and reported only once both tables
        // have refused.
        if (is_column_error(message)) {
            if (++state.column_errors == 1) state.first_column_error = message;
            return true;
        }
        if (is_fts_syntax_error(message)) {
            write_search_error("Invalid FTS5 query: " + message);
        } else {
            write_search_error("Project search failed: " + label + " FTS query failed: " + message);
        }
        return false;
    }
    for (const Row& row : rows) {
        state.hits.push_back({{"asset_path", row.get("package_path")},
                              {"asset_name", row.get("asset_name")},
                              {"asset_class", row.get("asset_class")},
                              {"module_name", row.get("module_name")},
                              {"match_context", row.get("ctx")},
                              {"rank", row.get_double("rank", 0)}});
    }
    return true;
}

}  // namespace

// The result is written only on success, so a refused text leaves the caller's value as it was.
// Blanks around the number and one leading sign are accepted.
bool parse_clamped_int(const std::string& text, int low, int high, int& result) {
    if (high < low) return false;
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_blank(text[begin])) ++begin;
    while (end > begin && is_blank(text[end - 1])) --end;
    if (begin == end) return false;
    bool negative = false;
    if (text[begin] == '+' || text[begin] == '-') {
        negative = text[begin] == '-';
        if (++begin == end) return false;
    }
    long long value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        // Saturates at high instead of overflowing: with high 1000, "12345" goes 1, 12, 123, 1000
        // and stays there. The loop still visits the remaining characters, so "9999x" is refused.
        if (value < high) value = std::min<long long>(value * 10 + (text[i] - '0'), high);
    }
    if (negative) {
        result = low;
    } else {
        result = static_cast<int>(std::clamp<long long>(value, low, high));
    }
    return true;
}

bool is_column_error(const std::string& message) {
    return dravik_proxy::to_lower_ascii(message).find("no such column") != std::string::npos;
}

// Tells mistakes in the caller's query from other database failures by the wording of the message.
// A message with none of these markers is reported as a failed search instead.
bool is_fts_syntax_error(const std::string& message) {
    const std::string lower = dravik_proxy::to_lower_ascii(message);
    for (const char* marker :
         {"fts5: syntax error", "unterminated string", "malformed match", "unknown special query", "expected integer, got"}) {
        if (lower.find(marker) != std::string::npos) return true;
    }
    return false;
}

std::string explain_column_error(const std::string& message) {
    const std::string marker = "no such column:";
    std::string head = message;
    if (const std::size_t at = dravik_proxy::to_lower_ascii(message).find(marker); at != std::string::npos) {
        // The position comes from the lower-cased copy, but the name is cut from the original so
        // that it keeps its spelling: "no such column: Foo" becomes "no such column 'Foo'".
        // Without a name the whole message stays as the head.
        const std::string name = trim(message.substr(at + marker.size()));
        if (!name.empty()) head = "no such column '" + name + "'";
    }
    return head +
           ". Valid columns are asset_name, asset_class, description, package_path, module_name (assets) or "
           "node_name, node_class, node_type (nodes); one filter cannot span both tables.";
}

void ProjectActions::search(const Args& args) {
    // fail() throws QueryExit, so this text becomes the whole answer as it stands; the refusals
    // below write a JSON answer and return.
    if (args.positional.empty()) fail("search requires a query argument");
    search_state state;
    state.db = db();
    state.query = trim(args.positional.front());
    if (state.query.empty()) return write_search_error("'query' must not be empty");
    if (state.query.size() > max_query_bytes) {
        return write_search_error("'query' must be " + std::to_string(max_query_bytes) + " characters or fewer (got " +
                                  std::to_string(state.query.size()) + ")");
    }
    if (args.options.count("limit") && !parse_clamped_int(args.get("limit"), 1, 1000, state.limit)) {
        return write_search_error("'limit' must be an integer");
    }
    if (args.options.count("asset_class")) {
        state.classes = class_list(args.get("asset_class"));
        // A value such as " , " leaves no class at all. It is refused, because an empty list would
        // otherwise mean a search without any class filter.
        if (state.classes.empty()) return write_search_error("'asset_class' must name at least one non-empty class");
        if (state.classes.size() > max_classes) {
            return write_search_error("'asset_class' must list " + std::to_string(max_classes) + " classes or fewer (got " +
                                      std::to_string(state.classes.size()) + ")");
        }
    }
    std::string class_filter;
    if (!state.classes.empty()) {
        // One placeholder per class: three classes give IN (?,?,?), and the names themselves are
        // bound. NOCASE folds ASCII letters, just as class_list does when it drops repeats.
        class_filter = " AND a.asset_class COLLATE NOCASE IN (?";
        for (std::size_t i = 1; i < state.classes.size(); ++i) class_filter += ",?";
        class_filter += ")";
    }
    // The caller's text is the whole MATCH operand, bound as a parameter: FTS5 syntax is the
    // documented query language of this action, and it cannot reach the SQL around it.
    if (!search_fts_table(state,
                          "SELECT a.package_path, a.asset_name, a.asset_class, a.module_name, snippet(fts_assets, 2, "
                          "'>>>', '<<<', '...', 32) as ctx, rank FROM fts_assets f JOIN assets a ON a.id = f.rowid WHERE "
                          "fts_assets MATCH ?" +
                              class_filter + " ORDER BY rank LIMIT ?",
                          "assets")) {
        return;
    }
    // A node hit is answered with the asset that owns the node, so one asset can appear several
    // times in the results.
    if (!search_fts_table(state,
                          "SELECT a.package_path, a.asset_name, a.asset_class, a.module_name, snippet(fts_nodes, 0, "
                          "'>>>', '<<<', '...', 32) as ctx, f.rank FROM fts_nodes f JOIN nodes n ON n.id = f.rowid JOIN "
                          "assets a ON a.id = n.asset_id WHERE fts_nodes MATCH ?" +
                              class_filter + " ORDER BY f.rank LIMIT ?",
                          "nodes")) {
        return;
    }
    // Both tables refused a column, so neither search ran. After a single refusal the other
    // table's hits stand, even when there are none.
    if (state.column_errors == 2) {
        return write_search_error("Invalid FTS5 query: " + explain_column_error(state.first_column_error));
    }
    // FTS5 gives better matches a lower rank, so ascending order puts the best first. The sort is
    // stable: on equal ranks asset hits stay ahead of node hits.
    std::stable_sort(state.hits.begin(), state.hits.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
        return a["rank"].get<double>() < b["rank"].get<double>();
    });
    // Each table returns up to limit rows, so at limit 50 as many as 100 are merged here. "count"
    // is the number of results returned, not the number of matches.
    if (state.hits.size() > static_cast<std::size_t>(state.limit)) state.hits.resize(static_cast<std::size_t>(state.limit));
    nlohmann::json answer = {{"success", true}, {"count", state.hits.size()}, {"results", state.hits}};
    write_search_answer(answer);
}

}  // namespace tq
