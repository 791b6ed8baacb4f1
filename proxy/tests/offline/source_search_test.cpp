// Declaration search over the source files, symbol verification, signatures and the free-text
// search action of the source namespace.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "offline/index_db.h"
#include "offline/source_lookup.h"
#include "offline_fixture.h"

namespace offline_test {
namespace {

class source_search : public source_db {};

// The result tells what the text before a name makes of it: 0 is a use, as after "return", "=" or
// a dot; 1 may be a declaration, as after a type, a specifier or a qualifying "::"; 2 means only
// blanks stand before it, so the line alone does not decide.
TEST(source_declarations, OccurrenceContext) {
    struct context_case {
        const char* before;
        int expected;
    } cases[] = {
        {"return ", 0}, {"x = ", 0},      {"Obj.", 0},          {"Obj->", 0},       {"if (", 0},
        {"void AActor::", 1}, {"virtual void ", 1}, {"FString& ", 1}, {"    ", 2},        {"", 2},
        {"else ", 1},   {"co_await ", 0}, {"a, ", 0},           {"sizeof ", 0},     {"~", 1},
        {"TArray<int> ", 1}, {"x ? ", 0}, {"\t static ", 1},
    };
    for (const auto& each : cases) {
        const std::string line = std::string(each.before) + "Foo(x);";
        // The position is where the name starts, which is the length of the text before it.
        EXPECT_EQ(tq::occurrence_context(line, std::string(each.before).size()), each.expected) << "'" << each.before << "'";
    }
    // A position past the end of the line is answered with 0 instead of being read. One just at
    // the end is valid and is judged by the "Foo" before it.
    EXPECT_EQ(tq::occurrence_context("Foo", 4), 0);
    EXPECT_EQ(tq::occurrence_context("Foo", 3), 1);

    // The needle must not be the tail of a longer name, and only its first occurrence counts.
    EXPECT_EQ(tq::standalone_occurrence("void RealTick(); void Tick();", "Tick("), std::string::npos);
    // The result is the offset of the needle, so 0 is a hit and only npos is a miss. A "::" before
    // the name does not make it part of a longer one, as "Real" does.
    EXPECT_EQ(tq::standalone_occurrence("Tick(", "Tick("), 0u);
    EXPECT_EQ(tq::standalone_occurrence("::Tick(", "Tick("), 2u);
    EXPECT_EQ(tq::standalone_occurrence("Tic", "Tick("), std::string::npos);
}

// Lines are joined with runs of blanks reduced to one, up to the line that ends the declaration
// with a semicolon or opens a body, and that mark is dropped. A semicolon earlier in the line does
// not end it: "int x; void Foo();" stays whole. Macro continuation marks are removed, and without
// an end the text stops after 12 lines, as the 14 lines of "x" show.
TEST(source_declarations, DeclarationText) {
    using lines = std::vector<std::string>;
    struct text_case {
        lines source;
        // Index into the lines, counted from 0. One past the last line gives an empty text.
        std::size_t start;
        const char* expected;
    } cases[] = {
        {{"void Foo(int A,", "\t\tint B) const;", "next"}, 0, "void Foo(int A, int B) const"},
        {{"void Foo() {"}, 0, "void Foo()"},
        {{"#define X(a) \\", "   do(a); \\", "  end"}, 0, "#define X(a) do(a)"},
        {{"int x; void Foo();"}, 0, "int x; void Foo()"},
        {{"Foo(a(b), c));"}, 0, "Foo(a(b), c))"},
        {{"   ", "  "}, 0, ""},
        {{"a"}, 1, ""},
        {lines(14, "x"), 0, "x x x x x x x x x x x x"},
    };
    for (const auto& each : cases) {
        // The message prints the first line, so a case needs at least one source line.
        EXPECT_EQ(tq::declaration_text(each.source, each.start), each.expected) << each.source.front();
    }
}

TEST_F(source_search, DeclarationSearches) {
    tq::Connection connection;
    open(connection);
    sqlite3* db = connection.handle;
    tq::DeclarationHit hit;
    // The same hit object is passed to every search in this test, so what one call leaves behind
    // would show in the next.
    ASSERT_TRUE(tq::find_declaration_in_class(db, "UWidget", "Tick", hit));
    EXPECT_EQ(hit.text, "void Tick(float DeltaTime)");
    EXPECT_EQ(hit.path, header());
    EXPECT_EQ(hit.line, 6);
    // A miss has to clear the values left by the hit before it, line and text alike.
    EXPECT_FALSE(tq::find_declaration_in_class(db, "UWidget", "Missing", hit));
    EXPECT_EQ(hit.line, 0);
    EXPECT_TRUE(hit.text.empty());

    // With a class prefix only "UWidget::" lines in declaration context count.
    ASSERT_TRUE(tq::find_declaration_in_source(db, "UWidget::Tick", "Tick", "UWidget", 25, hit));
    EXPECT_EQ(hit.text, "void UWidget::Tick(float DeltaTime)");
    EXPECT_EQ(hit.path, source());
    EXPECT_EQ(hit.line, 3);
    // The index has rows for FTimer::Tick, but no source line carries the "FTimer::" prefix, and
    // the Tick lines of UWidget must not stand in for it.
    EXPECT_FALSE(tq::find_declaration_in_source(db, "FTimer::Tick", "Tick", "FTimer", 25, hit));
    ASSERT_TRUE(tq::find_declaration_in_source(db, "GetCount", "GetCount", "", 25, hit));
    EXPECT_EQ(hit.text, "int32 GetCount() const");
}

TEST_F(source_search, ClassBodyPrefersHeaders) {
    // A class row in a source file listed first still loses to the header's.
    engine_sql("INSERT INTO symbols (id, name, qualified_name, kind, file_id, line_start, line_end) VALUES "
               "(50, 'UWidget', 'UWidget', 'class', 101, 1, 6);");
    tq::Connection connection;
    open(connection);
    tq::DeclarationHit hit;
    ASSERT_TRUE(tq::find_declaration_in_class(connection.handle, "UWidget", "Tick", hit));
    EXPECT_EQ(hit.path, header());
}

// There are three outcomes: confirmed, class_only when the class is known but the member is not,
// and not_found. FTimer::Tick is confirmed by its symbol row although no signature can be found
// for it, so the two questions are answered separately.
TEST_F(source_search, VerifySymbol) {
    tq::Connection connection;
    open(connection);
    struct verify_case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"UWidget::Tick", "confirmed"},       // exact qualified function row
        {"FTimer::Tick", "confirmed"},
        {"UWidget::UWidget", "confirmed"},    // constructor in the class body
        {"UWidget", "confirmed"},
        {"GetCount", "confirmed"},
        {"UWidget::Missing", "class_only"},
        {"Nope::Missing", "not_found"},
        {"Missing", "not_found"},
        // Prefix hits of the full-text table confirm nothing.
        {"Tic", "not_found"},
        {"UWid::Missing", "not_found"},
    };
    for (const auto& each : cases) EXPECT_EQ(tq::verify_symbol(connection.handle, each.name), each.expected) << each.name;
}

TEST_F(source_search, LookupSignatureAndVersionWarning) {
    tq::Connection connection;
    open(connection);
    struct signature_case {
        const char* name;
        bool found;
        const char* signature;
        const char* label;
    } cases[] = {
        {"UWidget::Tick", true, "void Tick(float DeltaTime)", "column"},
        {"UWidget::UWidget", true, "UWidget()", "class_body"},
        {"UWidget", true, "UWidget()", "class_body"},
        {"GetCount", true, "int32 GetCount() const", "column"},
        {"FTimer::Tick", false, "", "unset"},
    };
    for (const auto& each : cases) {
        std::string signature;
        // A value no lookup returns, so the FTimer::Tick case can show that a miss leaves the
        // label untouched.
        std::string label = "unset";
        EXPECT_EQ(tq::lookup_signature(connection.handle, each.name, signature, label), each.found) << each.name;
        EXPECT_EQ(signature, each.signature) << each.name;
        EXPECT_EQ(label, each.label) << each.name;
    }
    // The warning comes without the "NOTE: " that the reports put before it.
    EXPECT_EQ(tq::indexer_version_warning(connection.handle),
              "index was built by an older parser (v3 < v6) and is missing symbols (wrapped base clauses, UCLASS/USTRUCT "
              "members, out-of-line definitions) \xE2\x80\x94 run source.trigger_reindex for this engine");
}

// The version is read as a leading number: blanks before it are skipped and text after it is
// ignored, so ' 5x' is 5. A missing row, text without a number and a value beyond 32 bits count as
// 0 and therefore warn. The comparison is by number, since as text '12' would sort before '6'.
TEST_F(source_search, VersionWarningReadsTheStoredVersion) {
    struct version_case {
        const char* sql;
        const char* version;  // empty: no warning
    } cases[] = {
        {"DELETE FROM meta WHERE key = 'source_indexer_version';", "0"},
        {"UPDATE meta SET value = '5' WHERE key = 'source_indexer_version';", "5"},
        {"UPDATE meta SET value = ' 5x' WHERE key = 'source_indexer_version';", "5"},
        {"UPDATE meta SET value = 'abc' WHERE key = 'source_indexer_version';", "0"},
        {"UPDATE meta SET value = '99999999999' WHERE key = 'source_indexer_version';", "0"},
        {"UPDATE meta SET value = '6' WHERE key = 'source_indexer_version';", ""},
        {"UPDATE meta SET value = '12' WHERE key = 'source_indexer_version';", ""},
    };
    for (const auto& each : cases) {
        // All cases share one database, so each starts again from a row holding 3. Without it, the
        // UPDATE cases would find no row after the DELETE case.
        engine_sql("DELETE FROM meta WHERE key = 'source_indexer_version'; INSERT INTO meta VALUES "
                   "('source_indexer_version', '3');");
        engine_sql(each.sql);
        tq::Connection connection;
        open(connection);
        const std::string warning = tq::indexer_version_warning(connection.handle);
        if (std::string(each.version).empty()) {
            EXPECT_EQ(warning, "") << each.sql;
        } else {
            // rfind with position 0 matches only at the start, so this checks the opening words
            // and the version in them.
            EXPECT_EQ(warning.rfind("index was built by an older parser (v" + std::string(each.version) + " < v6)", 0), 0u)
                << each.sql << "\n" << warning;
        }
    }
}

// Without symbol hits their heading is left out but the blank line stays, hence the leading line
// feed in some answers. Long source lines are cut at 120 characters: "Count = Count + 1; // " is
// 22, and 98 of the x's fill the rest. Queries made of search syntax or bare punctuation are
// ordinary misses, not errors.
TEST_F(source_search, SearchSource) {
    const std::string h = "Engine/Source/Runtime/Core/Public/Widget.h";
    const std::string cpp = "Engine/Source/Runtime/Core/Private/Widget.cpp";
    struct search_case {
        json params;
        bool is_error;
        std::string expected;
    } cases[] = {
        {{{"query", "GetCount"}}, false,
         "=== Symbol Matches ===\n  [function] UWidget::GetCount (" + h + ":7)\n         int32 GetCount() const\n\n"
         "=== Source Line Matches ===\n  " + h + ":7\n    int32 GetCount() const;\n"},
        // kind narrows the symbols only; the repeated source row prints once.
        {{{"query", "UWidget::Tick"}, {"symbol_kind", "class"}}, false,
         "\n=== Source Line Matches ===\n  " + cpp + ":3\n    void UWidget::Tick(float DeltaTime)\n"},
        {{{"query", "Count"}, {"module", "Core"}}, false,
         "\n=== Source Line Matches ===\n  " + cpp + ":5\n    Count = Count + 1; // " + std::string(98, 'x') +
             "...\n"},
        {{{"query", "Count"}, {"module", "Engine"}}, false, "No results found for 'Count'.\n"},
        {{{"query", "Count"}, {"limit", 0}}, false, "No results found for 'Count'.\n"},
        {{{"query", "\"*) OR (x"}}, false, "No results found for '\"*) OR (x'.\n"},
        {{{"query", ":: -"}}, false, "No results found for ':: -'.\n"},
        {json::object(), true, "search_source requires a query argument"},
    };
    for (const auto& each : cases) {
        const answer result = run("source", "search_source", each.params);
        EXPECT_EQ(result.is_error, each.is_error) << each.params.dump();
        EXPECT_EQ(result.text, each.expected) << each.params.dump();
    }
    // limit 1 gives one symbol hit and one source line; a negative limit is bounded, not refused.
    const answer one = run("source", "search_source", {{"query", "Tick"}, {"limit", 1}});
    // Seven line feeds are three for the symbol section (heading, symbol, signature), one for the
    // blank line and three for the source section (heading, place, text).
    EXPECT_EQ(std::count(one.text.begin(), one.text.end(), '\n'), 7) << one.text;
    // module joins the files of the module: FTimer::Tick's file has no row and drops out.
    const answer in_core = run("source", "search_source", {{"query", "Tick"}, {"module", "Core"}, {"kind", "function"}});
    EXPECT_EQ(in_core.text.find("FTimer"), std::string::npos) << in_core.text;
    // Without the module filter the same symbol is listed, with <unknown> in place of the missing
    // path.
    EXPECT_NE(run("source", "search_source", {{"query", "Tick"}}).text.find("[function] FTimer::Tick (<unknown>:1)\n"),
              std::string::npos);
    const answer all = run("source", "search_source", {{"query", "Count"}, {"limit", -1}});
    // The hit lies in a file without a row, so it also shows that source lines, like symbols, are
    // kept when their path is unknown.
    EXPECT_NE(all.text.find("<unknown>:1\n    Count\n"), std::string::npos) << all.text;
}

}  // namespace
}  // namespace offline_test
