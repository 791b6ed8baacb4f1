// tools/list assembly: editor up or down, split mode, the offline sidecar and the offline preset.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "src/health.h"
#include "src/reply_meta.h"
#include "src/tool_list.h"
#include "test_support.h"

namespace {

using namespace dravik_proxy;
using namespace test_support;

// Fixture for the tools/list tests. Each test gets its own temporary directory as DRAVIK_DB_DIR
// and starts without an offline preset, so a sidecar or preset only plays a part when the test
// sets one. The helpers build an editor's reply and reduce the proxy's reply to its tool names.
class tool_list : public proxy_test {
protected:
    // Must stay above db_dir: members are initialised in the order they are declared, and db_dir
    // reads db.path().
    temp_dir db;
    env_var db_dir{"DRAVIK_DB_DIR", db.path().string()};
    env_var preset{"DRAVIK_OFFLINE_PRESET", std::nullopt};

    static std::vector<std::string> names(const std::string& reply) {
        std::vector<std::string> out;
        const json parsed = json::parse(reply);
        for (const auto& entry : parsed["result"]["tools"]) {
            out.push_back(entry.is_object() ? entry.value("name", "<none>") : "<none>");
        }
        return out;
    }
    // The nextCursor beside the list lets a test see whether result members other than tools
    // survive the merge.
    static json tools_reply(const json& tools) {
        return json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", {{"tools", tools}, {"nextCursor", "c"}}}};
    }
    // The description is derived from the name ("build.run" gives "build.run tool"), which tells
    // an editor's entry from the proxy's own entry of the same name.
    static json tool(const std::string& name) {
        return json{{"name", name}, {"description", name + " tool"}, {"inputSchema", {{"type", "object"}}}};
    }
};

// The full list while the editor is down, in byte order: nine tools of the proxy and the six
// *_query tools served offline. Tests compare it as a whole, so a new tool must be inserted at its
// sorted place.
const std::vector<std::string> proxy_and_offline_tools = {
    "build.cancel",    "build.cook",      "build.package",  "build.run",          "build.status",
    "cppreflect_query", "crash.get_dump", "crash.restart_editor", "decision_query", "network_query",
    "pak.inspect",     "profile.analyze", "project_query",  "risk_query",         "source_query"};

TEST_F(tool_list, EditorDownServesProxyAndOfflineTools) {
    use_explicit_endpoint(closed_port());
    const std::string reply = handle_tools_list(json{{"jsonrpc", "2.0"}, {"id", 42}, {"method", "tools/list"}});
    EXPECT_EQ(names(reply), proxy_and_offline_tools);
    EXPECT_EQ(json::parse(reply)["id"], 42);
    // Serving the list without the editor leaves a mark that clients hold an offline "tools" list;
    // EditorUpMergesAndSortsByteWise checks that the mark is cleared again.
    EXPECT_EQ(held_offline_lists(), std::vector<std::string>{"tools"});
    EXPECT_EQ(output.count_logs("Dravik down during tools/list -- serving proxy-only tools"), 1);

    // Index 14 is the last of the 15 sorted entries, source_query. A tool that sorts after it
    // leaves this index valid, but one that sorts before it shifts it.
    const json source = json::parse(reply)["result"]["tools"][14];
    EXPECT_EQ(source["description"],
              "C++ source search/analysis served from the on-disk EngineSource.db (editor down, read-only).");
    EXPECT_EQ(source["inputSchema"]["required"], json::array({"action"}));
    EXPECT_EQ(source["inputSchema"]["properties"]["action"]["enum"].size(), 16u);
    EXPECT_EQ(source["inputSchema"]["properties"]["action"]["enum"][0], "search_source");
    EXPECT_EQ(source["inputSchema"]["properties"]["params"]["description"],
              "Parameters for the action. Call dravik_discover(\"source\") for the full per-action schema.");
    EXPECT_EQ(source["annotations"], json::parse(R"({"readOnlyHint":true,"idempotentHint":true,"destructiveHint":false})"));
}

TEST_F(tool_list, SidecarDecidesWhetherOfflineToolsAreListed) {
    use_explicit_endpoint(closed_port());
    // proxy_and_offline_tools without its six *_query entries.
    const std::vector<std::string> proxy_only = {"build.cancel",  "build.cook",     "build.package",
                                                 "build.run",     "build.status",   "crash.get_dump",
                                                 "crash.restart_editor", "pak.inspect", "profile.analyze"};
    // Only a JSON object whose "enabled" is the boolean false hides the offline tools. The string
    // "no", text that is no JSON and an array all leave them listed.
    const std::vector<std::pair<std::string, bool>> rows = {
        {R"({"enabled": false})", false}, {R"({"enabled": true})", true}, {R"({"enabled": "no"})", true},
        {"not json", true},               {"[false]", true},
    };
    for (const auto& [sidecar, listed] : rows) {
        // The file is rewritten between calls in one process, so the rows also show that the
        // sidecar is read afresh: the second row must list what the first one hid.
        db.write("offline_namespaces.json", sidecar);
        EXPECT_EQ(offline_namespaces_enabled(), listed) << sidecar;
        EXPECT_EQ(names(handle_tools_list(json{{"id", 1}})), listed ? proxy_and_offline_tools : proxy_only) << sidecar;
    }
#ifndef _WIN32
    // A pipe that nobody writes would block every tools/list for good: it reads as no sidecar.
    std::filesystem::remove(db.path() / "offline_namespaces.json");
    // mkfifo fails if the path exists, so the regular file left by the last row has to be removed
    // first.
    ASSERT_EQ(::mkfifo((db.path() / "offline_namespaces.json").c_str(), 0600), 0);
    EXPECT_TRUE(offline_namespaces_enabled());
#endif
}

TEST_F(tool_list, EditorUpMergesAndSortsByteWise) {
    fake_editor editor;
    editor.on_mcp = [](const json&) {
        // The input is out of order on purpose. It also holds a name that the proxy serves itself
        // (build.run), an upper-case name and an entry that is no object.
        return fake_editor::answer{
            200, tools_reply(json::array({tool("editor_query"), tool("dravik_status"), tool("dravik_discover"),
                                          tool("Zeta_query"), tool("build.run"), json("junk")}))
                     .dump()};
    };
    use_explicit_endpoint(editor.port());
    // Sets the mark before the call, so that the empty list expected at the end proves that an
    // editor's reply clears it.
    set_list_held_offline("tools", true);
    const std::string reply = handle_tools_list(json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}});
    // Six entries of the editor and nine of the proxy make 15; the offline *_query tools are
    // absent while the editor answers. Upper case sorts before lower case in byte order, hence
    // Zeta_query ahead of build.cancel. The duplicate build.run is kept, and the entry without a
    // name comes first.
    EXPECT_EQ(names(reply), (std::vector<std::string>{"<none>", "Zeta_query", "build.cancel", "build.cook",
                                                      "build.package", "build.run", "build.run", "build.status",
                                                      "crash.get_dump", "crash.restart_editor", "dravik_discover",
                                                      "dravik_status", "editor_query", "pak.inspect",
                                                      "profile.analyze"}));
    const json parsed = json::parse(reply);
    EXPECT_EQ(parsed["result"]["nextCursor"], "c");  // the rest of the editor's reply is relayed
    // Index 5 is the first of the two build.run entries. Its description comes from tool(), so the
    // editor's entry stands ahead of the proxy's.
    EXPECT_EQ(parsed["result"]["tools"][5]["description"], "build.run tool");  // equal names keep their order
    EXPECT_TRUE(held_offline_lists().empty());
}

// The list is written once with its metadata, reading the editor's reply as text: the reply must be
// that of the general route, which parses the list, writes it and reads it again to add the
// metadata; only the editor's entries keep the very bytes the editor wrote.
TEST_F(tool_list, ListWrittenWithItsMetadataMatchesTheGeneralRoute) {
    const std::string tools = R"("tools":[{"name":"b","inputSchema":{"type":"object","z":1,"a":[1.5,-0,1e300]}},{"name":"a\u00e9\"\\\u0001"}])";
    // Each row is a label for the trace and the body the editor sends. The label matters: the byte
    // check below skips the row whose label contains "twice".
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"plain", R"({"jsonrpc":"2.0","id":1,"result":{)" + tools + R"(,"nextCursor":"c"}})"},
        {"_meta of the editor, with members the proxy sets and others",
         R"({"jsonrpc":"2.0","id":1,"result":{"_meta":{"zz":1,"editor_status":"x","A":[]},)" + tools + "}}"},
        {"_meta that is no object, and a member the proxy sets beside it",
         R"({"id":1,"result":{"_meta":"m","editor_status":"x","Z":null,)" + tools + "}}"},
        {"result members the proxy keeps when present",
         R"({"id":1,"result":{"resultType":"partial","ttlMs":5,"cacheScope":"shared",)" + tools + "}}"},
        {"members of the reply before and after the result",
         R"({"zzz":{"b":1,"a":2},"id":1,"AAA":[],"result":{)" + tools + "}}"},
        {"an error instead of a result (the editor counts as down)", R"({"id":1,"error":{"code":1,"message":"m"}})"},
        {"not JSON (the editor counts as down)", "nope"},
        {"a result member given twice", R"({"id":1,"result":{"ttlMs":1,"ttlMs":2,)" + tools + "}}"},
        {"no list", R"({"id":1,"result":{"nextCursor":"c"}})"},
    };
    fake_editor editor;
    std::string body;
    // Captures body by reference, so one fake editor answers with whatever the current row has
    // assigned.
    editor.on_mcp = [&](const json&) { return fake_editor::answer{200, body}; };
    use_explicit_endpoint(editor.port());
    for (const auto& [name, editor_reply] : rows) {
        body = editor_reply;
        // Nine rows with two presets, two split modes and two values of stateless give 72
        // combinations.
        for (const char* preset : {"0", "1"}) {
            env_var offline_preset("DRAVIK_OFFLINE_PRESET", preset);
            for (bool split : {false, true}) {
                settings().split_editor_query = split;
                for (bool stateless : {false, true}) {
                    SCOPED_TRACE(name + (stateless ? " (stateless)" : "") + (split ? " (split)" : "") + " preset " + preset);
                    const json request{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}};
                    // Both routes get the same request under the same settings, and this one
                    // serves as the reference for the other.
                    const std::string general = add_reply_meta(handle_tools_list(request), "tools/list", stateless);
                    const std::string written = handle_tools_list_with_meta(request, stateless);
                    // Compared as parsed values, because the texts may differ where the editor's
                    // bytes are kept. Parsing into json sorts the keys, so this says nothing about
                    // member order; the keys check below covers that.
                    EXPECT_EQ(json::parse(written), json::parse(general));
                    // Guards against both routes agreeing only because neither added the metadata.
                    // It holds for the rows where the editor counts as down, too.
                    EXPECT_NE(general.find("\"editor_status\""), std::string::npos);
                    // Members of the reply and of the result come in the same order.
                    const auto keys = [](const std::string& text) {
                        std::vector<std::string> order;
                        // ordered_json keeps members as they stand in the text, whereas json would
                        // sort them and hide a difference.
                        const ordered_json reply = ordered_json::parse(text);
                        for (const auto& [key, value] : reply.items()) order.push_back(key);
                        for (const auto& [key, value] : reply["result"].items()) order.push_back(key);
                        return order;
                    };
                    EXPECT_EQ(keys(written), keys(general));
                    // The bytes are checked only where the editor's two entries are passed on as
                    // they are: no split, no preset, and a reply that contains the list.
                    if (!split && std::string(preset) == "0" && editor_reply.find(tools) != std::string::npos &&
                        name.find("twice") == std::string::npos) {
                        // The two entries have swapped places but kept their bytes. They stay
                        // adjacent because "b" is a prefix of "build.cancel" and so sorts before
                        // it.
                        EXPECT_NE(written.find(R"({"name":"a\u00e9\"\\\u0001"},{"name":"b","inputSchema":{"type":"object","z":1,"a":[1.5,-0,1e300]}})"),
                                  std::string::npos)
                            << written;
                    }
                }
            }
        }
    }
}

TEST_F(tool_list, SplitModeReplacesEditorQueryWithTwoNarrowerTools) {
    fake_editor editor;
    json editor_query = tool("editor_query");
    // A title that only the editor supplies shows that the split tools are derived from its entry
    // and not built from scratch.
    editor_query["annotations"] = {{"title", "Editor"}};
    editor.on_mcp = [&](const json&) { return fake_editor::answer{200, tools_reply(json::array({editor_query})).dump()}; };
    use_explicit_endpoint(editor.port());
    for (bool split : {false, true}) {
        settings().split_editor_query = split;
        const json tools = json::parse(handle_tools_list(json{{"id", 1}}))["result"]["tools"];
        std::map<std::string, json> by_name;
        for (const auto& entry : tools) by_name[entry["name"]] = entry;
        if (!split) {
            EXPECT_EQ(by_name.count("editor_query"), 1u);
            EXPECT_EQ(by_name.count("editor_read_query"), 0u);
            continue;
        }
        EXPECT_EQ(by_name.count("editor_query"), 0u);
        // ASSERT rather than EXPECT: operator[] on the map would insert a null entry for a missing
        // name, and the checks below would then fail in a confusing way.
        ASSERT_EQ(by_name.count("editor_read_query"), 1u);
        ASSERT_EQ(by_name.count("editor_build_query"), 1u);
        EXPECT_EQ(by_name["editor_read_query"]["description"], editor_read_query_description);
        EXPECT_EQ(by_name["editor_build_query"]["description"], editor_build_query_description);
        EXPECT_EQ(by_name["editor_build_query"]["annotations"]["title"], "Editor");
        EXPECT_EQ(by_name["editor_read_query"]["inputSchema"], editor_query["inputSchema"]);
    }
}

TEST_F(tool_list, EditorErrorOrMalformedReplyCountsAsDown) {
    // Three ways to fail: a JSON-RPC error, valid JSON whose result is no object, and text that is
    // no JSON. The last must stay last, because the log check after the loop sees only the final
    // pass.
    const std::vector<std::string> replies = {
        R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"boom"}})",
        R"({"jsonrpc":"2.0","id":1,"result":[1]})",
        "not json at all",
    };
    for (const auto& body : replies) {
        // Drops the logs of the previous reply, so that the count of one holds for each body.
        output.clear();
        fake_editor editor;
        editor.on_mcp = [&](const json&) { return fake_editor::answer{200, body}; };
        use_explicit_endpoint(editor.port());
        EXPECT_EQ(names(handle_tools_list(json{{"id", 1}})), proxy_and_offline_tools) << body;
        EXPECT_EQ(output.count_logs("Dravik down during tools/list"), 1) << body;
    }
    // A body that is no JSON is no reply at all: the forward says so.
    EXPECT_EQ(output.count_logs("Dravik answered, but its reply cannot be relayed: it is not JSON"), 1);
}

TEST_F(tool_list, OfflinePresetKeepsOnlyItsToolsWhenExactlyOne) {
    fake_editor editor;
    editor.on_mcp = [](const json&) {
        return fake_editor::answer{200, tools_reply(json::array({tool("editor_query"), tool("dravik_status"),
                                                                 tool("dravik_discover"), tool("source_query"),
                                                                 tool("dravik_reindex")}))
                                            .dump()};
    };
    use_explicit_endpoint(editor.port());
    {
        // Limited to this block, so the preset is gone before the loop below sets other values.
        env_var on("DRAVIK_OFFLINE_PRESET", "1");
        // Of the editor's five tools, dravik_discover, dravik_status and source_query stay, while
        // editor_query and dravik_reindex go. With the proxy's nine that makes 12.
        EXPECT_EQ(names(handle_tools_list(json{{"id", 1}})),
                  (std::vector<std::string>{"build.cancel", "build.cook", "build.package", "build.run", "build.status",
                                            "crash.get_dump", "crash.restart_editor", "dravik_discover",
                                            "dravik_status", "pak.inspect", "profile.analyze", "source_query"}));
    }
    // The value is compared exactly, without trimming or reading it as a boolean, so nothing is
    // filtered: five editor tools and nine of the proxy make 14.
    for (const char* value : {"true", " 1"}) {
        env_var off("DRAVIK_OFFLINE_PRESET", value);
        EXPECT_EQ(names(handle_tools_list(json{{"id", 1}})).size(), 14u) << value;
    }
}

}  // namespace
