// tools/list with and without an editor, the offline sidecar and preset, split mode, and the
// resource and prompt lists.

#include "proxy_fixture.h"

#include <algorithm>

namespace e2e {
namespace {

using names = std::vector<std::string>;

// Keep these names in ascending order: the sidecar tests compare this list with the reply
// directly, without sending it through sorted_union first, and vector equality depends on order.
const names proxy_tools = {"build.cancel", "build.cook", "build.package", "build.run", "build.status",
                           "crash.get_dump", "crash.restart_editor", "pak.inspect", "profile.analyze"};
// These six are expected when no editor supplies a list, unless the sidecar switches them off.
// Their order here is free, because each use goes through sorted_union.
const names offline_tools = {"cppreflect_query", "decision_query", "network_query",
                             "project_query", "risk_query", "source_query"};

// Takes the first list by value, so appending changes a copy and the shared constants stay intact.
// Duplicates are kept: joining two lists that both hold "build.run" gives it twice, so an expected
// list built here also fixes how often a name may appear.
names sorted_union(names a, const names& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::stable_sort(a.begin(), a.end());
  return a;
}

class tool_list_test : public proxy_test {};

TEST_F(tool_list_test, without_editor_lists_proxy_and_offline_tools) {
  proxy_session& session = start();
  const nlohmann::json reply = session.call(41, "tools/list");
  // Indexing a const json value that is not an object throws, so this assertion ends the test
  // first and prints the proxy's log instead.
  ASSERT_TRUE(reply.is_object()) << log();
  EXPECT_EQ(reply["id"], 41);
  EXPECT_EQ(tool_names(reply),
            (names{"build.cancel", "build.cook", "build.package", "build.run", "build.status", "cppreflect_query",
                   "crash.get_dump", "crash.restart_editor", "decision_query", "network_query", "pak.inspect",
                   "profile.analyze", "project_query", "risk_query", "source_query"}));
  const nlohmann::json& result = reply["result"];
  EXPECT_EQ(result["_meta"]["editor_status"], "offline");
  // Zero here contrasts with the 300000 expected once an editor supplies the list.
  EXPECT_EQ(result["ttlMs"], 0);
  EXPECT_EQ(result["cacheScope"], "private");
  EXPECT_EQ(result["resultType"], "complete");
  EXPECT_TRUE(logged("[dravik-proxy] Dravik down during tools/list -- serving proxy-only tools"));

  // Stays null if no entry matches, so a missing tool shows up as a failed comparison with the
  // expected object below.
  nlohmann::json source;
  for (const auto& tool : result["tools"])
    if (tool["name"] == "source_query") source = tool;
  // In nlohmann json, a braced list becomes an object when all its elements are pairs that start
  // with a string, and an array otherwise. So {"action"} after "required" is the one-element array
  // ["action"], and the enum is an array of strings. The enum's order therefore matters in the
  // comparison, while the order of object keys does not.
  const nlohmann::json expected = {
      {"name", "source_query"},
      {"description", "C++ source search/analysis served from the on-disk EngineSource.db (editor down, read-only)."},
      {"inputSchema",
       {{"type", "object"},
        {"required", {"action"}},
        {"properties",
         {{"action",
           {{"type", "string"},
            {"description", "The action to execute"},
            {"enum", {"search_source", "read_source", "find_references", "find_callers", "find_callees",
                      "get_class_hierarchy", "get_module_info", "get_symbol_context", "read_file", "get_include_path",
                      "get_signature", "check_deprecations", "verify_symbols", "find_example_usage", "lint_header",
                      "generate_class_stub"}}}},
          {"params",
           {{"type", "object"},
            {"description",
             "Parameters for the action. Call dravik_discover(\"source\") for the full per-action schema."}}}}}}},
      {"annotations", {{"readOnlyHint", true}, {"idempotentHint", true}, {"destructiveHint", false}}}};
  // Compares the whole entry, so an added key, a reworded description or a new action in the proxy
  // fails here until the expected object is updated too.
  EXPECT_EQ(source, expected);
}

struct sidecar_case {
  std::string name;
  std::string content; // empty: no sidecar file
  bool offline_listed;
};

// The tools disappear for one case alone, a JSON object whose "enabled" is the boolean false. A
// missing file, the string "no" and text that does not parse all leave them listed.
TEST_F(tool_list_test, offline_sidecar_switches_offline_tools) {
  const std::vector<sidecar_case> cases = {
      {"no sidecar", "", true},
      {"enabled false", R"({"enabled": false})", false},
      {"enabled true", R"({"enabled": true})", true},
      {"enabled not a boolean", R"({"enabled": "no"})", true},
      {"not json", "enabled=false", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer difference is the index of the case, giving db-0 to db-4. It depends on c being
    // a reference into the vector; with a copy the subtraction would be meaningless. Separate
    // folders keep one case's sidecar out of the next.
    const std::filesystem::path db = root.path() / ("db-" + std::to_string(&c - cases.data()));
    std::filesystem::create_directories(db);
    if (!c.content.empty()) write_file(db / "offline_namespaces.json", c.content);
    // Set before start(), so the session of this case is the one that gets the new folder.
    set_env(env, "DRAVIK_DB_DIR", db.string());
    proxy_session& session = start();
    EXPECT_EQ(tool_names(session.call(1, "tools/list")), c.offline_listed ? sorted_union(proxy_tools, offline_tools) : proxy_tools);
    // An ASSERT inside the loop leaves the whole test, so no later case runs after a session that
    // failed to end with exit code 0.
    ASSERT_EQ(session.finish(), std::optional<int>(0));
  }
}

// Both lists come from one session with no restart between them. The sidecar is written after the
// first reply, so the second can match only if the proxy looks at the file again after start-up.
TEST_F(tool_list_test, sidecar_change_takes_effect_on_next_list) {
  const std::filesystem::path db = root.path() / "db";
  std::filesystem::create_directories(db);
  set_env(env, "DRAVIK_DB_DIR", db.string());
  proxy_session& session = start();
  EXPECT_EQ(tool_names(session.call(1, "tools/list")), sorted_union(proxy_tools, offline_tools));
  write_file(db / "offline_namespaces.json", R"({"enabled":false})");
  EXPECT_EQ(tool_names(session.call(2, "tools/list")), proxy_tools);
}

TEST_F(tool_list_test, with_editor_merges_editor_tools_without_offline_tools) {
  running_editor& editor = add_editor("Alpha");
  proxy_session& session = start();
  const nlohmann::json reply = session.call(7, "tools/list");
  ASSERT_TRUE(reply.is_object()) << log();
  // The six offline names are absent from the expected list: a running editor replaces them
  // instead of adding to them.
  EXPECT_EQ(tool_names(reply), sorted_union(proxy_tools, {"dravik_discover", "dravik_status", "editor_query", "mesh_query"}));
  // The editor's entries pass unchanged.
  for (const auto& tool : fake_editor::default_tools()) {
    // Looks entries up by name because the merged list is in a different order from the editor's.
    // Converting to nlohmann::json gives both sides the same type, whose objects compare equal
    // whatever their key order.
    auto found = std::find_if(reply["result"]["tools"].begin(), reply["result"]["tools"].end(),
                              [&](const nlohmann::json& t) { return t["name"] == nlohmann::json(tool["name"]); });
    // Must stay an ASSERT, since the next line dereferences the iterator.
    ASSERT_NE(found, reply["result"]["tools"].end());
    EXPECT_EQ(*found, nlohmann::json(tool));
  }
  const nlohmann::json& meta = reply["result"]["_meta"];
  EXPECT_EQ(meta["editor_status"], "online");
  EXPECT_EQ(meta["project_name"], "Alpha");
  // The project name is expected under a plain key and a prefixed one, with the same value.
  EXPECT_EQ(meta["dev.dravik/project_name"], "Alpha");
  EXPECT_EQ(reply["result"]["ttlMs"], 300000);
  // The request reached the editor as sent.
  auto lists = editor.server.rpc_requests("tools/list");
  // Exactly one request means the proxy did not fetch the list a second time for itself. The
  // assertion also guards the index below.
  ASSERT_EQ(lists.size(), 1u);
  // Compared as text, so a change of key order or spacing in the forwarded body fails as well.
  EXPECT_EQ(lists[0].body, R"({"id":7,"jsonrpc":"2.0","method":"tools/list","params":{}})");
}

TEST_F(tool_list_test, list_is_rewritten_sorted_and_metadata_appended) {
  running_editor& editor = add_editor("Alpha");
  // The editor's own _meta key and its own ttlMs survive; the list is written with sorted keys and
  // the proxy's metadata keys follow the existing ones.
  editor.server.on("tools/list", [](const nlohmann::json&, const http_request_record&) {
    http_reply reply;
    reply.body =
        R"({"result":{"tools":[{"name":"zeta_query","description":"z"}],"_meta":{"editor.own":1},"ttlMs":5},"id":3,"jsonrpc":"2.0"})";
    return reply;
  });
  proxy_session& session = start();
  // Takes the raw line instead of a parsed reply, because nlohmann::json sorts object keys and
  // would hide the order under test. Parsing into ordered_json keeps the keys as they were
  // written.
  auto line = session.call_line(3, "tools/list");
  ASSERT_TRUE(line) << log();
  const nlohmann::ordered_json reply = nlohmann::ordered_json::parse(*line);
  auto keys = [](const nlohmann::ordered_json& object) {
    names out;
    for (const auto& item : object.items()) out.push_back(item.key());
    return out;
  };
  // The handler sends result, id, jsonrpc, so this order shows that the proxy wrote the envelope
  // anew.
  EXPECT_EQ(keys(reply), (names{"id", "jsonrpc", "result"}));
  // The editor's three keys come first in sorted order, with "_meta" ahead of "tools" because an
  // underscore precedes lowercase letters in ASCII. The proxy then appends resultType and
  // cacheScope. ttlMs was already there, so it keeps its place and its value of 5 instead of
  // becoming 300000.
  EXPECT_EQ(keys(reply["result"]), (names{"_meta", "tools", "ttlMs", "resultType", "cacheScope"}));
  EXPECT_EQ(keys(reply["result"]["_meta"]), (names{"editor.own", "editor_status", "project_name", "dev.dravik/editor_status",
                                                   "dev.dravik/project_name", "io.modelcontextprotocol/serverInfo"}));
  EXPECT_EQ(reply["result"]["ttlMs"], 5);
  // The editor's entries pass as the editor wrote them.
  EXPECT_NE(line->find(R"({"name":"zeta_query","description":"z"})"), std::string::npos) << *line;
}

// A reachable editor that answers with a JSON-RPC error gets the same treatment as no editor at
// all: the client sees a normal result with the offline tools, and the error "boom" is not passed
// on.
TEST_F(tool_list_test, editor_error_reply_counts_as_editor_down) {
  running_editor& editor = add_editor("Alpha");
  editor.server.on("tools/list", [](const nlohmann::json& message, const http_request_record&) {
    // Repeats the id of the incoming message, so that the error is a valid answer to that request.
    nlohmann::ordered_json error = {{"jsonrpc", "2.0"}, {"id", message["id"]}, {"error", {{"code", -32603}, {"message", "boom"}}}};
    return http_reply::json(error);
  });
  proxy_session& session = start();
  const nlohmann::json reply = session.call(1, "tools/list");
  EXPECT_FALSE(reply.contains("error"));
  EXPECT_EQ(tool_names(reply), sorted_union(proxy_tools, offline_tools));
}

TEST_F(tool_list_test, duplicate_names_both_stay) {
  running_editor& editor = add_editor("Alpha");
  nlohmann::ordered_json tools = fake_editor::default_tools();
  tools.push_back({{"name", "build.run"}, {"description", "editor's own build.run"}, {"inputSchema", {{"type", "object"}}}});
  editor.server.set_tools(tools);
  proxy_session& session = start();
  const names listed = tool_names(session.call(1, "tools/list"));
  // One entry comes from the proxy and one from the editor. The merge does not remove duplicates
  // by name.
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "build.run"), 2);
}

struct split_case {
  std::string value; // DRAVIK_SPLIT_EDITOR_QUERY
  bool split;
};

// Only the exact value "1" turns the split on. " 1" is not trimmed and "true" is not accepted, so
// both leave editor_query in the list.
TEST_F(tool_list_test, split_mode_replaces_editor_query) {
  const std::string read_description =
      "Read-only Unreal editor diagnostics and log access. Use for build status, build errors, build summary, compile "
      "output, crash context, and recent log queries. Never use this tool to trigger a build.";
  const std::string build_description =
      "Mutating Unreal editor build actions only. Use only when the user explicitly asks to trigger a full build or a "
      "Live Coding compile.";
  add_editor("Alpha");
  nlohmann::json editor_query = fake_editor::default_tools()[2];
  // The entry is picked by position, so this stops the test if the order of the default tools
  // changes, before a wrong entry serves as the template below.
  ASSERT_EQ(editor_query["name"], "editor_query");
  for (const split_case& c : {split_case{"1", true}, split_case{"true", false}, split_case{" 1", false}, split_case{"0", false}}) {
    SCOPED_TRACE("DRAVIK_SPLIT_EDITOR_QUERY=" + c.value);
    set_env(env, "DRAVIK_SPLIT_EDITOR_QUERY", c.value);
    proxy_session& session = start();
    const nlohmann::json reply = session.call(1, "tools/list");
    const names listed = tool_names(reply);
    if (!c.split) {
      EXPECT_NE(std::find(listed.begin(), listed.end(), "editor_query"), listed.end());
    } else {
      // Full equality also proves that editor_query itself is gone, since the two new names take
      // its place.
      EXPECT_EQ(listed, sorted_union(proxy_tools, {"dravik_discover", "dravik_status", "editor_build_query",
                                                   "editor_read_query", "mesh_query"}));
      for (const auto& tool : reply["result"]["tools"]) {
        if (tool["name"] != "editor_build_query" && tool["name"] != "editor_read_query") continue;
        // Both halves are the editor's own entry with just the name and description replaced.
        // Everything else in it, such as the input schema, has to carry over untouched.
        nlohmann::json expected = editor_query;
        expected["name"] = tool["name"];
        expected["description"] = tool["name"] == "editor_read_query" ? read_description : build_description;
        EXPECT_EQ(tool, expected);
      }
    }
    ASSERT_EQ(session.finish(), std::optional<int>(0));
  }
}

struct preset_case {
  std::string value;
  bool editor;
  // Leaves out the extra project_query entry, which the loop adds to both the editor and the
  // expectation when the preset is "1".
  names expected;
};

// With the preset at "1", editor_query and mesh_query vanish from a running editor's list while
// the two dravik_ tools stay. Without an editor it changes nothing, and values other than the
// exact "1" are ignored.
TEST_F(tool_list_test, offline_preset_filters_the_list) {
  const std::vector<preset_case> cases = {
      {"1", true, sorted_union(proxy_tools, {"dravik_discover", "dravik_status"})},
      {"1", false, sorted_union(proxy_tools, offline_tools)},
      {"true", true, sorted_union(proxy_tools, {"dravik_discover", "dravik_status", "editor_query", "mesh_query"})},
      {" 1", true, sorted_union(proxy_tools, {"dravik_discover", "dravik_status", "editor_query", "mesh_query"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("DRAVIK_OFFLINE_PRESET=" + c.value + (c.editor ? " with editor" : " without editor"));
    // Clears what the previous case left behind. The second case expects no editor, so an instance
    // remaining from the first would spoil it. remove_all reports zero for a folder that does not
    // exist, so the first pass is fine too.
    editors.clear();
    std::filesystem::remove_all(instances_folder(local_app_data));
    if (c.editor) {
      running_editor& editor = add_editor("Alpha");
      // An editor entry named like an offline query tool survives the preset.
      nlohmann::ordered_json tools = fake_editor::default_tools();
      if (c.value == "1") {
        tools.push_back({{"name", "project_query"}, {"description", "editor project"}, {"inputSchema", {{"type", "object"}}}});
      }
      // Runs for all cases with an editor, but the list differs from the default only when the
      // preset is "1".
      editor.server.set_tools(tools);
    }
    set_env(env, "DRAVIK_OFFLINE_PRESET", c.value);
    proxy_session& session = start();
    names expected = c.expected;
    if (c.editor && c.value == "1") expected = sorted_union(expected, {"project_query"});
    EXPECT_EQ(tool_names(session.call(1, "tools/list")), expected);
    ASSERT_EQ(session.finish(), std::optional<int>(0));
  }
}

TEST_F(tool_list_test, resource_and_prompt_lists) {
  // Without an editor the lists are empty and reads fail with -32002.
  {
    proxy_session& session = start();
    // An empty array inside a result, not an error, so a client can list at any time.
    EXPECT_EQ(session.call(1, "resources/list")["result"]["resources"], nlohmann::json::array());
    EXPECT_EQ(session.call(2, "prompts/list")["result"]["prompts"], nlohmann::json::array());
    EXPECT_EQ(session.call(3, "resources/templates/list")["result"]["resourceTemplates"], nlohmann::json::array());
    // Compared as exact text. This locally written error has its keys sorted, error, id, jsonrpc,
    // unlike the relayed one at the end of the test, which keeps the editor's order.
    EXPECT_EQ(session.call_line(4, "resources/read", {{"uri", "dravik://guide"}}),
              R"({"error":{"code":-32002,"message":"Unreal Editor is not running -- start the editor and retry. The list will refresh automatically when it comes back up."},"id":4,"jsonrpc":"2.0"})");
    // prompts/get without an id writes nothing.
    session.send(nlohmann::json{{"jsonrpc", "2.0"}, {"method", "prompts/get"}, {"params", {{"name", "getting_started"}}}});
    // The ping gives the proxy a later message to answer, so the check for stray output does not
    // run before the message without an id has been handled.
    ASSERT_TRUE(session.call_line(5, "ping"));
    EXPECT_TRUE(session.kept().empty());
    // Ends the first session before an editor is added, so the two halves do not share a proxy.
    ASSERT_EQ(session.finish(), std::optional<int>(0));
  }
  // With an editor the lists and reads are the editor's; templates stay local.
  running_editor& editor = add_editor("Alpha");
  proxy_session& session = start();
  const nlohmann::json resources = session.call(1, "resources/list");
  EXPECT_EQ(resources["result"]["resources"][0]["uri"], "dravik://guide");
  EXPECT_EQ(resources["result"]["ttlMs"], 300000);
  EXPECT_EQ(session.call(2, "prompts/list")["result"]["prompts"][0]["name"], "getting_started");
  EXPECT_EQ(session.call(3, "resources/templates/list")["result"]["resourceTemplates"], nlohmann::json::array());
  // The empty template list above could also have come from the editor; this shows that it was
  // never asked.
  EXPECT_TRUE(editor.server.rpc_requests("resources/templates/list").empty());
  const nlohmann::json read = session.call(4, "resources/read", {{"uri", "dravik://guide"}});
  EXPECT_EQ(read["result"]["contents"][0]["text"], "# Dravik guide\n");
  // A read gets ttlMs 0 even with an editor running, whereas the resource list gets 300000.
  EXPECT_EQ(read["result"]["ttlMs"], 0);
  // The editor's JSON-RPC error for an unknown resource is relayed unchanged.
  EXPECT_EQ(session.call_line(5, "resources/read", {{"uri", "dravik://nothing"}}),
            R"({"jsonrpc":"2.0","id":5,"error":{"code":-32002,"message":"Resource not found: dravik://nothing"}})");
  const nlohmann::json prompt = session.call(6, "prompts/get", {{"name", "getting_started"}});
  EXPECT_EQ(prompt["result"]["messages"][0]["content"]["text"], "Start with dravik_status.");
}

} // namespace
} // namespace e2e
