/*
 * Checks how a toolchain verdict reaches the caller: as the JSON reply that refuses a build, as
 * plain text, and as a diagnosis for a build or an editor launch. The first tests feed
 * hand-written JSON to the formatters. The diagnosis tests set up a host_tree, point the global
 * settings at it, plant log files and look at what is found. The settings and the preflight cache
 * outlive a single test, so these tests prepare them before the call and clear them afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "builds/toolchain_findings.h"
#include "builds/toolchain_gates.h"
#include "builds/toolchain_preflight.h"
#include "builds/toolchain_utils.h"
#include "toolchain_host_tree.h"

namespace {

using namespace dravik_proxy;
using toolchain_test::host_tree;
namespace fs = std::filesystem;

// Shared by the issue fed in and the reason expected out, so the message must pass through with
// its non-ASCII dash intact.
const char* const runtime_message =
    "Visual C++ runtime missing \u2014 UnrealEditor.exe fails to start with a system 'DLL was not found' dialog.";

// The single issue is blocking and also has an automatic fix, so its id must turn up in both lists
// on the first line of the reason.
TEST(ToolchainGateReply, RefusalForALaunchedInstaller) {
    const json preflight{{"checked_at", 1.5},
                         {"fix_jobs", json::array()},
                         {"issues", json::array({{{"id", "vc_redist_missing"},
                                                  {"severity", "blocking"},
                                                  {"phase", "launch"},
                                                  {"message", runtime_message},
                                                  {"fix",
                                                   {{"mode", "auto"},
                                                    {"kind", "gui"},
                                                    {"command", "\"C:\\UE\\UEPrereqSetup_x64.exe\""},
                                                    {"status", "launched"}}}}})},
                         {"ok", false},
                         {"phase", "build"},
                         {"platform", "Win64"}};
    const json reply = json::parse(toolchain_gate_reply(7, "build.run", preflight));
    EXPECT_EQ(reply["id"], 7);
    const json& result = reply["result"];
    EXPECT_EQ(result["isError"], true);
    const json& payload = result["structuredContent"];
    EXPECT_EQ(payload["status"], "toolchain_blocked");
    EXPECT_EQ(payload["action"], "build.run");
    // The preflight is handed on whole, so a client can still read details that the reason text
    // leaves out, such as checked_at.
    EXPECT_EQ(payload["toolchain"], preflight);
    EXPECT_EQ(payload["hint"],
              "Auto-fixes (fix.mode 'auto') are already running or launched -- retry when they finish (fix.job_log). "
              "fix.mode 'user' needs the user: show them fix.command. skip_toolchain_check:true bypasses this check.");
    // The fix's status supplies the word after AUTO-FIX, here "launched"; a fix without a status
    // reads "started", as the table below shows.
    EXPECT_EQ(payload["reason"],
              std::string("TOOLCHAIN: blocking now: vc_redist_missing; auto-fixing: vc_redist_missing\n"
                          "  [blocking] vc_redist_missing: ") +
                  runtime_message + " -> AUTO-FIX launched: \"C:\\UE\\UEPrereqSetup_x64.exe\"");
    EXPECT_EQ(result["content"][0]["text"], payload.dump(2));
}

// Null gives an empty text, while an empty object still gives the bare prefix. Dialogs, log
// findings and issues add one indented line each after the summary.
TEST(ToolchainDiagnosisText, Table) {
    struct row {
        const char* name;
        json diagnosis;
        std::string expected;
    };
    // Among the fix kinds, b shows its own status and its job_log, c has an empty user command and
    // so gets no arrow, and e has neither severity nor fix, which leaves empty brackets. A
    // dialog's title is not printed.
    const row rows[] = {
        {"null", nullptr, ""},
        {"summary only", json{{"summary", "toolchain OK"}}, "TOOLCHAIN: toolchain OK"},
        {"nothing at all", json::object(), "TOOLCHAIN: "},
        {"dialogs and findings",
         json{{"summary", "s"},
              {"last_launch_dialogs", {{{"id", "vc_redist_missing"}, {"title", "Message"}, {"text", "no dll"}}}},
              {"log_findings", {{{"id", "msvc_missing"}, {"evidence", "No valid Visual C++ toolchain"}}}}},
         "TOOLCHAIN: s\n  last editor launch showed dialog [vc_redist_missing]: no dll\n"
         "  log [msvc_missing]: No valid Visual C++ toolchain"},
        {"fix kinds",
         json{{"summary", "s"},
              {"preflight",
               {{"issues",
                 {{{"id", "a"}, {"severity", "blocking"}, {"message", "ma"}, {"fix", {{"mode", "auto"}, {"command", "run a"}}}},
                  {{"id", "b"},
                   {"severity", "blocking"},
                   {"message", "mb"},
                   {"fix", {{"mode", "auto"}, {"status", "running"}, {"command", "run b"}, {"job_log", "C:\\b.log"}}}},
                  {{"id", "c"}, {"severity", "warning"}, {"message", "mc"}, {"fix", {{"mode", "user"}, {"command", ""}}}},
                  {{"id", "d"}, {"severity", "blocking"}, {"message", "md"}, {"fix", {{"mode", "user"}, {"command", "do d"}}}},
                  {{"id", "e"}, {"message", "me"}}}}}}},
         "TOOLCHAIN: s\n  [blocking] a: ma -> AUTO-FIX started: run a\n"
         "  [blocking] b: mb -> AUTO-FIX running: run b (log C:\\b.log)\n  [warning] c: mc\n"
         "  [blocking] d: md -> USER must run: do d\n  [] e: me"},
    };
    for (const auto& r : rows) EXPECT_EQ(toolchain_diagnosis_text(r.diagnosis), r.expected) << r.name;
    // A missing summary is tolerated, but one of the wrong type is not: the type error leaves the
    // function, so a caller must expect it.
    EXPECT_THROW(toolchain_diagnosis_text(json{{"summary", 3}}), json::type_error);
}

// Gives each test a healthy host plus a UBT log that complains about the SDK, so what a diagnosis
// reports comes from the logs and not from the host's state.
class ToolchainBuildDiagnosis : public ::testing::Test {
protected:
    void SetUp() override {
        clear_preflight_cache();
        dravik_proxy::settings().engine_root_override = host.engine_root();
        host.make_healthy();
        fs::create_directories(fs::path(ubt_log_path()).parent_path());
        // The temporary stream closes at the end of this statement, so no later flush can disturb
        // the modification time set below.
        std::ofstream(ubt_log_path()) << "Windows SDK must be installed\n";
        // The log's time on a whole second, so that its age in whole seconds is exact.
        written = static_cast<std::int64_t>(std::floor(now_seconds())) - 20;
        fs::last_write_time(ubt_log_path(), std::chrono::file_clock::from_sys(std::chrono::sys_seconds(
                                                std::chrono::seconds(written))));
    }
    void TearDown() override {
        clear_preflight_cache();
        dravik_proxy::settings().engine_root_override.clear();
    }

    host_tree host;
    test_support::captured_output output;
    // Modification time of the UBT log in seconds since the epoch; the first test places the
    // build's start relative to it.
    std::int64_t written = 0;
};

TEST_F(ToolchainBuildDiagnosis, UbtLogOnlyWhenWrittenForThisBuild) {
    // One second of slack is allowed: for a log written at second 100, a build started at 101
    // still claims it and one started at 102 does not. The empty log path names no log of the
    // build's own.
    EXPECT_FALSE(toolchain_build_diagnosis(json{{"log", ""}, {"started", written + 2}}).has_value());
    const auto diagnosis = toolchain_build_diagnosis(json{{"started", written + 1}});
    ASSERT_TRUE(diagnosis.has_value());
    EXPECT_EQ((*diagnosis)["log_findings"][0]["log"], ubt_log_path());
    EXPECT_EQ((*diagnosis)["preflight"]["phase"], "build");
}

TEST_F(ToolchainBuildDiagnosis, OwnLogFirstAndFailuresBecomeNothing) {
    const std::string own = (host.root() / "build.log").string();
    std::ofstream(own) << "No valid Visual C++ toolchain\n";
    // A start of 0 lies before the UBT log's time, so that log counts too and comes after the
    // build's own.
    const auto diagnosis = toolchain_build_diagnosis(json{{"log", own}, {"started", 0}});
    ASSERT_TRUE(diagnosis.has_value());
    EXPECT_EQ((*diagnosis)["log_findings"].size(), 2u);
    EXPECT_EQ((*diagnosis)["log_findings"][0]["log"], own);

    // A log path that is not a string makes the diagnosis fail inside; the failure is logged once
    // and ends as an empty result instead of an exception.
    EXPECT_FALSE(toolchain_build_diagnosis(json{{"log", 5}}).has_value());
    EXPECT_EQ(output.count_logs("toolchain build diagnosis failed: "), 1);
}

// The log tells of a missing DLL while the host now has the full runtime, so the summary must call
// the problem likely fixed and still show the old dialog.
TEST(ToolchainLaunchDiagnosis, ReadsTheProjectsEditorLog) {
    host_tree host;
    clear_preflight_cache();
    dravik_proxy::settings().engine_root_override = host.engine_root();
    host.add_full_runtime();
    const fs::path project_log = host.root() / "G" / "Saved" / "Logs" / "G.log";
    fs::create_directories(project_log.parent_path());
    std::ofstream(project_log) << "Message dialog closed, result: Ok, title: T, text: MSVCP140.dll was not found\n";
    // The editor log is found from this path: G/G.uproject leads to G/Saved/Logs/G.log. The
    // project file itself is not created.
    dravik_proxy::settings().uproject_override = (host.root() / "G" / "G.uproject").string();
    const auto diagnosis = toolchain_launch_diagnosis();
    ASSERT_TRUE(diagnosis.has_value());
    EXPECT_EQ((*diagnosis)["editor_log"], project_log.string());
    EXPECT_EQ(toolchain_diagnosis_text(*diagnosis),
              "TOOLCHAIN: found vc_redist_missing; preflight passes now \u2014 likely already fixed, retry\n"
              "  last editor launch showed dialog [vc_redist_missing]: MSVCP140.dll was not found");
    // Without the project the shared log is all there is, and it is missing.
    dravik_proxy::settings().uproject_override.clear();
    EXPECT_FALSE(toolchain_launch_diagnosis().has_value());
    dravik_proxy::settings().engine_root_override.clear();
    clear_preflight_cache();
}

}  // namespace
