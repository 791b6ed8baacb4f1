// What bounds the answers of the source namespace: the caller limits that are clamped, the caps on
// a whole answer, source files that are no files or far too large, and an index its writer holds.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "offline/index_db.h"
#include "offline/source_lookup.h"
#include "offline/source_roots.h"
#include "offline_fixture.h"

namespace offline_test {
namespace {

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

class source_limits : public source_db {
protected:
    // `count` symbols named <prefix><i> from `first_id` on, in Widget.h, with their text rows.
    void add_symbols(const std::string& prefix, int first_id, int count, const std::string& kind = "function") {
        engine_sql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " + std::to_string(count) +
                   ") INSERT INTO symbols (id, name, qualified_name, kind, file_id, line_start, line_end) SELECT " +
                   std::to_string(first_id) + " + i, '" + prefix + "' || i, '" + prefix + "' || i, '" + kind +
                   "', 100, 1, 1 FROM n;"
                   "INSERT INTO symbols_fts (rowid, name, qualified_name, docstring) SELECT id, name, qualified_name, '' "
                   "FROM symbols WHERE id >= " + std::to_string(first_id) + " AND id < " +
                   std::to_string(first_id + count) + ";");
    }
    // `count` references to the symbol, one per line of Widget.cpp's numbering.
    void add_references(int to_symbol, int count) {
        engine_sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
                   ") INSERT INTO \"references\" (from_symbol_id, to_symbol_id, ref_kind, line, file_id) SELECT 102, " +
                   std::to_string(to_symbol) + ", 'call', i, 101 FROM n;");
    }
};

// A limit the caller gives is clamped, never taken as "everything": each case asks for more than the
// clamp and gets exactly the clamp.
TEST_F(source_limits, CallerLimitsAreClamped) {
    // search_source: 1,100 symbols and 1,100 source lines match; at most 1,000 of each are listed.
    add_symbols("Clampy", 5000, 1100);
    engine_sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1100) "
               "INSERT INTO source_fts (text, file_id, line_number) SELECT 'Clampy' || i || '();', 100, i FROM n;");
    for (const json& limit : {json(-1), json(5000)}) {
        const answer search = run("source", "search_source", {{"query", "Clampy"}, {"limit", limit}});
        EXPECT_FALSE(search.is_error) << search.text.substr(0, 300);
        EXPECT_EQ(count_of(search.text, "\n  [function] Clampy"), 1000u) << limit;
        EXPECT_EQ(count_of(search.text, "\n    Clampy"), 1000u) << limit;
    }

    // find_references: 1,100 references to one symbol; the per-symbol limit stops at 1,000.
    add_references(103, 1100);
    for (const json& limit : {json(-1), json(5000)}) {
        const answer references = run("source", "find_references", {{"symbol", "GetCount"}, {"limit", limit}});
        EXPECT_EQ(count_of(references.text, "[call] "), 1000u) << limit;
        EXPECT_EQ(references.text.find("[truncated"), std::string::npos);
    }

    // get_class_hierarchy: a chain 105 classes deep lists 100 levels at most.
    engine_sql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 105) "
               "INSERT INTO symbols (id, name, qualified_name, kind, file_id, line_start, line_end) "
               "SELECT 7000 + i, 'UChain' || i, 'UChain' || i, 'class', 100, 1, 2 FROM n;"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 105) "
               "INSERT INTO inheritance (child_id, parent_id) SELECT 7000 + i, 7000 + i - 1 FROM n;");
    const answer chain = run("source", "get_class_hierarchy", {{"symbol", "UChain0"}, {"direction", "down"}, {"depth", 2147483647}});
    EXPECT_EQ(count_of(chain.text, "-> UChain"), 100u);
    EXPECT_NE(chain.text.find(std::string(200, ' ') + "-> UChain100\n"), std::string::npos);

    // get_symbol_context: context reaches at most 10,000 lines beyond the symbol on each side.
    const fs::path long_file = root() / "Engine/Source/Runtime/Core/Private/Long.cpp";
    {
        std::ofstream out(long_file, std::ios::binary);
        for (int i = 1; i <= 20010; ++i) out << "l" << i << "\n";
    }
    engine_sql("INSERT INTO files (id, path, module_id) VALUES (300, '" + long_file.string() + "', 10);"
               "INSERT INTO symbols (id, name, qualified_name, kind, file_id, line_start, line_end) VALUES "
               "(301, 'Deep', 'Deep', 'function', 300, 10005, 10005);");
    const answer context = run("source", "get_symbol_context", {{"symbol", "Deep"}, {"context_lines", 2147483647}});
    EXPECT_FALSE(context.is_error) << context.text.substr(0, 300);
    EXPECT_NE(context.text.find("\n    5 | l5\n"), std::string::npos);
    EXPECT_EQ(context.text.find("| l4\n"), std::string::npos);
    EXPECT_NE(context.text.find("| l20005\n"), std::string::npos);
    EXPECT_EQ(context.text.find("| l20006"), std::string::npos);
}

// A common name has thousands of namesakes and a root class the whole tree below it: one answer
// stops at its cap and says so.
TEST_F(source_limits, WholeAnswersAreCappedWithANote) {
    // Three symbols named Shared, 1,000 references each: 3,000 lines asked, 2,000 given.
    add_symbols("Shared", 6000, 3);
    engine_sql("UPDATE symbols SET name = 'Shared', qualified_name = 'Shared' WHERE id BETWEEN 6000 AND 6002;");
    for (int id = 6000; id < 6003; ++id) add_references(id, 1000);
    const answer references = run("source", "find_references", {{"symbol", "Shared"}, {"limit", 1000}});
    EXPECT_FALSE(references.is_error);
    EXPECT_EQ(count_of(references.text, "[call] "), 2000u);
    EXPECT_NE(references.text.find("\n[truncated: the answer stops at 2000 lines (2 of 3 symbols of that name listed); "
                                   "name the symbol as Class::Member, pass ref_kind or a smaller limit]\n"),
              std::string::npos);
    const answer few = run("source", "find_references", {{"symbol", "Shared"}, {"limit", 10}});
    EXPECT_EQ(few.text.find("[truncated"), std::string::npos);

    // A root with 2,100 direct subclasses.
    add_symbols("USub", 8000, 2100, "class");
    engine_sql("INSERT INTO symbols (id, name, qualified_name, kind, file_id, line_start, line_end) VALUES "
               "(7999, 'URootClass', 'URootClass', 'class', 100, 1, 2);"
               "INSERT INTO inheritance (child_id, parent_id) SELECT id, 7999 FROM symbols WHERE id BETWEEN 8000 AND 10099;");
    // 20,000 namesakes, each on a line past the end of Widget.h: no source text, only headers.
    add_symbols("Namesake", 20000, 20000);
    engine_sql("UPDATE symbols SET name = 'Namesake', line_start = id, line_end = id WHERE id BETWEEN 20000 AND 39999;");
    const answer source = run("source", "read_source", {{"symbol", "Namesake"}});
    EXPECT_FALSE(source.is_error);
    EXPECT_LE(source.text.size(), tq::max_source_text_per_query + 300);
    EXPECT_EQ(count_of(source.text, "--- Engine/Source/Runtime/Core/Public/Widget.h (lines "),
              static_cast<std::size_t>(tq::max_namesakes));
    EXPECT_TRUE(ends_with(source.text, "[truncated: only the first 64 symbols of that name are read; name the symbol as "
                                       "Class::Member]\n"))
        << source.text.substr(source.text.size() - 200);
    const answer one = run("source", "read_source", {{"symbol", "Tick"}});
    EXPECT_EQ(one.text.find("[truncated"), std::string::npos) << one.text;

    const answer tree = run("source", "get_class_hierarchy", {{"symbol", "URootClass"}});
    EXPECT_FALSE(tree.is_error);
    EXPECT_LT(count_of(tree.text, "  -> USub"), 2000u);
    EXPECT_GT(count_of(tree.text, "  -> USub"), 1990u);
    EXPECT_TRUE(ends_with(tree.text, "\n[truncated: the answer stops at 2000 lines; pass a smaller depth, or direction up or down]\n"))
        << tree.text.substr(tree.text.size() - 200);
}

// A pipe under the engine tree would block the reader for good, and a file of one enormous line
// would become an answer as large: only regular files are read, and only as much as one answer shows.
TEST_F(source_limits, SourceFilesThatAreNoFilesOrFarTooLarge) {
    const fs::path one_line = root() / "Engine/Source/Runtime/Core/Private/OneLine.cpp";
    {
        std::ofstream out(one_line, std::ios::binary);
        out << std::string(3 * 1024 * 1024, 'a') << "\nsecond\n";
    }
    const answer read = run("source", "read_file", {{"file_path", one_line.string()}, {"end_line", 1}});
    EXPECT_FALSE(read.is_error);
    EXPECT_LE(read.text.size(), tq::max_source_text_per_query + 200);
    EXPECT_TRUE(ends_with(read.text, "aaaa\n[truncated: source text is capped at 512 KiB per call; ask for fewer lines]\n"))
        << read.text.substr(read.text.size() - 200);
    // The line after it is still read, alone.
    EXPECT_EQ(run("source", "read_file", {{"file_path", one_line.string()}, {"start_line", 2}, {"end_line", 2}}).text,
              "--- Engine/Source/Runtime/Core/Private/OneLine.cpp (lines 2-2) ---\n    2 | second\n");

#ifndef _WIN32
    const fs::path pipe = root() / "Engine/Source/Runtime/Core/Private/Pipe.cpp";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    engine_sql("INSERT INTO files (id, path, module_id) VALUES (400, '" + pipe.string() + "', 10);"
               "INSERT INTO symbols (id, name, qualified_name, kind, file_id, line_start, line_end) VALUES "
               "(401, 'Piped', 'Piped', 'function', 400, 1, 3);");
    const answer file = run("source", "read_file", {{"file_path", pipe.string()}});
    EXPECT_EQ(file.text, "--- Engine/Source/Runtime/Core/Private/Pipe.cpp (lines 1-200) ---\n[Not read: '" + pipe.string() +
                             "' is not a regular file]\n");
    const answer symbol = run("source", "read_source", {{"symbol", "Piped"}});
    EXPECT_NE(symbol.text.find("is not a regular file]"), std::string::npos) << symbol.text;
    const answer context = run("source", "get_symbol_context", {{"symbol", "Piped"}});
    EXPECT_NE(context.text.find("is not a regular file]"), std::string::npos) << context.text;
#endif
}

// The index module holds the database locked while it rebuilds it: a query waits a little for it,
// and past that says so in its namespace's own form instead of "SQL error: database is locked".
class locked_index : public source_limits {
protected:
    void TearDown() override {
        tq::set_busy_timeout_for_tests(-1);
        if (writer) sqlite3_close(writer);
        source_limits::TearDown();
    }
    void lock(const fs::path& db) {
        ASSERT_EQ(sqlite3_open(db.c_str(), &writer), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void unlock() { ASSERT_EQ(sqlite3_exec(writer, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK); }
    sqlite3* writer = nullptr;
};

TEST_F(locked_index, AnswersInTheNamespacesFormThatTheIndexIsBeingRebuilt) {
    tq::set_busy_timeout_for_tests(0);
    lock(engine_db());
    const answer source = run("source", "search_source", {{"query", "Tick"}});
    EXPECT_TRUE(source.is_error);
    EXPECT_EQ(source.text, tq::index_rebuilding_text);
    const answer reflection = run("cppreflect", "get_uclass", {{"class_name", "APawn"}});
    EXPECT_TRUE(reflection.is_error);
    EXPECT_EQ(reflection.text, "{\n  \"success\": false,\n  \"error\": \"" + std::string(tq::index_rebuilding_text) + "\"\n}\n");
    unlock();
    sqlite3_close(writer);
    writer = nullptr;

    lock(project_db());
    const answer project = run("project", "get_stats");
    EXPECT_TRUE(project.is_error);
    EXPECT_EQ(project.parsed(), (json{{"error", tq::index_rebuilding_text}, {"success", false}}));
}

TEST_F(locked_index, AShortRebuildIsWaitedFor) {
    lock(engine_db());
    // The writer commits while the query waits within its busy timeout.
    std::thread release([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        unlock();
    });
    const answer source = run("source", "search_source", {{"query", "GetCount"}});
    release.join();
    EXPECT_FALSE(source.is_error) << source.text;
    EXPECT_EQ(source.text.rfind("=== Symbol Matches ===\n", 0), 0u) << source.text;
}

}  // namespace
}  // namespace offline_test
