// The cppreflect namespace over the fixture's reflection tables.
#include <gtest/gtest.h>

#include "offline/reflect_conventions.h"
#include "offline_fixture.h"

namespace offline_test {
namespace {

// Runs the actions of the cppreflect namespace against the fixture's tables and checks the JSON
// answers, from single classes and interface implementers to paged lists and the specifier census.
// Tests that expect success go through one helper that parses the answer, while those about
// errors, exact text or key order use the raw answer. Some tests change or drop tables with SQL
// first and then query, to reach fallbacks and missing-table errors. Paged tests feed next_cursor
// of one answer into the next call with the same filters.
class cppreflect : public offline_db {
protected:
    json ok(const std::string& action, const json& params = json::object()) {
        const answer result = run("cppreflect", action, params);
        EXPECT_FALSE(result.is_error) << action << " " << params << ": " << result.text;
        return result.parsed();
    }
};

TEST_F(cppreflect, GetUclassGoldenAnswer) {
    // The raw text is compared because a parsed json object would lose key order and indentation.
    // Names sort by bytes, so bHidden comes after Tags, as lower case follows upper case. Without
    // a module filter, Extra is listed although it belongs to OtherModule.
    const answer result = run("cppreflect", "get_uclass", {{"class_name", "AActor"}});
    ASSERT_FALSE(result.is_error) << result.text;
    // Line and path come from the symbol index; members sorted by name; keys in the documented order.
    EXPECT_EQ(result.text, R"({
  "success": true,
  "uclass": {
    "class_name": "AActor",
    "module_name": "Engine",
    "parent_class": "UObject",
    "source_path": "/UE/Engine/Source/Runtime/Engine/Classes/GameFramework/Actor.h",
    "source_line": 42,
    "flags": "BlueprintType:Config",
    "parent_chain": [
      "UObject"
    ],
    "uproperties": [
      {
        "property_name": "Extra",
        "property_type": "int32",
        "cpp_module": "OtherModule",
        "blueprint_visibility": "BlueprintReadWrite",
        "specifiers": ""
      },
      {
        "property_name": "RootComponent",
        "property_type": "USceneComponent*",
        "cpp_module": "Engine",
        "blueprint_visibility": "BlueprintReadOnly",
        "specifiers": "VisibleAnywhere"
      },
      {
        "property_name": "Tags",
        "property_type": "TArray<FName>",
        "cpp_module": "Engine",
        "blueprint_visibility": "BlueprintReadWrite",
        "specifiers": "EditAnywhere"
      },
      {
        "property_name": "bHidden",
        "property_type": "bool",
        "cpp_module": "Engine",
        "blueprint_visibility": "",
        "specifiers": "EditAnywhere"
      }
    ],
    "ufunctions": [
      {
        "function_name": "GetOwner",
        "return_type": "AActor*",
        "blueprint_callable": true,
        "cpp_module": "Engine",
        "specifiers": "BlueprintCallable"
      },
      {
        "function_name": "K2_DestroyActor",
        "return_type": "void",
        "blueprint_callable": true,
        "cpp_module": "Engine",
        "specifiers": "BlueprintCallable"
      },
      {
        "function_name": "Tick",
        "return_type": "void",
        "blueprint_callable": false,
        "cpp_module": "Engine",
        "specifiers": ""
      }
    ]
  }
}
)");
}

TEST_F(cppreflect, GetUclassVariants) {
    // The module filters the class row and the members, not the parent chain.
    const json other = ok("get_uclass", {{"class_name", "AActor"}, {"module", "OtherModule"}});
    // A class that is not found under the given module is a successful answer with a null uclass,
    // not an error.
    EXPECT_TRUE(other["uclass"].is_null());
    const json engine = ok("get_uclass", {{"class_name", "AActor"}, {"module_name", "Engine"}});
    // Three of the four properties remain, because Extra belongs to OtherModule. The filter is
    // given here as module_name, which works like the module parameter above.
    EXPECT_EQ(engine["uclass"]["uproperties"].size(), 3u);
    EXPECT_EQ(ok("get_uclass", {{"class_name", "APawn"}})["uclass"]["parent_chain"], json({"AActor", "UObject"}));
    // A class that names itself as parent appears once and the walk ends there, so a cycle in the
    // table cannot loop.
    EXPECT_EQ(ok("get_uclass", {{"class_name", "USelfParent"}})["uclass"]["parent_chain"], json({"USelfParent"}));
    EXPECT_EQ(ok("get_uclass", {{"class_name", "UObject"}})["uclass"]["parent_chain"], json::array());
    // A name given as an array arrives as positional arguments.
    EXPECT_EQ(ok("get_uclass", {{"class_name", {"", "APawn"}}})["uclass"]["class_name"], "APawn");

    // Twenty rows link C0 to C1 and so on up to C20. Walking up from C0 would give twenty parents,
    // but the chain is cut at 16 names, C1 to C16, so index 15 holds C16.
    std::string chain_sql;
    for (int i = 0; i < 20; ++i) {
        chain_sql += "INSERT INTO reflect_uclasses VALUES ('C" + std::to_string(i) + "', 'Deep', 'C" + std::to_string(i + 1) +
                     "', '/d.h', 1, '');";
    }
    engine_sql(chain_sql);
    const json deep = ok("get_uclass", {{"class_name", "C0"}});
    ASSERT_EQ(deep["uclass"]["parent_chain"].size(), 16u);
    EXPECT_EQ(deep["uclass"]["parent_chain"][15], "C16");

    // Without a matching symbol the fallbacks give 0 and empty text.
    engine_sql("INSERT INTO reflect_uclasses VALUES ('ULonely', 'Engine', '', '', 0, '');");
    const json lonely = ok("get_uclass", {{"class_name", "ULonely"}});
    EXPECT_EQ(lonely["uclass"]["source_line"], 0);
    EXPECT_EQ(lonely["uclass"]["source_path"], "");
}

TEST_F(cppreflect, MissingTablesAndNames) {
    struct miss_case {
        const char* action;
        json params;
        std::string error;
    };
    // These run while the tables still exist, so the errors come from the missing name alone.
    const std::vector<miss_case> before_drop = {
        {"get_uclass", json::object(), "`class_name` is required."},
        {"find_interface_impls", json::object(), "`interface_name` is required."},
        {"find_class_specifier", json::object(), "`specifier_name` is required."},
    };
    for (const auto& c : before_drop) {
        const answer result = run("cppreflect", c.action, c.params);
        EXPECT_TRUE(result.is_error);
        EXPECT_EQ(result.parsed()["error"], c.error) << c.action;
    }
    // All four tables go at once, so the table named in each message shows which one that action
    // requires.
    engine_sql(
        "DROP TABLE reflect_uclasses; DROP TABLE reflect_uproperties; DROP TABLE reflect_ufunctions; DROP TABLE "
        "reflect_uinterface_impls;");
    // Here the error member holds only the table name, and the loop below builds the full message
    // around it.
    const std::vector<miss_case> after_drop = {
        {"get_uclass", {{"class_name", "AActor"}}, "reflect_uclasses"},
        {"find_interface_impls", {{"interface_name", "UNavAgentInterface"}}, "reflect_uinterface_impls"},
        {"list_uproperties", json::object(), "reflect_uproperties"},
        {"list_ufunctions", json::object(), "reflect_ufunctions"},
        {"find_class_specifier", {{"specifier_name", "Abstract"}}, "reflect_uclasses"},
        {"list_class_specifiers", json::object(), "reflect_uclasses"},
    };
    for (const auto& c : after_drop) {
        const answer result = run("cppreflect", c.action, c.params);
        EXPECT_TRUE(result.is_error) << c.action;
        EXPECT_EQ(result.text, "{\n  \"success\": false,\n  \"error\": \"" + c.error +
                                   " not in EngineSource.db. Build the project + rebuild_reflection_index in-editor.\"\n}\n")
            << c.action;
    }
}

TEST_F(cppreflect, OptionalTablesMissingLeaveMembersEmpty) {
    // One member table and the symbol index are dropped while the class table stays, so the class
    // is still answered. Its properties become an empty array, the functions remain, and the line
    // and path that came from symbols fall back to 0 and empty text.
    engine_sql("DROP TABLE reflect_uproperties; DROP TABLE symbols;");
    const json result = ok("get_uclass", {{"class_name", "AActor"}});
    EXPECT_EQ(result["uclass"]["uproperties"], json::array());
    EXPECT_EQ(result["uclass"]["ufunctions"].size(), 3u);
    EXPECT_EQ(result["uclass"]["source_line"], 0);
    EXPECT_EQ(result["uclass"]["source_path"], "");
    EXPECT_EQ(ok("list_ufunctions", {{"class_name", "AActor"}})["ufunctions"][0]["source_line"], 0);
}

TEST_F(cppreflect, FindInterfaceImpls) {
    const json result = ok("find_interface_impls", {{"interface_name", "UNavAgentInterface"}});
    // Parsing makes the order of keys irrelevant, but the order of the array still counts: APawn
    // stands before AActor, so the rows are not sorted by class name. An implementer without a
    // known source path is listed with an empty one instead of being left out.
    EXPECT_EQ(result, json::parse(R"({"success": true, "interface_name": "UNavAgentInterface", "implementers": [
        {"implementing_class": "APawn", "cpp_module": "Engine", "source_path": "/UE/Pawn.h"},
        {"implementing_class": "AActor", "cpp_module": "OtherModule", "source_path": ""}]})"));
    // An interface without implementers gives an empty array and not an error.
    EXPECT_EQ(ok("find_interface_impls", {{"interface_name", "UNone"}})["implementers"], json::array());
}

// The class table only adds source paths; an index without it still lists the implementers.
TEST_F(cppreflect, FindInterfaceImplsWithoutTheClassTable) {
    engine_sql("DROP TABLE reflect_uclasses;");
    const json result = ok("find_interface_impls", {{"interface_name", "UNavAgentInterface"}});
    ASSERT_TRUE(result.contains("implementers")) << result;
    EXPECT_EQ(result["implementers"], json::parse(R"([
        {"implementing_class": "APawn", "cpp_module": "Engine", "source_path": ""},
        {"implementing_class": "AActor", "cpp_module": "OtherModule", "source_path": ""}])"));
}

TEST_F(cppreflect, ListUpropertiesPages) {
    // Five properties at two per page give pages of 2, 2 and 1 rows.
    const json first = ok("list_uproperties", {{"limit", 2}});
    ASSERT_EQ(first["uproperties"].size(), 2u);
    EXPECT_EQ(first["uproperties"][0]["property_name"], "Extra");
    EXPECT_EQ(first["total_estimate"], 5);
    ASSERT_TRUE(first.contains("next_cursor"));

    const json second = ok("list_uproperties", {{"limit", 2}, {"cursor", first["next_cursor"]}});
    EXPECT_EQ(second["uproperties"][0]["property_name"], "Tags");
    // The total is reported on the first page only. Later pages carry it inside the cursor, as the
    // decoded state below shows.
    EXPECT_FALSE(second.contains("total_estimate"));
    tq::CursorState state;
    std::string message;
    ASSERT_TRUE(tq::decode_cursor(second["next_cursor"], state, message));
    // Page indexes start at 0, so the cursor returned with the second page points to index 2, the
    // third page.
    EXPECT_EQ(state.p, 2);
    EXPECT_EQ(state.tc, 5);

    const json third = ok("list_uproperties", {{"limit", 2}, {"cursor", second["next_cursor"]}});
    // One row is fewer than the limit of 2, which marks the last page, so no further cursor is
    // given.
    EXPECT_EQ(third["uproperties"].size(), 1u);
    EXPECT_FALSE(third.contains("next_cursor"));

    // Visible only: 3 of 5; a page exactly full leads to an empty last page without a cursor.
    const json visible = ok("list_uproperties", {{"blueprint_visible_only", true}, {"limit", 3}});
    EXPECT_EQ(visible["total_estimate"], 3);
    ASSERT_TRUE(visible.contains("next_cursor"));
    const json empty =
        ok("list_uproperties", {{"blueprint_visible_only", true}, {"limit", 3}, {"cursor", visible["next_cursor"]}});
    EXPECT_EQ(empty["uproperties"], json::array());
    EXPECT_FALSE(empty.contains("next_cursor"));

    // The cursor is bound to the filters, not to the action.
    const answer mismatch = run("cppreflect", "list_uproperties", {{"limit", 2}, {"blueprint_visible_only", true}, {"cursor", first["next_cursor"]}});
    EXPECT_TRUE(mismatch.is_error);
    EXPECT_EQ(mismatch.text, "{\n  \"success\": false,\n  \"error\": \"Cursor filter mismatch; restart pagination without "
                             "`cursor`.\",\n  \"error_code\": \"INVALID_CURSOR\"\n}\n");
    // The same cursor is accepted by another action, because both calls have the same filters.
    EXPECT_FALSE(run("cppreflect", "list_ufunctions", {{"limit", 2}, {"cursor", first["next_cursor"]}}).is_error);
    EXPECT_TRUE(run("cppreflect", "list_ufunctions", {{"cursor", "not base64!"}}).is_error);
    // An empty cursor is no cursor.
    EXPECT_EQ(ok("list_uproperties", {{"cursor", ""}})["total_estimate"], 5);
}

TEST_F(cppreflect, ListUfunctionsFiltersAndSourceLines) {
    const json all = ok("list_ufunctions", {{"class_name", "AActor"}});
    ASSERT_EQ(all["ufunctions"].size(), 3u);
    EXPECT_EQ(all["ufunctions"][0]["function_name"], "GetOwner");
    EXPECT_EQ(all["ufunctions"][0]["source_line"], 300);  // the method of AActor, not UOther's function
    EXPECT_EQ(all["ufunctions"][1]["source_line"], 120);
    EXPECT_EQ(all["ufunctions"][2]["source_line"], 0);
    EXPECT_EQ(all["total_estimate"], 3);
    const json callable = ok("list_ufunctions", {{"blueprint_callable_only", true}});
    // Only GetOwner and K2_DestroyActor are callable. The estimate counts the filtered rows, not
    // the whole table.
    EXPECT_EQ(callable["total_estimate"], 2);
    // A function without class takes the first function symbol of its name.
    const json free = ok("list_ufunctions", {{"limit", 1}});
    EXPECT_EQ(free["ufunctions"][0]["function_name"], "FreeFunction");
    EXPECT_EQ(free["ufunctions"][0]["source_line"], 950);
}

TEST_F(cppreflect, FindClassSpecifier) {
    struct specifier_case {
        std::string specifier;
        std::vector<std::string> classes;
        std::string effective;
    };
    // Whole tokens are matched without regard to case, so "Blueprint" finds nothing although
    // BlueprintType is stored. A colon joins tokens that must stand together, and only UObject has
    // Abstract followed by BlueprintType. Blueprintable is searched under the stored name
    // IsBlueprintBase, which the answer reports as effective_token.
    const std::vector<specifier_case> cases = {
        {"Blueprintable", {"APawn"}, "IsBlueprintBase"},
        {"BlueprintType", {"UObject", "AActor", "APawn", "UMinimal"}, ""},
        {"blueprinttype", {"UObject", "AActor", "APawn", "UMinimal"}, ""},
        {"abstract", {"UObject", "UMinimal"}, ""},
        {"Abstract:BlueprintType", {"UObject"}, ""},
        {"Blueprint", {}, ""},
    };
    for (const auto& c : cases) {
        const json result = ok("find_class_specifier", {{"specifier_name", c.specifier}});
        std::vector<std::string> names;
        for (const auto& cls : result["uclasses"]) names.push_back(cls["class_name"]);
        // Both lists are sorted before comparing, so this test says nothing about the order in
        // which classes are returned.
        std::sort(names.begin(), names.end());
        auto expected = c.classes;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << c.specifier;
        // The empty default makes an absent effective_token equal to the empty text in the table,
        // so the member is expected only where the searched token differs from the given one.
        EXPECT_EQ(result.value("effective_token", ""), c.effective) << c.specifier;
        // The known tokens are offered only when the first page finds no class.
        EXPECT_EQ(result.contains("known_tokens"), c.classes.empty()) << c.specifier;
    }
    const answer ordered = run("cppreflect", "find_class_specifier", {{"specifier_name", "Blueprintable"}});
    // The ordered form is needed here because plain json sorts its keys and would hide the order
    // of the answer.
    const ordered_json document = ordered.ordered();
    std::vector<std::string> keys;
    for (const auto& item : document.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"success", "specifier_name", "effective_token", "uclasses"}));

    const json minimal = ok("find_class_specifier", {{"specifier_name", "MINIMALAPI"}, {"limit", 1}});
    EXPECT_EQ(minimal["token_stored"], false);
    EXPECT_EQ(minimal["note"].get<std::string>().rfind("\"MINIMALAPI\" is a C++ UCLASS specifier that UHT", 0), 0u);
    EXPECT_FALSE(minimal.contains("next_cursor"));
    // All five tokens of the census are listed although the limit is 1, so the limit applies to
    // classes and not to this list.
    EXPECT_EQ(minimal["known_tokens"].size(), 5u);

    // Paged by one; a page reached by cursor never lists the known tokens.
    const json page1 = ok("find_class_specifier", {{"specifier_name", "BlueprintType"}, {"limit", 4}});
    ASSERT_TRUE(page1.contains("next_cursor"));
    const json page2 = ok("find_class_specifier", {{"specifier_name", "BlueprintType"}, {"limit", 4}, {"cursor", page1["next_cursor"]}});
    EXPECT_EQ(page2["uclasses"], json::array());
    EXPECT_FALSE(page2.contains("known_tokens"));
    EXPECT_FALSE(page2.contains("next_cursor"));
}

TEST_F(cppreflect, ListClassSpecifiersCensus) {
    const answer result = run("cppreflect", "list_class_specifiers");
    ASSERT_FALSE(result.is_error);
    // Counted once per class, empty pieces dropped, case kept apart, ties in byte order.
    EXPECT_EQ(result.parsed(), json::parse(R"({"success": true, "distinct_count": 5, "specifiers": [
        {"token": "BlueprintType", "count": 4}, {"token": "Abstract", "count": 2}, {"token": "Config", "count": 1},
        {"token": "IsBlueprintBase", "count": 1}, {"token": "abstract", "count": 1}]})"));
    // Classes whose flags are NULL count as having no tokens, so the census is empty but still
    // succeeds.
    engine_sql("UPDATE reflect_uclasses SET flags = NULL;");
    EXPECT_EQ(ok("list_class_specifiers")["distinct_count"], 0);
}

}  // namespace
}  // namespace offline_test
