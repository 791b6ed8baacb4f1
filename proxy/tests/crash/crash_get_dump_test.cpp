// crash.get_dump: the payload's fixed member order, the freshness verdict, and the full and compact
// forms of the crash record.
#include <gtest/gtest.h>

#include "crash/crash_hint.h"
#include "crash/crash_tools.h"
#include "crash_fixture.h"
#include "src/editor_start_time.h"

namespace {

using namespace dravik_proxy;
using namespace crash_fixture;

// Wraps the arguments in a full tools/call request. The id of 9 has to come back in the reply.
json get_dump_request(const json& arguments) {
    return json{{"jsonrpc", "2.0"}, {"id", 9}, {"method", "tools/call"},
                {"params", {{"name", "crash.get_dump"}, {"arguments", arguments}}}};
}

class crash_get_dump : public crash_test {
protected:
    void SetUp() override {
        crash_test::SetUp();
        // Nothing listens on this port, so the health probe fails and "editor_alive" is false
        // unless a test starts an editor of its own.
        test_support::use_explicit_endpoint(test_support::closed_port());
    }
    // The result of a call: the payload in text order, and the reply.
    std::pair<ordered_json, json> call(const json& arguments = json::object()) {
        const json reply = json::parse(handle_crash_get_dump(get_dump_request(arguments)));
        // The payload travels as text inside the first content item. It is parsed into
        // ordered_json because plain json sorts its members, which would hide a change in their
        // order.
        const std::string text = reply["result"]["content"][0]["text"];
        return {ordered_json::parse(text), reply};
    }
    static std::vector<std::string> keys(const ordered_json& payload) {
        std::vector<std::string> out;
        for (const auto& item : payload.items()) out.push_back(item.key());
        return out;
    }
};

// These fifteen members open the payload in both forms and in this order. The full and compact
// forms differ in what follows, which the tests append through with().
const std::vector<std::string> common_keys = {
    "source",      "has_fresh_dump", "is_fresh",  "crash_origin",    "known_issue",        "top_module",
    "origin_source", "timestamp_iso", "age_hours", "editor_alive",   "editor_pid",         "dump_editor_pid",
    "current_editor_pid", "has_dump", "parse_error"};

// The list is taken by value, so appending leaves common_keys intact for the other tests.
std::vector<std::string> with(std::vector<std::string> keys, const std::vector<std::string>& more) {
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
}

TEST_F(crash_get_dump, without_a_dump_everything_record_derived_is_null) {
    const auto [payload, reply] = call();
    // A call without arguments gives the full form: the crash context members are there, though
    // null.
    EXPECT_EQ(keys(payload), with(common_keys, {"live_crash", "crash_context_xml", "crash_context_source"}));
    const json expected = {{"source", "proxy"},       {"has_fresh_dump", false}, {"is_fresh", false},
                           {"crash_origin", nullptr}, {"known_issue", nullptr},  {"top_module", nullptr},
                           {"origin_source", nullptr}, {"timestamp_iso", nullptr}, {"age_hours", nullptr},
                           {"editor_alive", false},   {"editor_pid", nullptr},   {"dump_editor_pid", nullptr},
                           {"current_editor_pid", nullptr}, {"has_dump", false}, {"parse_error", nullptr},
                           {"live_crash", nullptr},   {"crash_context_xml", nullptr}, {"crash_context_source", nullptr}};
    // The order was settled above, so the values are compared as plain json, where member order
    // plays no part. The structured content must carry the same values as the text.
    EXPECT_EQ(json(payload), expected);
    EXPECT_EQ(reply["result"]["structuredContent"], expected);
    EXPECT_EQ(reply["result"]["isError"], false);
    EXPECT_EQ(reply["id"], 9);
}

TEST_F(crash_get_dump, invalid_json_is_reported_as_an_error) {
    write_dump(std::string("{\"crash_origin\": "));
    const auto [payload, reply] = call();
    // A dump cut off in the middle counts as no dump, but unlike a missing file it gives a parse
    // error and marks the reply as failed.
    EXPECT_EQ(payload["has_dump"], false);
    EXPECT_NE(payload["parse_error"].get<std::string>().find("parse error"), std::string::npos);
    EXPECT_EQ(reply["result"]["isError"], true);
}

TEST_F(crash_get_dump, full_form_carries_the_record_and_the_newest_crash_context) {
    const json dump = {{"crash_origin", "game"},     {"error_message", "Boom"}, {"timestamp_iso", "2026-05-01T09:00:00"},
                       {"editor_pid", 4242},         {"known_issue", ""},       {"recent_log", {"a", "b"}},
                       {"allow_restart_on_crash", true}};
    write_dump(dump, base_time);
    // Five hours before the dump is far outside the window for completing a record, yet the full
    // form still shows this context. The window limits what may be merged into the record, not
    // what is displayed.
    const fs::path context = write_project_context("A", "<x/>", base_time - 3600 * 5);  // any age
    const auto [payload, reply] = call({{"compact", false}});
    EXPECT_EQ(payload["has_fresh_dump"], true);
    EXPECT_EQ(payload["is_fresh"], true);
    EXPECT_EQ(payload["crash_origin"], "game");
    // An empty known issue is reported as null, whereas the top module missing from this dump is
    // reported as an empty string.
    EXPECT_EQ(payload["known_issue"], nullptr);
    EXPECT_EQ(payload["top_module"], "");
    // The dump names no origin source, so its origin is put down to the live stack.
    EXPECT_EQ(payload["origin_source"], "live_stack");
    // The fixture's clock stands at 10:01:00, and the dump says 09:00:00: 3660 / 3600 is 1.0167,
    // rounded to two places.
    EXPECT_EQ(payload["age_hours"], 1.02);  // 3660 s
    EXPECT_EQ(payload["editor_pid"], 4242);
    EXPECT_EQ(payload["dump_editor_pid"], 4242);
    EXPECT_EQ(payload["has_dump"], true);
    EXPECT_EQ(json(payload["live_crash"]), dump);
    EXPECT_EQ(payload["crash_context_xml"], "<x/>");
    EXPECT_EQ(payload["crash_context_source"], path_to_utf8(context));
}

TEST_F(crash_get_dump, freshness_by_age_and_editor_start_ignoring_the_watermark) {
    struct row {
        json timestamp;  // null: none
        double mtime;
        double editor_start;  // < 0: none
        bool fresh;
        double age_hours;
    };
    // The clock is 10:01:00, so the second row is exactly 86400 seconds old and still fresh, while
    // the first is 60 seconds older and stale. A missing or unreadable timestamp falls back to the
    // file time, so 90 + 60 = 150 seconds give 0.04 hours. The last two rows set the editor start
    // to 12:00:00: a crash three hours before it is still fresh, one second more is not.
    const row rows[] = {
        {"2026-04-30T10:00:00", base_time, -1, false, 24.02},
        {"2026-04-30T10:01:00", base_time, -1, true, 24.0},
        {nullptr, base_time - 86400 - 60, -1, false, 24.03},
        {"garbage", base_time - 90, -1, true, 0.04},
        {"2026-05-01T08:59:59", base_time, base_time + 7200, false, 1.02},
        {"2026-05-01T09:00:00", base_time, base_time + 7200, true, 1.02},
    };
    for (const auto& r : rows) {
        {
            // The editor start is shared state guarded by this mutex. The inner block releases the
            // lock before the handler is called, and a row without a start clears what another row
            // or test left behind.
            std::lock_guard lock(crash_triage_mutex());
            if (r.editor_start >= 0) {
                editor_started_at() = r.editor_start;
            } else {
                editor_started_at().reset();
            }
        }
        json dump = {{"crash_origin", "game"}};
        if (!r.timestamp.is_null()) dump["timestamp_iso"] = r.timestamp;
        write_dump(dump, r.mtime);
        (void)fresh_crash_hint();  // announcing it changes nothing here
        const auto [payload, reply] = call();
        EXPECT_EQ(payload["has_fresh_dump"], r.fresh) << r.timestamp;
        EXPECT_EQ(payload["age_hours"], r.age_hours) << r.timestamp;
    }
}

// Writes "frame 1" to "frame N" with line feeds between them. The flag adds one at the end, which
// matters for how many lines the handler counts.
std::string numbered_lines(int count, bool final_line_feed) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += (i > 1 ? "\n" : "") + std::string("frame ") + std::to_string(i);
    return final_line_feed ? text + "\n" : text;
}

TEST_F(crash_get_dump, compact_form_caps_the_stack_at_25_lines) {
    struct row {
        std::string stack;
        std::string expected;
    };
    const std::string marker = " more frames omitted \xE2\x80\x94 call crash.get_dump with compact:false for the full stack]";
    // A stack of 25 lines is left alone, and 26 lose one. With a final line feed, 30 frames count
    // as 31 lines because of the empty one at the end, so the marker says 6 and not 5.
    const row rows[] = {
        {numbered_lines(25, false), numbered_lines(25, false)},
        {numbered_lines(26, false), numbered_lines(25, false) + "\n... [1" + marker},
        {numbered_lines(30, true), numbered_lines(25, false) + "\n... [6" + marker},
        {"", ""},
    };
    for (const auto& r : rows) {
        write_dump(json{{"stack_text", r.stack}, {"recent_log", "x"}, {"allow_restart_on_crash", false}});
        const auto [payload, reply] = call({{"compact", true}});
        EXPECT_EQ(keys(payload), with(common_keys, {"live_crash", "compact", "omitted"}));
        const json live = payload["live_crash"];
        // The compact record loses the recent log but keeps the restart flag, even though it is
        // false. What was dropped is named in "omitted", so a reader knows to ask for the full
        // form.
        EXPECT_EQ(live, (json{{"stack_text", r.expected}, {"allow_restart_on_crash", false}}));
        EXPECT_EQ(payload["compact"], true);
        EXPECT_EQ(json(payload["omitted"]), (json{"crash_context_xml", "live_crash.recent_log"}));
    }
}

TEST_F(crash_get_dump, compact_form_cuts_a_message_that_repeats_the_stack) {
    struct row {
        std::string message;
        std::string stack;
        std::string expected;
    };
    // The message shrinks to its first line when it begins the stack text or the stack text begins
    // it. If the two part ways, the message stays whole. An empty stack also leaves it whole,
    // although an empty text begins every other text.
    const row rows[] = {
        {"Assert\nframe 1", "Assert\nframe 1\nframe 2", "Assert"},
        {"Assert\nframe 1\nframe 2\nmore", "Assert\nframe 1", "Assert"},
        {"Assert\nnot in stack", "Assert\nframe 1", "Assert\nnot in stack"},
        {"Assert\nframe 1", "", "Assert\nframe 1"},
    };
    for (const auto& r : rows) {
        write_dump(json{{"stack_text", r.stack}, {"error_message", r.message}});
        const auto [payload, reply] = call({{"compact", true}});
        EXPECT_EQ(payload["live_crash"]["error_message"], r.expected) << r.message;
    }
}

TEST_F(crash_get_dump, pids_and_odd_member_types) {
    // The process id is passed on as it was written, here a string. An origin that is not text
    // becomes "unknown", and a null top module becomes an empty string.
    write_dump(json{{"editor_pid", "123"}, {"crash_origin", 5}, {"top_module", nullptr}});
    {
        std::lock_guard lock(routing_mutex());
        // The current editor's id comes from the routing state, not from the dump, so the two ids
        // can differ as they do here. The mutex guards that state and is released before the call.
        link_state().routed_pid = 77;
    }
    const auto [payload, reply] = call();
    EXPECT_EQ(payload["editor_pid"], "123");
    EXPECT_EQ(payload["dump_editor_pid"], "123");
    EXPECT_EQ(payload["current_editor_pid"], 77);
    EXPECT_EQ(payload["crash_origin"], "unknown");
    EXPECT_EQ(payload["top_module"], "");
}

TEST_F(crash_get_dump, a_dump_that_is_not_an_object_is_reported_as_it_is) {
    write_dump(json::array({1, 2}));
    // Even in compact form a dump that is not an object is handed over unchanged, since it has no
    // members to shorten. The members read from a record fall back to "unknown" or null.
    const auto [payload, reply] = call({{"compact", true}});
    EXPECT_EQ(payload["has_dump"], true);
    EXPECT_EQ(payload["crash_origin"], "unknown");
    EXPECT_EQ(payload["editor_pid"], nullptr);
    EXPECT_EQ(json(payload["live_crash"]), json::array({1, 2}));
}

TEST_F(crash_get_dump, editor_alive_from_the_health_probe) {
    test_support::fake_editor editor;
    // This replaces the closed port from SetUp, so the probe now reaches a running editor.
    test_support::use_explicit_endpoint(editor.port());
    const auto [payload, reply] = call();
    EXPECT_EQ(payload["editor_alive"], true);
}

TEST_F(crash_get_dump, bad_arguments_are_answered_not_thrown) {
    // A wrongly typed option is refused with a message that names it. It is not quietly taken as
    // the default.
    const json reply = json::parse(handle_crash_get_dump(get_dump_request({{"compact", "yes"}})));
    EXPECT_EQ(reply["result"]["isError"], true);
    EXPECT_EQ(reply["result"]["content"][0]["text"], "crash.get_dump: 'compact' must be true or false.");
    // Parameters or arguments of the wrong shape, or none at all, are treated as an empty argument
    // list, and the call still succeeds.
    for (const json& request : {json{{"id", 1}, {"params", "x"}}, json{{"id", 1}, {"params", {{"arguments", 3}}}},
                                json{{"id", 1}}}) {
        const json answer = json::parse(handle_crash_get_dump(request));
        EXPECT_EQ(answer["result"]["isError"], false) << request.dump();
        EXPECT_EQ(answer["result"]["structuredContent"]["has_dump"], false);
    }
}

TEST(crash_tool_list, two_entries_get_dump_first) {
    const json entries = crash_tool_schemas();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["name"], "crash.get_dump");
    // The order of the entries is part of what is checked, as the list is read by position.
    EXPECT_EQ(entries[1]["name"], "crash.restart_editor");
    EXPECT_EQ(entries[0]["inputSchema"]["additionalProperties"], false);
    EXPECT_EQ(entries[0]["inputSchema"]["properties"]["compact"]["type"], "boolean");
    EXPECT_EQ(entries[1]["inputSchema"]["properties"]["force"]["type"], "boolean");
    for (const json& entry : entries) {
        EXPECT_FALSE(entry.contains("annotations"));
        EXPECT_FALSE(entry["inputSchema"].contains("required"));
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(entry["description"].get<std::string>().rfind("[crash.* \xE2\x80\x94 post-crash triage only] ", 0), 0u);
    }
}

}  // namespace
