// find_example_usage: call sites found through the source-line index and read from the files,
// their windows and snippets, the engine-first and project-first orders, and the limits.
#include <gtest/gtest.h>

#include <fstream>

#include "offline_fixture.h"

namespace offline_test {
namespace {

// Writes small source files into an engine tree and a project, indexes windows of their lines, and
// compares the answers of find_example_usage with complete expected blocks. The index rows only
// say where to look; the hits come from the lines on disk, so file contents, row line numbers and
// expected blocks have to be changed together. The hit functions return single blocks, which the
// order test joins in engine-first or project-first order. Spin.cpp serves the limit test alone,
// and the last test covers unusable arguments and a dropped index table.
const std::string runtime_cpp = "Engine/Source/Runtime/Engine/Private/ActorUse.cpp";
const std::string another_cpp = "Engine/Source/Runtime/Engine/Private/Another.cpp";
const std::string editor_cpp = "Engine/Source/Editor/UnrealEd/Private/EditorUse.cpp";

// Index rows and files disagree on purpose in places: one row names a file id that does not exist,
// another a file that is not on disk, and some have line numbers outside their file. None of these
// may cause an error or an extra hit.
class source_examples : public source_db {
protected:
    void SetUp() override {
        source_db::SetUp();
        const fs::path runtime = root() / "Engine/Source/Runtime/Engine/Private";
        const fs::path editor = root() / "Engine/Source/Editor/UnrealEd/Private";
        fs::create_directories(runtime);
        fs::create_directories(editor);
        fs::create_directories(project() / "Source" / "Game");
        // An index row covers ten lines from its line number. The row at 1 yields the calls on 2
        // and 5, the row at 3 reaches 12 and meets 5 again, which must be shown once, and the row
        // at 13 yields 13. Inserting a line here shifts all of these.
        std::ofstream(runtime / "ActorUse.cpp", std::ios::binary)
            << "#include \"ActorUse.h\"\n"                                        // 1
               "FVector A = Actor->GetActorLocation();\n"                         // 2: a call
               "FVector B = K2_GetActorLocation();\n"                             // 3: another function
               "FVector C = MyGetActorLocation() + GetActorLocation();\n"         // 4: only the first counts
               "GetActorLocation();\n"                                            // 5: a call at the line start
               "// 6\n// 7\n// 8\n// 9\n// 10\n// 11\n"
               "x = GetActorLocation() ;\n"                                       // 12
               "return GetActorLocation();\n"                                     // 13
               "}\n";                                                             // 14
        std::ofstream(runtime / "Another.cpp", std::ios::binary) << "Other::GetActorLocation(1);\n";
        // Windows line ends: the carriage returns must not show up in the expected block.
        std::ofstream(editor / "EditorUse.cpp", std::ios::binary) << "GetActorLocation();\r\n// editor\r\n";
        std::ofstream(project() / "Source" / "Game" / "HeroUse.cpp", std::ios::binary)
            << "// hero\nauto Where = Hero->GetActorLocation();\n";
        std::string spin;
        // More lines than the windows below cover: the last window starts at 591 and ends at 600,
        // so the calls on 601 to 700 are not found.
        for (int i = 0; i < 700; ++i) spin += "Spin();\n";
        std::ofstream(runtime / "Spin.cpp", std::ios::binary) << spin;

        // Moved.cpp (204) is indexed but not written, and file 4242 has no row in files.
        // Another.cpp has a higher id than EditorUse.cpp, yet its hit is expected first, so
        // Runtime before Editor cannot come from the order of ids.
        std::string rows =
            "INSERT INTO files (id, path) VALUES "
            "(200, '" + (runtime / "ActorUse.cpp").string() + "'), (201, '" + (editor / "EditorUse.cpp").string() +
            "'), (202, '" + (project() / "Source" / "Game" / "HeroUse.cpp").string() + "'), (203, '" +
            (runtime / "Another.cpp").string() + "'), (204, '" + (runtime / "Moved.cpp").string() + "'), (205, '" +
            (runtime / "Spin.cpp").string() + "');"
            // Windows of lines 1 and 3 overlap; the extreme lines read as the file's start and an empty window.
            "INSERT INTO source_fts (text, file_id, line_number) VALUES "
            "('AActor GetActorLocation', 200, 1), ('AActor GetActorLocation', 200, 3), "
            "('AActor GetActorLocation', 200, 13), ('AActor GetActorLocation', 200, 2147483647), "
            "('AActor GetActorLocation', 200, -2147483648), ('AActor GetActorLocation', 201, 1), "
            "('AActor GetActorLocation', 202, 1), ('AActor GetActorLocation', 203, -5), "
            "('AActor GetActorLocation', 204, 1), ('AActor GetActorLocation', 4242, 1)";
        // Sixty windows of ten call lines each: 600 call sites.
        for (int line = 1; line <= 591; line += 10) rows += ", ('Spin', 205, " + std::to_string(line) + ")";
        // The value list is left open for the loop above to extend, so the semicolon is added only
        // here.
        engine_sql(rows + ";");
    }
};

// The hits of the fixture, each as its whole block.
std::string hit_runtime_2() {
    return "--- " + runtime_cpp + ":2 ---\n"
           "    1 | #include \"ActorUse.h\"\n    2 | FVector A = Actor->GetActorLocation();\n"
           "    3 | FVector B = K2_GetActorLocation();\n    4 | FVector C = MyGetActorLocation() + GetActorLocation();\n"
           "    5 | GetActorLocation();";
}
std::string hit_runtime_5() {
    return "--- " + runtime_cpp + ":5 ---\n"
           "    2 | FVector A = Actor->GetActorLocation();\n    3 | FVector B = K2_GetActorLocation();\n"
           "    4 | FVector C = MyGetActorLocation() + GetActorLocation();\n    5 | GetActorLocation();\n"
           "    6 | // 6\n    7 | // 7\n    8 | // 8";
}
std::string hit_runtime_12() {
    // Three lines after 12 would be 15, but the file ends at 14.
    return "--- " + runtime_cpp + ":12 ---\n"
           "    9 | // 9\n   10 | // 10\n   11 | // 11\n   12 | x = GetActorLocation() ;\n   13 | return GetActorLocation();\n"
           "   14 | }";
}
std::string hit_runtime_13() {
    return "--- " + runtime_cpp + ":13 ---\n"
           "   10 | // 10\n   11 | // 11\n   12 | x = GetActorLocation() ;\n   13 | return GetActorLocation();\n   14 | }";
}
std::string hit_another_1() { return "--- " + another_cpp + ":1 ---\n    1 | Other::GetActorLocation(1);"; }
std::string hit_editor_1() { return "--- " + editor_cpp + ":1 ---\n    1 | GetActorLocation();\n    2 | // editor"; }

TEST_F(source_examples, CallSitesInEngineFirstAndProjectFirstOrder) {
    // A project file is headed by its full path, while engine files are shown relative to the
    // engine root.
    const std::string project_file = (project() / "Source" / "Game" / "HeroUse.cpp").string();
    const std::string hit_project = "--- " + project_file + ":2 ---\n    1 | // hero\n    2 | auto Where = Hero->GetActorLocation();";
    const std::string engine_first = hit_runtime_2() + "\n\n" + hit_runtime_5() + "\n\n" + hit_runtime_12() + "\n\n" +
                                     hit_runtime_13() + "\n\n" + hit_another_1() + "\n\n" + hit_editor_1() + "\n\n" +
                                     hit_project + "\n";
    // Only the project hit changes place; the engine hits keep their order among themselves.
    const std::string project_first = hit_project + "\n\n" + hit_runtime_2() + "\n\n" + hit_runtime_5() + "\n\n" +
                                      hit_runtime_12() + "\n\n" + hit_runtime_13() + "\n\n" + hit_another_1() + "\n\n" +
                                      hit_editor_1() + "\n";
    // Seven hits exist, so a limit of 20 and the default of ten both show them all. The preference
    // is compared without regard to case, and an unknown value gives the engine-first order. With
    // a limit of 1 the project hit is shown, so ordering happens before the cut.
    struct order_case {
        json params;
        std::string expected;
    } cases[] = {
        // The full-text index is asked for both words; the files for the member's call.
        {{{"symbol", "AActor::GetActorLocation"}, {"limit", 20}}, engine_first},
        {{{"symbol", "AActor::GetActorLocation"}, {"limit", 20}, {"prefer", "engine"}}, engine_first},
        {{{"symbol", "AActor::GetActorLocation"}, {"limit", 20}, {"prefer", "anything"}}, engine_first},
        {{{"symbol", "AActor::GetActorLocation"}, {"limit", 20}, {"prefer", "Project"}}, project_first},
        {{{"symbol", "AActor::GetActorLocation"}, {"limit", 20}, {"prefer", "PROJECT"}}, project_first},
        {{{"symbol", "AActor::GetActorLocation"}, {"limit", 2}}, hit_runtime_2() + "\n\n" + hit_runtime_5() + "\n"},
        {{{"symbol", "AActor::GetActorLocation"}, {"limit", 1}, {"prefer", "project"}}, hit_project + "\n"},
        // Below one shows one.
        {{{"symbol", "AActor::GetActorLocation"}, {"limit", 0}}, hit_runtime_2() + "\n"},
        {{{"symbol", "AActor::GetActorLocation"}, {"limit", -7}}, hit_runtime_2() + "\n"},
        // The default of ten when the limit is no number.
        {{{"symbol", "AActor::GetActorLocation"}, {"limit", "x"}}, engine_first},
        {{{"symbol", "Nothing::Here"}}, "No call-site examples found for 'Nothing::Here'.\n"},
        // Found in the index, but no line calls it.
        {{{"symbol", "AActor"}}, "No call-site examples found for 'AActor'.\n"},
    };
    for (const auto& each : cases) {
        // Run with the project known, as the project-first cases and the full-path block depend on
        // it.
        const answer result = run_in_project("find_example_usage", each.params);
        EXPECT_FALSE(result.is_error) << each.params.dump() << "\n" << result.text;
        EXPECT_EQ(result.text, each.expected) << each.params.dump();
    }
}

TEST_F(source_examples, AtMostFiveHundredCallSites) {
    // There are 600 call sites, so 1000 and 600 are cut by the maximum of 500 and not by a lack of
    // hits, while 499 passes unchanged.
    struct limit_case {
        json limit;
        std::size_t shown;
        const char* last;
    } cases[] = {{json(), 10, ":10 ---"}, {1000, 500, ":500 ---"}, {600, 500, ":500 ---"}, {499, 499, ":499 ---"}};
    for (const auto& each : cases) {
        json params = {{"symbol", "Spin"}};
        // A null limit stands for leaving the parameter out, which gives the default of ten.
        if (!each.limit.is_null()) params["limit"] = each.limit;
        const answer result = run_in_project("find_example_usage", params);
        std::size_t blocks = 0;
        // Counts block headers. The dashes closing a header are followed by a newline, not a
        // space, so each block is counted once.
        for (auto at = result.text.find("--- "); at != std::string::npos; at = result.text.find("--- ", at + 1)) ++blocks;
        EXPECT_EQ(blocks, each.shown) << params.dump();
        // Hits of one file are in line order.
        EXPECT_NE(result.text.rfind(each.last), std::string::npos) << params.dump();
        // Both searches must end at the same position: the last header in the text is the one for
        // the expected line, with nothing listed after it.
        EXPECT_EQ(result.text.rfind("--- "), result.text.rfind(std::string("--- Engine/Source/Runtime/Engine/Private/Spin.cpp") + each.last))
            << params.dump();
    }
}

TEST_F(source_examples, UsageAndStatementErrors) {
    // An empty symbol gets the same usage error as one left out.
    check("find_example_usage", {
        {json::object(), true, "find_example_usage requires a symbol argument"},
        {{{"symbol", ""}}, true, "find_example_usage requires a symbol argument"},
    });
    // With the table gone the statement itself fails, which has to be reported as an error and not
    // as "No call-site examples found".
    engine_sql("DROP TABLE source_fts;");
    const answer broken = run("source", "find_example_usage", {{"symbol", "GetActorLocation"}});
    EXPECT_TRUE(broken.is_error) << broken.text;
    // The source namespace answers in text, its failures too.
    EXPECT_EQ(broken.text, "Index query failed: no such table: source_fts");
}

}  // namespace
}  // namespace offline_test
