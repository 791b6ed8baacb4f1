// The risk namespace: hotspots, co-change pairs, churn and conditional gates.
#include <gtest/gtest.h>

#include "offline/reflect_conventions.h"
#include "offline_fixture.h"

namespace offline_test {
namespace {

// Seeds the risk tables with a few rows and compares the JSON answers of the risk actions with
// values worked out from those rows. SetUp fixes the clock and inserts the rows; the tests then
// ask through ok(), which expects success and returns the parsed answer, or through run() where
// the raw text or an error matters. column() reduces a list to one field so that its order can be
// compared. The rows are shared, so a changed score, count or timestamp can shift the expectations
// of several tests.
class risk : public offline_db {
protected:
    void SetUp() override {
        offline_db::SetUp();
        // The default release window is counted back from this clock; with the real time the fixed
        // churn timestamps would drop out of it.
        tq::set_unix_now_for_tests([] { return now; });
        // After the path come churn, complexity, their normalised forms and the score, as
        // HotspotScore reads them back. C has the highest score but no churn row, A has churn in
        // two repositories, and A stands on either side of its pairs; the tests rely on these
        // differences.
        engine_sql(R"sql(
INSERT INTO risk_hotspot_scores VALUES
  ('Engine/Source/A.cpp', 40, 900, 0.5, 0.25, 0.1),
  ('Engine/Source/B.cpp', 10, 100, 0.2, 0.1, 0.7),
  ('Engine/Source/C.cpp', 5, 50, 0.1, 0.05, 0.9);
INSERT INTO git_file_churn VALUES
  ('engine', 'Engine/Source/A.cpp', 30, 1699000000),
  ('game', 'Engine/Source/A.cpp', 10, 1600000000),
  ('engine', 'Engine/Source/B.cpp', 10, 1690000000);
INSERT INTO git_cochange_pairs VALUES
  ('engine', 'Engine/Source/A.cpp', 'Engine/Source/B.cpp', 7),
  ('engine', 'Engine/Source/Z.cpp', 'Engine/Source/A.cpp', 7),
  ('game', 'Engine/Source/A.cpp', 'Engine/Source/B.cpp', 2),
  ('engine', 'Engine/Source/C.cpp', 'Engine/Source/A.cpp', 9);
INSERT INTO reflect_conditional_gates VALUES
  (1, 'Engine/Source/B.h', 20, 'WITH_EDITOR', 'if', '#if WITH_EDITOR'),
  (2, 'Engine/Source/A.h', 5, 'WITH_EDITORONLY_DATA', 'ifdef', '#ifdef WITH_EDITORONLY_DATA'),
  (3, 'Engine\Source\W.h', 1, 'PLATFORM_WINDOWS', 'if', '#if PLATFORM_WINDOWS'),
  (4, 'Engine/Source/A.h', 2, 'UE_BUILD_SHIPPING', 'if', '#if UE_BUILD_SHIPPING');
)sql");
    }
    // The clock is set through a free function, so it would outlive the fixture object and reach
    // later tests of the same process.
    void TearDown() override { tq::set_unix_now_for_tests({}); }
    json ok(const std::string& action, const json& params = json::object()) {
        const answer result = run("risk", action, params);
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_FALSE(result.is_error) << action << " " << params << ": " << result.text;
        return result.parsed();
    }
    static std::vector<std::string> column(const json& list, const char* key) {
        std::vector<std::string> out;
        // Values that are not strings are dumped, so the id 4 becomes "4" and ids compare as the
        // same vector type as paths.
        for (const auto& item : list) out.push_back(item[key].is_string() ? item[key].get<std::string>() : item[key].dump());
        return out;
    }
};

// A REAL column may hold an infinity (9e999); the answer must stay JSON.
TEST_F(risk, InfiniteScoreIsWrittenAsNull) {
    // 9e999 is beyond the largest double (about 1.8e308) and becomes an infinity. Both signs are
    // stored, over all three REAL columns.
    engine_sql("INSERT INTO risk_hotspot_scores VALUES ('Engine/Source/Inf.cpp', 1, 1, 9e999, -9e999, 9e999);");
    const json hotspot = ok("get_hotspot_score", {{"file_path", "Engine/Source/Inf.cpp"}})["hotspot"];
    EXPECT_TRUE(hotspot["normalised_churn"].is_null()) << hotspot;
    EXPECT_TRUE(hotspot["normalised_complexity"].is_null()) << hotspot;
    EXPECT_TRUE(hotspot["score"].is_null()) << hotspot;
}

TEST_F(risk, HotspotScore) {
    const answer found = run("risk", "get_hotspot_score", {{"file_path", "Engine\\Source\\A.cpp"}});
    // Compared as text, which also pins key order, indentation, the final newline and the 17-digit
    // form of doubles: 0.1 has no exact binary value, while 0.5 and 0.25 do.
    EXPECT_EQ(found.text, R"({
  "success": true,
  "hotspot": {
    "file_path": "Engine/Source/A.cpp",
    "churn": 40,
    "complexity_proxy": 900,
    "normalised_churn": 0.5,
    "normalised_complexity": 0.25,
    "score": 0.10000000000000001
  }
}
)");
    // An unknown file is a successful answer with a null hotspot; only a left-out path is an
    // error.
    EXPECT_TRUE(ok("get_hotspot_score", {{"file_path", "Nope.cpp"}})["hotspot"].is_null());
    EXPECT_EQ(run("risk", "get_hotspot_score").parsed()["error"], "`file_path` is required.");
}

TEST_F(risk, ReleaseWindowHotspots) {
    // Default window: 30 days before now; A's latest change over both repositories is inside it.
    const json recent = ok("get_release_window_hotspots");
    // 30 * 86400 = 2592000 seconds. B was last touched at 1690000000, before this start, so only A
    // remains.
    EXPECT_EQ(recent["since_unix"], now - 2592000);
    EXPECT_EQ(column(recent["hotspots"], "file_path"), std::vector<std::string>{"Engine/Source/A.cpp"});
    EXPECT_EQ(recent["hotspots"][0]["last_touched_unix"], 1699000000);

    // C has no churn rows and is never listed; ordered by score.
    const json wide = ok("get_release_window_hotspots", {{"since_unix", "1600000000abc"}, {"limit", 1}});
    // A text is read up to its first non-digit; "soon" below has no leading digits and falls back
    // to the default window.
    EXPECT_EQ(wide["since_unix"], 1600000000);
    EXPECT_EQ(column(wide["hotspots"], "file_path"), std::vector<std::string>{"Engine/Source/B.cpp"});
    // The cursor came from the text form of the same start and still fits, so the resolved number
    // is what has to agree. B (0.7) filled the first page, A (0.1) follows.
    const json next = ok("get_release_window_hotspots", {{"since_unix", 1600000000}, {"limit", 1}, {"cursor", wide["next_cursor"]}});
    EXPECT_EQ(column(next["hotspots"], "file_path"), std::vector<std::string>{"Engine/Source/A.cpp"});
    EXPECT_EQ(ok("get_release_window_hotspots", {{"since_unix", "soon"}})["since_unix"], now - 2592000);
    EXPECT_EQ(ok("get_release_window_hotspots", {{"since_unix", 1800000000}})["hotspots"], json::array());
    // A cursor belongs to its window: with a start of 1 in place of 1600000000 it is refused.
    EXPECT_TRUE(run("risk", "get_release_window_hotspots", {{"since_unix", 1}, {"limit", 1}, {"cursor", wide["next_cursor"]}}).is_error);
}

TEST_F(risk, CochangePairs) {
    const json pairs = ok("get_cochange_pairs", {{"file_path", "Engine\\Source\\A.cpp"}});
    EXPECT_EQ(pairs["file_path"], "Engine/Source/A.cpp");
    // Partners are found from both sides of a pair, with counts falling 9, 7, 7, 2. B appears
    // twice because repositories are not merged.
    EXPECT_EQ(column(pairs["partners"], "partner"),
              (std::vector<std::string>{"Engine/Source/C.cpp", "Engine/Source/B.cpp", "Engine/Source/Z.cpp", "Engine/Source/B.cpp"}));
    EXPECT_EQ(column(pairs["partners"], "repo_tag"), (std::vector<std::string>{"engine", "engine", "engine", "game"}));
    EXPECT_EQ(pairs["total_estimate"], 4);

    const json first = ok("get_cochange_pairs", {{"file_path", "Engine/Source/A.cpp"}, {"limit", 3}});
    // The path differs from the first request in letter case only, and the cursor must still be
    // accepted.
    const json second = ok("get_cochange_pairs", {{"file_path", "engine/source/a.cpp"}, {"limit", 3}, {"cursor", first["next_cursor"]}});
    EXPECT_FALSE(second.contains("total_estimate"));
    // The whole object is compared, so an empty result must not carry a next_cursor either.
    EXPECT_EQ(ok("get_cochange_pairs", {{"file_path", "Lonely.cpp"}}),
              json::parse(R"({"success": true, "file_path": "Lonely.cpp", "partners": [], "total_estimate": 0})"));
}

TEST_F(risk, FileChurn) {
    const answer churn = run("risk", "get_file_churn", {{"file_path", "Engine/Source/A.cpp"}, {"repo_tag", "game"}});
    EXPECT_EQ(churn.ordered(), ordered_json::parse(R"({"success": true, "file_path": "Engine/Source/A.cpp",
        "churn_by_repo": [{"repo_tag": "game", "commit_count": 10, "last_touched_unix": 1600000000}]})"));
    EXPECT_EQ(ok("get_file_churn", {{"file_path", "Engine/Source/A.cpp"}})["churn_by_repo"].size(), 2u);
    EXPECT_EQ(ok("get_file_churn", {{"file_path", "Engine/Source/A.cpp"}, {"repo_tag", "x"}})["churn_by_repo"], json::array());
}

TEST_F(risk, ConditionalGates) {
    // Ordered by path, then line: A.h at 2 and 5, B.h, and last the path with backslashes.
    EXPECT_EQ(column(ok("list_conditional_gates")["gates"], "id"), (std::vector<std::string>{"4", "2", "1", "3"}));
    // The filter is a substring match without regard to case, so WITH_EDITORONLY_DATA is found
    // too.
    EXPECT_EQ(column(ok("list_conditional_gates", {{"macro_filter", "with_editor"}})["gates"], "id"),
              (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(column(ok("list_conditional_gates", {{"macro_filter", "editor"}, {"path_filter", "A.h"}})["gates"], "id"),
              std::vector<std::string>{"2"});
    // A single backslash matches literally and is not turned into a slash, which would have
    // matched the other three rows.
    EXPECT_EQ(column(ok("list_conditional_gates", {{"path_filter", "\\"}})["gates"], "id"), std::vector<std::string>{"3"});
    // Three macros contain an E, so a limit of 1 leaves a next page and a cursor to try.
    const json page = ok("list_conditional_gates", {{"macro_filter", "E"}, {"limit", 1}});
    EXPECT_FALSE(run("risk", "list_conditional_gates", {{"macro_filter", "e"}, {"limit", 1}, {"cursor", page["next_cursor"]}}).is_error);
    EXPECT_TRUE(run("risk", "list_conditional_gates", {{"macro_filter", "e"}, {"path_filter", "A"}, {"cursor", page["next_cursor"]}}).is_error);
}

TEST_F(risk, MissingTables) {
    engine_sql("DROP TABLE risk_hotspot_scores; DROP TABLE git_cochange_pairs; DROP TABLE git_file_churn; DROP TABLE reflect_conditional_gates;");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"get_hotspot_score", "risk_hotspot_scores"},
        {"get_release_window_hotspots", "risk_hotspot_scores"},
        {"get_cochange_pairs", "git_cochange_pairs"},
        {"get_file_churn", "git_file_churn"},
        {"list_conditional_gates", "reflect_conditional_gates"},
    };
    for (const auto& [action, table] : cases) {
        // file_path goes to all the actions, so that those requiring it report the table and not
        // the parameter.
        EXPECT_EQ(run("risk", action, {{"file_path", "A.cpp"}}).parsed()["error"],
                  table + " not in EngineSource.db. Build the project + rebuild_reflection_index in-editor.")
            << action;
    }
}

}  // namespace
}  // namespace offline_test
