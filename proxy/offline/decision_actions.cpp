// decision: architectural decision records mined from markdown, and their supersession edges.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>

#include "offline/actions.h"
#include "offline/reflect_conventions.h"
#include "src/text_utils.h"
#include "src/time_utils.h"

namespace tq {

namespace {

// Serves decision records and the edges between them from two tables: decision_records holds the
// texts, decision_supersedes the pairs of ids. Two listings page through records by confidence or
// by age, one action fetches a single record, and two follow the edges, forwards over several
// levels or backwards by one. Records become JSON through decision_json, which reads the columns
// named here, so a new field has to be added in both places and in the join of
// find_referent_decisions. The paged actions put their filters into the page hash before they
// query.
constexpr const char* record_columns =
    "decision_id, title, status, source_path, source_line, confidence, rationale, source_mtime";
// Applies when the caller gives no threshold or one that cannot be read as a number.
constexpr double default_min_confidence = 0.6;

// Confidence goes in through float_placeholder, and the actions that return records finish with
// emit_result; find_supersession_chain, whose answer has no record, uses emit_document.
ordered_json decision_json(const Row& row) {
    ordered_json record;
    record["decision_id"] = row.get("decision_id");
    record["title"] = row.get("title");
    record["status"] = row.get("status");
    record["source_path"] = row.get("source_path");
    record["source_line"] = row.get_int("source_line", 0);
    record["confidence"] = float_placeholder(row.get_double("confidence", 0));
    record["rationale"] = row.get("rationale");
    record["source_mtime"] = row.get_int64("source_mtime", 0);
    return record;
}

ordered_json decision_list(const std::vector<Row>& rows) {
    ordered_json list = ordered_json::array();
    for (const Row& row : rows) list.push_back(decision_json(row));
    return list;
}

// The leading floating number of the text; the default when there is none or it is out of range.
double min_confidence_of(const std::string& text) {
    if (text.empty()) return default_min_confidence;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an older value would be
    // mistaken for one. Examples: "0.75x" gives 0.75, while "abc" and "1e999" give 0.6.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || errno == ERANGE) return default_min_confidence;
    return value;
}

// " AND source_path LIKE ?" for a non-empty filter.
void add_path_filter(const std::string& path_filter, std::string& conditions, std::vector<std::string>& params) {
    // Condition and value are added together, which keeps placeholders and parameters in step. The
    // match is on any part of the path: "docs" finds "a/docs/b.md".
    if (path_filter.empty()) return;
    conditions += " AND source_path LIKE ?";
    params.push_back("%" + path_filter + "%");
}

}  // namespace

void ReflectionActions::list_decisions(const Args& args) {
    if (!table_exists(db(), "decision_records")) return emit_missing_table("decision_records");
    const std::string path_filter = args.get("path_filter");
    const std::string status = args.get("status");
    const double threshold = min_confidence_of(args.get("min_confidence"));
    Page page;
    // The hash takes the parsed threshold and not its text, so leaving it out and passing "0.6"
    // count as the same query.
    if (!begin_page(args, query_hash_with_number(path_filter, threshold, status), page)) return;

    std::string conditions = " WHERE confidence >= ?";
    // The threshold comes first because its placeholder does; path and status follow in the order
    // in which they are appended. Records with a NULL confidence fail the comparison and are left
    // out.
    std::vector<std::string> params = {dravik_proxy::number_text(threshold)};
    add_path_filter(path_filter, conditions, params);
    if (!status.empty()) {
        conditions += " AND status = ?";
        params.push_back(status);
    }
    const auto rows = run_query(db(),
                                std::string("SELECT ") + record_columns + " FROM decision_records" + conditions +
                                    " ORDER BY source_path, source_line LIMIT ? OFFSET ?",
                                page.params_with(params));
    ordered_json answer;
    answer["success"] = true;
    answer["decisions"] = decision_list(rows);
    // The count takes the parameters without limit and offset and so covers all matching records.
    finish_page(answer, page, rows.size(),
                [&] { return query_int(db(), "SELECT COUNT(*) FROM decision_records" + conditions, params); });
    emit_result(answer);
}

void ReflectionActions::get_decision(const Args& args) {
    const std::string id = args.option_or_first_positional("decision_id");
    if (id.empty()) return emit_error("`decision_id` is required.");
    if (!table_exists(db(), "decision_records")) return emit_missing_table("decision_records");
    const auto rows = run_query(
        db(), std::string("SELECT ") + record_columns + " FROM decision_records WHERE decision_id = ? LIMIT 1", {id});
    ordered_json answer;
    answer["success"] = true;
    // An unknown id is a success with a null decision, so callers can tell it from a failed query.
    answer["decision"] = rows.empty() ? ordered_json(nullptr) : decision_json(rows.front());
    emit_result(answer);
}

void ReflectionActions::list_stale(const Args& args) {
    if (!table_exists(db(), "decision_records")) return emit_missing_table("decision_records");
    const auto days = dravik_proxy::parse_c_int(args.option_or_first_positional("max_age_days"));
    // The age has no default: a missing, unreadable, zero or negative value all end here.
    if (!days || *days <= 0) return emit_error("`max_age_days` must be positive.");
    const std::string path_filter = args.get("path_filter");
    Page page;
    // The fixed word takes the place of the status and keeps this hash input apart from that of
    // list_decisions. The number of days is hashed and not the cutoff, which moves with the clock
    // and would differ on the next page.
    if (!begin_page(args, query_hash_with_number(path_filter, static_cast<double>(*days), "__stale__"), page)) return;

    // The days are widened before the multiplication: 30000 days are 2,592,000,000 seconds, more
    // than a 32-bit int can hold.
    const std::int64_t cutoff = unix_now() - static_cast<std::int64_t>(*days) * 86400;
    // A time of 0 means unknown and must not pass for very old. A record exactly at the cutoff is
    // not stale yet.
    std::string conditions = " WHERE source_mtime > 0 AND source_mtime < ?";
    std::vector<std::string> params = {std::to_string(cutoff)};
    add_path_filter(path_filter, conditions, params);
    const auto rows = run_query(db(),
                                std::string("SELECT ") + record_columns + " FROM decision_records" + conditions +
                                    " ORDER BY source_mtime ASC LIMIT ? OFFSET ?",
                                page.params_with(params));
    ordered_json answer;
    answer["success"] = true;
    answer["stale_decisions"] = decision_list(rows);
    // Tells the caller which limit was applied, since it is computed anew for each request.
    answer["cutoff_unix"] = cutoff;
    finish_page(answer, page, rows.size());
    emit_result(answer);
}

// Follows the edges breadth first, one level per round, so each decision is reported at its
// smallest distance from the start.
void ReflectionActions::find_supersession_chain(const Args& args) {
    const std::string start = args.option_or_first_positional("decision_id");
    if (start.empty()) return emit_error("`decision_id` is required.");
    if (!table_exists(db(), "decision_supersedes")) return emit_missing_table("decision_supersedes");
    // Values outside the range are moved to its ends: 0 becomes 1 and 200 becomes 50.
    const int depth_limit = std::clamp(args.get_int("depth", 10), 1, 50);

    // The start counts as visited, so a cycle leading back to it adds no edge and the walk ends.
    std::set<std::string> visited = {start};
    std::vector<std::string> frontier = {start};
    ordered_json chain = ordered_json::array();
    bool truncated = false;
    for (int level = 0; !frontier.empty(); ++level) {
        // Reached only while ids are still waiting, so `truncated` says that some were not
        // expanded, not that they have further edges. With depth 1 and A to B, the edge is listed
        // and the flag is set because B was not looked at.
        if (level == depth_limit) {
            truncated = true;
            break;
        }
        std::vector<std::string> next;
        for (const auto& id : frontier) {
            for (const Row& row : run_query(db(), "SELECT to_decision_id FROM decision_supersedes WHERE from_decision_id = ?", {id})) {
                const std::string target = row.get("to_decision_id");
                // Only the first edge to reach a decision is kept. If A leads to B and C, and both
                // lead to D, the chain has three edges, and D appears once.
                if (!visited.insert(target).second) continue;
                next.push_back(target);
                ordered_json edge;
                edge["from"] = id;
                edge["to"] = target;
                edge["depth"] = level + 1;
                chain.push_back(std::move(edge));
            }
        }
        frontier = std::move(next);
    }
    ordered_json answer;
    answer["success"] = true;
    answer["start"] = start;
    answer["chain"] = std::move(chain);
    answer["truncated"] = truncated;
    emit_document(answer);
}

void ReflectionActions::find_referent_decisions(const Args& args) {
    const std::string id = args.option_or_first_positional("decision_id");
    if (id.empty()) return emit_error("`decision_id` is required.");
    if (!table_exists(db(), "decision_supersedes")) return emit_missing_table("decision_supersedes");
    // The edge is read against its direction: the given id is the target and the records at the
    // source end are returned, one step only. The inner join drops ids that have edges but no
    // record.
    const auto rows = run_query(db(),
                                "SELECT r.decision_id, r.title, r.status, r.source_path, r.source_line, r.confidence, "
                                "r.rationale, r.source_mtime FROM decision_supersedes s JOIN decision_records r ON "
                                "r.decision_id = s.from_decision_id WHERE s.to_decision_id = ? ORDER BY r.source_path, "
                                "r.source_line",
                                {id});
    ordered_json answer;
    answer["success"] = true;
    answer["decision_id"] = id;
    answer["referent_decisions"] = decision_list(rows);
    emit_result(answer);
}

}  // namespace tq
