// The crash hint: seeded watermark, one announcement per new dump, age and editor-start rules, and
// the hint riding on relayed results and on the not-available reply.
#include <gtest/gtest.h>

#include "crash/crash_hint.h"
#include "crash_fixture.h"
#include "src/editor_start_time.h"
#include "src/tool_call.h"

namespace {

using namespace dravik_proxy;
using namespace crash_fixture;
using test_support::fake_editor;

// Wraps a result in a JSON-RPC envelope with a fixed id. The result may have any JSON type,
// because some tests pass a text or a task to see that it is left alone.
json tool_reply(const json& result) { return json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", result}}; }

// The escapes are the UTF-8 bytes of the warning sign and the em dash. The space after the last
// escape matters: a hex escape takes in all hex digits that follow, so an 'A' directly after \xA0
// would become part of it.
const std::string hint_text =
    "\xE2\x9A\xA0 A CRASH DUMP was written while this tool ran \xE2\x80\x94 the editor survived but something (likely "
    "the previous script) triggered it. error_message=Assertion failed: x, crash_origin=game, top_module=MyGame. "
    "Call crash.get_dump for the full stack. PAUSE and report to the user if crash_origin is not exactly 'game'.";

class crash_hint : public crash_test {
protected:
    // There is no timestamp_iso here, so the dump's time is the file time given to write_dump.
    // That lets a test choose the time with one argument.
    const json dump = {{"crash_origin", "game"}, {"error_message", "Assertion failed: x"}, {"top_module", "MyGame"}};

    // Sets the start time that the age rules read. editor_started_at() hands out a reference to
    // shared state, so the write is made under the triage mutex.
    void set_editor_start(double seconds) {
        std::lock_guard lock(crash_triage_mutex());
        editor_started_at() = seconds;
    }
    // The complete hint object, compared as a whole, so an additional or missing member fails the
    // test too. The defaults match the dump member above; tests with damaged dumps pass "unknown"
    // and empty texts instead.
    json expected_hint(double mtime, const std::string& origin = "game", const std::string& message = "Assertion failed: x",
                       const std::string& top = "MyGame") {
        return json{{"crash_detected", true},  {"crash_mtime", mtime},          {"crash_origin", origin},
                    {"crash_path", path_to_utf8(dump_file())}, {"error_message", message}, {"next_tool", "crash.get_dump"},
                    {"top_module", top}};
    }
};

TEST_F(crash_hint, dump_from_before_the_start_is_never_announced) {
    write_dump(dump, base_time - 3600);
    seed_crash_watermark();
    // 1777626000 is base_time - 3600, so base_time itself is 1777629600, which is 10:00:00 UTC on
    // 2026-05-01.
    EXPECT_EQ(output.count_logs("Crash-hint watermark seeded from existing dump @ mtime 1777626000.000000"), 1);
    EXPECT_EQ(fresh_crash_hint(), std::nullopt);
    // One hour newer than the watermark, so the same file now counts as a new dump.
    write_dump(dump, base_time);
    EXPECT_EQ(fresh_crash_hint(), expected_hint(base_time));
}

TEST_F(crash_hint, a_new_dump_is_announced_once) {
    seed_crash_watermark();
    EXPECT_EQ(output.count_logs("watermark seeded"), 0);  // no dump: seeded without a time
    // The half second checks that fractions of the file time survive into crash_mtime and into the
    // comparison with the watermark.
    write_dump(dump, base_time + 0.5);
    EXPECT_EQ(fresh_crash_hint(), expected_hint(base_time + 0.5));
    EXPECT_EQ(fresh_crash_hint(), std::nullopt);
    write_dump(dump, base_time + 0.5);  // rewritten with the same time: still known
    EXPECT_EQ(fresh_crash_hint(), std::nullopt);
    write_dump(dump, base_time + 1);
    EXPECT_TRUE(fresh_crash_hint());
}

TEST_F(crash_hint, seeding_waits_for_a_known_path_and_happens_once) {
    // Without a project path there is no place to look for the dump. Seeding must then leave its
    // flag unset, or the later call would do nothing and the old dump would be announced.
    settings().uproject_override.clear();
    write_dump(dump, base_time - 10);
    seed_crash_watermark();
    EXPECT_FALSE(crash_hint_state().seeded.load());
    settings().uproject_override = path_to_utf8(project_dir / "Proj.uproject");
    seed_crash_watermark();
    EXPECT_TRUE(crash_hint_state().seeded.load());
    EXPECT_EQ(fresh_crash_hint(), std::nullopt);
    // A later project is not seeded again: its dump is new.
    test_support::temp_dir other;
    settings().uproject_override = path_to_utf8(other.path() / "Other.uproject");
    write_file(other.path() / "Saved/Tessaron/Crashes/live_crash.json", dump.dump(), base_time);
    // Has no effect, as the flag is already set. The watermark stays at base_time - 10, so the
    // dump at base_time is newer. A second seeding would have taken base_time as known and hidden
    // this crash.
    seed_crash_watermark();
    EXPECT_TRUE(fresh_crash_hint());
}

// A dump that cannot be parsed still proves that something crashed, so it is announced from its
// file time with origin "unknown" and empty texts, and the parse error is logged.
TEST_F(crash_hint, unreadable_dump_still_gives_a_hint_with_defaults) {
    write_dump(std::string("{broken"), base_time);
    EXPECT_EQ(fresh_crash_hint(), expected_hint(base_time, "unknown", "", ""));
    EXPECT_EQ(output.count_logs("Bad live_crash.json: "), 1);
}

TEST_F(crash_hint, wrong_member_types_read_as_defaults) {
    write_dump(json{{"crash_origin", 1}, {"error_message", json::array()}}, base_time);
    EXPECT_EQ(fresh_crash_hint(), expected_hint(base_time, "unknown", "", ""));
    // One second later than the dump before it, which is already consumed; with an equal time no
    // hint would come at all. Here the whole document has the wrong type, not just its members.
    write_dump(json::array({1, 2}), base_time + 1);
    EXPECT_EQ(fresh_crash_hint(), expected_hint(base_time + 1, "unknown", "", ""));
}

// The first three rows test the 86400-second age limit, the others the floor set by the editor's
// start. The logged age of 90060 for a dump at 1777539600 puts the fixture's clock at 1777629660,
// 60 seconds after base_time. So the second row is 86400 + 121 seconds old and is suppressed,
// while the third is exactly 86400 old and is still announced.
TEST_F(crash_hint, old_and_stale_dumps_are_consumed_silently) {
    struct row {
        std::string timestamp;  // empty: no member
        double mtime;
        double editor_start;    // < 0: none
        bool announced;
        std::string log;
    };
    // The logged floor, 1777626000, is 09:00:00, three hours before this start. A dump at 08:59:59
    // is stale and one at 09:00:00 is announced. The text that is not a time falls back to the
    // file time, 10:00:00, which is above the floor.
    const double noon = base_time + 2 * 3600;  // 12:00:00
    const row rows[] = {
        {"2026-04-30T09:00:00", base_time, -1, false,
         "Suppressing crash dump older than 86400.000000s (age=90060.000000, dump_time=1777539600.000000)"},
        {"", base_time - 86400 - 61, -1, false, "Suppressing crash dump older than 86400.000000s"},
        {"", base_time - 86400 + 60, -1, true, ""},
        {"2026-05-01T08:59:59", base_time, noon, false,
         "Suppressing stale crash dump (dump_time=1777625999.000000 < floor=1777626000.000000)"},
        {"2026-05-01T09:00:00", base_time, noon, true, ""},
        {"not a time", base_time, noon, true, ""},
    };
    for (const auto& r : rows) {
        // Starts each row without a watermark or an editor start from the row before. The project
        // path is set again afterwards, and the output is cleared so that the log count belongs to
        // this row alone.
        reset_proxy_state_for_tests();
        settings().uproject_override = path_to_utf8(project_dir / "Proj.uproject");
        output.clear();
        if (r.editor_start >= 0) set_editor_start(r.editor_start);
        json d = dump;
        if (!r.timestamp.empty()) d["timestamp_iso"] = r.timestamp;
        write_dump(d, r.mtime);
        EXPECT_EQ(fresh_crash_hint().has_value(), r.announced) << r.timestamp << " " << r.mtime;
        if (!r.log.empty()) {
            EXPECT_EQ(output.count_logs(r.log), 1) << r.log;
        }
        // A suppressed dump also moves the watermark; otherwise it would be examined and logged
        // again on the next call.
        EXPECT_EQ(fresh_crash_hint(), std::nullopt);  // consumed either way
    }
}

// The hint goes in front of the existing content items and is merged into structuredContent beside
// the member x. With the dump consumed, the second call returns its input text unchanged.
TEST_F(crash_hint, attached_to_the_next_tool_result_only) {
    const json two_items = tool_reply({{"content", {{{"type", "text"}, {"text", "a"}}, {{"type", "text"}, {"text", "b"}}}},
                                       {"structuredContent", {{"x", 1}}}});
    write_dump(dump, base_time);
    const json first = json::parse(attach_crash_hint(two_items.dump()));
    // Fatal on purpose: the lines below index into a const array, where an index out of range is
    // undefined behaviour.
    ASSERT_EQ(first["result"]["content"].size(), 3u);
    EXPECT_EQ(first["result"]["content"][0], (json{{"type", "text"}, {"text", hint_text}}));
    EXPECT_EQ(first["result"]["content"][1]["text"], "a");
    EXPECT_EQ(first["result"]["structuredContent"], (json{{"crash_hint", expected_hint(base_time)}, {"x", 1}}));
    EXPECT_EQ(attach_crash_hint(two_items.dump()), two_items.dump());
}

// Each of these replies has to come back byte for byte, and none may use up the announcement. The
// empty result object at the end proves it: the hint is still there, and content and
// structuredContent are created to hold it.
TEST_F(crash_hint, replies_that_carry_no_hint_leave_the_dump_unannounced) {
    write_dump(dump, base_time);
    const std::string passed[] = {
        "not json",
        json{{"jsonrpc", "2.0"}, {"id", 1}, {"error", {{"code", -1}}}}.dump(),
        tool_reply("text").dump(),
        tool_reply({{"resultType", "task"}, {"task", {{"taskId", "t"}}}}).dump(),
    };
    for (const std::string& reply : passed) EXPECT_EQ(attach_crash_hint(reply), reply);
    const json later = json::parse(attach_crash_hint(tool_reply(json::object()).dump()));
    EXPECT_EQ(later["result"]["content"].size(), 1u);
    EXPECT_TRUE(later["result"]["structuredContent"].contains("crash_hint"));
}

TEST_F(crash_hint, odd_structured_content_and_content_are_replaced) {
    const std::pair<json, json> odd_members[] = {
        {json("s"), json("s")}, {json::array({1}), json(5)}, {json(nullptr), json(nullptr)}};
    for (const auto& [structured, content] : odd_members) {
        // The rows share one dump time, so without this reset the second row's dump would count as
        // already announced.
        reset_crash_hint_state_for_tests();
        write_dump(dump, base_time);
        const json reply =
            json::parse(attach_crash_hint(tool_reply({{"structuredContent", structured}, {"content", content}}).dump()));
        EXPECT_EQ(reply["result"]["structuredContent"], (json{{"crash_hint", expected_hint(base_time)}}));
        EXPECT_EQ(reply["result"]["content"], (json::array({{{"type", "text"}, {"text", hint_text}}})));
    }
}

// Calls differ in their id alone, so a repeat within the duplicate-call window counts as the same
// call.
json tools_call(int id) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                {"params", {{"name", "level_query"}, {"arguments", {{"action", "list"}}}}}};
}

TEST_F(crash_hint, rides_once_on_relayed_results_through_the_tool_call) {
    test_support::manual_clock steady;
    fake_editor editor;
    editor.on_mcp = [](const json& request) {
        return fake_editor::answer{
            200, json{{"jsonrpc", "2.0"}, {"id", request["id"]}, {"result", {{"content", json::array()}}}}.dump()};
    };
    test_support::use_explicit_endpoint(editor.port());
    seed_crash_watermark();
    // Written after seeding, so it counts as a crash of this session. Seeding afterwards would
    // take it as known.
    write_dump(dump, base_time);
    const json first = json::parse(handle_tools_call(tools_call(1)));
    steady.advance(10);  // past the duplicate-call window
    const json second = json::parse(handle_tools_call(tools_call(2)));
    EXPECT_EQ(first["result"]["content"][0]["text"], hint_text);
    EXPECT_EQ(first["result"]["structuredContent"]["crash_hint"], expected_hint(base_time));
    EXPECT_EQ(second["result"]["content"], json::array());
}

// With a closed port and a dead process the call cannot be relayed, so the proxy writes the reply
// itself. The hint is then appended to the text of the single error item instead of being put in
// front as its own item, and its opening words differ from hint_text.
TEST_F(crash_hint, rides_once_on_the_not_available_reply_when_the_editor_died) {
    test_support::manual_clock steady;
    test_support::use_routed_editor(test_support::closed_port(), test_support::dead_pid());
    seed_crash_watermark();
    write_dump(dump, base_time);
    const json first = json::parse(handle_tools_call(tools_call(1)));
    steady.advance(10);
    const json second = json::parse(handle_tools_call(tools_call(2)));
    EXPECT_EQ(first["result"]["content"][0]["text"],
              "Dravik MCP is not available (Unreal Editor not running). Tool 'level_query' cannot execute.\n\nA CRASH "
              "WAS DETECTED. error_message=Assertion failed: x, crash_origin=game, top_module=MyGame. Call "
              "crash.get_dump for the full stack. PAUSE and report to the user if crash_origin is not exactly 'game'.");
    EXPECT_EQ(first["result"]["structuredContent"], (json{{"crash_hint", expected_hint(base_time)}}));
    EXPECT_EQ(first["result"]["isError"], true);
    // Only the hint is gone: on a host without the Windows toolchain the reply may carry a diagnosis.
    EXPECT_FALSE(second["result"].value("structuredContent", json::object()).contains("crash_hint"));
    // The search is case-sensitive and looks for the capitals of the appended sentence, so a
    // diagnosis in the reply does not matter unless it contains that word.
    EXPECT_EQ(second["result"]["content"][0]["text"].get<std::string>().find("CRASH"), std::string::npos);
}

}  // namespace
