/*
 * Runs the Win64 toolchain preflight against a fabricated host folder, from its checks through the
 * cached state object to the one-line summary. The tests add runtimes, a vswhere script,
 * installers or SDKs to the host, call the preflight and look at the issues, the fixes and the
 * overall verdict. The number of vswhere runs shows whether the checks really ran or a stored
 * state answered. Stored states outlive a single call and expire by the clock, so the tests move a
 * manual clock and clear the cache where they need a new check.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "builds/toolchain_gates.h"
#include "builds/toolchain_preflight.h"
#include "builds/toolchain_utils.h"
#include "toolchain_host_tree.h"

namespace {

using namespace dravik_proxy;
using toolchain_test::host_tree;
using toolchain_test::issue_ids;
using toolchain_test::read_text;
namespace fs = std::filesystem;

// The preflight cache is reached through free functions and is not owned by the fixture, so it is
// emptied on both sides of a test. Otherwise a state stored by one test could answer for the next.
class ToolchainPreflight : public ::testing::Test {
protected:
    void SetUp() override { clear_preflight_cache(); }
    void TearDown() override { clear_preflight_cache(); }

    host_tree host;
    test_support::manual_clock clock;
    test_support::captured_output output;
};

TEST_F(ToolchainPreflight, SwitchedOffOnlyByExactlyZero) {
    // A host without anything: every check would find an issue.
    {
        test_support::env_var off("DRAVIK_TOOLCHAIN_PREFLIGHT", "0");
        const json state = run_toolchain_preflight("build", host.engine_root(), host.instances());
        // The six members are the ones compared below. The size check also proves that no "env"
        // member slips into a switched-off state.
        EXPECT_EQ(state.size(), 6u);
        EXPECT_EQ(state["fix_jobs"], json::array());
        EXPECT_EQ(state["issues"], json::array());
        EXPECT_EQ(state["ok"], true);
        EXPECT_EQ(state["phase"], "build");
        EXPECT_EQ(state["platform"], "Win64");
        EXPECT_TRUE(state["checked_at"].is_number_float());
    }
    // Values that merely look like "off" leave the checks running, the empty string included. The
    // cache has to be cleared for each value, because phase and engine root repeat and a stored
    // state would hide what the new value does.
    for (const char* value : {"00", "false", ""}) {
        clear_preflight_cache();
        test_support::env_var on("DRAVIK_TOOLCHAIN_PREFLIGHT", value);
        const json state = run_toolchain_preflight("launch", host.engine_root(), host.instances());
        EXPECT_EQ(issue_ids(state["issues"]), std::vector<std::string>{"vc_redist_missing"}) << value;
        EXPECT_EQ(state["ok"], false);
    }
}

TEST_F(ToolchainPreflight, CachedPerPhaseAndEngineRootForAMinute) {
    host.make_healthy();
    const json first = run_toolchain_preflight("build", host.engine_root(), host.instances());
    EXPECT_EQ(first["ok"], true);
    EXPECT_EQ(first["issues"], json::array());
    // One full check of this host runs vswhere twice, so below a rise of two means a real check
    // and an unchanged count means a cached state.
    EXPECT_EQ(host.vswhere_runs(), 2u);

    clock.advance(59.9);
    EXPECT_EQ(run_toolchain_preflight("build", host.engine_root(), host.instances()), first);
    EXPECT_EQ(host.vswhere_runs(), 2u);

    // Another phase and another spelling of the engine root are other entries.
    run_toolchain_preflight("package", host.engine_root(), host.instances());
    EXPECT_EQ(host.vswhere_runs(), 4u);
    // The engine root is compared as written, not as a resolved path: a trailing slash alone makes
    // a new entry and costs another two runs.
    run_toolchain_preflight("build", host.engine_root() + "/", host.instances());
    EXPECT_EQ(host.vswhere_runs(), 6u);

    // The clock now stands at 59.9 + 0.1 = 60 seconds, and the entry has already expired: it is
    // valid for less than sixty seconds. The hit at 59.9 did not prolong it.
    clock.advance(0.1);  // sixty seconds after the first run started
    run_toolchain_preflight("build", host.engine_root(), host.instances());
    EXPECT_EQ(host.vswhere_runs(), 8u);
    run_toolchain_preflight("build", host.engine_root(), host.instances());
    EXPECT_EQ(host.vswhere_runs(), 8u);
    clear_preflight_cache();
    run_toolchain_preflight("build", host.engine_root(), host.instances());
    EXPECT_EQ(host.vswhere_runs(), 10u);
}

TEST_F(ToolchainPreflight, AutomaticFixesStartOncePerHalfHourThroughTheCache) {
    // One runtime library out of the set is not enough, so the issue is still raised. The
    // installer script gives the automatic fix something to start.
    host.add_runtime({"vcruntime140.dll"});
    toolchain_test::write_script(host.prereq_installer(), "exit 0\n");
    const json first = run_toolchain_preflight("launch", host.engine_root(), host.instances());
    ASSERT_EQ(issue_ids(first["issues"]), std::vector<std::string>{"vc_redist_missing"});
    const json& fix = first["issues"][0]["fix"];
    EXPECT_EQ(fix["status"], "launched");
    // The command and its elevation flag stay out of the reported fix; a caller sees the status in
    // their place.
    EXPECT_FALSE(fix.contains("argv"));
    EXPECT_FALSE(fix.contains("elevate"));
    EXPECT_EQ(first["fix_jobs"], json::array());
    EXPECT_EQ(first["ok"], false);
    EXPECT_TRUE(fs::exists(fs::path(host.instances()) / "toolchain-fix-vc_redist_missing.json"));

    // After 61 seconds the cached state is gone but the half hour for the fix is not over. The
    // check finds the same issue again without starting the installer twice, and the differing
    // check time proves that this was no cached answer.
    clock.advance(61);
    const json second = run_toolchain_preflight("launch", host.engine_root(), host.instances());
    EXPECT_EQ(second["issues"][0]["fix"]["status"], "already_launched");
    EXPECT_NE(second["checked_at"], first["checked_at"]);
}

TEST_F(ToolchainPreflight, OnlyWin64IsChecked) {
    // The platform name is matched with its case, so "win64" gets no state at all, just like a
    // foreign platform.
    for (const char* platform : {"win64", "Linux", ""}) {
        EXPECT_FALSE(toolchain_preflight_for_platform("build", host.engine_root(), platform).has_value()) << platform;
    }
    EXPECT_FALSE(fs::exists(host.vswhere_calls()));
    host.make_healthy();
    // This entry point takes no instances folder, so LOCALAPPDATA is pointed into the host tree
    // before the call.
    test_support::env_var instances("LOCALAPPDATA", host.root().string());
    const auto state = toolchain_preflight_for_platform("build", host.engine_root(), "Win64");
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ((*state)["ok"], true);
}

TEST_F(ToolchainPreflight, AFailingCheckIsLoggedNotCachedAndNoObjection) {
    host.add_full_runtime();
    // vswhere answers with a bare number inside the array, which is meant to make the check itself
    // fail. The caller then gets no state instead of a blocking issue, so a broken check does not
    // hold up a build.
    host.add_vswhere(R"([7])", "[]");
    host.add_vs_installer();
    host.add_sdks({"10.0.22621.0"});
    EXPECT_FALSE(toolchain_preflight_for_platform("build", host.engine_root(), "Win64").has_value());
    EXPECT_EQ(output.count_logs("toolchain preflight failed: "), 1);
    EXPECT_EQ(host.vswhere_runs(), 2u);
    // Nothing was cached: the next call checks again.
    toolchain_preflight_for_platform("build", host.engine_root(), "Win64");
    EXPECT_EQ(host.vswhere_runs(), 4u);
}

TEST_F(ToolchainPreflight, StateShape) {
    const json issues = json::array({{{"id", "a"}, {"severity", "warning"}}});
    // Issues below "blocking" leave "ok" true. The environment is carried only when it has
    // entries, as the next case shows with an empty object.
    const json state = make_preflight_state("Win64", "launch", issues, json::array(), json{{"MacManualSDKSetup", "26"}});
    EXPECT_EQ(state["ok"], true);
    EXPECT_EQ(state["env"], (json{{"MacManualSDKSetup", "26"}}));
    EXPECT_FALSE(make_preflight_state("Win64", "x", issues, json::array(), json::object()).contains("env"));
    EXPECT_EQ(make_preflight_state("Win64", "x", json::array({{{"severity", "blocking"}}}), json::array(),
                                   json::object())["ok"],
              false);
}

TEST(ToolchainSummaryLine, Table) {
    struct row {
        json issues;
        json findings;
        const char* expected;
    };
    // Parts are joined with "; ". An issue can appear in two of them: "a" is both blocking and
    // auto-fixing. Finding ids are listed once each, and a finding without a usable id counts as
    // "None", so x, x and an untitled id give "None, x". The retry hint needs findings and no
    // blocking issue. A warning is named only for its fix, and a fix mode other than "auto" or
    // "user" adds nothing.
    const row rows[] = {
        {json::array(), json::array(), "toolchain OK"},
        {json::array({{{"id", "a"}, {"severity", "blocking"}, {"fix", {{"mode", "auto"}}}},
                      {{"id", "b"}, {"severity", "blocking"}, {"fix", {{"mode", "user"}}}}}),
         json::array(), "blocking now: a, b; auto-fixing: a; needs the user: b"},
        {json::array(), json::array({{{"id", "x"}}, {{"id", "x"}}, {{"title", "t"}}}),
         "found None, x; preflight passes now \u2014 likely already fixed, retry"},
        {json::array({{{"id", "w"}, {"severity", "warning"}}}), json::array(), "toolchain OK"},
        {json::array({{{"id", "w"}, {"severity", "warning"}, {"fix", {{"mode", "auto"}}}}}), json::array(),
         "auto-fixing: w"},
        {json::array({{{"severity", "blocking"}, {"fix", {{"mode", "other"}}}}}), json::array({{{"id", nullptr}}, 3}),
         "found None; blocking now: "},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(toolchain_summary_line(json{{"issues", r.issues}}, r.findings), r.expected) << r.issues.dump();
    }
    // A state without an "issues" member reads like one with an empty list.
    EXPECT_EQ(toolchain_summary_line(json::object(), json::array()), "toolchain OK");
}

}  // namespace
