/*
 * Exercises the step from log text to a toolchain diagnosis. Two table tests feed raw text to the
 * parsers for build logs and editor dialogs and compare the JSON findings. The fixture tests write
 * logs into a fake host tree, let the diagnose functions read them, and check how findings and a
 * preflight of that host combine into one summary. A null diagnosis means there is nothing to
 * report. The preflight cache is shared state, so the fixture clears it around each test, and the
 * vswhere run count shows whether a cached result was used.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "builds/build_reports.h"
#include "builds/toolchain_findings.h"
#include "builds/toolchain_gates.h"
#include "builds/toolchain_preflight.h"
#include "builds/toolchain_utils.h"
#include "toolchain_host_tree.h"

namespace {

using namespace dravik_proxy;
using toolchain_test::host_tree;
using toolchain_test::read_text;
namespace fs = std::filesystem;

// The dialog message sits behind a timestamp and category prefix and ends in CRLF; neither may
// show up in the parsed text.
const char* const vc_dialog_line =
    "[2026.12.14-08.00.01:123][  0]LogWindows: Message dialog closed, result: Ok, title: Message, text: The code "
    "execution cannot proceed because VCRUNTIME140_1.dll was not found.\r\n";

// Evidence is the whole matching line, trimmed, and the exact comparison also fixes the order of
// the findings. One line may give several ids, but an id is reported once, with the first line
// that matched.
TEST(ToolchainBuildLogFindings, Table) {
    struct row {
        const char* name;
        std::string log;
        json expected;
    };
    // An SDK line only adds detail to a platform_sdk_invalid finding and yields none by itself.
    // The upper bound is inclusive: 10.0.22621.0 with a maximum of 10.0.22621.0 gets no reason,
    // while 10.0.18362.0 is below the minimum 10.0.19041.0 and gets one. A line without
    // MaxRequired is skipped, so in the case with two SDK lines the second supplies version 3,
    // above the maximum 2.
    const row rows[] = {
        {"first line wins per id",
         "  ERROR: No valid Visual C++ toolchain was found  \r\nVisual Studio 2022 must be installed\n",
         json::array({{{"id", "msvc_missing"}, {"evidence", "ERROR: No valid Visual C++ toolchain was found"}}})},
        {"one line, two ids in table order", "xcrun: error: missing Metal Toolchain",
         json::array({{{"id", "metal_toolchain_missing"}, {"evidence", "xcrun: error: missing Metal Toolchain"}},
                      {{"id", "metal_compiler_error"}, {"evidence", "xcrun: error: missing Metal Toolchain"}}})},
        {"sdk outside the range",
         "Found Sdk Version=10.0.18362.0, MinRequired=10.0.19041.0, MaxRequired=10.9.99999.0\n"
         "Unable to find valid SDK(s) for Win64\n",
         json::array({{{"id", "platform_sdk_invalid"},
                       {"evidence", "Unable to find valid SDK(s) for Win64"},
                       {"sdk_version", "10.0.18362.0"},
                       {"min_required", "10.0.19041.0"},
                       {"max_required", "10.9.99999.0"},
                       {"reason", "installed SDK 10.0.18362.0 is outside the engine's supported range "
                                  "10.0.19041.0..10.9.99999.0"}}})},
        {"sdk inside the range",
         "Win64 is not a valid platform to build\nx Found Sdk Version=10.0.22621.0, MinRequired=10.0.19041.0, "
         "MaxRequired=10.0.22621.0.\n",
         json::array({{{"id", "platform_sdk_invalid"},
                       {"evidence", "Win64 is not a valid platform to build"},
                       {"sdk_version", "10.0.22621.0"},
                       {"min_required", "10.0.19041.0"},
                       {"max_required", "10.0.22621.0"}}})},
        {"first complete sdk line counts",
         "Found Sdk Version=x, MinRequired=1\nFound Sdk Version=3, MinRequired=1.0, MaxRequired=2\n"
         "Unable to find valid SDK(s) for Mac",
         json::array({{{"id", "platform_sdk_invalid"},
                       {"evidence", "Unable to find valid SDK(s) for Mac"},
                       {"sdk_version", "3"},
                       {"min_required", "1.0"},
                       {"max_required", "2"},
                       {"reason", "installed SDK 3 is outside the engine's supported range 1.0..2"}}})},
        {"sdk line alone", "Found Sdk Version=1.0, MinRequired=2.0, MaxRequired=3.0\n", json::array()},
        {"nothing known", "error C2065: 'x': undeclared identifier\n", json::array()},
        {"windows sdk and xcode",
         "Windows SDK must be installed\nFailed to finalize the .app with Xcode\n",
         json::array({{{"id", "windows_sdk_missing"}, {"evidence", "Windows SDK must be installed"}},
                      {{"id", "xcode_build_stdin"}, {"evidence", "Failed to finalize the .app with Xcode"}}})},
    };
    for (const auto& r : rows) EXPECT_EQ(build_log_findings(r.log), r.expected) << r.name;
}

TEST(ToolchainLaunchDialogFindings, Table) {
    // The text is 900 + 17 + 83 = 1000 characters, with the DLL name starting at index 901. The
    // stored text is cut to 600 characters and no longer holds the name, so the id can only come
    // from matching before the cut.
    const std::string long_text = std::string(900, 'x') + " VCRUNTIME140.dll" + std::string(83, 'y');
    struct row {
        const char* name;
        std::string log;
        json expected;
    };
    // A dialog with unknown text is still returned, with a null id, so the caller decides whether
    // to drop it. Title and text are trimmed, and result and title may be empty, but a comma in
    // the title stops the line from matching even though its text names a runtime DLL.
    const row rows[] = {
        {"runtime dialog", std::string("boot\n") + vc_dialog_line,
         json::array({{{"id", "vc_redist_missing"},
                       {"title", "Message"},
                       {"text", "The code execution cannot proceed because VCRUNTIME140_1.dll was not found."}}})},
        {"unknown text keeps a null id",
         "Message dialog closed, result: Cancel, title:  Oops , text:  Something else \n",
         json::array({{{"id", nullptr}, {"title", "Oops"}, {"text", "Something else"}}})},
        {"title with a comma is no dialog",
         "Message dialog closed, result: Ok, title: A, B, text: MSVCP140.dll missing\n", json::array()},
        {"empty result and title", "Message dialog closed, result: , title: , text: Xcode license agreement error",
         json::array({{{"id", "xcode_license"}, {"title", ""}, {"text", "Xcode license agreement error"}}})},
        {"long text classified whole, stored cut",
         "Message dialog closed, result: Ok, title: T, text: " + long_text + "\n",
         json::array({{{"id", "vc_redist_missing"}, {"title", "T"}, {"text", long_text.substr(0, 600)}}})},
    };
    for (const auto& r : rows) EXPECT_EQ(launch_dialog_findings(r.log), r.expected) << r.name;

    // A very long line costs no deep recursion.
    const std::string huge = "Message dialog closed, result: Ok, title: T, text: " + std::string(1 << 20, 'z');
    EXPECT_EQ(launch_dialog_findings(huge).size(), 1u);
    // This line begins like an SDK line but never reaches MinRequired, so the matcher has to get
    // through a mebibyte of digits and still give up.
    EXPECT_EQ(build_log_findings("Found Sdk Version=" + std::string(1 << 20, '1')), json::array());
}

class ToolchainDiagnoses : public ::testing::Test {
protected:
    void SetUp() override { clear_preflight_cache(); }
    void TearDown() override { clear_preflight_cache(); }
    std::string write_log(const std::string& name, const std::string& text) const {
        std::ofstream(host.root() / name, std::ios::binary) << text;
        return (host.root() / name).string();
    }
    static void age(const std::string& path, std::chrono::seconds by) {
        fs::last_write_time(path, fs::file_time_type::clock::now() - by);
    }

    host_tree host;
    test_support::manual_clock clock;
};

TEST_F(ToolchainDiagnoses, BuildLogsFirstLogWinsAndTheHostIsCheckedAfresh) {
    host.make_healthy();
    run_toolchain_preflight("build", host.engine_root(), host.instances());
    // One full probe of this host runs vswhere twice, so later counts read as 2 per probe.
    ASSERT_EQ(host.vswhere_runs(), 2u);

    const std::string own = write_log("build.log", "x\nWindows SDK must be installed (own)\n");
    const std::string ubt = write_log("ubt.txt", "Windows SDK must be installed (ubt)\nxcrun: error: y\n");
    // The first path does not exist and is passed over. Both remaining logs hold
    // windows_sdk_missing, and the finding comes from own because it is listed earlier; ubt adds
    // only the id that own lacks.
    const json diagnosis =
        diagnose_build_logs({(host.root() / "missing.log").string(), own, ubt}, host.engine_root(), host.instances());
    EXPECT_EQ(diagnosis["log_findings"],
              json::array({{{"id", "windows_sdk_missing"}, {"evidence", "Windows SDK must be installed (own)"}, {"log", own}},
                           {{"id", "metal_compiler_error"}, {"evidence", "xcrun: error: y"}, {"log", ubt}}}));
    EXPECT_EQ(host.vswhere_runs(), 4u);  // the cached state was not reused
    EXPECT_EQ(diagnosis["preflight"]["phase"], "build");
    EXPECT_EQ(diagnosis["preflight"]["ok"], true);
    EXPECT_EQ(diagnosis["summary"],
              "found metal_compiler_error, windows_sdk_missing; preflight passes now \u2014 likely already fixed, retry");
}

// Without findings the diagnosis is null and the host is not probed, so the cache filled by the
// first preflight survives. The last preflight is answered from it and the count stays at 2, where
// a cleared cache would give 4.
TEST_F(ToolchainDiagnoses, BuildLogsWithoutSignatureLeaveTheCache) {
    host.make_healthy();
    run_toolchain_preflight("build", host.engine_root(), host.instances());
    const std::string clean = write_log("build.log", "Build succeeded? no: error C1083\n");
    EXPECT_TRUE(diagnose_build_logs({clean}, host.engine_root(), host.instances()).is_null());
    EXPECT_TRUE(diagnose_build_logs({}, host.engine_root(), host.instances()).is_null());
    run_toolchain_preflight("build", host.engine_root(), host.instances());
    EXPECT_EQ(host.vswhere_runs(), 2u);
}

TEST_F(ToolchainDiagnoses, BuildLogsReadOnlyTheirTail) {
    host.make_healthy();
    // The signature line takes the first 30 bytes and 262144 filler bytes follow, so a reader of
    // the last 256 KiB or less does not see it.
    const std::string log = write_log("big.log", "No valid Visual C++ toolchain\n" + std::string(262144, '.'));
    EXPECT_TRUE(diagnose_build_logs({log}, host.engine_root(), host.instances()).is_null());
}

TEST_F(ToolchainDiagnoses, EditorLaunch) {
    const std::string uproject = (host.root() / "Game" / "Game.uproject").string();
    const fs::path project_log = host.root() / "Game" / "Saved" / "Logs" / "Game.log";
    const fs::path shared_log = host.root() / "Local" / "UnrealEngine" / "Editor" / "Saved" / "Logs" / "Unreal.log";
    fs::create_directories(project_log.parent_path());
    fs::create_directories(shared_log.parent_path());

    // A clean host and no log: nothing to say.
    host.make_healthy();
    EXPECT_TRUE(diagnose_editor_launch(uproject, host.engine_root(), host.instances()).is_null());

    // A dialog nobody knows is dropped.
    std::ofstream(project_log, std::ios::binary) << "Message dialog closed, result: Ok, title: T, text: other\n";
    EXPECT_TRUE(diagnose_editor_launch(uproject, host.engine_root(), host.instances()).is_null());

    // The runtime dialog in the newest log.
    std::ofstream(shared_log, std::ios::binary) << vc_dialog_line;
    // The project log is backdated by a minute so that the shared log is clearly the newest, even
    // where file times are coarse.
    age(project_log.string(), std::chrono::seconds(60));
    // The dialog is evidence from an earlier launch while the preflight looks at the host now,
    // hence a finding together with a passing preflight.
    const json diagnosis = diagnose_editor_launch(uproject, host.engine_root(), host.instances());
    EXPECT_EQ(diagnosis["editor_log"], shared_log.string());
    EXPECT_EQ(diagnosis["last_launch_dialogs"].size(), 1u);
    EXPECT_EQ(diagnosis["last_launch_dialogs"][0]["id"], "vc_redist_missing");
    EXPECT_EQ(diagnosis["preflight"]["phase"], "launch");
    EXPECT_EQ(diagnosis["summary"], "found vc_redist_missing; preflight passes now \u2014 likely already fixed, retry");

    // The newest log is too old: no log at all, and the host is clean again.
    age(shared_log.string(), std::chrono::seconds(21700));
    age(project_log.string(), std::chrono::seconds(21650));
    EXPECT_TRUE(diagnose_editor_launch(uproject, host.engine_root(), host.instances()).is_null());
}

// Another program's log can be anything: a pipe with no writer or a link to an endless device in
// its place is passed over at once, read neither for good nor without end.
TEST_F(ToolchainDiagnoses, LogsThatAreNoFilesAreNotRead) {
    const std::string uproject = (host.root() / "Game" / "Game.uproject").string();
    const fs::path project_log = host.root() / "Game" / "Saved" / "Logs" / "Game.log";
    fs::create_directories(project_log.parent_path());
    // On a healthy host the preflight adds nothing, so a null diagnosis below shows that the log
    // gave no findings.
    host.make_healthy();
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "pipe" : "link to /dev/zero");
        // The second round needs the pipe gone, since creating a symlink over an existing name
        // fails. remove takes away a link itself, not its target, and does not throw when there is
        // nothing to remove.
        fs::remove(project_log);
        if (pipe) {
            ASSERT_EQ(::mkfifo(project_log.c_str(), 0600), 0);
        } else {
            fs::create_symlink("/dev/zero", project_log);
        }
        EXPECT_TRUE(diagnose_editor_launch(uproject, host.engine_root(), host.instances()).is_null());
        EXPECT_TRUE(diagnose_build_logs({project_log.string()}, host.engine_root(), host.instances()).is_null());
        EXPECT_EQ(file_tail(project_log.string(), 4096), "");
        EXPECT_EQ(read_log_tail(project_log.string(), 4096), "");
    }
}

TEST_F(ToolchainDiagnoses, EditorLaunchOnABrokenHostNeedsNoLog) {
    // The host has not been made healthy and no project is given, so the diagnosis rests on the
    // preflight alone. The log fields are then left out rather than set to null.
    const json diagnosis = diagnose_editor_launch("", host.engine_root(), host.instances());
    EXPECT_FALSE(diagnosis.contains("editor_log"));
    EXPECT_FALSE(diagnosis.contains("last_launch_dialogs"));
    EXPECT_EQ(diagnosis["preflight"]["issues"][0]["id"], "vc_redist_missing");
    EXPECT_EQ(diagnosis["summary"], "blocking now: vc_redist_missing; needs the user: vc_redist_missing");
}

TEST_F(ToolchainDiagnoses, EditorLogChoice) {
    const std::string uproject = (host.root() / "P" / "My Game.uproject").string();
    const fs::path project_log = host.root() / "P" / "Saved" / "Logs" / "My Game.log";
    const fs::path shared_log = host.root() / "Local" / "UnrealEngine" / "Editor" / "Saved" / "Logs" / "Unreal.log";
    EXPECT_EQ(editor_log_path(uproject, 21600), "");
    fs::create_directories(project_log.parent_path());
    fs::create_directories(shared_log.parent_path());
    std::ofstream(project_log) << "p";
    std::ofstream(shared_log) << "s";
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(project_log, now - std::chrono::seconds(10));
    fs::last_write_time(shared_log, now - std::chrono::seconds(10));
    EXPECT_EQ(editor_log_path(uproject, 21600), project_log.string());  // a tie keeps the project's
    fs::last_write_time(shared_log, now - std::chrono::seconds(5));
    EXPECT_EQ(editor_log_path(uproject, 21600), shared_log.string());
    EXPECT_EQ(editor_log_path("", 21600), shared_log.string());
    // With logs 10 and 5 seconds old, a limit of 1 second rules out both.
    EXPECT_EQ(editor_log_path(uproject, 1.0), "");
    EXPECT_EQ(ubt_log_path(), (host.root() / "Local" / "UnrealBuildTool" / "Log.txt").string());
}

TEST(ToolchainOverrideNote, Table) {
    struct row {
        std::optional<json> preflight;
        const char* expected;
    };
    // In these rows a note appears only when MacManualSDKSetup is a string inside an env object.
    // The number 26.0, an env that is itself a string, a missing env and a missing preflight give
    // an empty note instead of an exception.
    const row rows[] = {
        {json{{"env", {{"MacManualSDKSetup", "26.0"}}}},
         "built with an Xcode newer than this engine supports, claimed as 26.0 via MacManualSDKSetup; compile errors "
         "may come from the newer clang, not your code"},
        {json{{"env", {{"MacManualSDKSetup", 26.0}}}}, ""},
        {json{{"env", "MacManualSDKSetup"}}, ""},
        {json::object(), ""},
        {std::nullopt, ""},
    };
    for (const auto& r : rows) EXPECT_EQ(toolchain_override_note(r.preflight), r.expected);
}

}  // namespace
