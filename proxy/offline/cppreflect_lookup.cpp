// cppreflect: one class with its parents and members, and the implementers of an interface.
#include "offline/actions.h"
#include "offline/reflect_conventions.h"

namespace tq {

namespace {

// Answers questions about single types from the reflection tables: get_uclass builds one class
// record with its ancestors, properties and functions, and find_interface_impls lists the classes
// that implement an interface. The class row is read first, and the name found there drives the
// later queries for parents and members. Where the row has no source line or path,
// class_source_line and class_source_path look in the symbol index, and the gap stays when that
// index is absent. Missing member tables shorten the answer, while a missing main table ends the
// action with an error.
constexpr int max_parent_chain = 16;

// Walks upwards by name, nearest parent first. A name is added before it is looked up, so a parent
// that has no row of its own still closes the chain: if B is indexed with parent C and C is not
// indexed, a child of B gets [B, C]. An empty first parent gives an empty list.
ordered_json parent_chain_of(sqlite3* db, const std::string& first_parent) {
    ordered_json chain = ordered_json::array();
    std::string current = first_parent;
    // The step limit ends longer cycles: X and Y naming each other as parent would fill 16 entries
    // and then stop.
    for (int step = 0; step < max_parent_chain && !current.empty(); ++step) {
        chain.push_back(current);
        const std::string remembered = current;
        const auto rows = run_query(db, "SELECT parent_class FROM reflect_uclasses WHERE class_name = ? LIMIT 1", {current});
        if (rows.empty()) break;
        current = rows.front().get("parent_class");
        // A class recorded as its own parent is listed once instead of filling the chain.
        if (current == remembered) break;
    }
    return chain;
}

// Members of the class, optionally of one module. An index without the table has no members.
std::vector<Row> class_members(sqlite3* db, const std::string& table, const std::string& columns,
                               const std::string& order, const std::string& class_name, const std::string& module) {
    if (!table_exists(db, table)) return {};
    // Table, columns and order become part of the SQL text, so callers must pass constants; the
    // class and module come from the request or the data and are bound as parameters.
    std::string sql = "SELECT " + columns + " FROM " + table + " WHERE owning_class = ?";
    std::vector<std::string> params = {class_name};
    if (!module.empty()) {
        sql += " AND cpp_module = ?";
        params.push_back(module);
    }
    sql += " ORDER BY " + order;
    return run_query(db, sql, params);
}

// The symbol index is optional for these fallbacks.
bool has_symbol_index(sqlite3* db) { return table_exists(db, "symbols") && table_exists(db, "files"); }

}  // namespace

// Returns 0 for an empty name, a missing symbols table or no match, the same value the reflection
// rows use for an unknown line.
int class_source_line(sqlite3* db, const std::string& class_name) {
    if (class_name.empty() || !table_exists(db, "symbols")) return 0;
    const auto rows =
        run_query(db, "SELECT s.line_start FROM symbols s WHERE s.name = ? AND s.kind IN ('class','struct') LIMIT 1", {class_name});
    return rows.empty() ? 0 : rows.front().get_int("line_start", 0);
}

// The path needs the files table as well, so an index with symbols alone can still give a line but
// no path.
std::string class_source_path(sqlite3* db, const std::string& class_name) {
    if (class_name.empty() || !has_symbol_index(db)) return {};
    const auto rows = run_query(db,
                                "SELECT f.path FROM symbols s JOIN files f ON f.id = s.file_id WHERE s.name = ? AND s.kind "
                                "IN ('class','struct') LIMIT 1",
                                {class_name});
    return rows.empty() ? std::string() : rows.front().get("path");
}

// An unknown class is not an error: the answer is a success with a null `uclass`. Only a missing
// name or class table is reported as a failure.
void ReflectionActions::get_uclass(const Args& args) {
    const std::string class_name = args.option_or_first_positional("class_name");
    if (class_name.empty()) return emit_error("`class_name` is required.");
    // Two parameter names are accepted; `module` wins when it is not empty.
    std::string module = args.get("module");
    if (module.empty()) module = args.get("module_name");
    if (!table_exists(db(), "reflect_uclasses")) return emit_missing_table("reflect_uclasses");

    std::string sql =
        "SELECT class_name, module_name, parent_class, source_path, source_line, flags FROM reflect_uclasses WHERE "
        "class_name = ?";
    std::vector<std::string> params = {class_name};
    // Without a module the query takes one row of that name, so a class name used in several
    // modules needs the module to pick the intended one.
    if (!module.empty()) {
        sql += " AND module_name = ?";
        params.push_back(module);
    }
    sql += " LIMIT 1";
    const auto rows = run_query(db(), sql, params);
    ordered_json answer;
    answer["success"] = true;
    if (rows.empty()) {
        answer["uclass"] = nullptr;
        return emit_document(answer);
    }
    const Row& row = rows.front();
    const std::string found_name = row.get("class_name");
    int source_line = row.get_int("source_line", 0);
    std::string source_path = row.get("source_path");
    // Line and path are filled in separately, so a stored value is kept even when the other one
    // has to come from the symbol index.
    if (source_line == 0) source_line = class_source_line(db(), found_name);
    if (source_path.empty()) source_path = class_source_path(db(), found_name);

    ordered_json record;
    record["class_name"] = found_name;
    record["module_name"] = row.get("module_name");
    record["parent_class"] = row.get("parent_class");
    record["source_path"] = source_path;
    record["source_line"] = source_line;
    record["flags"] = row.get("flags");
    record["parent_chain"] = parent_chain_of(db(), row.get("parent_class"));

    // The member filter is the module the caller gave, not the one in the class row. When none was
    // given, members recorded under any module are collected for this class name.
    const ordered_json properties = text_objects(
        class_members(db(), "reflect_uproperties", "property_name, property_type, cpp_module, blueprint_visibility, specifiers",
                      "property_name", found_name, module),
        {"property_name", "property_type", "cpp_module", "blueprint_visibility", "specifiers"});
    ordered_json functions = ordered_json::array();
    for (const Row& f : class_members(db(), "reflect_ufunctions",
                                      "function_name, return_type, blueprint_callable, cpp_module, specifiers",
                                      "function_name", found_name, module)) {
        ordered_json item;
        item["function_name"] = f.get("function_name");
        item["return_type"] = f.get("return_type");
        item["blueprint_callable"] = f.get_int("blueprint_callable", 0) != 0;
        item["cpp_module"] = f.get("cpp_module");
        item["specifiers"] = f.get("specifiers");
        functions.push_back(std::move(item));
    }
    record["uproperties"] = properties;
    record["ufunctions"] = std::move(functions);
    answer["uclass"] = std::move(record);
    emit_document(answer);
}

// The join compares class and module, so a class of the same name in another module does not lend
// its path, and the left join keeps implementers that have no class row. Both forms of the
// statement return the same three columns, which the conversion below relies on. An interface
// without implementers gives a success with an empty list.
void ReflectionActions::find_interface_impls(const Args& args) {
    const std::string interface_name = args.option_or_first_positional("interface_name");
    if (interface_name.empty()) return emit_error("`interface_name` is required.");
    if (!table_exists(db(), "reflect_uinterface_impls")) return emit_missing_table("reflect_uinterface_impls");
    // The class table only adds source paths: without it the implementers are still listed.
    const auto rows = run_query(db(),
                                table_exists(db(), "reflect_uclasses")
                                    ? "SELECT impl.implementing_class, impl.cpp_module, cls.source_path FROM "
                                      "reflect_uinterface_impls impl LEFT JOIN reflect_uclasses cls ON cls.class_name = "
                                      "impl.implementing_class AND cls.module_name = impl.cpp_module WHERE "
                                      "impl.interface_name = ? ORDER BY impl.cpp_module, impl.implementing_class"
                                    : "SELECT implementing_class, cpp_module, '' AS source_path FROM "
                                      "reflect_uinterface_impls WHERE interface_name = ? ORDER BY cpp_module, "
                                      "implementing_class",
                                {interface_name});
    ordered_json answer;
    answer["success"] = true;
    answer["interface_name"] = interface_name;
    answer["implementers"] = text_objects(rows, {"implementing_class", "cpp_module", "source_path"});
    emit_document(answer);
}

}  // namespace tq
