/*
 * Pins down the small helpers under the toolchain checks: text trimming and cutting, version
 * comparison, file tails, JSON files and running programs. The helpers are called directly, with
 * temporary folders for those that touch the disk. Several cases fix how failure looks to a
 * caller, which is an empty string, exit code 127 or no file, not an exception.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "builds/toolchain_utils.h"
#include "toolchain_host_tree.h"

namespace {

using namespace dravik_proxy;
using toolchain_test::read_text;
using toolchain_test::write_script;
namespace fs = std::filesystem;

TEST(ToolchainUtils, TrimKeepsInnerWhitespace) {
    EXPECT_EQ(trim_whitespace(" \t\r\n\v\f"), "");
    EXPECT_EQ(trim_whitespace("\r\n  a  b\t\r\n"), "a  b");
    EXPECT_EQ(trim_whitespace("x"), "x");
}

TEST(ToolchainUtils, CompareVersions) {
    struct row {
        const char* a;
        const char* b;
        int expected;
    };
    const row rows[] = {
        {"10.0.22621.0", "10.0.19041.0", 1},
        {"10.0.19041.0", "10.0.22621.0", -1},
        {"v10.0", "10.0.0.0", 0},
        {"10.0.19041.0.7", "10.0.19041.0", 0},
        {"10.0.19041", "10.0.19041.0", 0},
        {"10.9.99999.0", "10.9.99999.0", 0},
        {"10.10.0.0", "10.9.99999.0", 1},
        {"", "0.0.0.0", 0},
    };
    for (const auto& r : rows) EXPECT_EQ(compare_versions(r.a, r.b), r.expected) << r.a << " vs " << r.b;
    // Anything that is not a digit separates groups, and parsing stops after four: the trailing 5
    // is dropped.
    EXPECT_EQ(parse_version4("a1b22c333d4444e5"), (std::array<std::int64_t, 4>{1, 22, 333, 4444}));
}

TEST(ToolchainUtils, FileTail) {
    test_support::temp_dir dir;
    std::string big;
    for (int i = 0; i < 2000; ++i) big.push_back(static_cast<char>('a' + i % 26));
    dir.write("small", "0123456789");
    dir.write("big", big);
    EXPECT_EQ(file_tail((dir.path() / "small").string(), 256), "0123456789");
    // The last 256 of 2000 bytes begin at offset 1744.
    EXPECT_EQ(file_tail((dir.path() / "big").string(), 256), big.substr(1744));
    EXPECT_EQ(file_tail((dir.path() / "missing").string(), 256), "");
}

TEST(ToolchainUtils, JoinAndUtf8Prefix) {
    EXPECT_EQ(join_strings({}, ", "), "");
    EXPECT_EQ(join_strings({"one"}, ", "), "one");
    EXPECT_EQ(join_strings({"a", "b", "c"}, "; "), "a; b; c");
    // "é" is two bytes: a cut through it steps back to the character's start.
    EXPECT_EQ(utf8_prefix("ab\xC3\xA9", 3), "ab");
    EXPECT_EQ(utf8_prefix("ab\xC3\xA9", 4), "ab\xC3\xA9");
}

TEST(ToolchainUtils, WriteJsonAtomic) {
    test_support::temp_dir dir;
    const std::string target = (dir.path() / "state.json").string();
    dir.write("state.json", "old");
    write_json_atomic(target, json{{"z", 1}, {"a", json::array({"x"})}});
    // The members come out sorted by name because json keeps them that way, and the text has no
    // spaces or final line feed.
    EXPECT_EQ(read_text(target), R"({"a":["x"],"z":1})");
    EXPECT_FALSE(fs::exists(target + ".tmp"));

    // The parent folder is not created, and the failed write is not thrown to the caller.
    const std::string nowhere = (dir.path() / "missing" / "state.json").string();
    EXPECT_NO_THROW(write_json_atomic(nowhere, json::object()));
    EXPECT_FALSE(fs::exists(nowhere));
}

TEST(ToolchainUtils, RunArgv) {
    const argv_run empty = run_argv({}, 5);
    // An empty argv and a program that does not exist share exit code 127; the error text tells
    // the first one apart.
    EXPECT_EQ(empty.exit_code, 127);
    EXPECT_EQ(empty.error, "empty argv");
    EXPECT_EQ(empty.output, "");

    test_support::temp_dir dir;
    const fs::path script = dir.path() / "tool";
    write_script(script, "echo \"out:$1:$2\"\necho err >&2\nexit 3\n");
    // Arguments reach the program one by one without a shell reading them: "a b" stays a single
    // argument and the ampersand starts nothing.
    const argv_run run = run_argv({script.string(), "a b", "c&d"}, 10);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.output, "out:a b:c&d\n");
    EXPECT_EQ(run.error, "err\n");

    EXPECT_EQ(run_argv({(dir.path() / "absent").string()}, 5).exit_code, 127);
}

TEST(ToolchainUtils, NowSecondsIsTheSystemClock) {
    const double before = static_cast<double>(std::time(nullptr));
    const double now = now_seconds();
    // std::time counts whole seconds while now_seconds may carry a fraction, so the bounds leave
    // some slack on both sides.
    EXPECT_GE(now, before - 1);
    EXPECT_LE(now, before + 2);
}

}  // namespace
