// Offline queries on a large generated EngineSource.db (500,000 symbols, 2,000,000 source lines,
// reflection tables) and ProjectIndex.db (100,000 assets): each action class through the engine's
// entry, against the same core SQL run in the sqlite3 shell on the same file. Prints both times and
// their ratio. The databases are generated once into the folder given as the first argument
// (default: offline-bench-data beside the program) and reused.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "offline/offline_engine.h"
#include "offline/reflect_conventions.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int symbol_count = 500000;
constexpr int file_count = 20000;
constexpr int source_line_count = 2000000;
constexpr int class_count = 20000;
constexpr int members_per_class = 10;
constexpr int asset_count = 100000;

void exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "SQL failed: %s\n", message ? message : "?");
        std::exit(1);
    }
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs one prepared insert for each i in [0, count), binding what fill binds.
template <class Fill>
void insert_rows(sqlite3* db, const char* sql, int count, Fill fill) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    for (int i = 0; i < count; ++i) {
        fill(statement, i);
        if (sqlite3_step(statement) != SQLITE_DONE) {
            std::fprintf(stderr, "insert failed: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
}

void bind_text(sqlite3_stmt* statement, int slot, const std::string& text) {
    sqlite3_bind_text(statement, slot, text.c_str(), -1, SQLITE_TRANSIENT);
}

const char* const words[] = {"Actor", "Component", "Render", "Mesh", "Physics", "Audio", "Widget", "Anim", "Net", "Rock",
                             "Hero", "Light", "Camera", "Input", "Level", "World", "Shader", "Texture", "Material", "Cloth"};
std::string word(int i) { return words[static_cast<unsigned>(i) % 20]; }

void generate_engine(const fs::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.string().c_str(), &db);
    exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;");
    exec(db, read_text(fs::path(DRAVIK_OFFLINE_SCHEMA_DIR) / "EngineSource.sql"));
    insert_rows(db, "INSERT INTO files (id, path, module_id) VALUES (?, ?, ?)", file_count, [](sqlite3_stmt* s, int i) {
        sqlite3_bind_int(s, 1, i + 1);
        bind_text(s, 2, "/UE/Engine/Source/Runtime/" + word(i) + "/Private/" + word(i / 20) + std::to_string(i) + ".cpp");
        sqlite3_bind_int(s, 3, i % 200 + 1);
    });
    insert_rows(db,
                "INSERT INTO symbols (id, name, qualified_name, kind, file_id, line_start, line_end, parent_symbol_id) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                symbol_count, [](sqlite3_stmt* s, int i) {
                    const bool is_class = i % 25 == 0;
                    const std::string name = (is_class ? "U" : "") + word(i) + word(i / 7) + std::to_string(i);
                    sqlite3_bind_int(s, 1, i + 1);
                    bind_text(s, 2, name);
                    bind_text(s, 3, name);
                    bind_text(s, 4, is_class ? "class" : "method");
                    sqlite3_bind_int(s, 5, i % file_count + 1);
                    sqlite3_bind_int(s, 6, i % 3000 + 1);
                    sqlite3_bind_int(s, 7, i % 3000 + 20);
                    if (is_class) {
                        sqlite3_bind_null(s, 8);
                    } else {
                        sqlite3_bind_int(s, 8, i / 25 * 25 + 1);
                    }
                });
    exec(db, "INSERT INTO symbols_fts (rowid, name, qualified_name, docstring) SELECT id, name, qualified_name, '' FROM symbols;");
    insert_rows(db, "INSERT INTO source_fts (text, file_id, line_number) VALUES (?, ?, ?)", source_line_count,
                [](sqlite3_stmt* s, int i) {
                    bind_text(s, 1, "    " + word(i) + "->" + word(i / 3) + "(" + word(i / 11) + std::to_string(i % 997) + ");");
                    sqlite3_bind_int(s, 2, i % file_count + 1);
                    sqlite3_bind_int(s, 3, i / file_count + 1);
                });
    insert_rows(db, "INSERT INTO reflect_uclasses VALUES (?, ?, ?, ?, ?, ?)", class_count, [](sqlite3_stmt* s, int i) {
        bind_text(s, 1, "U" + word(i) + std::to_string(i));
        bind_text(s, 2, word(i / 100));
        bind_text(s, 3, i == 0 ? std::string() : "U" + word(i / 2) + std::to_string(i / 2));
        bind_text(s, 4, "/UE/" + word(i) + ".h");
        sqlite3_bind_int(s, 5, i % 500 + 1);
        bind_text(s, 6, i % 3 == 0 ? "BlueprintType:Abstract" : (i % 3 == 1 ? "IsBlueprintBase:BlueprintType" : "Config"));
    });
    insert_rows(db, "INSERT INTO reflect_ufunctions VALUES (?, ?, 'void', ?, ?, ?, ?)", class_count * members_per_class,
                [](sqlite3_stmt* s, int i) {
                    const int owner = i / members_per_class;
                    bind_text(s, 1, "U" + word(owner) + std::to_string(owner));
                    bind_text(s, 2, (i % 7 == 0 ? "OnRep_" : "") + word(i) + std::to_string(i));
                    sqlite3_bind_int(s, 3, i % 2);
                    bind_text(s, 4, word(owner / 100));
                    bind_text(s, 5, i % 5 == 0 ? "Server, Reliable" : (i % 5 == 1 ? "Client" : "BlueprintCallable"));
                    sqlite3_bind_int(s, 6, i % 4 == 0 ? 0 : i % 900 + 1);
                });
    insert_rows(db, "INSERT INTO reflect_uproperties VALUES (?, ?, 'int32', ?, ?, '')", class_count * members_per_class,
                [](sqlite3_stmt* s, int i) {
                    const int owner = i / members_per_class;
                    bind_text(s, 1, "U" + word(owner) + std::to_string(owner));
                    bind_text(s, 2, word(i / 3) + std::to_string(i));
                    bind_text(s, 3, word(owner / 100));
                    bind_text(s, 4, i % 2 ? "BlueprintReadWrite" : "");
                });
    exec(db, "COMMIT; ANALYZE;");
    sqlite3_close(db);
}

void generate_project(const fs::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.string().c_str(), &db);
    exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;");
    exec(db, read_text(fs::path(DRAVIK_OFFLINE_SCHEMA_DIR) / "ProjectIndex.sql"));
    const char* const classes[] = {"Blueprint", "StaticMesh", "Material", "Texture2D", "SoundWave"};
    insert_rows(db, "INSERT INTO assets VALUES (?, ?, ?, ?, ?, ?)", asset_count, [&](sqlite3_stmt* s, int i) {
        sqlite3_bind_int(s, 1, i + 1);
        bind_text(s, 2, "/Game/" + word(i / 5) + "/A_" + word(i) + std::to_string(i));
        bind_text(s, 3, "A_" + word(i) + std::to_string(i));
        bind_text(s, 4, classes[i % 5]);
        bind_text(s, 5, i % 10 == 0 ? "Plugin" + std::to_string(i % 7) : "");
        bind_text(s, 6, "A " + word(i / 3) + " asset for the " + word(i / 17) + " level");
    });
    exec(db,
         "INSERT INTO fts_assets (rowid, asset_name, asset_class, description, package_path, module_name) SELECT id, "
         "asset_name, asset_class, description, package_path, module_name FROM assets;");
    insert_rows(db, "INSERT INTO nodes VALUES (?, ?, 'Function', ?, 'K2Node_CallFunction')", asset_count * 2,
                [](sqlite3_stmt* s, int i) {
                    sqlite3_bind_int(s, 1, i + 1);
                    sqlite3_bind_int(s, 2, i / 2 + 1);
                    bind_text(s, 3, word(i / 7) + "_" + word(i));
                });
    exec(db, "INSERT INTO fts_nodes (rowid, node_name, node_class, node_type) SELECT id, node_name, node_class, node_type FROM nodes;");
    insert_rows(db, "INSERT INTO dependencies VALUES (?, ?, 'Hard')", asset_count * 2, [](sqlite3_stmt* s, int i) {
        sqlite3_bind_int(s, 1, i / 2 + 1);
        sqlite3_bind_int(s, 2, (i * 7919) % asset_count + 1);
    });
    exec(db, "COMMIT; ANALYZE;");
    sqlite3_close(db);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Median milliseconds of one engine call.
double engine_ms(const std::string& ns, const std::string& action, const json& params, const fs::path& dir, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        bool is_error = false;
        const auto start = std::chrono::steady_clock::now();
        const std::string answer =
            tq::run_offline_query(ns, action, params, dir.string(), (dir / "ProjectIndex.db").string(), is_error);
        times.push_back(seconds_since(start) * 1000);
        if (is_error) {
            std::fprintf(stderr, "%s.%s failed: %s\n", ns.c_str(), action.c_str(), answer.substr(0, 300).c_str());
            std::exit(1);
        }
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Milliseconds of one run of the SQL in the sqlite3 shell: the shell run with the statements
// repeated, less the same shell run without them, divided by the repetitions.
double shell_ms(const fs::path& db, const std::string& sql, int repetitions) {
    const fs::path script = fs::temp_directory_path() / "dravik_offline_bench.sql";
    const auto run = [&](int count) {
        std::ofstream out(script);
        out << ".output /dev/null\n";
        for (int i = 0; i < count; ++i) out << sql << ";\n";
        out.close();
        const std::string command = "sqlite3 -readonly -batch '" + db.string() + "' < '" + script.string() + "'";
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "sqlite3 failed on: %s\n", sql.c_str());
            std::exit(1);
        }
        return seconds_since(start) * 1000;
    };
    double best_base = 1e9, best_full = 1e9;
    for (int attempt = 0; attempt < 3; ++attempt) {
        best_base = std::min(best_base, run(0));
        best_full = std::min(best_full, run(repetitions));
    }
    fs::remove(script);
    return std::max(0.0, best_full - best_base) / repetitions;
}

struct bench_case {
    const char* label;
    std::string ns;
    std::string action;
    json params;
    std::string db;  // file name in the folder
    std::string core_sql;
};

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::absolute(argv[0]).parent_path() / "offline-bench-data";
    fs::create_directories(dir);
    if (!fs::exists(dir / "EngineSource.db")) {
        const auto start = std::chrono::steady_clock::now();
        generate_engine(dir / "EngineSource.db.part");
        fs::rename(dir / "EngineSource.db.part", dir / "EngineSource.db");
        std::printf("generated EngineSource.db in %.1f s\n", seconds_since(start));
    }
    if (!fs::exists(dir / "ProjectIndex.db")) {
        const auto start = std::chrono::steady_clock::now();
        generate_project(dir / "ProjectIndex.db.part");
        fs::rename(dir / "ProjectIndex.db.part", dir / "ProjectIndex.db");
        std::printf("generated ProjectIndex.db in %.1f s\n", seconds_since(start));
    }

    const std::vector<bench_case> cases = {
        {"lookup: cppreflect.get_uclass", "cppreflect", "get_uclass", {{"class_name", "URock9"}}, "EngineSource.db",
         "SELECT class_name, module_name, parent_class, source_path, source_line, flags FROM reflect_uclasses WHERE "
         "class_name = 'URock9' LIMIT 1"},
        {"listing page 200: cppreflect.list_uproperties", "cppreflect", "list_uproperties",
         {{"limit", 50}, {"cursor", tq::encode_cursor(tq::query_hash({"", "0"}), 200, 1000)}}, "EngineSource.db",
         "SELECT owning_class, property_name, property_type, cpp_module, blueprint_visibility, specifiers FROM "
         "reflect_uproperties WHERE 1=1 ORDER BY owning_class, property_name LIMIT 50 OFFSET 10000"},
        {"listing first page with total: cppreflect.list_ufunctions", "cppreflect", "list_ufunctions",
         {{"class_name", "UHero10"}}, "EngineSource.db",
         "SELECT owning_class, function_name, return_type, blueprint_callable, cpp_module, specifiers, source_line FROM "
         "reflect_ufunctions WHERE 1=1 AND owning_class = 'UHero10' ORDER BY owning_class, function_name LIMIT 50 "
         "OFFSET 0; SELECT COUNT(*) FROM reflect_ufunctions WHERE 1=1 AND owning_class = 'UHero10'"},
        {"specifier search: cppreflect.find_class_specifier", "cppreflect", "find_class_specifier",
         {{"specifier_name", "Abstract"}}, "EngineSource.db",
         "SELECT class_name, module_name, parent_class, source_path, flags FROM reflect_uclasses WHERE flags = "
         "'Abstract' COLLATE NOCASE OR flags LIKE 'Abstract:%' OR flags LIKE '%:Abstract:%' OR flags LIKE '%:Abstract' "
         "ORDER BY module_name, class_name LIMIT 50 OFFSET 0"},
        {"RPC listing: network.list_rpc_functions", "network", "list_rpc_functions", {{"limit", 50}}, "EngineSource.db",
         "SELECT owning_class, function_name, cpp_module, blueprint_callable, specifiers FROM reflect_ufunctions WHERE "
         "(specifiers LIKE '%Server%' OR specifiers LIKE '%Client%' OR specifiers LIKE '%NetMulticast%') ORDER BY "
         "cpp_module, owning_class, function_name LIMIT 50 OFFSET 0"},
        {"project search", "project", "search", {{"query", "rock"}, {"limit", 50}}, "ProjectIndex.db",
         "SELECT a.package_path, a.asset_name, a.asset_class, a.module_name, snippet(fts_assets, 2, '>>>', '<<<', "
         "'...', 32) as ctx, rank FROM fts_assets f JOIN assets a ON a.id = f.rowid WHERE fts_assets MATCH 'rock' "
         "ORDER BY rank LIMIT 50; SELECT a.package_path, a.asset_name, a.asset_class, a.module_name, snippet(fts_nodes, "
         "0, '>>>', '<<<', '...', 32) as ctx, f.rank FROM fts_nodes f JOIN nodes n ON n.id = f.rowid JOIN assets a ON "
         "a.id = n.asset_id WHERE fts_nodes MATCH 'rock' ORDER BY f.rank LIMIT 50"},
        {"project listing: project.find_by_type", "project", "find_by_type", {{"asset_class", "Material"}, {"offset", 5000}},
         "ProjectIndex.db",
         "SELECT package_path, asset_name, asset_class, module_name, description FROM assets WHERE asset_class = "
         "'Material' LIMIT 50 OFFSET 5000"},
        {"project references: project.find_references", "project", "find_references", {{"asset_path", "/Game/Component/A_Rock9"}},
         "ProjectIndex.db",
         "SELECT id FROM assets WHERE package_path = '/Game/Render/A_Rock9'; SELECT a.package_path, a.asset_class, "
         "d.dependency_type FROM dependencies d JOIN assets a ON a.id = d.target_asset_id WHERE d.source_asset_id = 10; "
         "SELECT a.package_path, a.asset_class, d.dependency_type FROM dependencies d JOIN assets a ON a.id = "
         "d.source_asset_id WHERE d.target_asset_id = 10"},
    };
    std::printf("%-55s %12s %12s %8s\n", "action", "engine ms", "sqlite3 ms", "ratio");
    for (const auto& c : cases) {
        const double engine = engine_ms(c.ns, c.action, c.params, dir, 21);
        const double shell = shell_ms(dir / c.db, c.core_sql, 20);
        std::printf("%-55s %12.3f %12.3f %8.2f\n", c.label, engine, shell, shell > 0 ? engine / shell : 0.0);
    }
    return 0;
}
