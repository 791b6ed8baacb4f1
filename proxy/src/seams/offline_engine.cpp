// Stand-in for the offline query engine until it is built: the action table is the real one (the
// tool list needs it); queries answer that they are not available yet.
#include "src/seams/offline_engine.h"

namespace tq {

const namespace_action_table& namespace_actions() {
    static const namespace_action_table table = {
        {"cppreflect",
         {"get_uclass", "list_uproperties", "list_ufunctions", "find_interface_impls", "find_class_specifier",
          "list_class_specifiers"}},
        {"decision",
         {"list_decisions", "get_decision", "list_stale", "find_supersession_chain", "find_referent_decisions"}},
        {"network",
         {"list_replicated_classes", "list_rpc_functions", "list_onrep_handlers", "audit_unbalanced_onreps"}},
        {"project", {"search", "find_by_type", "find_references", "get_stats", "get_asset_details"}},
        {"risk",
         {"get_hotspot_score", "get_cochange_pairs", "get_file_churn", "get_release_window_hotspots",
          "list_conditional_gates"}},
        {"source",
         {"search_source", "read_source", "find_references", "find_callers", "find_callees",
          "get_class_hierarchy", "get_module_info", "get_symbol_context", "read_file", "get_include_path",
          "get_signature", "check_deprecations", "verify_symbols", "find_example_usage", "lint_header",
          "generate_class_stub"}},
    };
    return table;
}

std::string project_db_path(const std::string&) {
    return {};  // the engine that resolves the project database is not built yet
}

std::string run_offline_query(const std::string& ns, const std::string& action, const nlohmann::json&,
                              const std::string&, const std::string&, bool& is_error) {
    is_error = true;
    nlohmann::json answer = {
        {"error", "Offline queries (" + ns + "_query " + action + ") are not available in this build yet."},
        {"error_code", "OFFLINE_ENGINE_UNAVAILABLE"},
    };
    return answer.dump();
}

}  // namespace tq
