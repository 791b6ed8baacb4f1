// source: find_references, find_callers, find_callees and get_class_hierarchy.
#include <functional>
#include <set>

#include "offline/actions.h"
#include "offline/query_output.h"
#include "offline/source_lookup.h"

namespace tq {

namespace {

// Per candidate symbol; a negative limit would otherwise read every reference of the index.
constexpr int max_reference_rows = 1000;
// Over all candidates: a common name has thousands of namesakes, each with its own limit.
constexpr std::size_t max_reference_lines = 2000;
// The walks recurse once per level; deeper trees are cut so the stack stays bounded.
constexpr int max_hierarchy_depth = 100;
// Classes listed by one hierarchy answer: the descendants of a root class are the whole tree.
constexpr std::size_t max_hierarchy_lines = 2000;

// A limit outside 0 to 1000 becomes 1000: -1 and 5000 both give 1000, 20 stays 20. Zero is kept,
// and LIMIT 0 then reads no rows.
int reference_limit(const Args& args) {
    const int limit = args.get_int("limit", 50);
    return limit < 0 || limit > max_reference_rows ? max_reference_rows : limit;
}

enum class ReferenceForm { references, callers, callees };

// One body for three actions. The name is first turned into candidate ids, then each id gets its
// own query, and the rows are written as lines under one total cap. An unknown name is a failure,
// while a known name without rows is a normal answer saying that none were found.
void list_references(sqlite3* db, const Args& args, ReferenceForm form) {
    const std::string action = form == ReferenceForm::references ? "find_references"
                               : form == ReferenceForm::callers  ? "find_callers"
                                                                 : "find_callees";
    if (args.positional.empty()) fail(action + " requires a symbol argument");
    const std::string& symbol = args.positional.front();
    // The limit goes into each candidate's query, so it does not bound the whole answer: three
    // namesakes with limit 50 can give 150 lines.
    const std::string limit = std::to_string(reference_limit(args));
    const std::string ref_kind = args.get("ref_kind");
    const bool functions_only = form != ReferenceForm::references;

    std::vector<std::string> ids;
    for (const Row& row : find_symbols_by_name(db, symbol, functions_only ? "function" : "")) ids.push_back(row.get("id"));
    // Full-text search is the fallback when no symbol has the exact name. It takes at most five
    // matches, and just functions for callers and callees, since the call queries below start from
    // a function.
    if (ids.empty()) {
        const auto rows = run_query(db,
                                    functions_only ? "SELECT s.id FROM symbols_fts f JOIN symbols s ON s.id = f.rowid WHERE "
                                                     "symbols_fts MATCH ? AND s.kind = 'function' LIMIT 5"
                                                   : "SELECT s.id, s.name FROM symbols_fts f JOIN symbols s ON s.id = f.rowid "
                                                     "WHERE symbols_fts MATCH ? LIMIT 5",
                                    {fts_match_expression(symbol)});
        if (rows.empty()) fail(std::string(functions_only ? "No function" : "No symbol") + " found matching '" + symbol + "'.");
        for (const Row& row : rows) ids.push_back(row.get("id"));
    }

    std::string text;
    std::size_t lines = 0;
    std::size_t candidates_listed = 0;
    bool truncated = false;
    for (const std::string& id : ids) {
        // Checked before the query, so no further candidate is read once the cap is reached. The
        // flag is set here only if a candidate was still waiting: an answer that ends at exactly
        // 2000 lines is not marked as cut.
        if (lines >= max_reference_lines) {
            truncated = true;
            break;
        }
        // Counts candidates begun, including one cut off in the middle. If the first two of three
        // give 1000 lines each, the note says 2 of 3.
        ++candidates_listed;
        std::vector<Row> rows;
        if (form == ReferenceForm::references && !ref_kind.empty()) {
            rows = run_query(db,
                             "SELECT r.ref_kind, r.line, s.name as from_name, f.path FROM \"references\" r JOIN symbols s ON "
                             "s.id = r.from_symbol_id JOIN files f ON f.id = r.file_id WHERE r.to_symbol_id = ? AND "
                             "r.ref_kind = ? LIMIT ?",
                             {id, ref_kind, limit});
        } else if (form == ReferenceForm::references) {
            rows = run_query(db,
                             "SELECT r.ref_kind, r.line, s.name as from_name, f.path FROM \"references\" r JOIN symbols s ON "
                             "s.id = r.from_symbol_id JOIN files f ON f.id = r.file_id WHERE r.to_symbol_id = ? LIMIT ?",
                             {id, limit});
        } else if (form == ReferenceForm::callers) {
            rows = run_query(db,
                             "SELECT s.name as from_name, f.path, r.line FROM \"references\" r JOIN symbols s ON s.id = "
                             "r.from_symbol_id JOIN files f ON f.id = r.file_id WHERE r.to_symbol_id = ? AND r.ref_kind = "
                             "'call' LIMIT ?",
                             {id, limit});
        } else {
            // The mirror of the callers query: the candidate is on the from side and the name
            // shown comes from the to side. Path and line are still those of the reference row, so
            // a callee is listed with the place recorded for the call, not with its definition.
            rows = run_query(db,
                             "SELECT s.name as to_name, f.path, r.line FROM \"references\" r JOIN symbols s ON s.id = "
                             "r.to_symbol_id JOIN files f ON f.id = r.file_id WHERE r.from_symbol_id = ? AND r.ref_kind = "
                             "'call' LIMIT ?",
                             {id, limit});
        }
        for (const Row& row : rows) {
            if (lines >= max_reference_lines) {
                truncated = true;
                break;
            }
            ++lines;
            const std::string where = engine_relative_path(row.get("path")) + ":" + row.get("line");
            if (form == ReferenceForm::references) {
                text += "[" + row.get("ref_kind") + "] " + where + " (from " + row.get("from_name") + ")\n";
            } else {
                text += row.get(form == ReferenceForm::callers ? "from_name" : "to_name") + " -- " + where + "\n";
            }
        }
    }
    if (text.empty()) {
        const char* what = form == ReferenceForm::references ? "references" : form == ReferenceForm::callers ? "callers" : "callees";
        text = std::string("No ") + what + " found for '" + symbol + "'.\n";
    } else if (truncated) {
        text += "[truncated: the answer stops at " + std::to_string(max_reference_lines) + " lines (" +
                std::to_string(candidates_listed) + " of " + std::to_string(ids.size()) +
                " symbols of that name listed); name the symbol as Class::Member, pass ref_kind or a smaller limit]\n";
    }
    out() << text;
}

}  // namespace

void SourceActions::find_references(const Args& args) { list_references(db(), args, ReferenceForm::references); }
void SourceActions::find_callers(const Args& args) { list_references(db(), args, ReferenceForm::callers); }
void SourceActions::find_callees(const Args& args) { list_references(db(), args, ReferenceForm::callees); }

void SourceActions::get_class_hierarchy(const Args& args) {
    if (args.positional.empty()) fail("get_class_hierarchy requires a symbol argument");
    const std::string& symbol = args.positional.front();
    const std::string direction = args.get("direction", "both");
    // Levels start at 1, so a depth of 0 or less lists no relatives and each section printed says
    // (none).
    const int depth = std::min(args.get_int("depth", 5), max_hierarchy_depth);
    // A row that spans several lines sorts first, so a class body is preferred to a one-line
    // forward declaration of the same name. Just the first row becomes the root of the walk.
    auto rows = run_query(db(),
                          "SELECT id, name, file_id FROM symbols WHERE name = ? AND kind IN ('class','struct') ORDER BY "
                          "(line_end > line_start) DESC" + namesake_limit(),
                          {symbol});
    if (rows.empty()) {
        rows = run_query(db(),
                         "SELECT s.id, s.name, s.file_id FROM symbols_fts f JOIN symbols s ON s.id = f.rowid WHERE symbols_fts "
                         "MATCH ? AND s.kind IN ('class','struct') LIMIT 1",
                         {fts_match_expression(symbol)});
    }
    if (rows.empty()) fail("No class/struct found matching '" + symbol + "'.");
    const Row& row = rows.front();
    std::vector<std::string> lines = {row.get("name") + " (" + engine_relative_path(file_path(db(), row.get_int("file_id", 0))) + ")"};
    std::set<std::string> visited;
    bool truncated = false;
    const auto walk_section = [&](const char* heading, const char* sql, const char* arrow) {
        lines.push_back(heading);
        visited.clear();
        const std::size_t before = lines.size();
        // The same question of every class: prepared once per section.
        PreparedQuery next_of(db(), sql);
        // A lambda cannot call itself by name, so the recursion goes through a std::function
        // captured by reference.
        std::function<void(const std::string&, int)> walk = [&](const std::string& id, int level) {
            // The depth test comes before the insert, so a class cut off by depth is not marked as
            // visited. The set ends cycles and keeps a class reached through two parents from
            // being expanded twice; its name is still printed under each of them, because the line
            // is added before this call.
            if (level > depth || !visited.insert(id).second) return;
            // The recursive call runs next_of again while this loop still goes over its rows, so
            // run must hand back rows that a later run leaves alone.
            for (const Row& next : next_of.run({id})) {
                // The cap counts all lines so far, with the title and headings. After it is hit,
                // each outer level meets the same test at its next class and returns too, so the
                // walk unwinds.
                if (lines.size() >= max_hierarchy_lines) {
                    truncated = true;
                    return;
                }
                // Two spaces per level: a direct parent at level 1 gets two, a grandparent four.
                lines.push_back(std::string(static_cast<std::size_t>(level) * 2, ' ') + arrow + next.get("name"));
                walk(next.get("id"), level + 1);
            }
        };
        walk(row.get("id"), 1);
        // After truncation an empty section may simply not have been read, so it is not reported
        // as (none).
        if (lines.size() == before && !truncated) lines.push_back("  (none)");
    };
    if (direction == "up" || direction == "both") {
        walk_section("\nAncestors:", "SELECT s.id, s.name FROM inheritance i JOIN symbols s ON s.id = i.parent_id WHERE i.child_id = ?",
                     "<- ");
    }
    if (direction == "down" || direction == "both") {
        walk_section("\nDescendants:",
                     "SELECT s.id, s.name FROM inheritance i JOIN symbols s ON s.id = i.child_id WHERE i.parent_id = ?", "-> ");
    }
    if (truncated) {
        lines.push_back("[truncated: the answer stops at " + std::to_string(max_hierarchy_lines) +
                        " lines; pass a smaller depth, or direction up or down]");
    }
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    out() << text;
}

}  // namespace tq
