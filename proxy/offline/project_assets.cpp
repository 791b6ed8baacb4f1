// project: assets by class, dependencies, one asset's details and the index's counts.
#include <algorithm>

#include "offline/actions.h"
#include "offline/query_output.h"

namespace tq {

namespace {

// find_by_type pages have no documented ceiling; this keeps one answer a readable size.
constexpr int max_assets_per_page = 1000;

// The replace handler puts a replacement character where stored text is not valid UTF-8; the
// default handler would throw and the answer would be lost. Other non-ASCII text is written as it
// is. Objects of this JSON type keep their keys sorted, so the order in which callers add fields
// does not show.
void write_project_answer(const nlohmann::json& answer) {
    out() << answer.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

// Rows of a per-asset table as objects of the named columns; none when the index lacks the table.
nlohmann::json asset_rows(sqlite3* db, const std::string& table, const std::vector<const char*>& columns,
                          const std::string& asset_id) {
    nlohmann::json list = nlohmann::json::array();
    if (!table_exists(db, table)) return list;
    std::string sql = "SELECT ";
    // Placeholders cannot stand for table or column names, so these are joined into the SQL and
    // must come from constants in the code; only the asset id is bound. Columns node_type and
    // node_name of nodes give "SELECT node_type, node_name FROM nodes WHERE asset_id = ?".
    for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + std::string(columns[i]);
    sql += " FROM " + table + " WHERE asset_id = ?";
    for (const Row& row : run_query(db, sql, {asset_id})) {
        nlohmann::json item = nlohmann::json::object();
        for (const char* column : columns) item[column] = row.get(column);
        list.push_back(std::move(item));
    }
    return list;
}

// The SQL passed in must have exactly one placeholder, for the asset id, and must return
// asset_class, package_path and dependency_type under those names.
nlohmann::json dependency_list(sqlite3* db, const std::string& sql, const std::string& asset_id) {
    nlohmann::json list = nlohmann::json::array();
    for (const Row& row : run_query(db, sql, {asset_id})) {
        list.push_back({{"class", row.get("asset_class")}, {"path", row.get("package_path")}, {"type", row.get("dependency_type")}});
    }
    return list;
}

}  // namespace

void ProjectActions::find_by_type(const Args& args) {
    // The query below reads the first positional argument, so this check has to come before it and
    // relies on fail not returning.
    if (args.positional.empty()) fail("find_by_type requires an asset_class argument");
    // A limit of 0 or -5 becomes 1 and 5000 becomes 1000. The lower bound also matters to SQLite,
    // which takes a negative LIMIT as no limit at all.
    const int limit = std::clamp(args.get_int("limit", 50), 1, max_assets_per_page);
    const int offset = std::max(args.get_int("offset", 0), 0);
    // Limit and offset are already clamped integers, so they can be written into the SQL text; the
    // class comes from the caller and is bound.
    const auto rows = run_query(db(),
                                "SELECT package_path, asset_name, asset_class, module_name, description FROM assets WHERE "
                                "asset_class = ? LIMIT " +
                                    std::to_string(limit) + " OFFSET " + std::to_string(offset),
                                {args.positional.front()});
    nlohmann::json results = nlohmann::json::array();
    for (const Row& row : rows) {
        nlohmann::json item = nlohmann::json::object();
        for (const char* column : {"package_path", "asset_name", "asset_class", "module_name", "description"}) {
            item[column] = row.get(column);
        }
        results.push_back(std::move(item));
    }
    // The count is the number of results on this page, not of all assets of the class.
    write_project_answer({{"success", true}, {"count", rows.size()}, {"results", std::move(results)}});
}

// Resolves the path to the asset's id first, then reads the dependency table in both directions
// with that id.
void ProjectActions::find_references(const Args& args) {
    if (args.positional.empty()) fail("find_references requires an asset_path argument");
    const std::string& path = args.positional.front();
    const auto found = run_query(db(), "SELECT id FROM assets WHERE package_path = ?", {path});
    if (found.empty()) return write_project_answer({{"error", "Asset not found: " + path}, {"success", false}});
    const std::string id = found.front().get("id");
    nlohmann::json depends_on = nlohmann::json::array();
    nlohmann::json referenced_by = nlohmann::json::array();
    // With no dependencies table both lists stay empty and the call still succeeds, where querying
    // the missing table would throw QueryError.
    if (table_exists(db(), "dependencies")) {
        // Here the asset is the source and the joined row is the target; the second query swaps
        // the two. If A uses B, B appears in depends_on of A, and A in referenced_by of B. The
        // inner join leaves out a dependency whose other end has no row in assets.
        depends_on = dependency_list(db(),
                                     "SELECT a.package_path, a.asset_class, d.dependency_type FROM dependencies d JOIN "
                                     "assets a ON a.id = d.target_asset_id WHERE d.source_asset_id = ?",
                                     id);
        referenced_by = dependency_list(db(),
                                        "SELECT a.package_path, a.asset_class, d.dependency_type FROM dependencies d JOIN "
                                        "assets a ON a.id = d.source_asset_id WHERE d.target_asset_id = ?",
                                        id);
    }
    write_project_answer({{"success", true}, {"depends_on", std::move(depends_on)}, {"referenced_by", std::move(referenced_by)}});
}

// Merges the asset's own columns with its nodes, variables and parameters in one flat object.
void ProjectActions::get_asset_details(const Args& args) {
    if (args.positional.empty()) fail("get_asset_details requires an asset_path argument");
    const std::string& path = args.positional.front();
    const auto rows = run_query(db(), "SELECT * FROM assets WHERE package_path = ?", {path});
    if (rows.empty()) return write_project_answer({{"error", "Asset not found: " + path}});
    nlohmann::json answer = nlohmann::json::object();
    // The columns come from SELECT *, so the answer follows whatever the assets table holds.
    // Values are copied as text: a number appears as a string and NULL as an empty string.
    for (const auto& [column, text] : rows.front().text) answer[column] = text;
    const std::string id = rows.front().get("id");
    // The three lists are set after the columns, so they would replace a column of the same name.
    answer["nodes"] = asset_rows(db(), "nodes", {"node_type", "node_name", "node_class"}, id);
    answer["variables"] = asset_rows(
        db(), "variables", {"var_name", "var_type", "category", "default_value", "is_exposed", "is_replicated"}, id);
    answer["parameters"] = asset_rows(db(), "parameters", {"param_name", "param_type", "param_group", "default_value"}, id);
    write_project_answer(answer);
}

void ProjectActions::get_stats(const Args&) {
    nlohmann::json answer = nlohmann::json::object();
    for (const char* table : {"assets", "nodes", "connections", "variables", "parameters", "dependencies", "actors", "tags",
                              "configs", "datatable_rows"}) {
        // An index written before a table existed counts it as empty.
        int count = 0;
        if (table_exists(db(), table)) {
            // The table name comes from the fixed list above, which is why it can be joined into
            // the SQL.
            const auto rows = run_query(db(), std::string("SELECT COUNT(*) as c FROM ") + table);
            count = rows.empty() ? 0 : rows.front().get_int("c", 0);
        }
        answer[table] = count;
    }
    nlohmann::json by_class = nlohmann::json::object();
    nlohmann::json by_module = nlohmann::json::object();
    // Without an assets table both breakdowns are written as empty objects, so their keys are
    // present in either case.
    if (table_exists(db(), "assets")) {
        for (const Row& row :
             run_query(db(), "SELECT asset_class, COUNT(*) as cnt FROM assets GROUP BY asset_class ORDER BY cnt DESC")) {
            by_class[row.get("asset_class")] = row.get_int("cnt", 0);
        }
        // Assets with an empty module name are counted under "Project". A NULL module name does
        // not equal '' and passes through the ELSE branch, so it is read back as empty text and
        // counted under an empty key.
        for (const Row& row : run_query(db(),
                                        "SELECT CASE WHEN module_name = '' THEN 'Project' ELSE module_name END as mod, "
                                        "COUNT(*) as cnt FROM assets GROUP BY module_name ORDER BY cnt DESC")) {
            by_module[row.get("mod")] = row.get_int("cnt", 0);
        }
    }
    answer["asset_class_breakdown"] = std::move(by_class);
    answer["module_breakdown"] = std::move(by_module);
    write_project_answer(answer);
}

}  // namespace tq
