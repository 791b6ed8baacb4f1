#include "offline/dispatch.h"

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <map>
#include <system_error>

#include "offline/actions.h"
#include "offline/offline_engine.h"
#include "offline/query_output.h"
#include "offline/reflect_conventions.h"
#include "offline/source_roots.h"
#include "platform/outside_file.h"
#include "src/text_utils.h"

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

namespace {

namespace fs = std::filesystem;

template <class Actions>
using action_table = std::map<std::string, std::function<void(Actions&, const Args&)>>;

// Namespace -> action -> member; with the project and source tables it covers every pair of
// namespace_actions() (a test checks that).
const std::map<std::string, action_table<ReflectionActions>>& reflection_tables() {
    static const std::map<std::string, action_table<ReflectionActions>> tables = {
        {"cppreflect",
         {
             {"get_uclass", &ReflectionActions::get_uclass},
             {"list_uproperties", &ReflectionActions::list_uproperties},
             {"list_ufunctions", &ReflectionActions::list_ufunctions},
             {"find_interface_impls", &ReflectionActions::find_interface_impls},
             {"find_class_specifier", &ReflectionActions::find_class_specifier},
             {"list_class_specifiers", &ReflectionActions::list_class_specifiers},
         }},
        {"network",
         {
             {"list_replicated_classes", &ReflectionActions::list_replicated_classes},
             {"list_rpc_functions", &ReflectionActions::list_rpc_functions},
             {"list_onrep_handlers", &ReflectionActions::list_onrep_handlers},
             {"audit_unbalanced_onreps", &ReflectionActions::audit_unbalanced_onreps},
         }},
        {"decision",
         {
             {"list_decisions", &ReflectionActions::list_decisions},
             {"get_decision", &ReflectionActions::get_decision},
             {"list_stale", &ReflectionActions::list_stale},
             {"find_supersession_chain", &ReflectionActions::find_supersession_chain},
             {"find_referent_decisions", &ReflectionActions::find_referent_decisions},
         }},
        {"risk",
         {
             {"get_hotspot_score", &ReflectionActions::get_hotspot_score},
             {"get_cochange_pairs", &ReflectionActions::get_cochange_pairs},
             {"get_file_churn", &ReflectionActions::get_file_churn},
             {"get_release_window_hotspots", &ReflectionActions::get_release_window_hotspots},
             {"list_conditional_gates", &ReflectionActions::list_conditional_gates},
         }},
    };
    return tables;
}

const action_table<ProjectActions>& project_table() {
    static const action_table<ProjectActions> table = {
        {"search", &ProjectActions::search},
        {"find_by_type", &ProjectActions::find_by_type},
        {"find_references", &ProjectActions::find_references},
        {"get_stats", &ProjectActions::get_stats},
        {"get_asset_details", &ProjectActions::get_asset_details},
    };
    return table;
}

// The failure answer in the namespace's own form: plain text for source, sorted JSON for project,
// insertion-ordered JSON for the reflection namespaces.
[[noreturn]] void fail_with_error(const std::string& ns, const std::string& message) {
    if (ns == "source") fail(message);
    if (ns == "project") {
        nlohmann::json answer = {{"error", message}, {"success", false}};
        fail(answer.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    }
    ordered_json answer;
    answer["success"] = false;
    answer["error"] = message;
    fail(document_text(answer));
}

// A database path that came from the caller: it must exist, be of the expected kind and resolve
// (after "..", links and junctions) inside the configured database folder.
std::string confined_db_path(const std::string& ns, const std::string& chosen, const std::string& db_dir,
                             bool directory) {
    std::error_code error;
    const fs::path root = fs::canonical(dravik_proxy::path_from_utf8(db_dir), error);
    const bool root_ok = !error;
    const fs::path resolved = fs::canonical(dravik_proxy::path_from_utf8(chosen), error);
    const bool kind_ok = !error && (directory ? fs::is_directory(resolved, error) : fs::is_regular_file(resolved, error));
    if (!root_ok || !kind_ok || !path_within(resolved, root)) {
        fail_with_error(ns, "Database path refused: '" + chosen + "' is not an existing " +
                                (directory ? "folder" : "database file") + " inside the database folder '" +
                                db_dir + "'.");
    }
    return chosen;
}

std::string join_path(const std::string& dir, const char* file) {
    return dravik_proxy::path_to_utf8(dravik_proxy::path_from_utf8(dir) / file);
}

// EngineSource.db for the query: the option source_db, else the directory (option db, else the
// configured folder) joined with the file name.
std::string engine_source_path(const Args& args, const std::string& db_dir) {
    if (const std::string chosen = args.get("source_db"); !chosen.empty()) {
        return confined_db_path(args.ns, chosen, db_dir, false);
    }
    const std::string chosen_dir = args.get("db");
    if (chosen_dir.empty()) return join_path(db_dir, "EngineSource.db");
    const std::string path = join_path(confined_db_path(args.ns, chosen_dir, db_dir, true), "EngineSource.db");
    std::error_code error;
    if (fs::exists(dravik_proxy::path_from_utf8(path), error)) confined_db_path(args.ns, path, db_dir, false);
    return path;
}

std::string query_error_text(const QueryError& error) {
    if (error.timed_out()) return query_timed_out_text;
    if (error.too_large()) return query_too_large_text;
    return error.busy() ? std::string(index_rebuilding_text) : "Index query failed: " + std::string(error.what());
}

template <class Actions>
void run_action(Actions& actions, const action_table<Actions>& table, const Args& args) {
    const auto action = table.find(args.action);
    if (action == table.end()) fail_with_error(args.ns, "Action '" + args.ns + "." + args.action + "' is not available.");
    try {
        action->second(actions, args);
    } catch (const QueryError& error) {
        fail_with_error(args.ns, query_error_text(error));
    }
}

const action_table<SourceActions>& source_table() {
    static const action_table<SourceActions> table = {
        {"read_file", &SourceActions::read_file},
        {"read_source", &SourceActions::read_source},
        {"search_source", &SourceActions::search_source},
        {"get_signature", &SourceActions::get_signature},
        {"get_symbol_context", &SourceActions::get_symbol_context},
        {"verify_symbols", &SourceActions::verify_symbols},
        {"lint_header", &SourceActions::lint_header},
        {"generate_class_stub", &SourceActions::generate_class_stub},
        {"get_module_info", &SourceActions::get_module_info},
        {"get_include_path", &SourceActions::get_include_path},
        {"find_references", &SourceActions::find_references},
        {"find_callers", &SourceActions::find_callers},
        {"find_callees", &SourceActions::find_callees},
        {"get_class_hierarchy", &SourceActions::get_class_hierarchy},
        {"check_deprecations", &SourceActions::check_deprecations},
        {"find_example_usage", &SourceActions::find_example_usage},
    };
    return table;
}

// Runs a source action with its file reads confined to the engine tree and the project; an answer
// for which indexed files were refused, or not scanned in full, ends with notes naming them.
void run_source_action(SourceActions& actions, const Args& args) {
    const auto action = source_table().find(args.action);
    if (action == source_table().end()) fail_with_error(args.ns, "Action '" + args.ns + "." + args.action + "' is not available.");
    SourceReadScope reads(actions.db(), actions.project_dir);
    try {
        action->second(actions, args);
    } catch (const QueryError& error) {
        fail_with_error(args.ns, query_error_text(error));
    } catch (const QueryExit& exit) {
        const std::string note = reads.notes();
        if (note.empty()) throw;
        fail(std::string(exit.what()) + "\n" + note);
    }
    if (const std::string note = reads.notes(); !note.empty()) {
        const std::string written = out().str();
        out() << (written.empty() || written.back() == '\n' ? "" : "\n") << note << "\n";
    }
}

}  // namespace

bool path_within(const fs::path& child, const fs::path& root) {
    auto c = child.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++c) {
        if (r->empty()) continue;  // the trailing empty element of "dir/"
        if (c == child.end()) return false;
#ifdef _WIN32
        if (!dravik_proxy::equals_ignore_case_ascii(dravik_proxy::path_to_utf8(*c), dravik_proxy::path_to_utf8(*r))) {
            return false;
        }
#else
        if (*c != *r) return false;
#endif
    }
    return true;
}

bool action_available(const std::string& ns, const std::string& action) {
    if (ns == "project") return project_table().count(action) != 0;
    if (ns == "source") return source_table().count(action) != 0;
    const auto table = reflection_tables().find(ns);
    return table != reflection_tables().end() && table->second.count(action) != 0;
}

void exec_sql(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message); rc != SQLITE_OK) {
        const std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        if ((rc & 0xFF) == SQLITE_INTERRUPT) throw QueryError(query_timed_out_text, QueryError::Kind::timed_out);
        if ((rc & 0xFF) == SQLITE_TOOBIG) throw QueryError(query_too_large_text, QueryError::Kind::too_large);
        if (is_busy_result(rc)) throw QueryError(text, QueryError::Kind::busy);
        fail("SQL error: " + text);
    }
}

void open_db(Connection& connection, const std::string& path) {
    // SQLite opens the file itself, waiting on a pipe for a writer that never comes: the path must
    // name a regular file, seen by opening it without waiting. Links are followed (a database
    // folder may link to where the index is kept); only what they lead to must be a regular file.
    switch (platform::regular_file_status(dravik_proxy::path_from_utf8(path))) {
        case platform::open_status::opened:
            break;
        case platform::open_status::missing:
            fail("Database not found: " + path);
        case platform::open_status::not_regular:
            fail("Failed to open database: " + path + " \xE2\x80\x94 it is not a regular file");
        case platform::open_status::failed:
            fail("Failed to open database: " + path + " \xE2\x80\x94 unable to open database file");
    }
    // SQLite also opens the files it keeps beside the database (a journal it may have to roll back,
    // the write-ahead log and its index) whenever they exist, whatever they are.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const std::string side = path + suffix;
        if (platform::regular_file_status(dravik_proxy::path_from_utf8(side)) == platform::open_status::not_regular) {
            fail("Failed to open database: " + path + " \xE2\x80\x94 " + side + " is not a regular file");
        }
    }
    // Read-only and unchanged: the indexer may hold the file, and its journal mode is its own.
    const int rc = sqlite3_open_v2(path.c_str(), &connection.handle, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = connection.handle ? sqlite3_errmsg(connection.handle) : "out of memory";
        fail("Failed to open database: " + path + " \xE2\x80\x94 " + message);
    }
    QueryBounds::watch(connection.handle);
    // The index module holds the database locked while it rebuilds it: wait a little for it.
    sqlite3_busy_timeout(connection.handle, busy_timeout_ms());
    // Reading the schema here reports a file that is no database before any action runs.
    exec_sql(connection.handle, "PRAGMA query_only=ON; SELECT 1 FROM sqlite_master LIMIT 1;");
}

namespace {

// A database that cannot be opened is answered in the namespace's own error form.
template <class Actions>
void open_for(Actions& actions, const Args& args, const std::string& path) {
    try {
        open_db(actions.connection, path);
    } catch (const QueryError& error) {
        fail_with_error(args.ns, query_error_text(error));
    } catch (const QueryExit& exit) {
        fail_with_error(args.ns, exit.what());
    }
}

}  // namespace

void dispatch(const Args& args, const std::string& db_dir) {
    if (args.ns == "project") {
        std::string path = args.get("project_db");
        if (path.empty()) path = join_path(db_dir, "ProjectIndex.db");
        ProjectActions actions;
        open_for(actions, args, path);
        run_action(actions, project_table(), args);
        return;
    }
    if (args.ns == "source") {
        SourceActions actions;
        actions.project_dir = args.project_dir;
        open_for(actions, args, engine_source_path(args, db_dir));
        run_source_action(actions, args);
        return;
    }
    const auto table = reflection_tables().find(args.ns);
    if (table == reflection_tables().end()) {
        fail_with_error(args.ns, "Namespace '" + args.ns + "' is not available offline (requires a running editor).");
    }
    ReflectionActions actions;
    open_for(actions, args, engine_source_path(args, db_dir));
    run_action(actions, table->second, args);
}

}  // namespace tq
