// Runs one offline query: picks and opens the database, then the action of the namespace.
#pragma once

#include <filesystem>
#include <string>

#include "offline/args.h"
#include "offline/index_db.h"

namespace tq {

// True when the dispatcher has a handler for the action (every pair of namespace_actions() has one).
bool action_available(const std::string& ns, const std::string& action);
// db_dir is the configured database folder: database paths chosen through options must lie in it.
void dispatch(const Args& args, const std::string& db_dir);
// Opens the file read-only; ends the query with its answer when that fails.
void open_db(Connection& connection, const std::string& path);
void exec_sql(sqlite3* db, const std::string& sql);
// True when child lies in root, element by element (both already resolved).
bool path_within(const std::filesystem::path& child, const std::filesystem::path& root);

}  // namespace tq
