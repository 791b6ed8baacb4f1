// tools/call dispatch: proxy-local tools, routing refusals, split tools, the duplicate guard, the
// action lists, and the answers when the editor gives none.
#include <gtest/gtest.h>

#include <functional>

#include "src/editor_state.h"
#include "src/forwarding.h"
#include "src/message_loop.h"
#include "src/routing.h"
#include "src/tool_call.h"
#include "test_support.h"

namespace {

using namespace dravik_proxy;
using namespace test_support;

// Builds a complete tools/call request. The id defaults to 1, so tests that check which request
// was answered pass their own.
json call(const std::string& name, const json& arguments, int id = 1) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", name}, {"arguments", arguments}}}};
}

// The text of a tool error, or empty when the reply is not one.
std::string error_text(const std::string& reply) {
    // An empty reply or one that is not JSON makes the parse throw, which fails the test instead
    // of passing as a reply without an error. A JSON-RPC error does give an empty text, so tests
    // that expect a forwarded call also look at what the editor received.
    const json parsed = json::parse(reply);
    if (!parsed.contains("result") || parsed["result"].value("isError", false) != true) return {};
    return parsed["result"]["content"][0]["text"];
}

// Gives each test a fake editor that answers every call with success, and a clock that the tests
// advance by hand, so the duplicate window can be crossed without waiting. Tests replace the
// handler or the endpoint when they need another kind of answer.
class tool_call : public proxy_test {
protected:
    manual_clock clock;
    fake_editor editor;

    // The base setup runs first, so the handler and the endpoint chosen here are the ones in force
    // when the test body starts.
    void SetUp() override {
        proxy_test::SetUp();
        // The answer copies the id of the request, as JSON-RPC requires of a response. Its text is
        // an empty JSON object and isError is false, which error_text reads as no error.
        editor.on_mcp = [](const json& request) {
            return fake_editor::answer{200, json{{"jsonrpc", "2.0"},
                                                 {"id", request["id"]},
                                                 {"result", {{"content", json::array({{{"type", "text"}, {"text", "{}"}}})},
                                                             {"isError", false}}}}
                                                .dump()};
        };
        use_explicit_endpoint(editor.port());
    }
    // Names of the tools the editor received, in order.
    std::vector<std::string> forwarded_names() {
        std::vector<std::string> names;
        // A call without a name appears as an empty entry, so the list keeps one entry for each
        // body received.
        for (const auto& body : editor.mcp_bodies()) names.push_back(body["params"].value("name", ""));
        return names;
    }
};

TEST_F(tool_call, SplitToolsAndTheGenericToolInSplitMode) {
    struct row {
        std::string tool;
        json arguments;
        bool split;
        std::string refusal;  // empty: forwarded as editor_query
    };
    // Actions are compared after trimming and lower-casing, but a refusal quotes them as they were
    // written, blanks included. An absent, empty or non-string action gets the same refusal. The
    // generic tool may run build actions only while split mode is off, and spellings such as
    // Editor_Query and editor.query come under the same rule.
    const std::vector<row> rows = {
        {"editor_read_query", {{"action", "get_build_errors"}}, false, ""},
        {"editor_read_query", {{"action", " Trigger_Build "}}, false,
         "Tool 'editor_read_query' is read-only. Use the build-capable editor-open preset if you intentionally want "
         "' Trigger_Build '."},
        {"editor_build_query", {{"action", "get_build_status"}}, true,
         "Tool 'editor_build_query' only supports build actions (live_compile, trigger_build). Use "
         "'editor_read_query' for diagnostics and logs."},
        {"editor_build_query", {{"action", "live_compile"}}, true, ""},
        {"editor_read_query", json::object(), false, "Tool 'editor_read_query' requires an 'action' string argument."},
        {"editor_read_query", {{"action", ""}}, false, "Tool 'editor_read_query' requires an 'action' string argument."},
        {"editor_build_query", {{"action", 7}}, false, "Tool 'editor_build_query' requires an 'action' string argument."},
        {"editor_query", {{"action", "trigger_build"}}, false, ""},
        {"editor_query", {{"action", "trigger_build"}}, true,
         "Generic 'editor_query' is not available in split-editor mode for build actions. Use 'editor_build_query' "
         "from the build-capable preset for 'trigger_build'."},
        // The editor resolves tool names and argument keys without regard to case.
        {"Editor_Query", {{"action", "trigger_build"}}, true, "Generic 'editor_query' is not available"},
        {"editor.query", {{"action", "live_compile"}}, true, "Generic 'editor_query' is not available"},
    };
    int id = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.tool + " " + r.arguments.dump());
        // Every row starts with no remembered call, so the duplicate guard cannot answer in place
        // of the rule under test.
        reset_recent_calls_for_tests();
        settings().split_editor_query = r.split;
        // The fake editor collects bodies over the whole test, so each row compares with the count
        // taken just before its own call.
        const std::size_t before = editor.mcp_bodies().size();
        const std::string reply = handle_tools_call(call(r.tool, r.arguments, ++id));
        if (r.refusal.empty()) {
            EXPECT_EQ(error_text(reply), "");
            ASSERT_EQ(editor.mcp_bodies().size(), before + 1);
            const json sent = editor.mcp_bodies().back();
            // Whichever split tool was called, the editor sees its own tool name, editor_query.
            // The arguments and the id pass through unchanged; even the blanks or letter case of
            // an action would be kept.
            EXPECT_EQ(sent["params"]["name"], "editor_query");
            EXPECT_EQ(sent["params"]["arguments"], r.arguments);
            EXPECT_EQ(sent["id"], id);
        } else {
            // Only the opening is compared, which lets the last two rows give just the first words
            // of a longer refusal.
            EXPECT_EQ(error_text(reply).substr(0, r.refusal.size()), r.refusal);
            EXPECT_EQ(editor.mcp_bodies().size(), before);
        }
    }
}

TEST_F(tool_call, ActionListsApplyHoweverTheEditorActionIsReached) {
    // The lists overlap on purpose. tail_log is on both, so its refusal comes from the deny list,
    // while trigger_build is denied and also absent from the allow list and gets the allow-list
    // text. That shows the allow list is consulted first.
    settings().editor_action_allowlist = {"get_build_status", "tail_log"};
    settings().editor_action_denylist = {"tail_log", "trigger_build"};
    // Both texts start with the closing quote of the action name, so a row can put the action in
    // front exactly as the caller wrote it.
    const std::string allow_text =
        "' is blocked by this preset. Switch to the build-capable editor-open preset if you want mutating editor actions.";
    const std::string deny_text =
        "' is blocked by this preset. Use the build-capable editor-open preset when you intentionally want compile or "
        "build actions.";
    struct row {
        std::string tool;
        json arguments;
        std::string refusal;  // empty: forwarded
    };
    // An action of the wrong type does not slip past the lists: the number 12 is turned into text
    // and refused as '12'. The lists hold for each spelling of the tool name and of the action
    // key, and also for a call that arrives through editor_read_query. The same action sent to a
    // tool that is not the editor query is forwarded.
    const std::vector<row> rows = {
        {"editor_query", {{"action", "get_build_status"}}, ""},
        {"editor_query", {{"action", " GET_BUILD_STATUS "}}, ""},
        {"editor_query", {{"action", "spawn_actor"}}, "Dravik editor action 'spawn_actor" + allow_text},
        {"editor_query", {{"action", "tail_log"}}, "Dravik editor action 'tail_log" + deny_text},
        {"editor_query", {{"action", "Trigger_Build"}}, "Dravik editor action 'Trigger_Build" + allow_text},
        {"editor_read_query", {{"action", "spawn_actor"}}, "Dravik editor action 'spawn_actor" + allow_text},
        {"EDITOR_QUERY", {{"action", "spawn_actor"}}, "Dravik editor action 'spawn_actor" + allow_text},
        {"Editor.Query", {{"action", "spawn_actor"}}, "Dravik editor action 'spawn_actor" + allow_text},
        {"editor_query", {{"Action", "spawn_actor"}}, "Dravik editor action 'spawn_actor" + allow_text},
        {"editor_query", {{"action", 12}}, "Dravik editor action '12" + allow_text},
        // Other tools are not editor actions.
        {"dravik_status", {{"action", "spawn_actor"}}, ""},
        {"asset_query", {{"action", "spawn_actor"}}, ""},
    };
    int id = 100;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.tool + " " + r.arguments.dump());
        reset_recent_calls_for_tests();
        const std::size_t before = editor.mcp_bodies().size();
        const std::string reply = handle_tools_call(call(r.tool, r.arguments, ++id));
        EXPECT_EQ(error_text(reply), r.refusal);
        // An allowed call must reach the editor exactly once, and a refused one must not reach it
        // at all.
        EXPECT_EQ(editor.mcp_bodies().size(), before + (r.refusal.empty() ? 1 : 0));
    }
}

TEST_F(tool_call, EveryCaseOfTheMethodPassesThePolicies) {
    settings().editor_action_denylist = {"trigger_build"};
    // The request goes in as a text line, so this covers the choice of handler by method as well
    // as the policy behind it. A spelling that missed the tools/call handler would be passed on
    // without the deny list.
    for (const char* method : {"tools/call", "TOOLS/CALL", "Tools/Call"}) {
        json request = call("editor_query", {{"action", "trigger_build"}});
        request["method"] = method;
        EXPECT_NE(error_text(handle_line(request.dump())).find("is blocked by this preset"), std::string::npos) << method;
    }
    EXPECT_TRUE(editor.mcp_bodies().empty());
}

// Members are brought to one spelling before the policies look at them, so the proxy judges the
// same call that the editor would run. Two spellings of one member leave no single meaning, and
// the message is refused.
TEST_F(tool_call, MembersAreReadInAnyLetterCaseAsTheEditorReadsThem) {
    settings().split_editor_query = true;
    settings().editor_action_denylist = {"delete_actor"};
    const std::string blocked = "Dravik editor action 'delete_actor' is blocked by this preset.";
    // A row has one of three outcomes: a refusal text, an error code, or forwarded params. The
    // params stay null unless the row sets them, which the loop reads as nothing may be sent.
    struct row {
        std::string line;
        std::string refusal;     // a tool error beginning so; empty: forwarded or a JSON-RPC error
        int error_code = 0;      // a JSON-RPC error with this code
        json forwarded_params;   // what the editor must receive as params when forwarded
    };
    // This is an opened JSON object. Each row adds the remaining members and the closing brace,
    // which lets it spell a key twice, something a json value could not hold.
    const std::string envelope = R"({"jsonrpc":"2.0","id":1,)";
    // The error code tells where the repeated member sits. Beside the method it is an invalid
    // request, -32600; inside params, at the name, the arguments or the action, it is invalid
    // params, -32602. In a forwarded call the known keys become lower case, while other arguments
    // such as n are left as they are.
    const std::vector<row> rows = {
        {envelope + R"("METHOD":"tools/call","params":{"name":"editor_query","arguments":{"action":"delete_actor"}}})", blocked},
        {envelope + R"("method":"tools/call","Params":{"name":"editor_query","arguments":{"action":"delete_actor"}}})", blocked},
        {envelope + R"("method":"tools/call","params":{"NAME":"editor_query","arguments":{"action":"delete_actor"}}})", blocked},
        {envelope + R"("method":"tools/call","params":{"name":"editor_query","Arguments":{"action":"delete_actor"}}})", blocked},
        {envelope + R"("method":"tools/call","params":{"name":"editor_query","arguments":{"ACTION":"delete_actor"}}})", blocked},
        {envelope + R"("Method":"TOOLS/CALL","PARAMS":{"nAmE":"Editor_Query","aRgUmEnTs":{"Action":"Delete_Actor"}}})",
         "Dravik editor action 'Delete_Actor' is blocked by this preset."},
        {envelope + R"("method":"tools/call","params":{"Name":"editor_read_query","arguments":{"action":"trigger_build"}}})",
         "Tool 'editor_read_query' is read-only."},
        {envelope + R"("method":"tools/call","params":{"name":"editor_query","ARGUMENTS":{"action":"live_compile"}}})",
         "Generic 'editor_query' is not available in split-editor mode"},
        // One member spelled twice: the editor would keep whichever came last.
        {envelope + R"("method":"tools/call","METHOD":"tools/call","params":{"name":"dravik_status"}})", "", -32600},
        {envelope + R"("method":"tools/call","params":{"name":"dravik_status"},"PARAMS":{"name":"editor_query"}})", "", -32600},
        {envelope + R"("method":"tools/call","params":{"name":"dravik_status","NAME":"editor_query"}})", "", -32602},
        {envelope + R"("method":"tools/call","params":{"name":"editor_query","arguments":{},"Arguments":{"action":"delete_actor"}}})", "", -32602},
        {envelope + R"("method":"tools/call","params":{"name":"editor_query","arguments":{"action":"tail_log","ACTION":"delete_actor"}}})", "", -32602},
        // Allowed calls reach the editor with one spelling of each member.
        {envelope + R"("METHOD":"tools/call","Params":{"NAME":"editor_query","Arguments":{"Action":"tail_log","n":3}}})", "", 0,
         {{"name", "editor_query"}, {"arguments", {{"action", "tail_log"}, {"n", 3}}}}},
        {envelope + R"("method":"tools/call","params":{"NAME":"editor_build_query","arguments":{"action":"live_compile"}}})", "", 0,
         {{"name", "editor_query"}, {"arguments", {{"action", "live_compile"}}}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        reset_recent_calls_for_tests();
        const std::size_t before = editor.mcp_bodies().size();
        const json reply = json::parse(handle_line(r.line));
        if (!r.refusal.empty()) {
            EXPECT_EQ(error_text(reply.dump()).substr(0, r.refusal.size()), r.refusal);
        } else if (r.error_code != 0) {
            EXPECT_EQ(reply["error"]["code"], r.error_code) << reply.dump();
            EXPECT_NE(reply["error"]["message"].get<std::string>().find("more than once in different letter case"),
                      std::string::npos);
        } else {
            EXPECT_EQ(error_text(reply.dump()), "") << reply.dump();
        }
        const auto bodies = editor.mcp_bodies();
        // Null params mean the row must not have sent anything, whether it was refused by policy
        // or answered with an error.
        if (r.forwarded_params.is_null()) {
            EXPECT_EQ(bodies.size(), before);
        } else {
            ASSERT_EQ(bodies.size(), before + 1);
            // The whole body is compared, not only params, so a method key written as METHOD must
            // also have been rewritten.
            EXPECT_EQ(bodies.back(), (json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", r.forwarded_params}}));
        }
    }
    // A notification that spells a member twice is no valid message: refused with a null id, and sent nowhere.
    output.clear();
    EXPECT_EQ(handle_line(R"({"jsonrpc":"2.0","method":"tools/call","Method":"ping"})"),
              R"({"error":{"code":-32600,"message":"Invalid Request: \"method\" is given more than once in different letter case"},"id":null,"jsonrpc":"2.0"})");
    // The captured output was cleared just before, so this counts the one notification and not the
    // refusals logged by the rows above.
    EXPECT_EQ(output.count_logs("Refused a message that gives \"method\" more than once in different letter case"), 1);

    // The duplicate guard sees through the spelling too.
    reset_recent_calls_for_tests();
    EXPECT_EQ(error_text(handle_line(envelope + R"("method":"tools/call","params":{"name":"dravik_status","arguments":{"a":1}}})")), "");
    EXPECT_EQ(error_text(handle_line(envelope + R"("method":"tools/call","params":{"NAME":"dravik_status","Arguments":{"a":1}}})")),
              "Tool 'dravik_status' with the same arguments was just called. Reuse the previous result and answer the "
              "user instead of repeating the same call.");
}

TEST_F(tool_call, DuplicateCallsWithinThreeSecondsAreRefused) {
    const json first = call("dravik_status", {{"b", 1}, {"a", 2}});
    EXPECT_EQ(error_text(handle_tools_call(first)), "");
    clock.advance(1.0);
    // The members are written in the other order and the call is still a repeat, so the key
    // depends on what the arguments hold and not on how they were laid out.
    EXPECT_EQ(error_text(handle_tools_call(call("dravik_status", {{"a", 2}, {"b", 1}}))),
              "Tool 'dravik_status' with the same arguments was just called. Reuse the previous result and answer the "
              "user instead of repeating the same call.");
    clock.advance(1.5);  // 2.5 s after the first: the refused call did not refresh it, nor let the next one through
    EXPECT_NE(error_text(handle_tools_call(first)).find("was just called"), std::string::npos);
    clock.advance(1.0);  // 3.5 s after the first
    // The window is 3 seconds from the last call that ran. Had the refusal at 2.5 s restarted it,
    // only 1 second would have passed here and this call would be refused.
    EXPECT_EQ(error_text(handle_tools_call(first)), "");
    EXPECT_EQ(error_text(handle_tools_call(call("dravik_other", {{"a", 2}, {"b", 1}}))), "");  // another tool
    // Five calls were made and three arrived. The two refused repeats left no trace at the editor.
    EXPECT_EQ(forwarded_names(), (std::vector<std::string>{"dravik_status", "dravik_status", "dravik_other"}));

    // A split tool forwards as editor_query, so the generic call after it is a duplicate, named as called.
    EXPECT_EQ(error_text(handle_tools_call(call("editor_read_query", {{"action", "tail_log"}}))), "");
    EXPECT_EQ(error_text(handle_tools_call(call("editor_query", {{"action", "tail_log"}}))),
              "Tool 'editor_query' with the same arguments was just called. Reuse the previous result and answer the "
              "user instead of repeating the same call.");

    // A request without a name has no key and is never refused.
    const json nameless = {{"jsonrpc", "2.0"}, {"id", 9}, {"method", "tools/call"}, {"params", json::object()}};
    // An empty key switches the guard off for that request. Without this rule all nameless calls
    // would share one key and refuse each other.
    EXPECT_EQ(call_dedupe_key(nameless), "");
    EXPECT_EQ(error_text(handle_tools_call(nameless)), "");
    EXPECT_EQ(error_text(handle_tools_call(nameless)), "");
}

// An agent reads a value, changes it and reads it back: once another tool call has run, the earlier
// answer may be stale, so the repeat runs. Only what ran counts: a refused call, a refused repeat
// and a request that is no tool call leave the repeat refused.
TEST_F(tool_call, ARepeatRunsOnceAnotherToolCallHasRun) {
    temp_dir windows_root;  // a host that can build; no project is known, so the build and container tools answer at once
    env_var windows("SystemRoot", windows_root.path().string());
    settings().editor_action_denylist = {"trigger_build"};
    // The handler chooses its answer by tool name: an HTTP 500 with a JSON-RPC error, a result
    // marked as a tool error, or a success. All three mean the call was carried to the editor, so
    // each of them must let the earlier call run again.
    editor.on_mcp = [](const json& request) {
        const json params = request.value("params", json::object());
        const std::string name = params.value("name", "");
        if (name == "failing_query") {
            return fake_editor::answer{500, json{{"jsonrpc", "2.0"}, {"id", request["id"]},
                                                 {"error", {{"code", -32603}, {"message", "broke"}}}}.dump()};
        }
        const bool tool_error = name == "refusing_query";
        return fake_editor::answer{200, json{{"jsonrpc", "2.0"},
                                             {"id", request["id"]},
                                             {"result", {{"content", json::array({{{"type", "text"}, {"text", "{}"}}})},
                                                         {"isError", tool_error}}}}
                                            .dump()};
    };
    // This is the call made before and after each step. Whether its second run is refused depends
    // only on what happened between the two.
    const json get = call("sequencer_query", {{"action", "get_playback_position"}});
    const std::string line_envelope = R"({"jsonrpc":"2.0","id":50,)";
    struct row {
        std::string name;
        std::function<void()> between;
        bool repeat_runs;
    };
    // What decides is whether the step in between was a tool call that passed the checks. The
    // outcome of that call does not matter, and neither does whether the editor or the proxy
    // itself answered it. Calls stopped by a policy or by a missing or malformed part leave the
    // memory as it was.
    const std::vector<row> rows = {
        {"a change of the value", [&] { handle_tools_call(call("sequencer_query", {{"action", "set_playback_position"}, {"frame", 40}})); }, true},
        {"another read", [&] { handle_tools_call(call("foliage_query", {{"action", "list_foliage_types"}})); }, true},
        {"a call the editor answers with a tool error", [&] { handle_tools_call(call("refusing_query", json::object())); }, true},
        {"a call the editor answers with an error", [&] { handle_tools_call(call("failing_query", json::object())); }, true},
        {"a call without a name", [&] { handle_tools_call(json{{"jsonrpc", "2.0"}, {"id", 3}, {"method", "tools/call"}, {"params", json::object()}}); }, true},
        {"a proxy-local tool", [&] { handle_tools_call(call("build.status", json::object())); }, true},
        {"a proxy-local tool that runs beside the loop", [&] { handle_line(line_envelope + R"("method":"tools/call","params":{"name":"pak.inspect","arguments":{}}})"); }, true},
        {"the same tool with the same arguments after another one", [&] {
             // Only the latest call is remembered, so alternating calls all run. Here the order is
             // get, list, get, list, and then the final get, each of them following a different
             // call.
             handle_tools_call(call("foliage_query", {{"action", "list_foliage_types"}}));
             handle_tools_call(get);
             handle_tools_call(call("foliage_query", {{"action", "list_foliage_types"}}));
         }, true},
        {"nothing", [] {}, false},
        {"the repeat, refused", [&] { handle_tools_call(get); }, false},
        {"a call refused by the deny list", [&] { handle_tools_call(call("editor_query", {{"action", "trigger_build"}})); }, false},
        {"a build action through the read-only tool", [&] { handle_tools_call(call("editor_read_query", {{"action", "live_compile"}})); }, false},
        {"a split tool without an action", [&] { handle_tools_call(call("editor_build_query", json::object())); }, false},
        {"a call whose name is no string", [&] { handle_tools_call(json{{"jsonrpc", "2.0"}, {"id", 4}, {"method", "tools/call"}, {"params", {{"name", 5}}}}); }, false},
        {"ping, tools/list, tasks/get, resources/list", [&] {
             // These go through handle_line because they are not tool calls. They must neither
             // clear nor replace the remembered call, even when they reach the editor.
             handle_line(line_envelope + R"("method":"ping"})");
             handle_line(line_envelope + R"("method":"tools/list"})");
             handle_line(line_envelope + R"("method":"tasks/get","params":{"taskId":"t-1"}})");
             handle_line(line_envelope + R"("method":"resources/list"})");
         }, false},
        {"a notification", [&] { handle_line(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"); }, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        reset_recent_calls_for_tests();
        // Ten seconds is far beyond the 3-second window, so no row depends on the time of the row
        // before it.
        clock.advance(10);
        EXPECT_EQ(error_text(handle_tools_call(get)), "");
        // The two half-second steps put the repeat 1 second after the first call. It is still
        // inside the window, so a repeat that runs owes this to the step in between and not to
        // elapsed time.
        clock.advance(0.5);
        r.between();
        clock.advance(0.5);
        // The count is taken after the step in between, whose own requests must not be mistaken
        // for the repeat.
        const std::size_t before = editor.mcp_bodies().size();
        const std::string text = error_text(handle_tools_call(get));
        if (r.repeat_runs) {
            EXPECT_EQ(text, "");
            EXPECT_EQ(editor.mcp_bodies().size(), before + 1);
        } else {
            EXPECT_EQ(text,
                      "Tool 'sequencer_query' with the same arguments was just called. Reuse the previous result and "
                      "answer the user instead of repeating the same call.");
            EXPECT_EQ(editor.mcp_bodies().size(), before);
        }
    }
}

// After a call the editor never got (or could not answer), the same call is still a repeat.
TEST_F(tool_call, RepeatOfACallWithoutAnAnswerIsRefused) {
    // Nothing listens on this port, so the forward fails and the proxy has to write the answer
    // itself.
    use_explicit_endpoint(closed_port());
    const json get = call("sequencer_query", {{"action", "get_playback_position"}});
    EXPECT_NE(error_text(handle_tools_call(get)), "");
    clock.advance(1.0);
    // The call is remembered although it failed, so the guard answers the second attempt and no
    // new connection is tried.
    EXPECT_NE(error_text(handle_tools_call(get)).find("was just called"), std::string::npos);
    // A different call ran meanwhile (and got no answer either): the repeat is tried again.
    handle_tools_call(call("sequencer_query", {{"action", "set_playback_position"}, {"frame", 40}}));
    // The retry still fails for want of an editor. The check is only that the failure is no longer
    // the duplicate refusal.
    EXPECT_EQ(error_text(handle_tools_call(get)).find("was just called"), std::string::npos);
}

TEST_F(tool_call, DuplicateMemoryHoldsOnlyTheLastCall) {
    use_explicit_endpoint(closed_port());  // every call is recorded before the (failing) forward
    // The 700 calls span 0.7 seconds, all inside the 3-second window. A memory that merely dropped
    // expired calls would hold hundreds of entries here, so a count of 1 shows that each call
    // replaces the one before.
    for (int i = 0; i < 700; ++i) {
        handle_tools_call(call("dravik_status", {{"i", i}}, i));
        clock.advance(0.001);
    }
    EXPECT_EQ(recent_call_count(), 1u);
    // The order of these two checks matters. The refused repeat of 699 leaves the memory alone,
    // but the call with 698 runs and replaces it, after which 699 would no longer be refused.
    EXPECT_NE(error_text(handle_tools_call(call("dravik_status", {{"i", 699}}))).find("was just called"), std::string::npos);
    EXPECT_EQ(error_text(handle_tools_call(call("dravik_status", {{"i", 698}}))).find("was just called"), std::string::npos);

    // Without a window the same call is never refused.
    reset_recent_calls_for_tests();
    // With a window of 0 even calls at the same instant pass, since the clock does not move in
    // this loop. The last call is still recorded, so the count stays at 1.
    settings().timing.duplicate_call_window_s = 0;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(error_text(handle_tools_call(call("dravik_status", {{"a", 1}}))).find("was just called"), std::string::npos);
    EXPECT_EQ(recent_call_count(), 1u);
}

// Text of `size` bytes from base64's alphabet, with `last` as its last byte.
std::string large_argument(std::size_t size, char last = 'A') {
    std::string text(size, 'A');
    // Because 31 and 64 share no factor, each run of 64 positions uses every character of the
    // alphabet once: index 0 gives A, index 1 gives f, index 2 gives +. The text is the same on
    // every run of the test.
    for (std::size_t i = 0; i < size; ++i) text[i] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 31) % 64];
    // Overwriting the last byte needs a size of at least 1. Two texts of equal size can then
    // differ in that byte alone.
    text.back() = last;
    return text;
}

TEST_F(tool_call, LargeCallsAreSentWholeAndRememberedByADigest) {
    // The argument is 3145728 bytes, large enough that keeping it whole in the duplicate memory
    // would be costly.
    const std::string data = large_argument(std::size_t{3} << 20);
    // What the proxy writes is what the JSON library writes: escapes, characters that need none, and
    // numbers in the parser's own digits.
    const json arguments = {{"data", data},
                            {"text", std::string("tab\t nul") + '\0' + " quote\" slash/ del\x7F e\xC3\xA9 \xF0\x9F\x98\x80"},
                            {"numbers", json::array({-1, 18446744073709551615ULL, 1.5, 1e300, -0.0, 0})},
                            {"nested", {{"b", json::array()}, {"a", json::object()}}}};
    // The arguments mix cases where two JSON writers may differ: a nul in the middle of a text,
    // added as a single character because a literal would end there, an integer above the signed
    // 64-bit range, a negative zero, and empty containers.
    const json request = call("import_texture", arguments, 1);
    EXPECT_EQ(error_text(handle_tools_call(request)), "");
    ASSERT_EQ(editor.requests().size(), 1u);
    // The bytes sent are compared with the library's own output. Parsing both sides first would
    // hide differences in escapes or in number digits.
    EXPECT_EQ(editor.requests().back().body, request.dump());

    // The duplicate guard holds a short digest for a call of megabytes, not its arguments: the same
    // arguments written in another order are the same call, and a last byte changed is another.
    const std::string key = call_dedupe_key(request);
    // On failure only the first 100 characters are printed, so a key that held the arguments would
    // not fill the log with megabytes.
    EXPECT_LT(key.size(), 100u) << key.substr(0, 100);
    json reordered = json::object();
    for (const char* member : {"text", "nested", "numbers", "data"}) reordered[member] = arguments[member];
    EXPECT_EQ(call_dedupe_key(call("import_texture", reordered, 2)), key);
    json changed = arguments;
    // The length and all bytes but the last stay the same. A digest taken over the size or over a
    // leading part would give the same key here.
    changed["data"] = large_argument(data.size(), 'B');
    EXPECT_NE(call_dedupe_key(call("import_texture", changed, 3)), key);
    // The tool name is part of the key, so equal arguments for another tool make a different call.
    EXPECT_NE(call_dedupe_key(call("import_mesh", arguments, 4)), key);

    clock.advance(1.0);
    // The refused repeat sends nothing, and the changed call after it does. Together with the
    // first call, the editor has seen two requests.
    EXPECT_NE(error_text(handle_tools_call(call("import_texture", reordered, 5))).find("was just called"), std::string::npos);
    EXPECT_EQ(error_text(handle_tools_call(call("import_texture", changed, 6))), "");
    EXPECT_EQ(editor.requests().size(), 2u);
}

TEST_F(tool_call, ProxyLocalToolsNeedNoEditorAndNoRouting) {
    temp_dir user;
    env_var local("LOCALAPPDATA", user.path().string());
    // The test's own pid belongs to a process that is certainly running, so both instance files
    // below count as live editors and the choice between them is open.
    const int me = platform::current_pid();
    user.write("Dravik/instances/dravik-1.json", json{{"pid", me}, {"port", 1}}.dump());
    user.write("Dravik/instances/dravik-2.json", json{{"pid", me}, {"port", 2}}.dump());
    // With an explicit URL the instance files would not decide the route, so the ambiguity under
    // test would never arise.
    settings().explicit_url = false;
    {
        // The shared link state is changed under its mutex, and the block releases the lock before
        // the tool calls below do their own routing.
        std::lock_guard lock(routing_mutex());
        link_state().routed_pid = 0;
    }
    // The crash tools answer themselves too: no dump here.
    EXPECT_EQ(error_text(handle_tools_call(call("crash.get_dump", json::object()))).find("not available in this build"), std::string::npos);
    // A backward search limited to position 0 finds the text only at the very start, so this
    // checks how the message begins. The same form is used in the tests below.
    EXPECT_EQ(error_text(handle_tools_call(call("pak.inspect", json::object()))).rfind("No project known", 0), 0u);
    // The build tools answer themselves, with or without an editor (on a host that can build).
    env_var windows("SystemRoot", user.path().string());
    EXPECT_EQ(error_text(handle_tools_call(call("build.status", json::object()))), "task_id is required.");
    EXPECT_EQ(error_text(handle_tools_call(call("build.cook", json::object()))),
              "No project known. Open the editor once so the proxy learns it, set DRAVIK_UPROJECT, or pass "
              "project=<path-to-.uproject>.");
    // A tool that needs the editor does meet the ambiguity that the local tools above passed by.
    // The comparison stops just before the first pid, because that number changes with each run.
    const std::string several = error_text(handle_tools_call(call("dravik_status", json::object())));
    EXPECT_EQ(several.rfind("Multiple Unreal editors are running and none is selected for this MCP server. Set "
                            "DRAVIK_PROJECT=<name> or DRAVIK_INSTANCE=<pid> in this server's env. Live editors:\n  - pid ",
                            0),
              0u)
        << several;
    // This covers every request to the fake editor and not only tool calls, so not even a probe
    // may have been sent.
    EXPECT_TRUE(editor.requests().empty());
}

TEST_F(tool_call, WorkingFolderProjectWithoutEditor) {
    temp_dir user;
    env_var local("LOCALAPPDATA", user.path().string());
    settings().explicit_url = false;
    // The message takes the project name from this path and keeps its letter case, MyGame,
    // although the name used for matching is lower case.
    settings().working_dir_uproject = "/w/MyGame/MyGame.uproject";
    settings().working_dir_project = "mygame";
    // The only live editor has another project open, yet its port is that of the fake editor. A
    // call routed there by mistake would therefore show up among the requests checked at the end.
    user.write("Dravik/instances/dravik-1.json",
               json{{"pid", platform::current_pid()}, {"port", editor.port()}, {"project_name", "Other"}}.dump());
    const std::string text = error_text(handle_tools_call(call("dravik_status", json::object())));
    EXPECT_EQ(text.rfind("This MCP server's working directory belongs to Unreal project 'MyGame'", 0), 0u) << text;
    EXPECT_NE(text.find("project 'Other'"), std::string::npos);
    EXPECT_TRUE(editor.requests().empty());
}

TEST_F(tool_call, AnswersWhenTheEditorGivesNothing) {
    temp_dir db;
    env_var db_dir("DRAVIK_DB_DIR", db.path().string());
    env_var local("LOCALAPPDATA", db.path().string());  // no instance files at all
    env_var preflight_off("DRAVIK_TOOLCHAIN_PREFLIGHT", "0");  // this host has no Windows to check
    // The short limit keeps the timeouts below quick, and the value appears in the expected
    // messages as 0.3s.
    settings().request_timeout_s = 0.3;

    // Not running: an automatic route that found nothing.
    settings().explicit_url = false;
    EXPECT_EQ(error_text(handle_tools_call(call("dravik_status", json::object()))),
              "Dravik MCP is not available (Unreal Editor not running). Tool 'dravik_status' cannot execute. Start the "
              "editor and try again. If the editor was closed for a C++ build, restart it: Dravik tools reappear "
              "automatically (tools/list_changed), no MCP reconnect needed.");

    // Offline query tools are answered by the offline engine instead.
    const std::string offline = handle_tools_call(call("source_query", {{"action", "lint_header"}}));
    // The folder for the index is empty, so the offline engine has nothing to open. The reply
    // states this twice, as text for a reader and as a code for a program.
    EXPECT_NE(error_text(offline).find("Offline index not found"), std::string::npos) << offline;
    EXPECT_EQ(json::parse(offline)["result"]["structuredContent"]["error_code"], "OFFLINE_DB_MISSING");
    EXPECT_EQ(error_text(handle_tools_call(call("source_query", json::object(), 2))),
              "Tool 'source_query' requires an 'action' string argument.");
    // This file in the index folder switches the offline answers off. It is written after the
    // calls above, and the next call already follows it, falling back to the same text as any
    // other tool without an editor.
    db.write("offline_namespaces.json", R"({"enabled": false})");
    EXPECT_EQ(error_text(handle_tools_call(call("source_query", {{"action", "read_file"}}, 3)))
                  .rfind("Dravik MCP is not available (Unreal Editor not running). Tool 'source_query' cannot execute.", 0),
              0u);

    // Busy: the routed process lives but does not answer in time.
    raw_http_server stalled([](platform::socket_t, const std::string&) { return false; });
    // The routed pid is that of the test process, which is alive. This makes the proxy report a
    // busy editor instead of one that is not running.
    use_routed_editor(stalled.port(), platform::current_pid());
    EXPECT_EQ(error_text(handle_tools_call(call("dravik_status", {{"x", 1}}))),
              "Unreal Editor is busy (process alive, game thread blocked -- e.g. a map load, shader compile or Live "
              "Coding). Tool 'dravik_status' did not answer within 0.3s and MAY STILL BE RUNNING in the editor. Check "
              "state (dravik_status, or the action's own status/poll query) before retrying; do not blindly re-send a "
              "mutating call.");

    // Busy before anything was sent: the editor that routing has just chosen did not answer who it is
    // within the limit, so the call cannot have run.
    apply_editor_instance(editor_instance{platform::current_pid(), stalled.port(), "127.0.0.1", "Game", "", ""});
    // The x argument differs in each of these calls, so the duplicate guard does not answer before
    // the timeout can.
    EXPECT_EQ(error_text(handle_tools_call(call("dravik_status", {{"x", 3}}))),
              "Unreal Editor is busy (process alive, game thread blocked -- e.g. a map load, shader compile or Live "
              "Coding). Tool 'dravik_status' was NOT sent: the editor did not answer within 0.3s, so the tool did not "
              "run. Call it again once the editor answers.");
    std::size_t posts = 0;
    // Adding the comparison counts the requests that begin with POST. The identity question to the
    // editor is not among them, so a tool call sent in spite of the missing answer would raise the
    // count to 2.
    for (const std::string& request : stalled.requests()) posts += request.rfind("POST", 0) == 0;
    EXPECT_EQ(posts, 1u);  // the earlier call's

    // Timed out with an explicit URL whose last probe did not reach it.
    use_explicit_endpoint(stalled.port());
    // With a URL given by hand and the last probe failed, there is no live process to vouch for.
    // The answer then speaks of a timeout and does not claim that the editor is busy.
    editor_reachable().store(false);
    EXPECT_EQ(error_text(handle_tools_call(call("dravik_status", {{"x", 2}}))),
              "Tool 'dravik_status' timed out after 0.3s waiting for the Unreal Editor. The request may still complete "
              "in the editor. Check state (dravik_status, or the action's own status/poll query) before retrying; set "
              "DRAVIK_PROXY_TIMEOUT_S to allow longer calls.");
}

TEST_F(tool_call, EditorAnswerThatCannotBeRelayedSaysTheToolMayHaveRun) {
    // The limit is lowered so that a body of about 8 KB is already too large. It applies to the
    // whole process, which is why the test resets it at its end.
    set_max_reply_bytes_for_tests(4096);
    struct row {
        std::string name;
        fake_editor::answer answer;
        std::string reason;
    };
    // ID stands for the id of the request answered.
    const std::string too_deep = "{\"jsonrpc\":\"2.0\",\"id\":ID,\"result\":" + std::string(200, '[') + std::string(200, ']') + "}";
    // Each body fails for one reason only. The deeply nested one is valid JSON of a few hundred
    // bytes, far under the size limit, so only its 200 levels can be the cause.
    const std::vector<row> rows = {
        {"not JSON", {200, "<html>oops</html>"}, "it is not JSON"},
        {"nested too deep", {200, too_deep}, "it nests deeper than 100 levels"},
        {"empty", {200, ""}, "it is empty"},
        {"too large", {200, "\"" + std::string(8192, 'x') + "\""}, "its answer is too large ("},
    };
    int id = 100;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        editor.on_mcp = [&](const json& request) {
            // The answer is copied before the id is filled in, so the row keeps its placeholder
            // for the second request, which has a different id.
            fake_editor::answer answer = r.answer;
            if (const auto at = answer.body.find("ID"); at != std::string::npos) answer.body.replace(at, 2, request["id"].dump());
            return answer;
        };
        editor_online().store(1);
        ++id;
        // The id is also passed as an argument, which makes each call new to the duplicate guard.
        const std::string text = error_text(handle_tools_call(call("dravik_status", {{"n", id}}, id)));
        EXPECT_EQ(text.rfind("The Unreal Editor answered tool 'dravik_status', but its reply could not be relayed (" +
                                 r.reason,
                             0),
                  0u)
            << text;
        EXPECT_NE(text.find("MAY HAVE RUN"), std::string::npos) << text;
        EXPECT_EQ(text.find("not running"), std::string::npos) << text;
        // A reply that cannot be used still proves that the editor is there, so the online state
        // must stay at 1.
        EXPECT_EQ(editor_online().load(), 1);
        // Any other request is told the same, as a JSON-RPC error.
        const json other = json::parse(handle_line(R"({"jsonrpc":"2.0","id":7,"method":"custom/thing"})"));
        EXPECT_EQ(other["error"]["code"], -32603) << other;
        EXPECT_NE(other["error"]["message"].get<std::string>().find("could not be relayed (" + r.reason), std::string::npos)
            << other;
    }
    set_max_reply_bytes_for_tests(0);
}

TEST_F(tool_call, RepliesAreRelayedAsTheyCame) {
    editor.on_mcp = [](const json& request) {
        // The HTTP status is 500, but the body is a valid JSON-RPC reply, and that is what the
        // client must get. Turning it into a message about an unavailable editor would lose the
        // error the editor reported.
        return fake_editor::answer{500, json{{"jsonrpc", "2.0"}, {"id", request["id"]}, {"error", {{"code", -32602}, {"message", "bad"}}}}.dump()};
    };
    const std::string reply = handle_tools_call(call("dravik_status", json::object(), 77));
    EXPECT_EQ(reply, R"({"error":{"code":-32602,"message":"bad"},"id":77,"jsonrpc":"2.0"})");
    EXPECT_EQ(json::parse(handle_tools_call(json{{"id", 5}, {"params", {{"name", 5}}}}))["error"]["code"], -32602);
}

TEST_F(tool_call, CallEditorActionReturnsOnlyObjects) {
    struct row {
        std::string text;
        bool is_error;
        std::optional<json> expected;
    };
    // The text must parse to an object and the result must not be marked as an error. "true" is
    // valid JSON but no object, and the third row repeats the text of the first, so only its error
    // flag can make the difference.
    const std::vector<row> rows = {
        {R"({"active":true})", false, json{{"active", true}}},
        {"true", false, std::nullopt},
        {R"({"active":true})", true, std::nullopt},
        {"not json", false, std::nullopt},
    };
    for (const auto& r : rows) {
        editor.on_mcp = [&](const json& request) {
            return fake_editor::answer{200, json{{"jsonrpc", "2.0"}, {"id", request["id"]},
                                                 {"result", {{"isError", r.is_error},
                                                             {"content", json::array({{{"type", "text"}, {"text", r.text}}})}}}}
                                                .dump()};
        };
        EXPECT_EQ(call_editor_action("is_pie_active", 3), r.expected) << r.text;
    }
    // The helper sends an ordinary tools/call for editor_query with the action as its only
    // argument. Its id is a text built from the action name and not a number.
    const json sent = editor.mcp_bodies().back();
    EXPECT_EQ(sent, json::parse(R"({"jsonrpc":"2.0","id":"dravik-proxy-is_pie_active","method":"tools/call","params":{"name":"editor_query","arguments":{"action":"is_pie_active"}}})"));
}

}  // namespace
