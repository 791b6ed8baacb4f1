// network: replicated properties, RPCs and notify handlers from the reflection tables.
#include "offline/actions.h"
#include "offline/reflect_conventions.h"
#include "src/text_utils.h"

namespace tq {

namespace {

// Server wins over Client, Client over NetMulticast: the first match in that order.
std::string rpc_kind_of(const std::string& specifiers) {
    // The search is a case-sensitive substring match over the whole specifier text, so position
    // and neighbours do not matter: "Reliable, Server" gives "Server".
    if (specifiers.find("Server") != std::string::npos) return "Server";
    if (specifiers.find("Client") != std::string::npos) return "Client";
    // The returned word differs from the specifier: "NetMulticast, Unreliable" gives "Multicast".
    // That shorter word is what list_rpc_functions shows and compares with its rpc_kind argument.
    if (specifiers.find("NetMulticast") != std::string::npos) return "Multicast";
    return {};
}

// " AND owning_class = ?" with its parameter when a class is given, then the page's two.
std::vector<std::string> class_page_params(const std::string& class_name, const Page& page, std::string& condition) {
    std::vector<std::string> params;
    // The condition is extended in place and must already hold a WHERE clause, since only an AND
    // is appended. Values are pushed in the order of the placeholders in the final SQL: class,
    // LIMIT, OFFSET. With class "AHero" three values come back, with an empty class only the two
    // page values.
    if (!class_name.empty()) {
        condition += " AND owning_class = ?";
        params.push_back(class_name);
    }
    params.push_back(page.limit_text());
    params.push_back(page.offset_text());
    return params;
}

}  // namespace

// Counts replicated properties per pair of class and module, so a class name that occurs in two
// modules gives two entries, each with its own count.
void ReflectionActions::list_replicated_classes(const Args& args) {
    if (!table_exists(db(), "reflect_replicated_properties")) return emit_missing_table("reflect_replicated_properties");
    Page page;
    if (!begin_page(args, query_hash({}), page)) return;
    // The sort covers both grouping columns, so the order of the groups is fully determined and
    // consecutive pages neither repeat nor skip a group while the table stays unchanged.
    const auto rows = run_query(db(),
                                "SELECT owning_class, cpp_module, COUNT(*) AS prop_count FROM reflect_replicated_properties "
                                "GROUP BY owning_class, cpp_module ORDER BY cpp_module, owning_class LIMIT ? OFFSET ?",
                                {page.limit_text(), page.offset_text()});
    ordered_json classes = ordered_json::array();
    for (const Row& row : rows) {
        ordered_json item;
        item["owning_class"] = row.get("owning_class");
        item["cpp_module"] = row.get("cpp_module");
        item["replicated_property_count"] = row.get_int("prop_count", 0);
        classes.push_back(std::move(item));
    }
    ordered_json answer;
    answer["success"] = true;
    answer["classes"] = std::move(classes);
    // The total has to count groups, not properties, so the inner query groups by the same two
    // columns as the page query; change both together. Passing it as a callable leaves it to
    // finish_page whether the count runs.
    finish_page(answer, page, rows.size(), [&] {
        return query_int(db(),
                         "SELECT COUNT(*) FROM (SELECT 1 FROM reflect_replicated_properties GROUP BY owning_class, "
                         "cpp_module)");
    });
    emit_document(answer);
}

// Selects candidates in SQL by specifier text, then names each row's kind with rpc_kind_of and
// applies the optional kind filter in C++. Both filters go into the query hash, because both shape
// the answer.
void ReflectionActions::list_rpc_functions(const Args& args) {
    if (!table_exists(db(), "reflect_ufunctions")) return emit_missing_table("reflect_ufunctions");
    const std::string class_name = args.get("class_name");
    const std::string rpc_kind = args.get("rpc_kind");
    Page page;
    if (!begin_page(args, query_hash({class_name, rpc_kind}), page)) return;
    // The parentheses matter: class_page_params may append an AND, which binds tighter than OR.
    // Without them the class filter would restrict only the NetMulticast alternative, and Server
    // and Client functions of other classes would come through.
    std::string condition =
        " WHERE (specifiers LIKE '%Server%' OR specifiers LIKE '%Client%' OR specifiers LIKE '%NetMulticast%')";
    // This must run before the SQL text is put together below, because it changes the condition as
    // well as returning the parameters.
    const auto params = class_page_params(class_name, page, condition);
    const auto rows = run_query(db(),
                                "SELECT owning_class, function_name, cpp_module, blueprint_callable, specifiers FROM "
                                "reflect_ufunctions" +
                                    condition + " ORDER BY cpp_module, owning_class, function_name LIMIT ? OFFSET ?",
                                params);
    // Both sides are lowered, so "server" and "SERVER" select the same rows. The value is compared
    // with the names rpc_kind_of returns, so multicast functions are selected by "multicast"; an
    // empty value keeps every fetched row.
    const std::string wanted = dravik_proxy::to_lower_ascii(rpc_kind);
    ordered_json rpcs = ordered_json::array();
    for (const Row& row : rows) {
        const std::string kind = rpc_kind_of(row.get("specifiers"));
        // The kind filter acts on the fetched page: a page may hold fewer and still continue.
        if (!wanted.empty() && dravik_proxy::to_lower_ascii(kind) != wanted) continue;
        ordered_json item;
        item["owning_class"] = row.get("owning_class");
        item["function_name"] = row.get("function_name");
        item["cpp_module"] = row.get("cpp_module");
        item["rpc_kind"] = kind;
        item["specifiers"] = row.get("specifiers");
        item["blueprint_callable"] = row.get_int("blueprint_callable", 0) != 0;
        rpcs.push_back(std::move(item));
    }
    ordered_json answer;
    answer["success"] = true;
    answer["rpcs"] = std::move(rpcs);
    // The page is finished with the number of rows fetched, not the number kept. If 50 rows were
    // read and the kind filter kept 3, finish_page still gets 50, so paging follows the position
    // in the SQL result.
    finish_page(answer, page, rows.size());
    emit_document(answer);
}

// Handlers are chosen by function name alone. Being listed does not show that a replicated
// property names the function; audit_unbalanced_onreps checks that link from the property's side.
void ReflectionActions::list_onrep_handlers(const Args& args) {
    if (!table_exists(db(), "reflect_ufunctions")) return emit_missing_table("reflect_ufunctions");
    const std::string class_name = args.get("class_name");
    Page page;
    if (!begin_page(args, query_hash({class_name}), page)) return;
    std::string condition = " WHERE function_name LIKE 'OnRep_%'";
    const auto params = class_page_params(class_name, page, condition);
    const auto rows = run_query(db(),
                                "SELECT owning_class, function_name, cpp_module FROM reflect_ufunctions" + condition +
                                    " ORDER BY cpp_module, owning_class, function_name LIMIT ? OFFSET ?",
                                params);
    ordered_json answer;
    answer["success"] = true;
    answer["handlers"] = text_objects(rows, {"owning_class", "function_name", "cpp_module"});
    finish_page(answer, page, rows.size());
    emit_document(answer);
}

// Finds properties that name a notify function for which no function row exists with the same
// class, module and name.
void ReflectionActions::audit_unbalanced_onreps(const Args& args) {
    if (!table_exists(db(), "reflect_replicated_properties")) return emit_missing_table("reflect_replicated_properties");
    Page page;
    if (!begin_page(args, query_hash({}), page)) return;
    // The LEFT JOIN keeps each property even without a matching function and leaves the uf columns
    // NULL then; the final IS NULL test keeps just those. The match conditions must stay in the ON
    // clause, since in WHERE they would discard the unmatched rows being looked for. For example,
    // a property naming OnRep_Health on AHero is reported if that function is recorded only under
    // another class, and dropped once a row for AHero in the same module exists.
    const auto rows = run_query(
        db(),
        "SELECT rp.owning_class, rp.property_name, rp.cpp_module, rp.rep_notify_func FROM reflect_replicated_properties rp "
        "LEFT JOIN reflect_ufunctions uf ON uf.owning_class = rp.owning_class AND uf.function_name = rp.rep_notify_func "
        "AND uf.cpp_module = rp.cpp_module WHERE rp.rep_kind = 'ReplicatedUsing' AND rp.rep_notify_func IS NOT NULL AND "
        "rp.rep_notify_func <> '' AND uf.function_name IS NULL ORDER BY rp.cpp_module, rp.owning_class, rp.property_name "
        "LIMIT ? OFFSET ?",
        {page.limit_text(), page.offset_text()});
    ordered_json violations = ordered_json::array();
    for (const Row& row : rows) {
        ordered_json item;
        item["owning_class"] = row.get("owning_class");
        item["property_name"] = row.get("property_name");
        item["cpp_module"] = row.get("cpp_module");
        // This is never empty, as the query leaves out properties whose notify name is NULL or
        // empty.
        item["missing_function"] = row.get("rep_notify_func");
        item["violation"] = "UPROPERTY(ReplicatedUsing) references an OnRep_ UFUNCTION that does not exist on this class.";
        violations.push_back(std::move(item));
    }
    ordered_json answer;
    answer["success"] = true;
    answer["violations"] = std::move(violations);
    finish_page(answer, page, rows.size());
    emit_document(answer);
}

}  // namespace tq
