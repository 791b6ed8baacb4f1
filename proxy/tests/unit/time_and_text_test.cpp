// Time texts, integer members, number texts and the environment readers of the entry.
#include <gtest/gtest.h>

#include <cmath>

#include "src/settings.h"
#include "src/text_utils.h"
#include "src/time_utils.h"
#include "test_support.h"

namespace {

using dravik_proxy::json;
using namespace test_support;

// The rows pin three rules: a fraction of a second is dropped, a zone designator never shifts the
// result, and a date without a time of day gives no value. With +02:00 honoured, the fifth row
// would be 7200 less, 1709626830.
TEST(Iso8601, ParsesAsUtcWhateverTheDesignator) {
    struct row {
        const char* text;
        std::optional<double> expected;
    };
    const std::vector<row> rows = {
        {"1970-01-01T00:00:00Z", 0.0},
        {"1970-01-01T00:00:00", 0.0},
        {"2024-03-05T10:20:30.123Z", 1709634030.0},
        {"2024-03-05T10:20:30", 1709634030.0},
        {"2024-03-05T10:20:30+02:00", 1709634030.0},  // the offset is ignored, the fields are UTC
        {"2000-02-29T23:59:59Z", 951868799.0},
        {"2024-03-05", std::nullopt},  // no time of day
        {"", std::nullopt},
        {"not a time", std::nullopt},
    };
    for (const auto& r : rows) {
        // Both sides are optionals, so an empty result equals only an empty expectation. A parser
        // that returned 0 for bad text would fail here instead of passing as the epoch.
        EXPECT_EQ(dravik_proxy::parse_iso8601(r.text), r.expected) << r.text;
    }
}

TEST(Iso8601, FormatsUtcAndRoundTripsExactly) {
    EXPECT_EQ(dravik_proxy::format_iso8601_utc(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(dravik_proxy::format_iso8601_utc(1709634030), "2024-03-05T10:20:30.000Z");
    // The start time of an editor must come back as the same instant in any time zone.
    env_var tz("TZ", "America/New_York");
    // The last value is the start of the year 2100, beyond a signed 32-bit count of seconds. A
    // conversion through local time would show as a shift of hours, 18000 seconds at the epoch in
    // New York.
    for (std::int64_t t : {std::int64_t{0}, std::int64_t{951868799}, std::int64_t{1709634030}, std::int64_t{4102444800}}) {
        EXPECT_EQ(dravik_proxy::parse_iso8601(dravik_proxy::format_iso8601_utc(t)), static_cast<double>(t)) << t;
    }
}

TEST(Iso8601, TimesOutsideTheYearsOneToNineThousandAreUnknown) {
    // Instance files and build records come from other programs; their times must never overflow.
    struct row {
        const char* text;
        std::optional<double> expected;
    };
    // Two limits apply: the year as written must lie in 1 to 9999, and so must the instant once
    // the fields have carried. Day 32 of December in the year 0 would land on the first accepted
    // second, yet is refused. A seconds field of 2147483647 still fits in 32 bits and ends at
    // 3851550847, well inside the range, so it is accepted.
    const std::vector<row> rows = {
        {"0001-01-01T00:00:00Z", -62135596800.0},
        {"9999-12-31T23:59:59Z", 253402300799.0},
        {"0000-12-31T23:59:59Z", std::nullopt},
        {"0000-12-32T00:00:00Z", std::nullopt},  // the year as written decides
        {"9999-12-31T23:59:60Z", std::nullopt},  // carries into the year 10000
        {"10000-01-01T00:00:00Z", std::nullopt},
        {"292277026596-12-04T15:30:07Z", std::nullopt},
        {"-1-01-01T00:00:00Z", std::nullopt},
        {"-292277022657-01-27T08:29:52Z", std::nullopt},
        {"2147483647-12-31T23:59:59Z", std::nullopt},
        {"-2147483648-01-01T00:00:00Z", std::nullopt},
        {"99999999999999999999999-01-01T00:00:00Z", std::nullopt},
        {"2024-01-01T00:00:99999999999Z", std::nullopt},  // beyond 32 bits, as scanf could not hold it
        {"2024-01-01T00:00:2147483647Z", 1704067200.0 + 2147483647.0},
        {"2024-02-30T00:00:00Z", 1709251200.0},  // fields carry over: 1 March
        {"2024-13-01T00:00:00Z", 1735689600.0},  // 1 January 2025
        {"2024-01-00T-1:00:00Z", 1703977200.0},  // 30 December 2023, 23:00
    };
    for (const auto& r : rows) EXPECT_EQ(dravik_proxy::parse_iso8601(r.text), r.expected) << r.text;

    // The formatter signals a time out of range with an empty string, starting one second beyond
    // either end. The row for -1 needs rounding downwards: dividing towards zero would place it on
    // 1 January 1970 instead of the last second of 1969.
    const std::vector<std::pair<std::int64_t, std::string>> formatted = {
        {-62135596800, "0001-01-01T00:00:00.000Z"},
        {253402300799, "9999-12-31T23:59:59.000Z"},
        {-1, "1969-12-31T23:59:59.000Z"},
        {951782400, "2000-02-29T00:00:00.000Z"},
        {-62135596801, ""},
        {253402300800, ""},
        {67767976233316800, ""},  // a year beyond 32 bits
        {INT64_MAX, ""},
        {INT64_MIN, ""},
    };
    for (const auto& [seconds, text] : formatted) EXPECT_EQ(dravik_proxy::format_iso8601_utc(seconds), text) << seconds;
}

TEST(JsonIntOr, ReadsNumbersAndFallsBackForEverythingElse) {
    struct row {
        json value;
        std::int64_t expected;
    };
    // Fractions are cut towards zero, so -2.9 gives -2 and not -3, and an unsigned value too large
    // for the result is held at INT64_MAX. A numeric string, a null, an absent member and a value
    // that is no object all give the fallback, here -1, which no readable row yields.
    const std::vector<row> rows = {
        {json{{"n", 2.9}}, 2},
        {json{{"n", -2.9}}, -2},
        {json{{"n", 7}}, 7},
        {json{{"n", 18446744073709551615ull}}, INT64_MAX},
        {json{{"n", "7"}}, -1},
        {json{{"n", nullptr}}, -1},
        {json{{"m", 7}}, -1},
        {json::array({7}), -1},
    };
    for (const auto& r : rows) EXPECT_EQ(dravik_proxy::json_int_or(r.value, "n", -1), r.expected) << r.value.dump();
}

TEST(NumberText, WritesLikeADefaultStream) {
    // A default stream keeps six significant digits and drops trailing zeros, so 1234567 becomes
    // 1.23457e+06. The text is for display: reading it back need not give the same number.
    const std::vector<std::pair<double, const char*>> rows = {
        {120, "120"}, {2.5, "2.5"}, {0.5, "0.5"}, {1234567, "1.23457e+06"}, {1e-7, "1e-07"}, {30.25, "30.25"},
    };
    for (const auto& [value, text] : rows) EXPECT_EQ(dravik_proxy::number_text(value), text);
}

TEST(TextUtils, CIntegerReadingMatchesTheStandardConversion) {
    struct row {
        const char* text;
        std::optional<int> expected;
    };
    // Leading white space and a sign are accepted and reading stops at the first character that is
    // no digit, so "5abc" is 5. Text without digits, or a number beyond int, gives no value rather
    // than 0.
    const std::vector<row> rows = {
        {"42", 42},        {"  42", 42},          {"+5", 5},  {"-7", -7}, {"5abc", 5},
        {"abc", std::nullopt}, {"", std::nullopt}, {"99999999999", std::nullopt}, {"\t12", 12},
    };
    for (const auto& r : rows) EXPECT_EQ(dravik_proxy::parse_c_int(r.text), r.expected) << r.text;
}

TEST(TextUtils, ValidUtf8IsKeptAndBrokenBytesAreReplaced) {
    EXPECT_EQ(dravik_proxy::to_valid_utf8("caf\xC3\xA9"), "caf\xC3\xA9");
    // The literal is split because a hex escape takes in every hex digit that follows it, and b is
    // one. Written together, the escape would swallow the letter.
    EXPECT_EQ(dravik_proxy::to_valid_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(dravik_proxy::to_valid_utf8("\xC3"), "\xEF\xBF\xBD");         // cut sequence
    // Each byte of a refused sequence gets its own replacement character, EF BF BD. Two overlong
    // bytes therefore become two replacements, and the three surrogate bytes below become three.
    EXPECT_EQ(dravik_proxy::to_valid_utf8("\xC0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong
    EXPECT_EQ(dravik_proxy::to_valid_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

TEST(EntrySettings, ActionListsAreTrimmedLowerCasedAndDeduplicated) {
    struct row {
        std::optional<std::string> value;
        std::set<std::string> expected;
    };
    // Entries are split at commas, trimmed of blanks, tabs and line ends, and dropped when nothing
    // is left. Lower-casing comes before the set removes repeats, so "x,X,x" ends as one entry.
    const std::vector<row> rows = {
        {std::nullopt, {}},
        {"", {}},
        {" Trigger_Build ,live_compile,", {"live_compile", "trigger_build"}},
        {",,a,,\tB\r\n,", {"a", "b"}},
        {" , \t ,", {}},
        {"x,X,x", {"x"}},
    };
    for (const auto& r : rows) {
        env_var guard("DRAVIK_TEST_ACTION_LIST", r.value);
        EXPECT_EQ(dravik_proxy::read_action_list_env("DRAVIK_TEST_ACTION_LIST"), r.expected) << r.value.value_or("<unset>");
    }
}

TEST(EntrySettings, AnyProjectAndInstancePid) {
    // Only the empty text, "0", and "false" or "no" in either case shown mean off. The value is
    // not trimmed, so "no " counts as on, and so does "off".
    const std::vector<std::pair<std::string, bool>> any = {
        {"", false}, {"0", false}, {"false", false}, {"FALSE", false}, {"no", false}, {"NO", false},
        {"1", true}, {"off", true}, {"no ", true}, {"yes", true},
    };
    for (const auto& [value, expected] : any) EXPECT_EQ(dravik_proxy::parse_any_project(value), expected) << value;

    // Zero stands for no usable pid. Leading digits are enough, so " 77x" gives 77, while a number
    // too large for int falls back to 0.
    const std::vector<std::pair<std::string, int>> pids = {
        {"", 0}, {"1234", 1234}, {" 77x", 77}, {"abc", 0}, {"99999999999", 0}, {"-4", -4},
    };
    for (const auto& [value, expected] : pids) EXPECT_EQ(dravik_proxy::parse_instance_pid(value), expected) << value;
}

TEST(EntrySettings, RequestTimeoutAcceptsSecondsInRangeAndWarnsOtherwise) {
    struct row {
        std::optional<std::string> value;
        double expected;
        bool warns;
    };
    // Zero is outside the range and 86400 is inside it. The whole text must be a number, so "30s"
    // is refused although it starts with one. Unset and empty mean the default of 120 without a
    // warning.
    const std::vector<row> rows = {
        {std::nullopt, 120, false}, {"", 120, false},     {"30", 30, false},     {"0.5", 0.5, false},
        {"86400", 86400, false},    {"30s", 120, true},   {"0", 120, true},      {"-5", 120, true},
        {"86401", 120, true},       {"nan", 120, true},   {"1e999", 120, true},  {" 12", 12, false},
    };
    for (const auto& r : rows) {
        // A new capture for each row, opened before the value is read, keeps the warning of one
        // row out of the count of the next.
        captured_output output;
        env_var guard("DRAVIK_PROXY_TIMEOUT_S", r.value);
        EXPECT_EQ(dravik_proxy::read_request_timeout(), r.expected) << r.value.value_or("<unset>");
        const std::string warning = "[dravik-proxy] ignoring DRAVIK_PROXY_TIMEOUT_S='" + r.value.value_or("") +
                                    "': expected seconds in (0, 86400]; using 120s";
        if (r.warns) {
            // The count is asserted first because indexing an empty log list on the next line
            // would be undefined.
            ASSERT_EQ(output.logs().size(), 1u);
            EXPECT_EQ(output.logs()[0], warning);
        } else {
            EXPECT_TRUE(output.logs().empty());
        }
    }
}

TEST(EntrySettings, StaleNudgeSecondsMustBePositive) {
    // Unlike the request timeout, this reader takes a leading number and ignores the rest, so
    // "2.5x" is 2.5.
    const std::vector<std::pair<std::optional<std::string>, double>> rows = {
        {std::nullopt, 30}, {"", 30}, {"0", 30}, {"-5", 30}, {"abc", 30}, {"10", 10}, {"500", 500}, {"2.5x", 2.5},
    };
    for (const auto& [value, expected] : rows) {
        env_var guard("DRAVIK_STALE_NUDGE_S", value);
        EXPECT_EQ(dravik_proxy::read_stale_nudge_seconds(), expected) << value.value_or("<unset>");
    }
}

TEST(EntrySettings, EnvironmentIsReadIntoTheSettings) {
    // The settings are shared by the whole process, so they are reset before and after this test
    // to keep values from passing between tests.
    dravik_proxy::reset_proxy_state_for_tests();
    temp_dir folder;
    scoped_cwd cwd(folder.path());
    env_var url("DRAVIK_URL", "http://127.0.0.1:9500/mcp");
    env_var project("DRAVIK_PROJECT", "MyGame");
    // "true" does not switch this option on; "1" does, as the last block shows.
    env_var split("DRAVIK_SPLIT_EDITOR_QUERY", "true");
    env_var ttl("DRAVIK_COMPILE_LOCK_TTL", "x");
    // An empty variable counts as absent here, so the engine root comes from UE_ROOT.
    env_var root("DRAVIK_UE_ROOT", "");
    env_var ue_root("UE_ROOT", "/opt/ue");
    dravik_proxy::load_settings_from_environment();
    const auto& s = dravik_proxy::settings();
    EXPECT_TRUE(s.explicit_url);
    EXPECT_EQ(s.project_filter, "mygame");
    EXPECT_FALSE(s.split_editor_query);
    EXPECT_EQ(s.compile_lock_ttl_s, 1800);
    EXPECT_EQ(s.engine_root_override, "/opt/ue");
    EXPECT_EQ(s.timing.health_cycle_ms, 1000);
    {
        env_var cycle("DRAVIK_TEST_HEALTH_CYCLE_MS", "20");
        dravik_proxy::load_settings_from_environment();
        EXPECT_EQ(dravik_proxy::settings().timing.health_cycle_ms, 20);
        EXPECT_EQ(dravik_proxy::settings().timing.health_start_delay_ms, 60);
    }
    {
        // Naming the default address is not treated as an explicit choice, so setting the variable
        // alone does not make the URL explicit.
        env_var default_url("DRAVIK_URL", "http://localhost:9417/mcp");
        env_var split_on("DRAVIK_SPLIT_EDITOR_QUERY", "1");
        dravik_proxy::load_settings_from_environment();
        EXPECT_FALSE(dravik_proxy::settings().explicit_url);
        EXPECT_TRUE(dravik_proxy::settings().split_editor_query);
    }
    dravik_proxy::reset_proxy_state_for_tests();
}

TEST(EntrySettings, SessionIdHasThreeHexParts) {
    const std::string id = dravik_proxy::make_session_id();
    const auto first = id.find('-');
    // If the first dash is missing, first + 1 wraps round to 0 and this search finds nothing
    // either, so the single assertion below covers both dashes.
    const auto second = id.find('-', first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(id.size() - second - 1, 16u);  // the address part, zero-padded
    EXPECT_EQ(id.find_first_not_of("0123456789abcdefABCDEF-"), std::string::npos);
    EXPECT_NE(dravik_proxy::make_session_id(), "");
}

}  // namespace
