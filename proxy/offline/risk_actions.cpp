// risk: hotspot scores, co-change pairs, churn and conditional-compilation gates.
#include <algorithm>

#include "offline/actions.h"
#include "offline/reflect_conventions.h"
#include "src/text_utils.h"

namespace tq {

namespace {

// Default look-back of get_release_window_hotspots, used when since_unix is absent or does not
// parse.
constexpr std::int64_t release_window_seconds = 2592000;  // 30 days

// Works on its own copy, so the caller's string is unchanged. The queries compare paths with "=",
// so Source\A\B.cpp has to become Source/A/B.cpp to equal a path stored with forward slashes.
// Letter case is left alone.
std::string forward_slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The file_path option or first positional, checked before the table; empty after an answer.
std::string required_file_path(const Args& args, sqlite3* db, const char* table) {
    const std::string path = args.option_or_first_positional("file_path");
    if (path.empty()) {
        emit_error("`file_path` is required.");
        return {};
    }
    if (!table_exists(db, table)) {
        emit_missing_table(table);
        return {};
    }
    // The path is non-empty here and replacing separators keeps its length, so an empty result can
    // only mean that an answer has already been emitted. Callers must then return without emitting
    // a second one.
    return forward_slashes(path);
}

}  // namespace

// A file without a score row is not an error: the answer still reports success, with a null
// hotspot.
void ReflectionActions::get_hotspot_score(const Args& args) {
    const std::string path = required_file_path(args, db(), "risk_hotspot_scores");
    if (path.empty()) return;
    const auto rows = run_query(db(),
                                "SELECT file_path, churn, complexity_proxy, normalised_churn, normalised_complexity, score "
                                "FROM risk_hotspot_scores WHERE file_path = ? LIMIT 1",
                                {path});
    ordered_json answer;
    answer["success"] = true;
    if (rows.empty()) {
        answer["hotspot"] = nullptr;
    } else {
        const Row& row = rows.front();
        ordered_json hotspot;
        hotspot["file_path"] = row.get("file_path");
        hotspot["churn"] = row.get_int("churn", 0);
        hotspot["complexity_proxy"] = row.get_int("complexity_proxy", 0);
        hotspot["normalised_churn"] = float_placeholder(row.get_double("normalised_churn", 0));
        hotspot["normalised_complexity"] = float_placeholder(row.get_double("normalised_complexity", 0));
        hotspot["score"] = float_placeholder(row.get_double("score", 0));
        answer["hotspot"] = std::move(hotspot);
    }
    emit_result(answer);
}

// Lists scored files whose latest touch falls at or after the cut-off, highest score first. The
// latest touch is the maximum over the file's churn rows. A file with no churn rows gets NULL from
// MAX, the comparison is then not true, and the file is left out.
void ReflectionActions::get_release_window_hotspots(const Args& args) {
    if (!table_exists(db(), "risk_hotspot_scores")) return emit_missing_table("risk_hotspot_scores");
    // With a current time of 1700000000 the default cut-off is 1697408000. The value is needed as
    // a fallback below, so it is computed before the option is read.
    std::int64_t since = unix_now() - release_window_seconds;
    if (const std::string given = args.get("since_unix"); !given.empty()) {
        // Text that does not parse keeps the default cut-off instead of failing the request.
        since = dravik_proxy::parse_c_long_long(given).value_or(since);
    }
    Page page;
    if (!begin_page(args, query_hash({std::to_string(since)}), page)) return;
    // The cut-off has to be bound as an integer. MAX() carries no column affinity in SQLite, so a
    // text value would not be converted, would rank above every integer, and the filter would drop
    // rows with integer times.
    const auto rows = run_query_typed(
        db(),
        "SELECT h.file_path, h.score, h.churn, h.complexity_proxy, (SELECT MAX(c.last_touched) FROM git_file_churn c WHERE "
        "c.file_path = h.file_path) AS last_touched FROM risk_hotspot_scores h WHERE (SELECT MAX(c2.last_touched) FROM "
        "git_file_churn c2 WHERE c2.file_path = h.file_path) >= ? ORDER BY h.score DESC LIMIT ? OFFSET ?",
        {QueryParam::of_integer(since), QueryParam::of_integer(page.limit), QueryParam::of_integer(page.offset())});
    ordered_json hotspots = ordered_json::array();
    for (const Row& row : rows) {
        ordered_json item;
        item["file_path"] = row.get("file_path");
        item["score"] = float_placeholder(row.get_double("score", 0));
        item["churn"] = row.get_int("churn", 0);
        item["complexity_proxy"] = row.get_int("complexity_proxy", 0);
        item["last_touched_unix"] = row.get_int64("last_touched", 0);
        hotspots.push_back(std::move(item));
    }
    ordered_json answer;
    answer["success"] = true;
    // Echoes the cut-off actually applied, which lets the caller see when the default was used.
    answer["since_unix"] = since;
    answer["hotspots"] = std::move(hotspots);
    finish_page(answer, page, rows.size());
    emit_result(answer);
}

// A pair is one row with the two files in file_a and file_b, and the requested file may be on
// either side. The CASE returns the other side: for a row (X.cpp, Y.h, 7), asking about Y.h gives
// partner X.cpp with count 7.
void ReflectionActions::get_cochange_pairs(const Args& args) {
    const std::string path = required_file_path(args, db(), "git_cochange_pairs");
    if (path.empty()) return;
    Page page;
    // The hash is taken from the normalised path, so the same file written with backslashes or
    // forward slashes gives the same hash.
    if (!begin_page(args, query_hash({path}), page)) return;
    // The three copies of path fill the CASE and both WHERE placeholders, in that order; LIMIT and
    // OFFSET come last and are left to params_with. Sorting by partner after count gives equal
    // counts a defined order across pages.
    const auto rows = run_query(db(),
                                "SELECT repo_tag, CASE WHEN file_a = ? THEN file_b ELSE file_a END AS partner, count FROM "
                                "git_cochange_pairs WHERE file_a = ? OR file_b = ? ORDER BY count DESC, partner ASC LIMIT ? "
                                "OFFSET ?",
                                page.params_with({path, path, path}));
    ordered_json partners = ordered_json::array();
    for (const Row& row : rows) {
        ordered_json item;
        item["repo_tag"] = row.get("repo_tag");
        item["partner"] = row.get("partner");
        item["count"] = row.get_int("count", 0);
        partners.push_back(std::move(item));
    }
    ordered_json answer;
    answer["success"] = true;
    answer["file_path"] = path;
    answer["partners"] = std::move(partners);
    // This count must keep the same WHERE condition as the listing above, or the total would not
    // describe the listed rows. It has no CASE, so path is bound twice here rather than three
    // times.
    finish_page(answer, page, rows.size(), [&] {
        return query_int(db(), "SELECT COUNT(*) FROM git_cochange_pairs WHERE file_a = ? OR file_b = ?", {path, path});
    });
    emit_document(answer);
}

// Gives one entry per matching churn row, without paging. Leaving out repo_tag returns the file's
// rows for all repositories, and a file with no rows gives an empty array with success.
void ReflectionActions::get_file_churn(const Args& args) {
    const std::string path = required_file_path(args, db(), "git_file_churn");
    if (path.empty()) return;
    const std::string repo_tag = args.get("repo_tag");
    std::string sql = "SELECT repo_tag, commit_count, last_touched FROM git_file_churn WHERE file_path = ?";
    std::vector<std::string> params = {path};
    // The clause and its parameter are added together, which keeps the number of placeholders
    // equal to the number of bound values.
    if (!repo_tag.empty()) {
        sql += " AND repo_tag = ?";
        params.push_back(repo_tag);
    }
    ordered_json churn = ordered_json::array();
    for (const Row& row : run_query(db(), sql, params)) {
        ordered_json item;
        item["repo_tag"] = row.get("repo_tag");
        item["commit_count"] = row.get_int("commit_count", 0);
        item["last_touched_unix"] = row.get_int64("last_touched", 0);
        churn.push_back(std::move(item));
    }
    ordered_json answer;
    answer["success"] = true;
    answer["file_path"] = path;
    answer["churn_by_repo"] = std::move(churn);
    emit_document(answer);
}

void ReflectionActions::list_conditional_gates(const Args& args) {
    if (!table_exists(db(), "reflect_conditional_gates")) return emit_missing_table("reflect_conditional_gates");
    const std::string macro_filter = args.get("macro_filter");
    const std::string path_filter = args.get("path_filter");
    Page page;
    // Both filters go into the hash because both decide which rows the page offsets count over.
    if (!begin_page(args, query_hash({macro_filter, path_filter}), page)) return;
    // The constant condition lets either filter, both or neither be appended with a plain AND.
    std::string sql =
        "SELECT id, source_path, source_line, macro_name, gate_kind, context_snippet FROM reflect_conditional_gates WHERE 1=1";
    std::vector<std::string> params;
    if (!macro_filter.empty()) {
        sql += " AND macro_name LIKE ?";
        // Matches the filter anywhere in the name, and by SQLite's default without regard to ASCII
        // letter case: "editor" finds WITH_EDITOR.
        params.push_back("%" + macro_filter + "%");
    }
    if (!path_filter.empty()) {
        sql += " AND source_path LIKE ?";
        params.push_back("%" + path_filter + "%");
    }
    // Values are bound by position: params holds the macro filter before the path filter, as the
    // clauses were appended, with the page's limit and offset after them.
    const auto rows = run_query(db(), sql + " ORDER BY source_path, source_line LIMIT ? OFFSET ?", page.params_with(params));
    ordered_json gates = ordered_json::array();
    for (const Row& row : rows) {
        ordered_json item;
        item["id"] = row.get_int("id", 0);
        item["source_path"] = row.get("source_path");
        item["source_line"] = row.get_int("source_line", 0);
        item["macro_name"] = row.get("macro_name");
        item["gate_kind"] = row.get("gate_kind");
        item["context_snippet"] = row.get("context_snippet");
        gates.push_back(std::move(item));
    }
    ordered_json answer;
    answer["success"] = true;
    answer["gates"] = std::move(gates);
    finish_page(answer, page, rows.size());
    emit_document(answer);
}

}  // namespace tq
