// The report actions of the source namespace: signatures, symbol context, verification, module
// info and include paths, as golden answers over the fixture engine tree.
#include <gtest/gtest.h>

#include "offline/source_lookup.h"
#include "offline_fixture.h"

namespace offline_test {
namespace {

// The sentence the reports append while the stored indexer version is below 6; the fixture's index
// says 3. An ordinary answer carries it on a last line of its own, while an error carries it
// without the leading "NOTE: ", six characters, hence note.substr(6) in the error cases. After a
// test sets the version to 6, no note is expected.
const std::string note =
    "NOTE: index was built by an older parser (v3 < v6) and is missing symbols (wrapped base clauses, UCLASS/USTRUCT "
    "members, out-of-line definitions) \xE2\x80\x94 run source.trigger_reindex for this engine";
const std::string h = "Engine/Source/Runtime/Core/Public/Widget.h";

class source_reports : public source_db {};

// A Public folder decides before Classes, whichever comes first in the path:
// /a/Classes/x/Public/B.h gives B.h, while /a/Public/x/Classes/B.h keeps x/Classes/B.h.
// Backslashes come out as slashes, and a path with no known folder falls back to its file name. A
// Private header still gets a path but is marked as not includable.
TEST(source_include_path, HeaderIncludePath) {
    struct include_case {
        const char* path;
        const char* module;
        const char* include;
        bool includable;
        const char* warning;
    } cases[] = {
        {"D:\\UE\\Engine\\Source\\Runtime\\Engine\\Classes\\GameFramework\\Actor.h", "", "GameFramework/Actor.h", true, ""},
        {"/a/Classes/x/Public/B.h", "", "B.h", true, ""},
        {"/a/Public/x/Classes/B.h", "", "x/Classes/B.h", true, ""},
        {"/a/Internal/I.h", "", "I.h", true, ""},
        {"/r/Private/Foo/Bar.h", "Renderer", "Foo/Bar.h", false,
         "Private header -- not includable outside Renderer; same-module include shown"},
        {"/r/Private/Bar.h", "", "Bar.h", false, "Private header -- not includable outside its module; same-module include shown"},
        {"/x/y/Loose.h", "M", "Loose.h", true, ""},
        {"Bare.h", "", "Bare.h", true, ""},
        {"<unknown>", "", "<unknown>", true, ""},
    };
    for (const auto& each : cases) {
        const tq::IncludePath include = tq::header_include_path(each.path, each.module);
        EXPECT_EQ(include.path, each.include) << each.path;
        EXPECT_EQ(include.includable, each.includable) << each.path;
        EXPECT_EQ(include.warning, each.warning) << each.path;
    }
}

// Line numbers come from the index: the lowest 32-bit one is read from the file's start, no overflow.
TEST_F(source_reports, LowestStoredLineNumberReadsFromTheStart) {
    // -2147483648 is the smallest 32-bit integer, so subtracting a margin from it in that type
    // would overflow. File 100 is the header, which holds no Zap, so the right answer is a plain
    // miss.
    engine_sql("INSERT INTO source_fts (text, file_id, line_number) VALUES ('void Zap();', 100, -2147483648);");
    check("get_signature", {
        {{{"symbol", "UWidget::Zap"}}, true, "No signature found for 'UWidget::Zap'. " + note.substr(6)},
        {{{"symbol", "Zap"}}, true, "No signature found for 'Zap'. " + note.substr(6)},
    });
    // The full-text row alone confirms nothing. UWidget has a class row, so the qualified name
    // gets the class-only answer with the class's include, while the bare name is not found.
    // Neither makes the answer an error.
    check("verify_symbols", {
        {{{"symbols", json::array({"UWidget::Zap", "Zap"})}}, false,
         "UWidget::Zap: class exists, method NOT CONFIRMED | #include \"Widget.h\"\nZap: NOT FOUND\n" + note + "\n"},
    });
}

TEST_F(source_reports, GetSignature) {
    // The label under each signature tells where it was found: column is the text stored with the
    // symbol, class_body a line read from the class's range in the file. A bare class name is
    // answered with its constructor, and a limit of 0 counts as a miss.
    check("get_signature", {
        {{{"symbol", "UWidget::Tick"}}, false, "void Tick(float DeltaTime)\n  // column @ " + h + ":6\n" + note + "\n"},
        {{{"symbol", "UWidget::UWidget"}}, false, "UWidget()\n  // class_body @ " + h + ":8\n" + note + "\n"},
        // No stored signature for this qualified name: the source lines, each text once.
        {{{"symbol", "FTimer::Tick"}}, true, "No signature found for 'FTimer::Tick'. " + note.substr(6)},
        {{{"symbol", "UWidget"}}, false, "UWidget()\n  // class_body @ " + h + ":8\n" + note + "\n"},
        {{{"symbol", "UWidget::Tick"}, {"limit", 0}}, true, "No signature found for 'UWidget::Tick'. " + note.substr(6)},
        {{{"symbol", "Nothing"}}, true, "No signature found for 'Nothing'. " + note.substr(6)},
        {json::object(), true, "get_signature requires a symbol argument"},
    });
    // Stage 2 reads the class body when the stored signature is unusable.
    engine_sql("UPDATE symbols SET signature = 'void Tick(float DeltaTime) { }' WHERE id = 101;"
               "UPDATE meta SET value = '6' WHERE key = 'source_indexer_version';");
    // The bare name is answered from the indexed source lines, labelled declaration_read. The
    // header's declaration comes before the definition in the .cpp, so a limit of 1 keeps the
    // header's.
    check("get_signature", {
        {{{"symbol", "UWidget::Tick"}}, false, "void Tick(float DeltaTime)\n  // class_body @ " + h + ":6\n"},
        {{{"symbol", "Tick"}}, false,
         "void Tick(float DeltaTime)\n  // declaration_read @ " + h + ":6\nvoid UWidget::Tick(float DeltaTime)\n  // "
         "declaration_read @ " + cpp + ":3\n"},
        {{{"symbol", "Tick"}, {"limit", 1}}, false, "void Tick(float DeltaTime)\n  // declaration_read @ " + h + ":6\n"},
    });
    // A class without a declared constructor is named as such.
    engine_sql("INSERT INTO symbols (id, name, qualified_name, kind, file_id, line_start, line_end) VALUES "
               "(200, 'FEmpty', 'FEmpty', 'Struct', 100, 1, 2);");
    // The kind is stored as 'Struct' but printed in lower case.
    check("get_signature", {
        {{{"symbol", "FEmpty"}}, true,
         "'FEmpty' is a struct, not a function (no declared constructor found). Use source.read_source (members_only) or "
         "source.get_include_path."},
    });
}

TEST_F(source_reports, GetSymbolContext) {
    check("get_symbol_context", {
        {{{"symbol", "GetCount"}, {"context_lines", 1}}, false,
         "--- UWidget::GetCount ---\nFile: " + h + " (lines 7-7)\nSignature: int32 GetCount() const\n\n" +
             tq::read_file_lines(header(), 6, 8) + "\n"},
        {{{"symbol", "UWidget"}}, false,
         "--- UWidget ---\nFile: " + h + " (lines 3-9)\nDocstring: A widget.\n\n" + tq::read_file_lines(header(), 1, 19) + "\n"},
        {{{"symbol", "UWidget"}, {"context_lines", 0}}, false,
         "--- UWidget ---\nFile: " + h + " (lines 3-9)\nDocstring: A widget.\n\n" + tq::read_file_lines(header(), 3, 9) + "\n"},
        // A huge context cannot overflow the excerpt's line numbers.
        {{{"symbol", "GetCount"}, {"context_lines", 2147483647}}, false,
         "--- UWidget::GetCount ---\nFile: " + h + " (lines 7-7)\nSignature: int32 GetCount() const\n\n" +
             tq::read_file_lines(header(), 1, 9) + "\n"},
        {{{"symbol", "Nope::Missing"}}, true, "No symbol found matching 'Nope::Missing'."},
        {json::object(), true, "get_symbol_context requires a symbol argument"},
    });
    // Five rows of one name print three blocks, multi-line rows first.
    const answer ticks = run("source", "get_symbol_context", {{"symbol", "Tick"}, {"context_lines", 0}});
    // Blocks with the same file and range are not merged, so the .cpp excerpt appears twice. Those
    // blocks have no signature line and go straight from the file line to the excerpt.
    EXPECT_EQ(ticks.text,
              "--- UWidget::Tick ---\nFile: " + cpp + " (lines 3-6)\n\n" + tq::read_file_lines(source(), 3, 6) +
                  "\n\n--- UWidget::Tick ---\nFile: " + cpp + " (lines 3-6)\n\n" +
                  tq::read_file_lines(source(), 3, 6) + "\n\n--- UWidget::Tick ---\nFile: " + h +
                  " (lines 6-6)\nSignature: void Tick(float DeltaTime)\n\n" + tq::read_file_lines(header(), 6, 6) + "\n");
}

TEST_F(source_reports, VerifySymbols) {
    check("verify_symbols", {
        {{{"symbols", json::array({"UWidget::Tick", "Nope", "UWidget::Missing", "Tic"})}}, false,
         "UWidget::Tick: exists | #include \"Widget.h\" | void Tick(float DeltaTime)\nNope: NOT FOUND\n"
         "UWidget::Missing: class exists, method NOT CONFIRMED | #include \"Widget.h\"\nTic: NOT FOUND\n" + note + "\n"},
        {json::object(), true, "verify_symbols requires one or more symbol arguments"},
    });
    // Deprecation by the unqualified name; a header row is preferred to the class's first row;
    // a private header is marked.
    engine_sql("INSERT INTO symbol_deprecations (symbol_name, version) VALUES ('GetCount', '5.1');"
               "INSERT INTO symbols (id, name, qualified_name, kind, file_id, line_start, line_end) VALUES "
               "(40, 'FPriv', 'FPriv', 'class', 101, 1, 3), (41, 'FPriv', 'FPriv', 'class', 102, 1, 1);"
               "INSERT INTO files (id, path, module_id) VALUES (102, '/x/Engine/Source/Runtime/Core/Private/Priv.h', 10);"
               "UPDATE meta SET value = '6' WHERE key = 'source_indexer_version';");
    // symbols takes one string as well as an array. FPriv's first row lies in file 101, the .cpp,
    // yet the include comes from the second, in Priv.h.
    check("verify_symbols", {
        {{{"symbols", "UWidget::GetCount"}}, false,
         "UWidget::GetCount: exists | #include \"Widget.h\" | int32 GetCount() const | DEPRECATED\n"},
        {{{"symbols", "FPriv"}}, false, "FPriv: exists | #include \"Priv.h\" (NOT includable)\n"},
    });
}

TEST_F(source_reports, ModuleInfoAndIncludePath) {
    // The build file path is in Windows form to show that only its last part, Core.Build.cs,
    // reaches the answer. Module 11 has no files, type or path and stands for an empty module.
    engine_sql("UPDATE modules SET module_type = 'Runtime', build_cs_path = 'D:\\UE\\Core\\Core.Build.cs' WHERE id = 10;"
               "INSERT INTO modules (id, name) VALUES (11, 'Empty');");
    // An empty module keeps its labelled lines with blank values but drops the key classes
    // section. Names match by exact case, so 'core' is a miss.
    check("get_module_info", {
        {{{"module_name", "Core"}}, false,
         "Module: Core\nPath: Engine/Source/Runtime/Core\nType: Runtime\nFiles: 2\n\nSymbol counts by kind:\n  class: 1\n"
         "  function: 4\n\nKey classes:\n  UWidget (line 3)\n"},
        {{{"module_name", "Empty"}}, false, "Module: Empty\nPath: \nType: \nFiles: 0\n\nSymbol counts by kind:\n"},
        {{{"module_name", "core"}}, true, "No module found matching 'core'."},
        {json::object(), true, "get_module_info requires a module_name argument"},
    });
    // A member is answered with the header that declares it. Core's line ends with the build file
    // name set above, while Engine's ends without one.
    check("get_include_path", {
        {{{"symbol", "UWidget::Tick"}}, false,
         "#include \"Widget.h\"\nModule: Core\nModule 'Core' -- add to your Build.cs deps (Core.Build.cs)\n"},
        {{{"symbol", "AActor"}}, false,
         "#include \"GameFramework/Actor.h\"\nModule: Engine\nModule 'Engine' -- add to your Build.cs deps\n"},
        {{{"symbol", "Zzz"}}, true, "No symbol found matching 'Zzz'."},
        {json::object(), true, "get_include_path requires a symbol argument"},
    });
}

}  // namespace
}  // namespace offline_test
