// Fixture databases for the offline engine: built from the schema files plus a few rows, in a
// private folder per test, and a runner that goes through the engine's entry as the proxy does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "offline/index_db.h"

namespace offline_test {

namespace fs = std::filesystem;

// The fixed "now" of the tests that age records.
inline constexpr std::int64_t now = 1700000000;
// An engine source file that several source-namespace tables name.
inline const std::string cpp = "Engine/Source/Runtime/Core/Private/Widget.cpp";
using nlohmann::json;
using nlohmann::ordered_json;

// A folder removed with everything in it when the test ends.
class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Runs SQL on a database file, creating it when missing; fails the test on an SQL error.
void exec_sql_file(const fs::path& db, const std::string& sql);
std::string schema_sql(const std::string& file_name);
// A database from a schema file ("EngineSource.sql" or "ProjectIndex.sql") and extra SQL.
void build_db(const fs::path& db, const std::string& schema_file, const std::string& extra_sql);

// The rows every engine-source and project test starts from.
extern const char* const engine_rows;
extern const char* const project_rows;
// Rows of the source namespace over a small engine tree on disk; "@ROOT@" stands for the folder
// that holds Engine/ (see write_engine_tree).
extern const char* const source_rows;
// Writes the engine tree that source_rows index under root, and returns source_rows for it.
std::string write_engine_tree(const fs::path& root);

struct answer {
    std::string text;
    bool is_error = false;
    json parsed() const { return json::parse(text); }
    ordered_json ordered() const { return ordered_json::parse(text); }
};

class offline_db : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    fs::path engine_db() const { return dir.path() / "EngineSource.db"; }
    fs::path project_db() const { return dir.path() / "ProjectIndex.db"; }
    // Adds rows (or any SQL) to a fixture database.
    void engine_sql(const std::string& sql) { exec_sql_file(engine_db(), sql); }
    void project_sql(const std::string& sql) { exec_sql_file(project_db(), sql); }

    answer run(const std::string& ns, const std::string& action, const json& params = json::object()) const;

    scratch_dir dir;
};

// The fixture pair plus the source namespace's engine tree on disk (under root()).
class source_db : public offline_db {
protected:
    void SetUp() override;

    fs::path root() const { return dir.path() / "UE5"; }
    std::string header() const { return (root() / "Engine/Source/Runtime/Core/Public/Widget.h").string(); }
    std::string source() const { return (root() / "Engine/Source/Runtime/Core/Private/Widget.cpp").string(); }
    // A project folder beside the engine tree; run_in_project names it through its project index.
    fs::path project() const { return dir.path() / "Game"; }
    answer run_in_project(const std::string& action, const json& params) const;
    // A read-only connection to the engine index, for the lookups that take one.
    void open(tq::Connection& connection) const;

    struct report_case {
        json params;
        bool is_error;
        std::string expected;
    };
    // Runs each case as a source action and compares the whole answer.
    void check(const std::string& action, const std::vector<report_case>& cases) const;
};

}  // namespace offline_test
