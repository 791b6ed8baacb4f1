// check_deprecations: which record stands for a name, the link note, the indexer-version rule and
// the answers for an index without (or with an empty) deprecation table.
#include <gtest/gtest.h>

#include "offline_fixture.h"

namespace offline_test {
namespace {

// UObject::Spawn's record is filed before AActor::Spawn's; GetWorld has only UObject's record; Tick
// has an unlinked record before UWidget::Tick's own.
const char* const deprecation_rows = R"sql(
INSERT INTO symbols (id, name, qualified_name, kind, file_id, line_start, line_end) VALUES
  (130, 'GetWorld', 'UObject::GetWorld', 'function', 1, 10, 10),
  (131, 'GetWorld', 'AActor::GetWorld', 'function', 1, 20, 20),
  (132, 'Spawn', 'AActor::Spawn', 'function', 1, 30, 30),
  (133, 'Spawn', 'UObject::Spawn', 'function', 1, 40, 40);
INSERT INTO symbol_deprecations (symbol_name, version, message, kind, symbol_id) VALUES
  ('Spawn', '4.27', 'Use SpawnActor', 'UE_DEPRECATED', 133),
  ('Spawn', '5.0', 'Use SpawnActorDeferred', 'UE_DEPRECATED', 132),
  ('GetWorld', '5.2', 'Use GetWorldChecked', 'UE_DEPRECATED', 130),
  ('Tick', '5.3', 'Tick is old', 'UE_DEPRECATED', NULL),
  ('Tick', '5.4', 'Use TickComponent', 'DEPRECATED_FORGAME', 101),
  ('Inner::Name', '5.1', 'Nested', 'UE_DEPRECATED', NULL),
  ('Dangling', '5.5', 'Linked to nothing', 'UE_DEPRECATED', 4242);
)sql";

const std::string not_found = ": NOT FOUND in index \xE2\x80\x94 cannot determine\n";

class source_deprecations : public source_db {
protected:
    void SetUp() override {
        source_db::SetUp();
        engine_sql(deprecation_rows);
    }
    void set_indexer_version(const std::string& value) {
        engine_sql("DELETE FROM meta WHERE key = 'source_indexer_version';"
                   "INSERT INTO meta VALUES ('source_indexer_version', '" + value + "');");
    }
};

TEST_F(source_deprecations, OneLinePerSymbolInArgumentOrder) {
    check("check_deprecations", {
        {{{"symbols", json::array({"AActor::Spawn", "Spawn", "Tick", "UWidget::Tick", "Outer::Inner::Name", "GetCount",
                                   "Nope", "Dangling"})}},
         false,
         // The exact link wins over an earlier record; an unqualified name takes the first record, with
         // a note naming the symbol it was filed for; an unlinked record has no note.
         "AActor::Spawn: DEPRECATED (5.0) [UE_DEPRECATED] Use SpawnActorDeferred\n"
         "Spawn: DEPRECATED (4.27) [UE_DEPRECATED] Use SpawnActor (as UObject::Spawn)\n"
         "Tick: DEPRECATED (5.3) [UE_DEPRECATED] Tick is old\n"
         "UWidget::Tick: DEPRECATED (5.4) [DEPRECATED_FORGAME] Use TickComponent\n"
         "Outer::Inner::Name: DEPRECATED (5.1) [UE_DEPRECATED] Nested\n"
         "GetCount: not deprecated\n"
         "Nope" + not_found +
         "Dangling: DEPRECATED (5.5) [UE_DEPRECATED] Linked to nothing\n"},
        // A single text is one name; empty elements are no names.
        {{{"symbols", "GetCount"}}, false, "GetCount: not deprecated\n"},
        {{{"symbols", json::array({"", "Tick"})}}, false, "Tick: DEPRECATED (5.3) [UE_DEPRECATED] Tick is old\n"},
        {json::object(), true, "check_deprecations requires one or more symbol arguments"},
        {{{"symbols", json::array({""})}}, true, "check_deprecations requires one or more symbol arguments"},
    });
}

TEST_F(source_deprecations, ForeignRecordsStopCountingFromIndexerVersionFour) {
    // Before version 4 the record linked to UObject::GetWorld stands for every GetWorld.
    const std::string foreign = "AActor::GetWorld: DEPRECATED (5.2) [UE_DEPRECATED] Use GetWorldChecked (as UObject::GetWorld)\n";
    struct version_case {
        const char* value;
        std::string expected;
    } cases[] = {
        {"3", foreign},
        {"", foreign},
        {"abc", foreign},
        {"99999999999", foreign},
        {"4", "AActor::GetWorld: not deprecated\n"},
        {" 4th", "AActor::GetWorld: not deprecated\n"},
        {"12", "AActor::GetWorld: not deprecated\n"},
    };
    for (const auto& each : cases) {
        set_indexer_version(each.value);
        const answer result = run("source", "check_deprecations", {{"symbols", "AActor::GetWorld"}});
        EXPECT_FALSE(result.is_error) << each.value;
        EXPECT_EQ(result.text, each.expected) << "version '" << each.value << "'";
    }
    engine_sql("DELETE FROM meta WHERE key = 'source_indexer_version';");
    EXPECT_EQ(run("source", "check_deprecations", {{"symbols", "AActor::GetWorld"}}).text, foreign);

    // On a new index the unqualified name still takes the foreign record; a class that exists without
    // the member, and an unknown class, are not found.
    set_indexer_version("6");
    check("check_deprecations", {
        {{{"symbols", json::array({"GetWorld", "UWidget::GetWorld", "APawn::GetWorld", "AActor::Spawn"})}}, false,
         "GetWorld: DEPRECATED (5.2) [UE_DEPRECATED] Use GetWorldChecked (as UObject::GetWorld)\n"
         "UWidget::GetWorld" + not_found + "APawn::GetWorld" + not_found +
         "AActor::Spawn: DEPRECATED (5.0) [UE_DEPRECATED] Use SpawnActorDeferred\n"},
    });
}

TEST_F(source_deprecations, MissingEmptyAndBrokenIndexes) {
    const std::string empty =
        "Deprecation index is empty (schema v2 landed but not yet populated). Run source.trigger_reindex to populate it.\n";
    engine_sql("DELETE FROM symbol_deprecations;");
    check("check_deprecations", {
        {{{"symbols", "Tick"}}, false, empty},
        // The usage error comes before any look at the index.
        {json::object(), true, "check_deprecations requires one or more symbol arguments"},
    });
    engine_sql("DROP TABLE symbol_deprecations;");
    check("check_deprecations", {
        {{{"symbols", "Tick"}}, false,
         "Deprecation index unavailable (this DB predates schema v2). Run source.trigger_reindex to rebuild it.\n"},
    });
    // A record table the statement cannot read is an error, not "not deprecated".
    engine_sql("CREATE TABLE symbol_deprecations (symbol_name TEXT, version TEXT);"
               "INSERT INTO symbol_deprecations VALUES ('Tick', '5.3');");
    const answer broken = run("source", "check_deprecations", {{"symbols", "Tick"}});
    EXPECT_TRUE(broken.is_error) << broken.text;
    // The source namespace answers in text, its failures too.
    EXPECT_EQ(broken.text, "Index query failed: no such column: d.message");
}

}  // namespace
}  // namespace offline_test
