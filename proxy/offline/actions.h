// The actions classes: one object per query, holding the open index database.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "offline/args.h"
#include "offline/index_db.h"

namespace tq {

// cppreflect, network, decision and risk over EngineSource.db.
class ReflectionActions {
public:
    Connection connection;
    sqlite3* db() const { return connection.handle; }

    void get_uclass(const Args& args);
    void list_uproperties(const Args& args);
    void list_ufunctions(const Args& args);
    void find_interface_impls(const Args& args);
    void find_class_specifier(const Args& args);
    void list_class_specifiers(const Args& args);

    void list_replicated_classes(const Args& args);
    void list_rpc_functions(const Args& args);
    void list_onrep_handlers(const Args& args);
    void audit_unbalanced_onreps(const Args& args);

    void list_decisions(const Args& args);
    void get_decision(const Args& args);
    void list_stale(const Args& args);
    void find_supersession_chain(const Args& args);
    void find_referent_decisions(const Args& args);

    void get_hotspot_score(const Args& args);
    void get_cochange_pairs(const Args& args);
    void get_file_churn(const Args& args);
    void get_release_window_hotspots(const Args& args);
    void list_conditional_gates(const Args& args);
};

// source over EngineSource.db and the engine's source files.
class SourceActions {
public:
    Connection connection;
    sqlite3* db() const { return connection.handle; }
    // The project folder: files inside it may be read besides the engine tree's.
    std::string project_dir;

    void read_file(const Args& args);
    void read_source(const Args& args);
    void search_source(const Args& args);
    void get_signature(const Args& args);
    void get_symbol_context(const Args& args);
    void verify_symbols(const Args& args);
    void lint_header(const Args& args);
    void generate_class_stub(const Args& args);
    void get_module_info(const Args& args);
    void get_include_path(const Args& args);
    void find_references(const Args& args);
    void find_callers(const Args& args);
    void find_callees(const Args& args);
    void get_class_hierarchy(const Args& args);
    void check_deprecations(const Args& args);
    void find_example_usage(const Args& args);
};

// project over ProjectIndex.db.
class ProjectActions {
public:
    Connection connection;
    sqlite3* db() const { return connection.handle; }

    void search(const Args& args);
    void find_by_type(const Args& args);
    void find_references(const Args& args);
    void get_stats(const Args& args);
    void get_asset_details(const Args& args);
};

// Source line and file of a class's symbol; 0 and empty when unknown.
int class_source_line(sqlite3* db, const std::string& class_name);
std::string class_source_path(sqlite3* db, const std::string& class_name);
// Line of a function's symbol, within its class when one is given; 0 when unknown.
int function_source_line(sqlite3* db, const std::string& function_name, const std::string& owning_class);

// Class specifier tokens with the number of classes carrying each, most frequent first.
std::vector<std::pair<std::string, int>> count_class_specifiers(sqlite3* db);

}  // namespace tq
