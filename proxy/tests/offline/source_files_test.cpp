// The source namespace's shared lookups and its two readers, read_file and read_source, over a
// small engine tree on disk; files outside the engine tree and the project are refused.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>

#include "offline/index_db.h"
#include "offline/offline_engine.h"
#include "offline/query_output.h"
#include "offline/source_lookup.h"
#include "offline/source_scan.h"
#include "offline_fixture.h"

namespace offline_test {
namespace {

// Checks how names, paths and line numbers turn into source text, first by calling the shared
// lookup functions directly, then through complete read_file and read_source answers. The fixture
// tests work on the index database and files of source_db, where header() is Widget.h and source()
// is Widget.cpp. Expected answers are largely spelled out in full, so a change of wording, spacing
// or row order shows up here. The confinement and engine root tests first alter the disk or the
// index, then run the queries that depend on it.
class source_files : public source_db {};

// Whitespace and "::" separate words, while other punctuation vanishes without splitting:
// "std::vector<int>" gives the two words std and vectorint, and the single colon in "x:y" joins
// its sides to xy. Each word ends up as a quoted prefix phrase, so OR is searched as a word and is
// no operator. Text with no usable character gives one empty phrase, not an empty expression.
// Bytes outside ASCII are dropped too, which is why the last case keeps only Gre_1.
TEST(source_lookup, FtsMatchExpressionQuotesEveryWord) {
    struct match_case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", "\"\""},
        {":: ;-()", "\"\""},
        {"  Get  Owner ", "\"Get\"* \"Owner\"*"},
        {"AActor::Tick", "\"AActor\"* \"Tick\"*"},
        {"std::vector<int>", "\"std\"* \"vectorint\"*"},
        {"Get-Name", "\"GetName\"*"},
        // FTS5 syntax in caller text is dropped, never passed through.
        {"a\" OR b* NEAR(c)", "\"a\"* \"OR\"* \"b\"* \"NEARc\"*"},
        {"x:y", "\"xy\"*"},
        {"Gr\xC3\xB6\xC3\x9F" "e_1", "\"Gre_1\"*"},
    };
    for (const auto& each : cases) EXPECT_EQ(tq::fts_match_expression(each.text), each.expected) << each.text;
}

// The result starts at the engine part of the path and keeps the separators it was given. With
// both an Engine/Shaders and a later Engine/Source in one path, the cut is made at Engine/Source.
// A path with neither, such as /tmp/x.h, comes back unchanged.
TEST(source_lookup, EngineRelativePathAndSplitting) {
    struct path_case {
        const char* path;
        const char* expected;
    } paths[] = {
        {"D:\\UE\\Engine\\Source\\Runtime\\Core\\Public\\A.h", "Engine\\Source\\Runtime\\Core\\Public\\A.h"},
        {"/tmp/x.h", "/tmp/x.h"},
        {"/a/Engine/Shaders/x/Engine/Source/y.h", "Engine/Source/y.h"},
        {"/a/Engine/Shaders/Private/C.ush", "Engine/Shaders/Private/C.ush"},
    };
    for (const auto& each : paths) EXPECT_EQ(tq::engine_relative_path(each.path), each.expected) << each.path;

    // The split is at the last "::", so A::B::Tick has the class part A::B. A leading "::" leaves
    // the class part empty, and a single ":" is no separator and stays in the member part.
    struct split_case {
        const char* name;
        const char* class_part;
        const char* member_part;
    } splits[] = {
        {"A::B::Tick", "A::B", "Tick"}, {"Tick", "", "Tick"}, {"::Tick", "", "Tick"}, {"::", "", ""}, {":", "", ":"},
    };
    for (const auto& each : splits) {
        const auto parts = tq::split_qualified(each.name);
        EXPECT_EQ(parts.class_part, each.class_part) << each.name;
        EXPECT_EQ(parts.member_part, each.member_part) << each.name;
    }
    EXPECT_EQ(tq::trim_right("x \t\r\n"), "x");
    EXPECT_EQ(tq::trim_right(" \t "), "");
}

TEST_F(source_files, ScannedLinesAndNumberedLines) {
    std::vector<std::string> lines;
    // Returns true for each line it is handed, and the whole file then arrives. The vector is
    // shared by both scans below, so the first must leave it empty for the second comparison to
    // hold.
    const auto keep = [&](const tq::ScanLine& line) {
        lines.push_back(line.lines[line.at]);
        return true;
    };
    // A file that cannot be opened is told apart by the return value, and the callback is not
    // called for it.
    EXPECT_EQ(tq::scan_source_lines((dir.path() / "missing.h").string(), 0, 100, 0, 0, "", keep), tq::ScanEnd::unreadable);
    EXPECT_TRUE(lines.empty());
    ASSERT_EQ(tq::scan_source_lines(source(), 0, 100, 0, 0, "", keep), tq::ScanEnd::scanned);
    EXPECT_EQ(lines, (std::vector<std::string>{"#include \"Widget.h\"", "", "void UWidget::Tick(float DeltaTime)", "{",
                                               "\tCount++;", "}"}));

    struct window_case {
        std::int32_t start;
        std::int32_t end;
        const char* expected;
    } windows[] = {
        {5, 6, "    5 | public:\n    6 | \tvoid Tick(float DeltaTime);"},
        {-3, 1, "    1 | #pragma once"},
        {9, 100, "    9 | };"},
        {10, 20, ""},
        {3, 2, ""},
        {INT32_MAX - 1, INT32_MAX, ""},
        {INT32_MIN, INT32_MIN, ""},
    };
    for (const auto& each : windows) {
        EXPECT_EQ(tq::read_file_lines(header(), each.start, each.end), each.expected) << each.start << ".." << each.end;
    }
    // A missing file yields a bracketed note in place of the lines, which keeps it distinct from
    // the empty text of a window without lines.
    EXPECT_EQ(tq::read_file_lines("/nowhere/x.h", 1, 2), "[File not found: /nowhere/x.h]");
}

TEST_F(source_files, SymbolAndClassLookups) {
    tq::Connection connection;
    open(connection);
    sqlite3* db = connection.handle;
    EXPECT_EQ(tq::file_path(db, 100), header());
    // An id without a files row gives this placeholder, which read_source later prints as if it
    // were a path.
    EXPECT_EQ(tq::file_path(db, 4242), "<unknown>");

    // Reduces rows to their ids in the order returned, so the comparisons below check the sorting
    // as well as the selection.
    auto ids = [](const std::vector<tq::Row>& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows) out.push_back(row.get("id"));
        return out;
    };
    // Multi-line rows first; a qualified name keeps its exact rows, else falls back to every row.
    EXPECT_EQ(ids(tq::find_symbols_by_name(db, "UWidget::Tick", "")), (std::vector<std::string>{"102", "104", "101"}));
    // No row has this qualified name, so the lookup falls back to the member part: all four rows
    // named Tick come back, including 105, which belongs to FTimer.
    EXPECT_EQ(ids(tq::find_symbols_by_name(db, "A::B::Tick", "")), (std::vector<std::string>{"102", "104", "101", "105"}));
    EXPECT_EQ(ids(tq::find_symbols_by_name(db, "FTimer::Tick", "function")), std::vector<std::string>{"105"});
    EXPECT_TRUE(tq::find_symbols_by_name(db, "Tick", "class").empty());

    // A qualified name is looked up by its class part, so UWidget::Tick finds the class, row 100.
    // Zzz::Tick finds nothing although rows named Tick exist, since the member part is no
    // substitute for a class.
    struct class_case {
        const char* name;
        bool found;
        const char* id;
    } classes[] = {
        {"UWidget::Tick", true, "100"},
        {"UWidget", true, "100"},
        {"UWid", true, "100"},  // the name's prefix phrase in the full-text table
        {"Zzz::Tick", false, ""},
        {"Nothing", false, ""},
    };
    for (const auto& each : classes) {
        // Starts as the opposite of the expected value, so a lookup that forgets to set it fails
        // the check.
        bool found = !each.found;
        const tq::Row row = tq::find_class_row(db, each.name, found);
        EXPECT_EQ(found, each.found) << each.name;
        EXPECT_EQ(row.get("id"), each.id) << each.name;
    }
}

// Leading blanks and a minus sign are accepted, but anything after the digits is refused, even one
// blank. The range is that of a 32-bit integer, so 99999999999 is an error and is not cut down to
// fit. The error text repeats the argument as given, after the label passed as second parameter.
TEST_F(source_files, LineArgumentsMustBeWholeIntegers) {
    tq::QueryOutputScope scope;
    EXPECT_EQ(tq::parse_line_arg(" 12", "start"), 12);
    EXPECT_EQ(tq::parse_line_arg("-4", "end"), -4);
    for (const char* bad : {"12abc", "", "99999999999", "+", " ", "1 "}) {
        try {
            tq::parse_line_arg(bad, "start");
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const tq::QueryExit& exit) {
            EXPECT_EQ(std::string(exit.what()), "read_file: start line must be an integer, got '" + std::string(bad) + "'");
        }
    }
    try {
        // The explicit length of 3 keeps the NUL and the 9 in the string. A parser that looked at
        // it as a C string would see just "5" and accept it.
        tq::parse_line_arg(std::string("5\0" "9", 3), "end");
        ADD_FAILURE() << "accepted a text with a NUL";
    } catch (const tq::QueryExit&) {
    }
}

TEST_F(source_files, ReadFileWindowsAndResolution) {
    const std::string shown = "Engine/Source/Runtime/Core/Public/Widget.h";
    struct read_case {
        json params;
        std::string expected;
    } cases[] = {
        {{{"file_path", header()}, {"start_line", 2}, {"end_line", 3}},
         "--- " + shown + " (lines 2-3) ---\n    2 | // A widget.\n    3 | class UWidget : public UObject\n"},
        // Not on disk as given: found through the index by its tail, with either separator.
        {{{"file_path", "Engine/Source/Runtime/Core/Public/Widget.h"}, {"start_line", 9}},
         "--- " + shown + " (lines 9-208) ---\n    9 | };\n"},
        {{{"file_path", "./Engine\\Source\\Runtime\\Core\\Public\\Widget.h"}, {"start_line", 9}},
         "--- " + shown + " (lines 9-208) ---\n    9 | };\n"},
        {{{"file_path", "/Core/Public/Widget.h"}, {"start_line", 20}, {"end_line", 30}},
         "--- " + shown + " (lines 20-30) ---\n\n"},
        // Not indexed: beside the indexed engine tree.
        {{{"file_path", "Engine/Shaders/Private/Common.ush"}},
         "--- Engine/Shaders/Private/Common.ush (lines 1-200) ---\n    1 | float4 Common;\n"},
        {{{"file_path", json::array({header(), "8", "9"})}},
         "--- " + shown + " (lines 8-9) ---\n    8 | \tUWidget();\n    9 | };\n"},
        {{{"file_path", header()}, {"start_line", 0}},
         "--- " + shown + " (lines 0-199) ---\n" + tq::read_file_lines(header(), 1, 9) + "\n"},
        {{{"file_path", header()}, {"start_line", INT32_MAX}},
         "--- " + shown + " (lines 2147483647-2147483647) ---\n\n"},
    };
    for (const auto& each : cases) {
        const answer result = run("source", "read_file", each.params);
        EXPECT_FALSE(result.is_error) << each.params.dump() << "\n" << result.text;
        EXPECT_EQ(result.text, each.expected) << each.params.dump();
    }
}

// Arguments are checked before the file is looked up: "a" does not exist, yet those cases report
// the bad or doubled argument. An empty path counts as a missing one. Only the last case gets as
// far as the search.
TEST_F(source_files, ReadFileUsageErrors) {
    struct error_case {
        json params;
        std::string expected;
    } cases[] = {
        {json::object(), "read_file requires a file_path argument"},
        {{{"file_path", ""}}, "read_file requires a file_path argument"},
        {{{"file_path", json::array({"a", "1", "2", "3"})}},
         "read_file takes at most 3 positional arguments: <file_path> [<start> [<end>]]"},
        {{{"file_path", json::array({"a", "1"})}, {"start_line", 3}},
         "read_file: start line given both positionally and via --start"},
        {{{"file_path", json::array({"a", "1", "2"})}, {"end", 3}},
         "read_file: end line given both positionally and via --end"},
        {{{"file_path", json::array({"a", "12abc"})}}, "read_file: start line must be an integer, got '12abc'"},
        {{{"file_path", json::array({"a", "1", "x"})}}, "read_file: end line must be an integer, got 'x'"},
        {{{"file_path", "Nope/Missing.h"}}, "No file found matching 'Nope/Missing.h'."},
    };
    for (const auto& each : cases) {
        const answer result = run("source", "read_file", each.params);
        EXPECT_TRUE(result.is_error) << each.params.dump();
        EXPECT_EQ(result.text, each.expected) << each.params.dump();
    }
}

TEST_F(source_files, ReadFileStaysInsideTheEngineTreeAndTheProject) {
    // The local variable hides the fixture's method of the same name, so the call needs this->.
    const fs::path project = this->project();
    fs::create_directories(project / "Saved" / "Dravik");
    fs::create_directories(project / "Source");
    std::ofstream(project / "Source" / "Hero.h") << "class AHero;\n";
    std::ofstream(dir.path() / "secret.txt") << "secret\n";
    // Lies in the directory that holds Engine, which shows that the allowed tree starts at Engine
    // itself and not at its parent.
    std::ofstream(root() / "outside.txt") << "beside Engine\n";
    fs::create_symlink(dir.path() / "secret.txt", root() / "Engine" / "Source" / "link.txt");
    // A link to a directory: up/secret.txt has a path under Engine/Source but resolves to a file
    // outside it, so comparing the path's text alone would let it through.
    fs::create_symlink(dir.path(), root() / "Engine" / "Source" / "up");
    // Gives the bare name "secret.txt" an index row to match. Without it that case would end as a
    // file not found and would not reach the check on the resolved path.
    engine_sql("INSERT INTO files (id, path) VALUES (300, '" + (dir.path() / "secret.txt").string() + "');");

    auto read = [&](const std::string& path) { return run_in_project("read_file", {{"file_path", path}}); };

    const std::string engine_source = (root() / "Engine" / "Source").string();
    struct confinement_case {
        std::string path;
        bool allowed;
    } cases[] = {
        {(project / "Source" / "Hero.h").string(), true},
        {(project / "Source" / ".." / "Source" / "Hero.h").string(), true},
        {header(), true},
        {"/etc/passwd", false},
        {(dir.path() / "secret.txt").string(), false},
        {engine_source + "/../../../secret.txt", false},
        {(root() / "outside.txt").string(), false},
        {engine_source + "/link.txt", false},
        {engine_source + "/up/secret.txt", false},
        // An indexed path outside both roots found by its tail is refused too.
        {"secret.txt", false},
    };
    for (const auto& each : cases) {
        const answer result = read(each.path);
        EXPECT_EQ(result.is_error, !each.allowed) << each.path << "\n" << result.text;
        if (each.allowed) continue;
        // The first "secret" in the answer must be the start of the file name in the refusal, not
        // the file's content. Where the refusal has neither, both searches give npos and still
        // agree.
        EXPECT_EQ(result.text.find("secret"), result.text.find("secret.txt")) << result.text;
        EXPECT_NE(result.text.find("lies outside the engine source and the project"), std::string::npos) << result.text;
        EXPECT_NE(result.text.find((root() / "Engine").string()), std::string::npos) << result.text;
        EXPECT_NE(result.text.find(project.string()), std::string::npos) << result.text;
    }
}

TEST_F(source_files, EngineRootFallsBackToTheFirstIndexedEnginePath) {
    // Without the meta value the tree of the first indexed "/Engine/Source/" file is the engine's.
    engine_sql("DELETE FROM meta WHERE key = 'engine_root'; UPDATE files SET path = '" + header() + "' WHERE id = 1;");
    // The indexed path is the header in Public, while this file is in Private, so the derived root
    // has to be the whole engine tree and not the header's own directory.
    EXPECT_FALSE(run("source", "read_file", {{"file_path", source()}}).is_error);
    const answer refused = run("source", "read_file", {{"file_path", "/etc/hostname"}});
    EXPECT_TRUE(refused.is_error);
    // This query runs without a project, so the refusal names the engine directory alone.
    EXPECT_EQ(refused.text, "read_file: '/etc/hostname' lies outside the engine source and the project; only files under '" +
                                (root() / "Engine").string() + "' can be read.");
}

TEST_F(source_files, ReadSource) {
    const std::string cpp_block =
        "--- Engine/Source/Runtime/Core/Private/Widget.cpp (lines 3-6) ---\n"
        "    3 | void UWidget::Tick(float DeltaTime)\n    4 | {\n    5 | \tCount++;\n    6 | }";
    const std::string header_block =
        "--- Engine/Source/Runtime/Core/Public/Widget.h (lines 6-6) ---\n    6 | \tvoid Tick(float DeltaTime);";
    // max_lines counts every line of the joined answer, headings and blank separators included.
    // For Tick that is 5 + 1 + 2 + 1 + 2 = 11 lines, so a limit of 3 leaves "8 more lines".
    // GetCount has exactly 2 lines, and a limit of 2 adds no note. A symbol that is found but has
    // only header rows, read with include_header false, is a normal answer and not an error.
    struct source_case {
        json params;
        bool is_error;
        std::string expected;
    } cases[] = {
        // Definition before declaration; the repeated row prints once; an unknown file reads as not found.
        {{{"symbol", "Tick"}}, false, cpp_block + "\n\n" + header_block + "\n\n--- <unknown> (lines 1-1) ---\n[File not found: <unknown>]\n"},
        {{{"symbol", "GetCount"}, {"include_header", false}}, false, "Found symbol 'GetCount' but could not read source.\n"},
        {{{"symbol", "Tick"}, {"max_lines", 3}}, false,
         "--- Engine/Source/Runtime/Core/Private/Widget.cpp (lines 3-6) ---\n    3 | void UWidget::Tick(float "
         "DeltaTime)\n    4 | {\n[...truncated, 8 more lines]\n"},
        {{{"symbol", "GetCount"}, {"max_lines", 2}}, false,
         "--- Engine/Source/Runtime/Core/Public/Widget.h (lines 7-7) ---\n    7 | \tint32 GetCount() const;\n"},
        // Full-text fallback by the name's prefix phrase.
        {{{"symbol", "GetCou"}}, false,
         "--- Engine/Source/Runtime/Core/Public/Widget.h (lines 7-7) ---\n    7 | \tint32 GetCount() const;\n"},
        {{{"symbol", "Nothing"}}, true, "No symbol found matching 'Nothing'."},
        {json::object(), true, "read_source requires a symbol argument"},
    };
    for (const auto& each : cases) {
        const answer result = run("source", "read_source", each.params);
        EXPECT_EQ(result.is_error, each.is_error) << each.params.dump();
        EXPECT_EQ(result.text, each.expected) << each.params.dump();
    }
    // Leaving out headers drops the Widget.h block but keeps the row whose file is unknown.
    const answer without_headers = run("source", "read_source", {{"symbol", "Tick"}, {"include_header", false}});
    EXPECT_EQ(without_headers.text, cpp_block + "\n\n--- <unknown> (lines 1-1) ---\n[File not found: <unknown>]\n");
}

}  // namespace
}  // namespace offline_test
