// The decision namespace: records, staleness and supersession edges.
#include <gtest/gtest.h>

#include "offline/reflect_conventions.h"
#include "offline_fixture.h"

namespace offline_test {
namespace {

// Drives the `decision` actions against a small set of records and supersession edges and compares
// the JSON they return. SetUp fixes the clock and inserts the rows, `ok` runs an action that
// should succeed and parses its answer, and `ids` reduces a list of records to their ids in order.
// Tests that expect a refusal call `run` directly, because `ok` records a failure on an error
// answer. Several rows sit on an edge on purpose, so changing one can alter the expected results
// of more than one test.
class decision : public offline_db {
protected:
    void SetUp() override {
        offline_db::SetUp();
        tq::set_unix_now_for_tests([] { return now; });
        // d4 has a NULL confidence, and d2 and d4 have source times of zero and below, which the
        // threshold and staleness tests depend on. The edges form a diamond from d1 through d2 and
        // d3 to d4, and d4 points back to d1, closing a cycle.
        engine_sql(R"sql(
INSERT INTO decision_records VALUES
  ('d1', 'Use SQLite', 'accepted', 'docs/adr/Core.md', 10, 0.9, 'Small and embedded', 1600000000),
  ('d2', 'Use WAL', 'superseded', 'docs/adr/core_db.md', 5, 0.6, 'Readers', 0),
  ('d3', 'Cache rows', 'proposed', 'docs/other.md', 1, 0.5, 'Speed', 1699900000),
  ('d4', 'No nulls', 'accepted', 'docs/other.md', 7, NULL, '', -5);
INSERT INTO decision_supersedes VALUES ('d1', 'd2'), ('d1', 'd3'), ('d2', 'd4'), ('d3', 'd4'), ('d4', 'd1');
)sql");
    }
    // The clock override is set through a free function, not held by the fixture, so it must be
    // cleared here or it would carry over into later tests in the same process.
    void TearDown() override { tq::set_unix_now_for_tests({}); }
    json ok(const std::string& action, const json& params = json::object()) {
        const answer result = run("decision", action, params);
        EXPECT_FALSE(result.is_error) << action << " " << params << ": " << result.text;
        return result.parsed();
    }
    static std::vector<std::string> ids(const json& list) {
        std::vector<std::string> out;
        for (const auto& record : list) out.push_back(record["decision_id"]);
        return out;
    }
};

// Rationales come from markdown in the repository: one shaped like a number placeholder stays text.
TEST_F(decision, RationaleShapedLikeANumberStaysText) {
    // `char(1)` puts a control byte at both ends of the rationale. If that text were taken for a
    // number placeholder, its content would be written out raw and add a `forged` key to the
    // record.
    engine_sql("INSERT INTO decision_records VALUES ('dx', 'Forged', 'accepted', 'docs/x.md', 1, 0.95, "
               "char(1) || 'FLT:1, \"forged\": true' || char(1), 1600000000);");
    const json record = ok("get_decision", {{"decision_id", "dx"}});
    EXPECT_FALSE(record["decision"].contains("forged")) << record;
    // The literal is split after `\x01` because F is a hex digit and would otherwise be read as
    // part of the escape.
    EXPECT_EQ(record["decision"]["rationale"], "\x01" "FLT:1, \"forged\": true\x01");
    EXPECT_EQ(record["decision"]["confidence"], 0.95);
}

TEST_F(decision, ListDecisionsThresholdFiltersAndPaging) {
    const answer first = run("decision", "list_decisions", {{"limit", 1}});
    ASSERT_FALSE(first.is_error) << first.text;
    // Confidence printed with 17 significant digits, keys in the record order.
    EXPECT_NE(first.text.find(R"("confidence": 0.90000000000000002,)"), std::string::npos) << first.text;
    EXPECT_EQ(ids(first.parsed()["decisions"]), std::vector<std::string>{"d1"});
    // The default threshold lets d1 (0.9) and d2 (0.6) through and leaves out d3 (0.5) and d4
    // (NULL), hence 2.
    EXPECT_EQ(first.parsed()["total_estimate"], 2);
    const json second = ok("list_decisions", {{"limit", 1}, {"cursor", first.parsed()["next_cursor"]}});
    EXPECT_EQ(ids(second["decisions"]), std::vector<std::string>{"d2"});
    // The total comes with the first page only; a request that carries a cursor does not repeat
    // it.
    EXPECT_FALSE(second.contains("total_estimate"));
    // The second page is filled to its limit, so it still hands out a cursor although no row is
    // left. The third page is then empty and ends the walk by having none.
    ASSERT_TRUE(second.contains("next_cursor"));
    const json third = ok("list_decisions", {{"limit", 1}, {"cursor", second["next_cursor"]}});
    EXPECT_EQ(third["decisions"], json::array());
    EXPECT_FALSE(third.contains("next_cursor"));

    struct filter_case {
        json params;
        std::vector<std::string> expected;
    };
    // A NULL confidence fails even a threshold of 0, so d4 appears nowhere. Text is read by its
    // leading number, 0.75 from `0.75abc`, and a word without one gives the same rows as the
    // default. The path filter ignores letter case, while the status must match exactly.
    const std::vector<filter_case> cases = {
        {{{"min_confidence", 0}}, {"d1", "d2", "d3"}},
        {{{"min_confidence", "high"}}, {"d1", "d2"}},
        {{{"min_confidence", "0.75abc"}}, {"d1"}},
        {{{"path_filter", "core"}}, {"d1", "d2"}},
        {{{"path_filter", "core_d"}, {"min_confidence", 0}}, {"d2"}},
        {{{"status", "accepted"}, {"min_confidence", 0}}, {"d1"}},
        {{{"status", "Accepted"}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(ok("list_decisions", c.params)["decisions"]), c.expected) << c.params;
    // The threshold is part of the cursor's filters.
    const answer mismatch = run("decision", "list_decisions", {{"limit", 1}, {"min_confidence", 0.5}, {"cursor", first.parsed()["next_cursor"]}});
    EXPECT_EQ(mismatch.parsed()["error_code"], "INVALID_CURSOR");
}

TEST_F(decision, GetDecisionAndReferents) {
    const answer one = run("decision", "get_decision", {{"decision_id", "d4"}});
    EXPECT_EQ(one.text, R"({
  "success": true,
  "decision": {
    "decision_id": "d4",
    "title": "No nulls",
    "status": "accepted",
    "source_path": "docs/other.md",
    "source_line": 7,
    "confidence": 0,
    "rationale": "",
    "source_mtime": -5
  }
}
)");
    // An unknown id is a successful answer with a null decision; only a missing argument is an
    // error.
    EXPECT_TRUE(ok("get_decision", {{"decision_id", "d9"}})["decision"].is_null());
    EXPECT_EQ(run("decision", "get_decision").parsed()["error"], "`decision_id` is required.");

    // This repeats an existing edge. The lookup returns one entry per edge row, so d2 is listed
    // twice.
    engine_sql("INSERT INTO decision_supersedes VALUES ('d2', 'd4');");
    const json referents = ok("find_referent_decisions", {{"decision_id", "d4"}});
    EXPECT_EQ(ids(referents["referent_decisions"]), (std::vector<std::string>{"d2", "d2", "d3"}));
}

TEST_F(decision, ListStale) {
    const json stale = ok("list_stale", {{"max_age_days", "30.9"}});
    // The age is cut to whole days: 30.9 becomes 30, which is 2592000 seconds before `now`.
    EXPECT_EQ(stale["cutoff_unix"], now - 30 * 86400);
    EXPECT_EQ(ids(stale["stale_decisions"]), std::vector<std::string>{"d1"});
    // d2 and d4 stay out although 0 and -5 lie far before the cutoff: a source time that is not
    // positive does not count as stale.
    EXPECT_EQ(ids(ok("list_stale", {{"max_age_days", 1}})["stale_decisions"]), (std::vector<std::string>{"d1", "d3"}));
    for (const json& bad : {json(0), json(-3), json("word"), json("99999999999"), json(nullptr)}) {
        const answer refused = run("decision", "list_stale", {{"max_age_days", bad}});
        EXPECT_TRUE(refused.is_error) << bad;
        EXPECT_EQ(refused.parsed()["error"], "`max_age_days` must be positive.") << bad;
    }
    EXPECT_TRUE(run("decision", "list_stale").is_error);
}

TEST_F(decision, SupersessionChainWalk) {
    const json full = ok("find_supersession_chain", {{"decision_id", "d1"}});
    // Each decision is expanded once. The edge from d3 to d4 is left out because d4 was already
    // reached through d2, and the edge from d4 back to d1 is left out too, which ends the cycle.
    EXPECT_EQ(full["chain"], json::parse(R"([{"from": "d1", "to": "d2", "depth": 1}, {"from": "d1", "to": "d3", "depth": 1},
                                            {"from": "d2", "to": "d4", "depth": 2}])"));
    EXPECT_EQ(full["truncated"], false);
    const json shallow = ok("find_supersession_chain", {{"decision_id", "d1"}, {"depth", -5}});
    // A depth of -5 is raised to 1, so only the two edges leaving d1 are returned and the edge
    // below them makes the answer truncated.
    EXPECT_EQ(shallow["chain"].size(), 2u);
    EXPECT_EQ(shallow["truncated"], true);
    EXPECT_EQ(ok("find_supersession_chain", {{"decision_id", "d9"}}),
              json::parse(R"({"success": true, "start": "d9", "chain": [], "truncated": false})"));

    std::string long_chain;
    // Builds a chain of 60 edges from L0 to L60, longer than the 50 levels to which a requested
    // depth of 500 is reduced.
    for (int i = 0; i < 60; ++i) long_chain += "INSERT INTO decision_supersedes VALUES ('L" + std::to_string(i) + "', 'L" + std::to_string(i + 1) + "');";
    engine_sql(long_chain);
    const json capped = ok("find_supersession_chain", {{"decision_id", "L0"}, {"depth", 500}});
    EXPECT_EQ(capped["chain"].size(), 50u);
    EXPECT_EQ(capped["truncated"], true);
}

TEST_F(decision, MissingTables) {
    engine_sql("DROP TABLE decision_supersedes;");
    EXPECT_EQ(run("decision", "find_supersession_chain", {{"decision_id", "d1"}}).parsed()["error"],
              "decision_supersedes not in EngineSource.db. Build the project + rebuild_reflection_index in-editor.");
    engine_sql("DROP TABLE decision_records;");
    for (const char* action : {"list_decisions", "get_decision", "list_stale"}) {
        // Both arguments go to all three actions, so that none of them stops at a missing argument
        // before it reaches the missing table.
        const answer result = run("decision", action, {{"decision_id", "d1"}, {"max_age_days", 1}});
        EXPECT_TRUE(result.is_error) << action;
        EXPECT_EQ(result.parsed()["error"],
                  "decision_records not in EngineSource.db. Build the project + rebuild_reflection_index in-editor.")
            << action;
    }
}

}  // namespace
}  // namespace offline_test
