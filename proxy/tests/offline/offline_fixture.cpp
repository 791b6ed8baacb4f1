/*
 * Builds the throwaway databases and the small engine source tree that the offline tests query,
 * and passes the queries on to the offline engine. Each database is a schema file plus a block of
 * fixed rows, written in one go into a scratch directory. The source fixture builds on the base
 * one: it writes real files, then adds index rows that point at them. Tests compare exact answers,
 * so a changed row, id or line number here can alter expectations in several test files.
 */
#include "offline_fixture.h"

#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "offline/index_db.h"
#include "offline/offline_engine.h"

namespace offline_test {

// Two random draws make the name, so test processes running side by side do not share a directory.
scratch_dir::scratch_dir() {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("dravik-offline-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(path_);
}

scratch_dir::~scratch_dir() {
    // The error_code overload keeps a failed removal from throwing, which would end the process
    // when it leaves a destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// Opens the database, creating it if absent, and runs the whole script. It returns void because
// ASSERT needs that. A failed ASSERT leaves only this function, so the caller goes on with the
// test marked as failed.
void exec_sql_file(const fs::path& db, const std::string& sql) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    char* message = nullptr;
    // Skips waiting for the disk, since the data need not survive a crash. It has to run before
    // the script, as SQLite does not change this setting inside a transaction.
    sqlite3_exec(handle, "PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
    const int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &message);
    // The message belongs to SQLite and is null on success, so it is copied before being freed.
    const std::string error = message ? message : "";
    sqlite3_free(message);
    // Closed before the result is checked, so a failing script leaves no open connection. Closing
    // also rolls back a transaction the script left open.
    sqlite3_close(handle);
    ASSERT_EQ(rc, SQLITE_OK) << error << "\n" << sql;
}

// A file that cannot be opened yields an empty string, not an error; build_db checks for that.
std::string schema_sql(const std::string& file_name) {
    std::ifstream file(fs::path(DRAVIK_OFFLINE_SCHEMA_DIR) / file_name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The parts are joined as plain text: the schema must not begin a transaction of its own, and
// extra_sql must end with a semicolon because COMMIT follows directly.
void build_db(const fs::path& db, const std::string& schema_file, const std::string& extra_sql) {
    const std::string schema = schema_sql(schema_file);
    ASSERT_FALSE(schema.empty()) << schema_file;
    // One transaction: a fixture is built for every test, and each commit would wait for the disk.
    exec_sql_file(db, "BEGIN;" + schema + extra_sql + "COMMIT;");
}

// Holds odd cases on purpose: a class that is its own parent, flags with empty and blank parts,
// NULL flags, one class spread over two modules and a function without a class. Inserts without a
// column list depend on the column order of the schema.
const char* const engine_rows = R"sql(
INSERT INTO meta VALUES ('source_indexer_version', '3');
INSERT INTO modules (id, name, path) VALUES (1, 'Engine', '/UE/Engine/Source/Runtime/Engine');
INSERT INTO files (id, path, module_id) VALUES (1, '/UE/Engine/Source/Runtime/Engine/Classes/GameFramework/Actor.h', 1);
INSERT INTO symbols (id, name, qualified_name, kind, file_id, line_start, line_end, parent_symbol_id) VALUES
  (1, 'AActor', 'AActor', 'class', 1, 42, 900, NULL),
  (2, 'GetOwner', 'AActor::GetOwner', 'method', 1, 300, 300, 1),
  (3, 'GetOwner', 'UOther::GetOwner', 'function', 1, 5, 5, NULL),
  (4, 'FreeFunction', 'FreeFunction', 'function', 1, 950, 960, NULL);
INSERT INTO reflect_uclasses VALUES
  ('UObject', 'CoreUObject', '', '/UE/Object.h', 10, 'Abstract:BlueprintType'),
  ('AActor', 'Engine', 'UObject', '', 0, 'BlueprintType:Config'),
  ('APawn', 'Engine', 'AActor', '/UE/Pawn.h', 20, 'IsBlueprintBase:BlueprintType'),
  ('USelfParent', 'Core', 'USelfParent', '/UE/Self.h', 3, ''),
  ('UMinimal', 'Engine', 'UObject', '/UE/Min.h', 5, 'abstract::Abstract: :BlueprintType'),
  ('UNoFlags', 'Engine', 'UObject', '/UE/NoFlags.h', 1, NULL);
INSERT INTO reflect_uproperties VALUES
  ('AActor', 'bHidden', 'bool', 'Engine', '', 'EditAnywhere'),
  ('AActor', 'RootComponent', 'USceneComponent*', 'Engine', 'BlueprintReadOnly', 'VisibleAnywhere'),
  ('AActor', 'Tags', 'TArray<FName>', 'Engine', 'BlueprintReadWrite', 'EditAnywhere'),
  ('AActor', 'Extra', 'int32', 'OtherModule', 'BlueprintReadWrite', ''),
  ('APawn', 'Controller', 'AController*', 'Engine', NULL, '');
INSERT INTO reflect_ufunctions VALUES
  ('AActor', 'K2_DestroyActor', 'void', 1, 'Engine', 'BlueprintCallable', 120),
  ('AActor', 'GetOwner', 'AActor*', 1, 'Engine', 'BlueprintCallable', 0),
  ('AActor', 'Tick', 'void', 0, 'Engine', '', 0),
  ('APawn', 'ServerMove', 'void', 0, 'Engine', 'Server, Reliable', 0),
  ('', 'FreeFunction', 'void', 0, 'Engine', '', 0);
INSERT INTO reflect_uinterface_impls VALUES
  ('UNavAgentInterface', 'APawn', 'Engine'),
  ('UNavAgentInterface', 'AActor', 'OtherModule'),
  ('UOtherInterface', 'UObject', 'CoreUObject');
)sql";

// The full-text tables are filled from the base tables with rowid set to id, so a hit leads back
// to its row; the base rows must therefore come first. The dependencies form a chain, 4 to 1 to 2
// to 3, with the first link soft.
const char* const project_rows = R"sql(
INSERT INTO assets (id, package_path, asset_name, asset_class, module_name, description) VALUES
  (1, '/Game/BP_Hero', 'BP_Hero', 'Blueprint', '', 'The hero character blueprint'),
  (2, '/Game/SM_Rock', 'SM_Rock', 'StaticMesh', '', 'A mossy rock'),
  (3, '/Game/M_Rock', 'M_Rock', 'Material', '', 'Rock material'),
  (4, '/ToolPlugin/BP_Tool', 'BP_Tool', 'Blueprint', 'ToolPlugin', 'Editor tool for the hero'),
  (5, '/Game/SM_Boulder', 'SM_Boulder', 'StaticMesh', '', 'Großer Stein');
INSERT INTO fts_assets (rowid, asset_name, asset_class, description, package_path, module_name)
  SELECT id, asset_name, asset_class, description, package_path, module_name FROM assets;
INSERT INTO nodes (id, asset_id, node_type, node_name, node_class) VALUES
  (1, 1, 'Function', 'Jump_Hero', 'K2Node_CallFunction'),
  (2, 1, 'Event', 'BeginPlay', 'K2Node_Event'),
  (3, 4, 'Function', 'SpawnRock', 'K2Node_CallFunction');
INSERT INTO fts_nodes (rowid, node_name, node_class, node_type) SELECT id, node_name, node_class, node_type FROM nodes;
INSERT INTO variables (asset_id, var_name, var_type, category, default_value, is_exposed, is_replicated) VALUES
  (1, 'Health', 'float', 'Stats', '100', 1, 0);
INSERT INTO parameters (asset_id, param_name, param_type, param_group, default_value) VALUES
  (3, 'Roughness', 'Scalar', 'Surface', '0.5');
INSERT INTO dependencies VALUES (1, 2, 'Hard'), (2, 3, 'Hard'), (4, 1, 'Soft');
INSERT INTO connections (asset_id, from_node_id, to_node_id) VALUES (1, 1, 2);
INSERT INTO tags (asset_id, tag) VALUES (1, 'Hero'), (2, 'Nature');
)sql";

const char* const source_rows = R"sql(
INSERT INTO meta VALUES ('engine_root', '@ROOT@/');
INSERT INTO modules (id, name, path) VALUES (10, 'Core', '@ROOT@/Engine/Source/Runtime/Core');
INSERT INTO files (id, path, module_id) VALUES
  (100, '@ROOT@/Engine/Source/Runtime/Core/Public/Widget.h', 10),
  (101, '@ROOT@/Engine/Source/Runtime/Core/Private/Widget.cpp', 10);
INSERT INTO symbols (id, name, qualified_name, kind, file_id, line_start, line_end, signature, docstring) VALUES
  (100, 'UWidget', 'UWidget', 'class', 100, 3, 9, '', 'A widget.'),
  (101, 'Tick', 'UWidget::Tick', 'function', 100, 6, 6, 'void Tick(float DeltaTime)', ''),
  (102, 'Tick', 'UWidget::Tick', 'function', 101, 3, 6, '', ''),
  (103, 'GetCount', 'UWidget::GetCount', 'function', 100, 7, 7, 'int32 GetCount() const', ''),
  (104, 'Tick', 'UWidget::Tick', 'function', 101, 3, 6, '', ''),
  (105, 'Tick', 'FTimer::Tick', 'function', 999, 1, 1, '', '');
INSERT INTO symbols_fts (rowid, name, qualified_name, docstring)
  SELECT id, name, qualified_name, docstring FROM symbols WHERE id >= 100;
INSERT INTO source_fts (text, file_id, line_number) VALUES
  ('	void Tick(float DeltaTime);', 100, 6),
  ('	int32 GetCount() const;', 100, 7),
  ('void UWidget::Tick(float DeltaTime)', 101, 3),
  ('void UWidget::Tick(float DeltaTime)', 101, 3),
  ('		Count = Count + 1; // ' || printf('%.100c', 'x') || ' tail', 101, 5),
  ('Count', 999, 1);
)sql";

std::string write_engine_tree(const fs::path& root) {
    const fs::path core = root / "Engine" / "Source" / "Runtime" / "Core";
    fs::create_directories(core / "Public");
    fs::create_directories(core / "Private");
    fs::create_directories(root / "Engine" / "Shaders" / "Private");
    // Binary mode keeps the mixed line endings and trailing blanks as written. The stream is a
    // temporary, so the file is flushed and closed at the end of the statement.
    std::ofstream(core / "Public" / "Widget.h", std::ios::binary)
        << "#pragma once\n// A widget.\nclass UWidget : public UObject\n{\npublic:\n"
           "\tvoid Tick(float DeltaTime);   \r\n\tint32 GetCount() const;\n\tUWidget();\n};\n";
    std::ofstream(core / "Private" / "Widget.cpp", std::ios::binary)
        << "#include \"Widget.h\"\r\n\r\nvoid UWidget::Tick(float DeltaTime)\r\n{\r\n\tCount++;\r\n}\r\n";
    std::ofstream(root / "Engine" / "Shaders" / "Private" / "Common.ush", std::ios::binary) << "float4 Common;\n";
    std::string rows = source_rows;
    const std::string marker = "@ROOT@";
    // With root /tmp/a, '@ROOT@/Engine' becomes '/tmp/a/Engine'. The search resumes at the start
    // of the pasted path, so root must not contain the marker.
    for (auto at = rows.find(marker); at != std::string::npos; at = rows.find(marker, at)) {
        rows.replace(at, marker.size(), root.string());
    }
    return rows;
}

void offline_db::SetUp() {
    build_db(engine_db(), "EngineSource.sql", engine_rows);
    build_db(project_db(), "ProjectIndex.sql", project_rows);
    // Answers are what these cases check: a sanitizer build on a loaded machine must not meet the
    // time bound of a call. The cases of the bound itself restore it.
    tq::set_query_time_budget_for_tests(10 * 60 * 1000);
}

// The budget is a process-wide setting that outlives the fixture; -1 drops the override so that
// later tests do not inherit ten minutes.
void offline_db::TearDown() { tq::set_query_time_budget_for_tests(-1); }

// The offline engine gets a directory and the project database file, and reports failure through
// the last argument, so error answers come back as text like the others.
answer offline_db::run(const std::string& ns, const std::string& action, const json& params) const {
    answer result;
    result.text = tq::run_offline_query(ns, action, params, dir.path().string(), project_db().string(), result.is_error);
    return result;
}

void source_db::SetUp() {
    // Must come first: the returned rows go into tables that the base creates.
    offline_db::SetUp();
    engine_sql(write_engine_tree(root()));
}

// Like run, but with the index path inside a project directory. Only the path is formed here;
// nothing creates the file.
answer source_db::run_in_project(const std::string& action, const json& params) const {
    answer result;
    const fs::path project_index = project() / "Saved" / "Dravik" / "ProjectIndex.db";
    result.text = tq::run_offline_query("source", action, params, dir.path().string(), project_index.string(), result.is_error);
    return result;
}

// Fills the caller's connection instead of returning one, because ASSERT needs a void function.
// Read-only mode does not create a missing file, so SetUp must have run.
void source_db::open(tq::Connection& connection) const {
    ASSERT_EQ(sqlite3_open_v2(engine_db().c_str(), &connection.handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
}

// Compares the whole answer text, whitespace included. EXPECT lets the remaining cases run after a
// mismatch, and the parameters in the message tell which case failed.
void source_db::check(const std::string& action, const std::vector<report_case>& cases) const {
    for (const auto& each : cases) {
        const answer result = run("source", action, each.params);
        EXPECT_EQ(result.is_error, each.is_error) << action << " " << each.params.dump() << "\n" << result.text;
        EXPECT_EQ(result.text, each.expected) << action << " " << each.params.dump();
    }
}

}  // namespace offline_test
