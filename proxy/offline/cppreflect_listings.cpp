// cppreflect: paged listings of UPROPERTY and UFUNCTION records.
#include "offline/actions.h"
#include "offline/reflect_conventions.h"

namespace tq {

namespace {

// The WHERE clause shared by a listing's page and count statements, with its parameters.
struct listing_filter {
    // The always-true start lets each filter append " AND ..." without checking whether it is the
    // first.
    std::string condition = " WHERE 1=1";
    // Values stand in the order of their placeholders in the condition; a new filter must extend
    // both together.
    std::vector<std::string> params;
};

// The flag condition is pasted into the SQL as it is, so it must be a constant that starts with "
// AND" and has no placeholder. With class "AFoo" and the callable flag the result is " WHERE 1=1
// AND owning_class = ? AND blueprint_callable = 1" and the one parameter "AFoo".
listing_filter owner_filter(const std::string& class_name, bool flag, const char* flag_condition) {
    listing_filter filter;
    // An empty class name means no restriction: the listing then covers all classes.
    if (!class_name.empty()) {
        filter.condition += " AND owning_class = ?";
        filter.params.push_back(class_name);
    }
    if (flag) filter.condition += flag_condition;
    return filter;
}

}  // namespace

// Returns 0 when the name is empty or nothing matches. With an owner, the symbol's parent must be
// a class or struct of that name, so equally named functions of other classes are not taken;
// without one, any function or method of the name will do. The caller has to make sure that the
// symbols table exists.
int function_source_line(sqlite3* db, const std::string& function_name, const std::string& owning_class) {
    if (function_name.empty()) return 0;
    const auto rows =
        owning_class.empty()
            ? run_query(db, "SELECT line_start FROM symbols WHERE name = ? AND kind IN ('function','method') LIMIT 1",
                        {function_name})
            : run_query(db,
                        "SELECT s.line_start FROM symbols s JOIN symbols p ON p.id = s.parent_symbol_id WHERE s.name = ? "
                        "AND s.kind IN ('function','method') AND p.name = ? AND p.kind IN ('class','struct') LIMIT 1",
                        {function_name, owning_class});
    return rows.empty() ? 0 : rows.front().get_int("line_start", 0);
}

void ReflectionActions::list_uproperties(const Args& args) {
    if (!table_exists(db(), "reflect_uproperties")) return emit_missing_table("reflect_uproperties");
    const std::string class_name = args.option_or_first_positional("class_name");
    const bool visible_only = args.get_bool("blueprint_visible_only", false);
    Page page;
    // Both filters go into the hash because both change which rows an offset falls on.
    if (!begin_page(args, query_hash({class_name, visible_only ? "1" : "0"}), page)) return;

    // A missing visibility and an empty one both count as not visible.
    const listing_filter filter =
        owner_filter(class_name, visible_only, " AND blueprint_visibility IS NOT NULL AND blueprint_visibility <> ''");
    // LIMIT and OFFSET are the last placeholders, so their values must follow those of the filter.
    // The fixed sort order is what gives an offset its meaning from one page to the next.
    const auto rows = run_query(db(),
                                "SELECT owning_class, property_name, property_type, cpp_module, blueprint_visibility, "
                                "specifiers FROM reflect_uproperties" +
                                    filter.condition + " ORDER BY owning_class, property_name LIMIT ? OFFSET ?",
                                page.params_with(filter.params));
    ordered_json answer;
    answer["success"] = true;
    answer["uproperties"] = text_objects(
        rows, {"owning_class", "property_name", "property_type", "cpp_module", "blueprint_visibility", "specifiers"});
    // The count reuses the filter with its own parameters only, without limit and offset, so it
    // gives the total of all matches and not the size of the page.
    finish_page(answer, page, rows.size(), [&] {
        return query_int(db(), "SELECT COUNT(*) FROM reflect_uproperties" + filter.condition, filter.params);
    });
    emit_document(answer);
}

// Rows are turned into JSON by hand here, unlike in list_uproperties, because the callable flag
// becomes a boolean and a missing line is looked up.
void ReflectionActions::list_ufunctions(const Args& args) {
    if (!table_exists(db(), "reflect_ufunctions")) return emit_missing_table("reflect_ufunctions");
    const std::string class_name = args.option_or_first_positional("class_name");
    const bool callable_only = args.get_bool("blueprint_callable_only", false);
    Page page;
    if (!begin_page(args, query_hash({class_name, callable_only ? "1" : "0"}), page)) return;

    const listing_filter filter = owner_filter(class_name, callable_only, " AND blueprint_callable = 1");
    const auto rows = run_query(db(),
                                "SELECT owning_class, function_name, return_type, blueprint_callable, cpp_module, "
                                "specifiers, source_line FROM reflect_ufunctions" +
                                    filter.condition + " ORDER BY owning_class, function_name LIMIT ? OFFSET ?",
                                page.params_with(filter.params));
    // The symbol index is optional: without it missing lines stay 0.
    const bool has_symbols = table_exists(db(), "symbols");
    ordered_json list = ordered_json::array();
    for (const Row& row : rows) {
        int source_line = row.get_int("source_line", 0);
        // A stored line of 0 stands for unknown. The lookup costs one more query for each such
        // row, which the page size keeps bounded.
        if (source_line == 0 && has_symbols) {
            source_line = function_source_line(db(), row.get("function_name"), row.get("owning_class"));
        }
        ordered_json item;
        item["owning_class"] = row.get("owning_class");
        item["function_name"] = row.get("function_name");
        item["return_type"] = row.get("return_type");
        item["blueprint_callable"] = row.get_int("blueprint_callable", 0) != 0;
        item["cpp_module"] = row.get("cpp_module");
        item["specifiers"] = row.get("specifiers");
        item["source_line"] = source_line;
        list.push_back(std::move(item));
    }
    ordered_json answer;
    answer["success"] = true;
    answer["ufunctions"] = std::move(list);
    // As in list_uproperties, the total comes from the page's own condition, so a change to the
    // filter reaches both statements.
    finish_page(answer, page, rows.size(), [&] {
        return query_int(db(), "SELECT COUNT(*) FROM reflect_ufunctions" + filter.condition, filter.params);
    });
    emit_document(answer);
}

}  // namespace tq
