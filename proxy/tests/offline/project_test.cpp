// The project namespace over the fixture's asset index.
#include <gtest/gtest.h>

#include "offline/project_search.h"
#include "offline_fixture.h"

namespace offline_test {
namespace {

// Checks the project actions by sending them through run("project", ...) against the fixture's
// databases and comparing the answer's text or parsed JSON. The helpers ok and search_error assert
// whether a call failed before they parse it, so a test needs only the part it cares about. Every
// test gets its own folder and databases, so rows added or tables dropped with project_sql cannot
// reach another test. Within one test such changes last, which is why they come after the checks
// that need the original rows. ParseClampedInt and MessageClassifiers skip the databases and call
// tq functions directly.
class project : public offline_db {
protected:
    // Uses EXPECT because gtest's fatal ASSERT macros need a void function. After a failed check
    // it still parses, and text that is not JSON throws and ends the test.
    json ok(const std::string& action, const json& params = json::object()) {
        const answer result = run("project", action, params);
        EXPECT_FALSE(result.is_error) << action << " " << params << ": " << result.text;
        return result.parsed();
    }
    // Works only for errors answered as JSON; a plain-text refusal makes parsed() throw, so tests
    // of those call run directly. An answer without "error" gives an empty string.
    std::string search_error(const json& params) {
        const answer result = run("project", "search", params);
        EXPECT_TRUE(result.is_error) << params << ": " << result.text;
        return result.parsed().value("error", "");
    }
    // Keeps the order and the duplicates of the results, so an asset hit twice is listed twice.
    static std::vector<std::string> paths(const json& results) {
        std::vector<std::string> out;
        for (const auto& hit : results) out.push_back(hit["asset_path"]);
        return out;
    }
};

TEST_F(project, SearchMergesAssetAndNodeHitsByRank) {
    const answer result = run("project", "search", {{"query", "hero"}});
    ASSERT_FALSE(result.is_error) << result.text;
    const json parsed = result.parsed();
    // Two assets by their own text, one through its node JumpHero.
    EXPECT_EQ(parsed["count"], 3);
    // Sorted only for this comparison; the order by rank is checked on the unsorted results below.
    // BP_Hero stays in twice, once for its own text and once for its node, so hits are not folded
    // per asset.
    auto found = paths(parsed["results"]);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"/Game/BP_Hero", "/Game/BP_Hero", "/ToolPlugin/BP_Tool"}));
    // Starts below any real rank so that the first hit passes. Ranks must not fall from hit to
    // hit, because FTS5 gives better matches the lower number.
    double previous = -1e300;
    for (const auto& hit : parsed["results"]) {
        EXPECT_LE(previous, hit["rank"].get<double>());
        previous = hit["rank"];
    }
    EXPECT_NE(result.text.find(">>>hero<<<"), std::string::npos) << result.text;
    // Members sorted by name, UTF-8 unescaped.
    EXPECT_EQ(result.text.rfind("{\n  \"count\": 3,\n  \"results\": [\n    {\n      \"asset_class\"", 0), 0u) << result.text;
    EXPECT_NE(run("project", "search", {{"query", "Stein"}}).text.find("Großer"), std::string::npos);

    // "count" is the number of hits returned, not the number that match: the three hits above
    // become 1 under this limit.
    EXPECT_EQ(ok("search", {{"query", "hero"}, {"limit", 1}})["count"], 1);
    EXPECT_EQ(ok("search", {{"query", "nothingmatches"}}), json::parse(R"({"count":0,"results":[],"success":true})"));
}

TEST_F(project, SearchArgumentChecks) {
    // An empty query is refused in plain text, while a blank one gets as far as the JSON error
    // checked next, hence run here and search_error there.
    EXPECT_EQ(run("project", "search", {{"query", ""}}).text, "search requires a query argument");
    EXPECT_EQ(search_error({{"query", " \t "}}), "'query' must not be empty");
    EXPECT_EQ(search_error({{"query", std::string(4097, 'a')}}), "'query' must be 4096 characters or fewer (got 4097)");
    // The length is taken after trimming: these 4098 characters come down to 4096 and pass.
    EXPECT_FALSE(run("project", "search", {{"query", " " + std::string(4096, 'a') + " "}}).is_error);
    // Limits sent as strings must be whole integers: trailing text, a lone sign, a fraction and an
    // empty string are refused, not replaced by a default.
    for (const char* bad : {"7x", "1 2", "+", "12.5", ""}) {
        EXPECT_EQ(search_error({{"query", "hero"}, {"limit", bad}}), "'limit' must be an integer") << bad;
    }
    EXPECT_EQ(search_error({{"query", "hero"}, {"asset_class", " , ,"}}),
              "'asset_class' must name at least one non-empty class");
    std::string many;
    // C0 to C32 make 33 names. The trailing comma adds no empty class, or the message would say
    // 34.
    for (int i = 0; i < 33; ++i) many += "C" + std::to_string(i) + ",";
    EXPECT_EQ(search_error({{"query", "hero"}, {"asset_class", many}}), "'asset_class' must list 32 classes or fewer (got 33)");
    std::string folded;
    for (int i = 0; i < 32; ++i) folded += "C" + std::to_string(i) + ",";
    // c0 to c7 repeat C0 to C7 in another case, so the 40 entries are 32 distinct classes and stay
    // within the limit.
    for (int i = 0; i < 8; ++i) folded += "c" + std::to_string(i) + ",";
    EXPECT_FALSE(run("project", "search", {{"query", "hero"}, {"asset_class", folded}}).is_error);
}

TEST_F(project, ParseClampedInt) {
    struct clamp_case {
        std::string text;
        bool ok;
        int value;
    };
    // Numbers outside 1 to 1000 succeed and are moved to the nearer bound, even 99999999999, which
    // does not fit a 32-bit int. Only text that is no integer fails.
    const std::vector<clamp_case> cases = {{"0", true, 1},      {"5000", true, 1000}, {"-3", true, 1},
                                           {" 7 ", true, 7},    {"99999999999", true, 1000},
                                           {"+8", true, 8},     {"7x", false, 0},     {"1 2", false, 0},
                                           {"+", false, 0},     {"12.5", false, 0},   {"", false, 0}};
    for (const auto& c : cases) {
        int value = 0;
        EXPECT_EQ(tq::parse_clamped_int(c.text, 1, 1000, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    int value = 0;
    // A range whose low end lies above its high end fails, even for a valid number.
    EXPECT_FALSE(tq::parse_clamped_int("5", 10, 1, value));
}

TEST_F(project, SearchClassFilterAndQueryErrors) {
    // Entries may be padded, repeated or in another case, and all three hits still pass. The node
    // hit is filtered by the class of its asset.
    const json blueprints = ok("search", {{"query", "hero"}, {"asset_class", "blueprint, Blueprint ,StaticMesh"}});
    EXPECT_EQ(blueprints["count"], 3);
    EXPECT_EQ(ok("search", {{"query", "hero"}, {"asset_class", "Material"}})["count"], 0);
    // An array is no option, so no filter.
    EXPECT_EQ(ok("search", {{"query", "hero"}, {"asset_class", {"Material"}}})["count"], 3);

    // A column only the nodes know: the asset statement fails on the column, the node hits remain.
    const json nodes_only = ok("search", {{"query", "node_class : K2Node_Event"}});
    EXPECT_EQ(paths(nodes_only["results"]), std::vector<std::string>{"/Game/BP_Hero"});
    // No table has this column, so neither statement has hits to fall back on, and the error lists
    // the columns of both.
    EXPECT_EQ(search_error({{"query", "bogus : x"}}),
              "Invalid FTS5 query: no such column 'bogus'. Valid columns are asset_name, asset_class, description, "
              "package_path, module_name (assets) or node_name, node_class, node_type (nodes); one filter cannot span "
              "both tables.");
    EXPECT_EQ(search_error({{"query", "\"unterminated"}}).rfind("Invalid FTS5 query: ", 0), 0u);
    // A missing table is not a column error, so the whole search fails although assets still
    // match. This comes last because the searches above need the table.
    project_sql("DROP TABLE fts_nodes;");
    EXPECT_EQ(search_error({{"query", "hero"}}), "Project search failed: nodes FTS query failed: no such table: fts_nodes");
}

TEST_F(project, MessageClassifiers) {
    EXPECT_TRUE(tq::is_column_error("No Such Column: x"));
    EXPECT_FALSE(tq::is_column_error("no such table: x"));
    for (const char* message : {"fts5: syntax error near \"x\"", "unterminated string", "malformed MATCH expression",
                                "unknown special query: x", "expected integer, got \"x\""}) {
        EXPECT_TRUE(tq::is_fts_syntax_error(message)) << message;
    }
    // Text without a recognisable column name is kept as it is, in front of the list of valid
    // columns.
    EXPECT_EQ(tq::explain_column_error("weird").rfind("weird. Valid columns are ", 0), 0u);
}

TEST_F(project, FindByType) {
    EXPECT_EQ(ok("find_by_type", {{"asset_type", "Blueprint"}})["count"], 2);
    // Of the two static meshes, offset 1 skips SM_Rock and leaves SM_Boulder, so the page order is
    // not alphabetical.
    const json page = ok("find_by_type", {{"asset_class", "StaticMesh"}, {"limit", 1}, {"offset", 1}});
    EXPECT_EQ(page["count"], 1);
    EXPECT_EQ(page["results"][0]["package_path"], "/Game/SM_Boulder");
    EXPECT_EQ(page["results"][0], json::parse(R"({"asset_class":"StaticMesh","asset_name":"SM_Boulder",
        "description":"Großer Stein","module_name":"","package_path":"/Game/SM_Boulder"})"));
    // The class must match in case here, unlike in the filter of search.
    EXPECT_EQ(ok("find_by_type", {{"asset_class", "blueprint"}})["count"], 0);
    // An unusable limit is ignored and both meshes come back, where search would answer with an
    // error.
    EXPECT_EQ(ok("find_by_type", {{"asset_class", "StaticMesh"}, {"limit", "many"}})["count"], 2);
    EXPECT_EQ(run("project", "find_by_type", {{"asset_class", ""}}).text, "find_by_type requires an asset_class argument");
}

TEST_F(project, FindByTypeClampsLimitAndOffset) {
    std::string sql = "INSERT INTO assets (package_path, asset_class) VALUES ";
    // Makes 1100 rows, more than the cap of 1000, so that a clamped limit shows in the count.
    for (int i = 0; i < 1100; ++i) sql += std::string(i ? "," : "") + "('/Game/Many" + std::to_string(i) + "', 'Many')";
    project_sql(sql + ";");
    struct clamp_case {
        json limit;
        json offset;
        int count;
    };
    // Limits are held to 1 to 1000 and a negative offset counts as 0. Offset 1095 leaves 1100 -
    // 1095 = 5 rows, fewer than the limit of 10.
    const std::vector<clamp_case> cases = {
        {-1, 0, 1}, {0, 0, 1}, {5000, 0, 1000}, {2147483647, 0, 1000}, {10, -5, 10}, {10, 1095, 5}};
    for (const auto& c : cases) {
        EXPECT_EQ(ok("find_by_type", {{"asset_class", "Many"}, {"limit", c.limit}, {"offset", c.offset}})["count"], c.count)
            << c.limit << " " << c.offset;
    }
}

TEST_F(project, FindReferences) {
    EXPECT_EQ(ok("find_references", {{"package_path", "/Game/SM_Rock"}}), json::parse(R"({"success": true,
        "depends_on": [{"class": "Material", "path": "/Game/M_Rock", "type": "Hard"}],
        "referenced_by": [{"class": "Blueprint", "path": "/Game/BP_Hero", "type": "Hard"}]})"));
    // A known asset without references gets two empty lists, which keeps it apart from the unknown
    // asset below.
    EXPECT_EQ(ok("find_references", {{"asset_path", "/Game/SM_Boulder"}}),
              json::parse(R"({"success": true, "depends_on": [], "referenced_by": []})"));
    const answer missing = run("project", "find_references", {{"asset_path", "/Game/Nope"}});
    EXPECT_TRUE(missing.is_error);
    EXPECT_EQ(missing.text, "{\n  \"error\": \"Asset not found: /Game/Nope\",\n  \"success\": false\n}\n");
    EXPECT_EQ(run("project", "find_references").text, "find_references requires an asset_path argument");
}

TEST_F(project, GetAssetDetails) {
    // Column values come back as strings, even the id and the flags. The comparison ignores the
    // order of members but not the order of the nodes.
    EXPECT_EQ(ok("get_asset_details", {{"asset_path", "/Game/BP_Hero"}}), json::parse(R"({
        "id": "1", "package_path": "/Game/BP_Hero", "asset_name": "BP_Hero", "asset_class": "Blueprint",
        "module_name": "", "description": "The hero character blueprint",
        "nodes": [{"node_class": "K2Node_CallFunction", "node_name": "Jump_Hero", "node_type": "Function"},
                  {"node_class": "K2Node_Event", "node_name": "BeginPlay", "node_type": "Event"}],
        "variables": [{"var_name": "Health", "var_type": "float", "category": "Stats", "default_value": "100",
                       "is_exposed": "1", "is_replicated": "0"}],
        "parameters": []})"));
    // Not found is an answer without "success", so the call does not count as failed.
    const answer missing = run("project", "get_asset_details", {{"asset_path", "/Game/Nope"}});
    EXPECT_FALSE(missing.is_error);
    EXPECT_EQ(missing.text, "{\n  \"error\": \"Asset not found: /Game/Nope\"\n}\n");
    // Without its table the list is empty and the rest of the asset is still answered.
    project_sql("DROP TABLE variables;");
    EXPECT_EQ(ok("get_asset_details", {{"asset_path", "/Game/BP_Hero"}})["variables"], json::array());
}

TEST_F(project, GetStats) {
    // The four assets under "Project" and the one under "ToolPlugin" add up to all 5, so assets
    // with an empty module_name, such as BP_Hero, are counted under "Project".
    EXPECT_EQ(ok("get_stats"), json::parse(R"({"assets": 5, "nodes": 3, "connections": 1, "variables": 1,
        "parameters": 1, "dependencies": 3, "actors": 0, "tags": 2, "configs": 0, "datatable_rows": 0,
        "asset_class_breakdown": {"Blueprint": 2, "Material": 1, "StaticMesh": 2},
        "module_breakdown": {"Project": 4, "ToolPlugin": 1}})"));
    // Dropped tables must count as 0 instead of failing the call, and an emptied assets table must
    // give empty objects, not null.
    project_sql("DROP TABLE actors; DROP TABLE tags; DELETE FROM assets;");
    const json older = ok("get_stats");
    EXPECT_EQ(older["tags"], 0);
    EXPECT_EQ(older["actors"], 0);
    EXPECT_EQ(older["asset_class_breakdown"], json::object());
    EXPECT_EQ(older["module_breakdown"], json::object());
}

}  // namespace
}  // namespace offline_test
