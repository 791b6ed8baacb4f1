// References, callers, callees and the class hierarchy of the source namespace.
#include <gtest/gtest.h>

#include "offline_fixture.h"

namespace offline_test {
namespace {

// Checks the queries that follow links between symbols: who refers to or calls a function, what it
// calls, and the classes above and below a class. The rows here add a small call graph and an
// inheritance tree, with one cycle, to the index of the base fixture, whose rows 100 and 102 they
// point to. Each test then compares complete answers, and the last one removes tables to see that
// a failing statement is reported.
const char* const reference_rows = R"sql(
INSERT INTO symbols (id, name, qualified_name, kind, file_id, line_start, line_end) VALUES
  (110, 'Update', 'UWidget::Update', 'function', 101, 10, 20),
  (111, 'Render', 'URenderer::Render', 'function', 101, 30, 40),
  (120, 'UBase', 'UBase', 'class', 100, 1, 2),
  (121, 'URoot', 'URoot', 'class', 100, 1, 2),
  (122, 'UChildA', 'UChildA', 'class', 100, 1, 2),
  (123, 'UChildB', 'UChildB', 'struct', 100, 1, 2),
  (124, 'UGrand', 'UGrand', 'class', 100, 1, 2),
  (125, 'UCycleA', 'UCycleA', 'class', 100, 1, 2),
  (126, 'UCycleB', 'UCycleB', 'class', 100, 1, 2);
INSERT INTO "references" (from_symbol_id, to_symbol_id, ref_kind, line, file_id) VALUES
  (110, 102, 'call', 12, 101),
  (111, 102, 'call', 33, 101),
  (111, 100, 'type', 31, 101),
  (110, 102, 'address', 14, 101),
  (110, 111, 'call', 15, 101);
-- UWidget -> UBase -> URoot; UChildA and UChildB derive from UWidget; UGrand from UChildA.
INSERT INTO inheritance (child_id, parent_id) VALUES
  (100, 120), (120, 121), (122, 100), (123, 100), (124, 122), (125, 126), (126, 125);
)sql";

class source_references : public source_db {
protected:
    // The base setup has to come first, since it creates the tables that these rows go into.
    void SetUp() override {
        source_db::SetUp();
        engine_sql(reference_rows);
    }
};

TEST_F(source_references, ReferencesCallersCallees) {
    check("find_references", {
        {{{"symbol", "UWidget::Tick"}}, false,
         "[address] " + cpp + ":14 (from Update)\n[call] " + cpp + ":12 (from Update)\n[call] " + cpp + ":33 (from Render)\n"},
        {{{"symbol", "UWidget::Tick"}, {"ref_kind", "call"}, {"limit", 1}}, false, "[call] " + cpp + ":12 (from Update)\n"},
        {{{"symbol", "UWidget"}}, false, "[type] " + cpp + ":31 (from Render)\n"},
        {{{"symbol", "GetCount"}}, false, "No references found for 'GetCount'.\n"},
        {{{"symbol", "UWidget::Tick"}, {"limit", 0}}, false, "No references found for 'UWidget::Tick'.\n"},
        {{{"symbol", "UWidget::Tick"}, {"limit", -1}}, false,
         "[address] " + cpp + ":14 (from Update)\n[call] " + cpp + ":12 (from Update)\n[call] " + cpp + ":33 (from Render)\n"},
        {{{"symbol", "Zzz"}}, true, "No symbol found matching 'Zzz'."},
        {json::object(), true, "find_references requires a symbol argument"},
    });
    check("find_callers", {
        {{{"symbol", "UWidget::Tick"}}, false, "Update -- " + cpp + ":12\nRender -- " + cpp + ":33\n"},
        {{{"symbol", "Update"}}, false, "No callers found for 'Update'.\n"},
        // A class is no function.
        {{{"symbol", "UChildA"}}, true, "No function found matching 'UChildA'."},
        {json::object(), true, "find_callers requires a symbol argument"},
    });
    check("find_callees", {
        {{{"symbol", "Update"}}, false, "Tick -- " + cpp + ":12\nRender -- " + cpp + ":15\n"},
        {{{"symbol", "Render"}}, false, "Tick -- " + cpp + ":33\n"},
        {{{"symbol", "GetCount"}}, false, "No callees found for 'GetCount'.\n"},
    });
}

TEST_F(source_references, ClassHierarchy) {
    // Starts every answer about UWidget, and is the whole answer when the direction selects
    // neither section.
    const std::string head = "UWidget (Engine/Source/Runtime/Core/Public/Widget.h)\n";
    // Each level is indented by two more spaces, and a class is followed by its own descendants
    // before its siblings, so UGrand comes before UChildB. Depth 0 still prints the section, with
    // "(none)". Directions are case-sensitive: "Up" selects nothing. In the cycle, UCycleA turns
    // up once as its own ancestor and the walk then stops, so the default depth does not repeat
    // the pair.
    check("get_class_hierarchy", {
        {{{"symbol", "UWidget"}}, false,
         head + "\nAncestors:\n  <- UBase\n    <- URoot\n\nDescendants:\n  -> UChildA\n    -> UGrand\n  -> UChildB\n"},
        {{{"symbol", "UWidget"}, {"depth", 1}}, false, head + "\nAncestors:\n  <- UBase\n\nDescendants:\n  -> UChildA\n  -> UChildB\n"},
        {{{"symbol", "UWidget"}, {"depth", 0}, {"direction", "up"}}, false, head + "\nAncestors:\n  (none)\n"},
        {{{"symbol", "UWidget"}, {"direction", "down"}, {"depth", 2147483647}}, false,
         head + "\nDescendants:\n  -> UChildA\n    -> UGrand\n  -> UChildB\n"},
        {{{"symbol", "UWidget"}, {"direction", ""}}, false, head},
        {{{"symbol", "UWidget"}, {"direction", "Up"}}, false, head},
        {{{"symbol", "UCycleA"}, {"direction", "up"}}, false,
         "UCycleA (Engine/Source/Runtime/Core/Public/Widget.h)\n\nAncestors:\n  <- UCycleB\n    <- UCycleA\n"},
        {{{"symbol", "Update"}}, true, "No class/struct found matching 'Update'."},
        {json::object(), true, "get_class_hierarchy requires a symbol argument"},
    });
}

}  // namespace
}  // namespace offline_test

namespace offline_test {
namespace {

// A statement that cannot run is an error answer, never an empty "nothing found".
TEST_F(source_references, BrokenStatementsAreErrors) {
    // The symbols table stays, so names still resolve and the failure comes from the later
    // statement. The first two cases need the references table, the other two the modules table.
    engine_sql("DROP TABLE \"references\"; DROP TABLE modules;");
    struct broken_case {
        const char* action;
        json params;
    } cases[] = {
        {"find_callers", {{"symbol", "UWidget::Tick"}}},
        {"find_references", {{"symbol", "UWidget"}}},
        {"search_source", {{"query", "Tick"}, {"module", "Core"}}},
        {"get_module_info", {{"module_name", "Core"}}},
    };
    for (const auto& each : cases) {
        const answer result = run("source", each.action, each.params);
        // An empty result would pass as a normal answer here, so the error flag is checked as well
        // as the start of the text. The text is compared by prefix because its end depends on
        // which table is gone.
        EXPECT_TRUE(result.is_error) << each.action << "\n" << result.text;
        // In the source namespace's own form: text, not JSON.
        EXPECT_EQ(result.text.rfind("Index query failed: no such table", 0), 0u) << each.action << "\n" << result.text;
    }
}

}  // namespace
}  // namespace offline_test
