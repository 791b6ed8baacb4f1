// Every offline call has a bound: on its time (statements stop at the call's deadline), on the bytes
// it skips or reads of a source file, on the rows of one name it reads, and on its answer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "offline/index_db.h"
#include "offline/source_lookup.h"
#include "offline/source_scan.h"
#include "offline/source_roots.h"
#include "offline_fixture.h"

namespace offline_test {
namespace {

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

// The table's rows repeated without end: any statement that reads it whole never finishes.
std::string endless(const std::string& table) {
    return "ALTER TABLE " + table + " RENAME TO " + table + "_rows; CREATE VIEW " + table +
           " AS WITH RECURSIVE again(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM again) SELECT t.* FROM again "
           "CROSS JOIN " +
           table + "_rows t;";
}

class query_bounds : public source_db {};

// A statement that would run for good is stopped at the call's deadline, and the call is answered
// in its namespace's own error form.
TEST_F(query_bounds, EndlessStatementsStopAtTheDeadline) {
    tq::set_query_time_budget_for_tests(-1);
    project_sql(endless("assets"));
    engine_sql(endless("files"));

    const answer project = run("project", "find_by_type", {{"asset_class", "NoSuchClass"}});
    EXPECT_TRUE(project.is_error);
    EXPECT_EQ(project.text, json({{"error", tq::query_timed_out_text}, {"success", false}}).dump(2) + "\n");

    const answer source = run("source", "read_file", {{"file_path", "NoSuchFile.h"}});
    EXPECT_TRUE(source.is_error);
    EXPECT_EQ(source.text, tq::query_timed_out_text);

    // The reflection namespaces check for their tables first (a view is no table): with no time at
    // all, their first statement already stops.
    tq::set_query_time_budget_for_tests(0);
    const answer reflect = run("cppreflect", "get_uclass", {{"class_name", "APawn"}});
    const answer network = run("network", "list_replicated_classes");
    tq::set_query_time_budget_for_tests(10 * 60 * 1000);
    for (const answer* each : {&reflect, &network}) {
        EXPECT_TRUE(each->is_error);
        EXPECT_EQ(each->ordered().begin().key(), "success");
        EXPECT_EQ(each->ordered().value("error", ""), tq::query_timed_out_text) << each->text;
    }

    // The next call has a deadline of its own.
    const answer after = run("project", "get_stats");
    EXPECT_FALSE(after.is_error) << after.text;
}

// The rows of one call may hold only so much: a call whose rows run past the budget is answered
// in its namespace's error form, and one that fits is answered in full.
TEST_F(query_bounds, RowsOfOneCallStayWithinTheirBudget) {
    project_sql("ALTER TABLE assets RENAME TO assets_rows; CREATE VIEW assets AS WITH RECURSIVE n(i) AS (SELECT 1 "
                "UNION ALL SELECT i + 1 FROM n WHERE i < 40) SELECT a.id, a.package_path, a.asset_name, a.asset_class, "
                "a.module_name, hex(zeroblob(25000)) AS description FROM n CROSS JOIN assets_rows a;");
    engine_sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) INSERT INTO "
               "reflect_uproperties (owning_class, property_name, property_type, cpp_module, blueprint_visibility, "
               "specifiers) SELECT 'AWide', 'Wide' || i, 'int32', 'Engine', '', printf('%.*c', 50000, 'y') FROM n;");
    const json find = {{"asset_class", "StaticMesh"}, {"limit", 1000}};
    struct call {
        const char* ns;
        const char* action;
        json params;
    };
    const call calls[] = {
        {"project", "find_by_type", find},
        {"cppreflect", "list_uproperties", {{"class_name", "AWide"}, {"limit", 200}}},
    };
    tq::set_query_row_budget_for_tests(1 << 20);
    for (const call& each : calls) {
        SCOPED_TRACE(each.ns);
        const answer refused = run(each.ns, each.action, each.params);
        EXPECT_TRUE(refused.is_error);
        if (std::string(each.ns) == "project") {
            EXPECT_EQ(refused.text, json({{"error", tq::query_too_large_text}, {"success", false}}).dump(2) + "\n");
        } else {
            EXPECT_EQ(refused.ordered(), ordered_json({{"success", false}, {"error", tq::query_too_large_text}}));
        }
    }
    tq::set_query_row_budget_for_tests(-1);
    const answer fits = run("project", "find_by_type", find);
    EXPECT_FALSE(fits.is_error) << fits.text.substr(0, 300);
    EXPECT_EQ(fits.parsed()["count"], 80);  // 40 copies of the fixture's two static meshes
}

// No value the connection makes or reads is longer than the cap, however the index builds it, and
// the functions whose one call can run for seconds are not run: the call is answered at once.
TEST_F(query_bounds, OneValueCannotGrowPastTheCap) {
    const std::string huge = std::to_string(std::int64_t{400} << 20);
    // Twice the cap: within the call's row budget, so only the cap keeps it out.
    const std::string past_cap = std::to_string(2 * tq::max_index_value_bytes);
    const std::string refused = "Index query failed: not authorized to use function: ";
    struct view {
        std::string description;
        std::string error;
    };
    const view views[] = {
        {"printf('%.*c', " + huge + ", 'x')", refused + "printf"},
        {"FORMAT('%*d', " + huge + ", 1)", refused + "FORMAT"},
        {"hex(zeroblob(" + past_cap + "))", tq::query_too_large_text},
        {"replace(hex(zeroblob(50)), '0', hex(zeroblob(100000)))", tq::query_too_large_text},
        {"description_rows.big", tq::query_too_large_text},
    };
    project_sql("CREATE TABLE description_rows (big TEXT); INSERT INTO description_rows VALUES (printf('%.*c', " +
                past_cap + ", 'z')); ALTER TABLE assets RENAME TO assets_rows;");
    for (const view& each : views) {
        SCOPED_TRACE(each.description);
        project_sql("DROP VIEW IF EXISTS assets; CREATE VIEW assets AS SELECT a.id, a.package_path, a.asset_name, "
                    "a.asset_class, a.module_name, " + each.description + " AS description FROM assets_rows a, description_rows;");
        const answer found = run("project", "find_by_type", {{"asset_class", "StaticMesh"}});
        EXPECT_TRUE(found.is_error);
        EXPECT_EQ(found.text, json({{"error", each.error}, {"success", false}}).dump(2) + "\n");
    }
}

// Files are scanned as they stream past: a file of more line feeds than any whole-file bound would
// take is scanned to its last line, and one of a thousand as before.
TEST_F(query_bounds, ScannedFilesAreStreamedToTheirEnd) {
    const fs::path feeds = root() / "Engine/Source/Runtime/Core/Private/Feeds.cpp";
    for (const std::size_t count : {std::size_t{1000}, (std::size_t{1} << 20) + 1}) {
        std::ofstream(feeds, std::ios::binary) << std::string(count - 1, '\n') << "last\n";
        std::vector<std::string> seen;
        const auto end = tq::scan_source_lines(feeds.string(), count - 2, count + 5, 0, 0, "", [&](const tq::ScanLine& line) {
            seen.push_back(std::to_string(line.index) + ":" + line.lines[line.at]);
            return true;
        });
        EXPECT_EQ(end, tq::ScanEnd::scanned) << count;
        EXPECT_EQ(seen, (std::vector<std::string>{std::to_string(count - 2) + ":", std::to_string(count - 1) + ":last"}))
            << count;
    }
}

// Skipping to a far line reads at most the bound, then says why nothing was shown.
TEST_F(query_bounds, FarStartLinesSkipAtMostTheBound) {
    const fs::path sparse = root() / "Engine/Source/Runtime/Core/Private/Sparse.cpp";
    {
        std::ofstream(sparse, std::ios::binary) << "first\nsecond\n";
    }
    ASSERT_EQ(::truncate(sparse.c_str(), std::int64_t{20} << 30), 0);
    // Line 3 is 20 GiB of zero bytes: line 4 lies past it.
    const answer far = run("source", "read_file", {{"file_path", sparse.string()}, {"start_line", 4}});
    EXPECT_FALSE(far.is_error);
    EXPECT_EQ(far.text, "--- Engine/Source/Runtime/Core/Private/Sparse.cpp (lines 4-203) ---\n[Not read: line 4 of '" +
                            sparse.string() + "' lies more than 16 MiB into the file]\n");
    // Lines within the bound are read as before.
    EXPECT_EQ(run("source", "read_file", {{"file_path", sparse.string()}, {"start_line", 2}, {"end_line", 2}}).text,
              "--- Engine/Source/Runtime/Core/Private/Sparse.cpp (lines 2-2) ---\n    2 | second\n");
}

// A file name is matched as written: "%" and "_" are characters, not wildcards.
TEST_F(query_bounds, FileNamesAreMatchedLiterally) {
    const fs::path dir = root() / "Engine/Source/Runtime/Core/Public";
    std::ofstream(dir / "MeshActor7843.h") << "// the mesh actor\n";
    std::ofstream(dir / "Odd%Name_1.h") << "// odd\n";
    engine_sql("INSERT INTO files (id, path, module_id) VALUES (500, '" + (dir / "MeshActor7843.h").string() +
               "', 10), (501, '" + (dir / "Odd%Name_1.h").string() + "', 10);");
    struct lookup {
        const char* name;
        const char* found;  // the file shown, or nullptr for a miss
    };
    const lookup lookups[] = {
        {"MeshActor7843.h", "MeshActor7843.h"},
        {"meshactor7843.h", "MeshActor7843.h"},
        {"Public/MeshActor7843.h", "MeshActor7843.h"},
        {"Core\\Public\\MeshActor7843.h", "MeshActor7843.h"},
        {"Odd%Name_1.h", "Odd%Name_1.h"},
        {"Public/Odd%Name_1.h", "Odd%Name_1.h"},
        {"Mesh_ctor7843.h", nullptr},
        {"Public/Mesh_ctor7843.h", nullptr},
        {"Core\\Public\\Mesh%7843.h", nullptr},
        {"%", nullptr},
        {"%.h", nullptr},
        {"_", nullptr},
        {"Actor7843.h", nullptr},
    };
    for (const lookup& each : lookups) {
        SCOPED_TRACE(each.name);
        const answer read = run("source", "read_file", {{"file_path", each.name}});
        if (each.found) {
            EXPECT_FALSE(read.is_error) << read.text;
            EXPECT_EQ(read.text.rfind(std::string("--- Engine/Source/Runtime/Core/Public/") + each.found + " (lines 1-200) ---\n", 0), 0u)
                << read.text;
        } else {
            EXPECT_TRUE(read.is_error);
            EXPECT_EQ(read.text, std::string("No file found matching '") + each.name + "'.");
        }
    }
}

// A name shared by thousands of symbols: each action reads a bounded number of them, and the
// exact qualified name is still found when it comes late in the table.
TEST_F(query_bounds, NamesakesAreReadUpToTheBound) {
    engine_sql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 2000) "
               "INSERT INTO symbols (id, name, qualified_name, kind, file_id, line_start, line_end, signature) "
               "SELECT 20000 + i, 'Many', 'F' || i || '::Many', 'function', 100, 7, 7, 'int32 Many' || i || '()' FROM n;"
               "INSERT INTO \"references\" (from_symbol_id, to_symbol_id, ref_kind, line, file_id) "
               "SELECT id, 103, 'call', 1, 101 FROM symbols WHERE name = 'Many';");
    const answer callees = run("source", "find_callees", {{"symbol", "Many"}});
    EXPECT_FALSE(callees.is_error) << callees.text;
    EXPECT_EQ(count_of(callees.text, "GetCount -- "), static_cast<std::size_t>(tq::max_namesakes));

    const answer late = run("source", "get_signature", {{"symbol", "F1999::Many"}});
    EXPECT_FALSE(late.is_error) << late.text;
    EXPECT_EQ(late.text.rfind("int32 Many1999()\n", 0), 0u) << late.text;
    const answer verified = run("source", "verify_symbols", {{"symbols", json::array({"F1999::Many", "F9999::Many"})}});
    EXPECT_NE(verified.text.find("F1999::Many: exists"), std::string::npos) << verified.text;
    EXPECT_NE(verified.text.find("F9999::Many: NOT FOUND"), std::string::npos) << verified.text;
}

TEST_F(query_bounds, VerifySymbolsChecksABoundedNumberOfNames) {
    json names = json::array();
    for (int i = 0; i < 150; ++i) names.push_back("Missing" + std::to_string(i));
    const answer verified = run("source", "verify_symbols", {{"symbols", names}});
    EXPECT_FALSE(verified.is_error);
    EXPECT_EQ(count_of(verified.text, ": NOT FOUND"), 100u);
    EXPECT_NE(verified.text.find("Missing99: NOT FOUND\n[truncated: verify_symbols checks at most 100 names per call; "
                                 "the other 50 were not checked]"),
              std::string::npos)
        << verified.text.substr(verified.text.size() - 300);
}

TEST_F(query_bounds, LintReportsStopAtTheAnswerCap) {
    const fs::path header = root() / "Engine/Source/Runtime/Core/Public/Noisy.h";
    {
        std::ofstream out(header, std::ios::binary);
        out << "#pragma once\n";
        for (int i = 0; i < 20000; ++i) out << "UFUNCTION()\n";
    }
    const answer lint = run("source", "lint_header", {{"file_path", header.string()}});
    EXPECT_FALSE(lint.is_error);
    EXPECT_LE(lint.text.size(), tq::max_source_text_per_query + 200);
    EXPECT_EQ(lint.text.rfind("[error] L2 (reflected_member_in_non_reflected_type)", 0), 0u) << lint.text.substr(0, 200);
    const std::size_t last_line = lint.text.rfind('\n', lint.text.size() - 2);
    const std::string note = lint.text.substr(last_line + 1);
    EXPECT_EQ(note.rfind("[truncated: the report stops at 512 KiB (", 0), 0u) << note;
    EXPECT_NE(note.find(" of 20000 findings shown); mend these and lint again]\n"), std::string::npos) << note;
}

// A source file swapped for a pipe at any moment is never waited on: the check is made on what was
// opened, not on the path beforehand.
TEST_F(query_bounds, AFileSwappedForAPipeIsNeverWaitedOn) {
    const fs::path dir = root() / "Engine/Source/Runtime/Core/Private";
    const fs::path path = dir / "Swapped.cpp";
    const fs::path plain = dir / "Swapped.plain";
    const fs::path pipe = dir / "Swapped.pipe";
    engine_sql("INSERT INTO files (id, path, module_id) VALUES (600, '" + path.string() + "', 10);");
    std::atomic<bool> done{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        for (int i = 0; !done; ++i) {
            std::error_code ignored;
            if (i % 2 == 0) {
                std::ofstream(plain) << "line\n";
                fs::rename(plain, path, ignored);
            } else {
                ::mkfifo(pipe.c_str(), 0600);
                fs::rename(pipe, path, ignored);
            }
            ++swaps;
        }
    });
    int regular = 0;
    int refused = 0;
    for (int i = 0; i < 400 || regular == 0 || refused == 0; ++i) {
        const std::string text = run("source", "read_file", {{"file_path", path.string()}}).text;
        if (text.find("    1 | line") != std::string::npos) ++regular;
        if (text.find("is not a regular file]") != std::string::npos) ++refused;
        if (i > 100000) break;
    }
    done = true;
    swapper.join();
    EXPECT_GT(regular, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace offline_test
