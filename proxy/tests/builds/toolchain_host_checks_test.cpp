/*
 * Checks which host problems are reported for a launch or a build, and which fix is offered for
 * each. Most tests lay out a host_tree, call windows_host_checks with a phase and an engine root,
 * and compare the returned issues with exact values. A launch looks at the runtime files without
 * starting the locator, while build and package ask the locator for compilers and look for a
 * Windows SDK. The last tests cover the helpers that make an issue, search a list for blocking
 * ones and read a JSON object from a file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "builds/toolchain_issues.h"
#include "builds/toolchain_utils.h"
#include "toolchain_host_tree.h"

namespace {

using namespace dravik_proxy;
using toolchain_test::find_issue;
using toolchain_test::host_tree;
using toolchain_test::issue_ids;
using toolchain_test::read_text;
namespace fs = std::filesystem;

// Components expected in a fix when the engine's Windows_SDK.json is absent or suggests none.
const std::vector<std::string> default_components = {"Microsoft.VisualStudio.Workload.NativeGame",
                                                     "Microsoft.VisualStudio.Component.VC.Tools.x86.x64",
                                                     "Microsoft.VisualStudio.Component.Windows11SDK.22621"};

TEST(ToolchainHostChecks, LaunchPhaseOnHealthyRuntimeRunsNothing) {
    host_tree host;
    host.make_healthy();
    // Phases are compared exactly: "Build" with a capital is not "build", so it skips the locator
    // just as an empty phase does.
    for (const char* phase : {"launch", "Build", ""}) {
        const auto result = windows_host_checks(phase, host.engine_root());
        EXPECT_EQ(result.issues, json::array()) << phase;
        EXPECT_EQ(result.env, json::object());
    }
    // The fake locator appends a line to this file at each start, so a missing file proves that it
    // was not started.
    EXPECT_FALSE(fs::exists(host.vswhere_calls()));
}

// Several missing files still make one issue, and its evidence lists them in a fixed order. With
// only vcruntime140_1.dll present it reads "vcruntime140.dll, msvcp140.dll".
TEST(ToolchainHostChecks, MissingRuntimeFilesInTableOrder) {
    struct row {
        std::initializer_list<const char*> present;
        const char* evidence;
    };
    const row rows[] = {
        {{"vcruntime140.dll", "msvcp140.dll"}, "vcruntime140_1.dll"},
        {{"vcruntime140_1.dll"}, "vcruntime140.dll, msvcp140.dll"},
        {{}, "vcruntime140.dll, vcruntime140_1.dll, msvcp140.dll"},
    };
    for (const auto& r : rows) {
        host_tree host;
        host.add_runtime(r.present);
        const auto issues = windows_host_checks("launch", "").issues;
        ASSERT_EQ(issue_ids(issues), std::vector<std::string>{"vc_redist_missing"});
        EXPECT_EQ(issues[0]["evidence"], r.evidence);
        EXPECT_EQ(issues[0]["severity"], "blocking");
        EXPECT_EQ(issues[0]["phase"], "launch");
        EXPECT_EQ(issues[0]["message"],
                  "Visual C++ runtime missing \u2014 UnrealEditor.exe fails to start with a system 'DLL was not found' "
                  "dialog.");
        // No engine root: only the user can install it.
        const json& fix = issues[0]["fix"];
        // Just mode and command: a user fix carries no kind, argv or elevate, as there is nothing
        // for the program to start.
        EXPECT_EQ(fix.size(), 2u);
        EXPECT_EQ(fix["mode"], "user");
        EXPECT_NE(fix["command"].get<std::string>().find("vc_redist.x64.exe"), std::string::npos);
        EXPECT_NE(fix["command"].get<std::string>().find("(or <Engine>/Engine/Extras/Redist/en-us/UEPrereqSetup_x64.exe)"),
                  std::string::npos);
    }
}

// The kind of fix hangs on the installer file alone: the same host gives a user fix before it is
// written and an automatic one after.
TEST(ToolchainHostChecks, RuntimeFixRunsTheEnginePrerequisitesWhenPresent) {
    host_tree host;
    host.add_runtime({"vcruntime140.dll"});
    // A directory with a runtime file's name is not the file.
    fs::create_directories(host.root() / "Windows" / "System32" / "msvcp140.dll");
    // Engine root given but no installer: still a user fix.
    EXPECT_EQ(windows_host_checks("launch", host.engine_root()).issues[0]["fix"]["mode"], "user");

    toolchain_test::write_script(host.prereq_installer(), "exit 0\n");
    const auto issues = windows_host_checks("launch", host.engine_root()).issues;
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0]["evidence"], "vcruntime140_1.dll, msvcp140.dll");
    const std::string installer = host.prereq_installer().string();
    // The command text puts the path in quotes, while argv holds the bare path as a single
    // element.
    EXPECT_EQ(issues[0]["fix"], (json{{"mode", "auto"},
                                     {"kind", "gui"},
                                     {"command", "\"" + installer + "\""},
                                     {"argv", json::array({installer})},
                                     {"elevate", true},
                                     {"user_action", "Approve the Windows UAC prompt of the UE prerequisites installer, "
                                                     "then start the editor again."}}));
}

// The host has the runtime and an SDK in range but no locator. That counts as zero installations
// and a missing compiler, not as an error.
TEST(ToolchainHostChecks, NoLocatorMeansNoMsvcAndAUserFix) {
    host_tree host;
    host.add_full_runtime();
    host.add_sdks({"10.0.22621.0"});
    for (const char* phase : {"build", "package"}) {
        const auto issues = windows_host_checks(phase, host.engine_root()).issues;
        ASSERT_EQ(issue_ids(issues), std::vector<std::string>{"msvc_missing"});
        // The issue carries the phase "build" even when the check ran for "package".
        EXPECT_EQ(issues[0]["phase"], "build");
        EXPECT_EQ(issues[0]["evidence"], "vswhere found 0 VS install(s), none with VC.Tools.x86.x64");
        EXPECT_EQ(issues[0]["fix"],
                  (json{{"mode", "user"},
                        {"command", "install Visual Studio 2022 (Community is fine) with: " +
                                        join_strings(default_components, ", ")}}));
    }
}

// The second run alone decides whether the compiler is there; the first supplies the number of
// installations for the evidence.
TEST(ToolchainHostChecks, LocatorRunsAndTheirVerdicts) {
    struct row {
        const char* all;
        const char* with_tools;
        bool msvc_missing;
        const char* evidence;
    };
    // Output that is not JSON counts as zero installations. The first two rows pass although the
    // first run lists nothing usable. The fourth row is reported although its second run names a
    // path, because a bare object is not the expected array.
    const row rows[] = {
        {"[]", R"([{"installationPath":"C:\\VS"}])", false, ""},
        {"not json", R"([{"installationPath":"C:\\VS"}])", false, ""},
        {R"([{"installationPath":"C:\\A"},{"installationPath":"C:\\B"}])", "[]", true,
         "vswhere found 2 VS install(s), none with VC.Tools.x86.x64"},
        {R"([{"installationPath":"C:\\A"}])", R"({"installationPath":"C:\\A"})", true,
         "vswhere found 1 VS install(s), none with VC.Tools.x86.x64"},
        {"garbage", "", true, "vswhere found 0 VS install(s), none with VC.Tools.x86.x64"},
    };
    for (const auto& r : rows) {
        host_tree host;
        host.add_full_runtime();
        host.add_sdks({"10.0.22621.0"});
        host.add_vswhere(r.all, r.with_tools);
        const auto issues = windows_host_checks("build", host.engine_root()).issues;
        const json* msvc = find_issue(issues, "msvc_missing");
        EXPECT_EQ(msvc != nullptr, r.msvc_missing) << r.all << " / " << r.with_tools;
        if (msvc != nullptr) {
            EXPECT_EQ((*msvc)["evidence"], r.evidence);
        }
        // Both runs take place whatever the first one answers, in this order and with exactly
        // these arguments.
        EXPECT_EQ(read_text(host.vswhere_calls()),
                  "-products * -format json -utf8\n"
                  "-products * -requires Microsoft.VisualStudio.Component.VC.Tools.x86.x64 -format json -utf8\n");
    }
}

// The locator lists two installations, and the fixes for both issues modify the first of them.
TEST(ToolchainHostChecks, InstallerFixModifiesTheFirstInstallation) {
    host_tree host;
    host.add_full_runtime();
    host.add_vswhere(R"([{"installationPath":"C:\\Program Files\\VS"},{"installationPath":"D:\\Other"}])", "[]");
    host.add_vs_installer();
    // The 7 is not a string and is dropped. The compiler fix adds the other three components,
    // while the SDK fix adds only those with SDK in their name, which leaves out A.
    host.write_sdk_description(R"({"VisualStudioSuggestedComponents":["A",7,"Foo SDK","BarSDK"]})");
    const auto issues = windows_host_checks("build", host.engine_root()).issues;
    // No SDK folder was added to the host, so both issues appear, the compiler first.
    ASSERT_EQ(issue_ids(issues), (std::vector<std::string>{"msvc_missing", "windows_sdk_missing"}));
    const std::string installer = (host.installer_dir() / "vs_installer.exe").string();
    const json& msvc_fix = issues[0]["fix"];
    EXPECT_EQ(msvc_fix["argv"], (json{installer, "modify", "--installPath", "C:\\Program Files\\VS", "--passive",
                                      "--norestart", "--add", "A", "--add", "Foo SDK", "--add", "BarSDK"}));
    EXPECT_EQ(msvc_fix["mode"], "auto");
    EXPECT_EQ(msvc_fix["kind"], "gui");
    EXPECT_EQ(msvc_fix["elevate"], true);
    EXPECT_EQ(msvc_fix["user_action"],
              "Approve the Visual Studio Installer UAC prompt; it installs the missing components (several GB), then "
              "retry the build.");
    const json& sdk_fix = issues[1]["fix"];
    EXPECT_EQ(sdk_fix["argv"], (json{installer, "modify", "--installPath", "C:\\Program Files\\VS", "--passive",
                                     "--norestart", "--add", "Foo SDK", "--add", "BarSDK"}));
    // The temporary folder's path may or may not contain a space, and in the command text only an
    // argument with a space is quoted.
    const std::string shown_installer =
        installer.find(' ') == std::string::npos ? installer : "\"" + installer + "\"";
    EXPECT_EQ(sdk_fix["command"], shown_installer +
                                      " modify --installPath \"C:\\Program Files\\VS\" --passive --norestart "
                                      "--add \"Foo SDK\" --add BarSDK");
}

// Unlike the installer fix, the text for the user is not narrowed to SDK components: A stays in
// the list, since Visual Studio itself has yet to be installed.
TEST(ToolchainHostChecks, UserFixListsAllComponentsEvenForTheSdk) {
    host_tree host;
    host.add_full_runtime();
    // The two answers differ: the tools are found, so no compiler issue arises, yet there is no
    // installation that an installer could modify.
    host.add_vswhere("[]", R"([{"installationPath":"C:\\VS"}])");
    host.add_vs_installer();  // no installation to modify: the user installs Visual Studio
    host.write_sdk_description(R"({"VisualStudioSuggestedComponents":["A","SDK.B"]})");
    const auto issues = windows_host_checks("build", host.engine_root()).issues;
    ASSERT_EQ(issue_ids(issues), std::vector<std::string>{"windows_sdk_missing"});
    EXPECT_EQ(issues[0]["fix"]["command"], "install Visual Studio 2022 (Community is fine) with: A, SDK.B");
}

// One installed version inside the range is enough, and the upper bound itself is still inside.
// Without a usable description the range runs from 10.0.19041.0 to 10.9.99999.0.
TEST(ToolchainHostChecks, SdkRange) {
    struct row {
        std::initializer_list<const char*> entries;
        const char* description;
        const char* message;  // empty: no issue
        const char* found;
    };
    // "10.0.19041" meets the minimum without its last part, but "10." does not. "wdf" is left out
    // of the found list, while "10." is shown there. A MinVersion that is a number falls back to
    // the default, and the MaxVersion beside it still counts. The array and the text with a
    // trailing comment are ignored whole, so the maximum of 10.0.20000.0 in the last row does not
    // reject 10.0.22621.0.
    const row rows[] = {
        {{"10.0.17763.0", "10.0.22621.0"}, "", "", ""},
        {{"10.0.17763.0", "wdf"}, "", "No Windows SDK in the engine's range 10.0.19041.0..10.9.99999.0.", "10.0.17763.0"},
        {{"10.9.99999.0"}, "", "", ""},
        {{"10.0.19041"}, "", "", ""},
        {{"10."}, "", "No Windows SDK in the engine's range 10.0.19041.0..10.9.99999.0.", "10."},
        {{}, "", "No Windows SDK in the engine's range 10.0.19041.0..10.9.99999.0.", "none"},
        {{"10.0.19041.0"}, R"({"MinVersion":"10.0.22000.0"})",
         "No Windows SDK in the engine's range 10.0.22000.0..10.9.99999.0.", "10.0.19041.0"},
        {{"10.0.22621.0"}, R"({"MinVersion":1,"MaxVersion":"10.0.20000.0"})",
         "No Windows SDK in the engine's range 10.0.19041.0..10.0.20000.0.", "10.0.22621.0"},
        {{"10.0.22621.0"}, "[\"MaxVersion\"]", "", ""},
        {{"10.0.22621.0"}, R"({"MaxVersion":"10.0.20000.0"} // comment)", "", ""},
    };
    for (const auto& r : rows) {
        host_tree host;
        host.add_full_runtime();
        host.add_vswhere("[]", R"([{"installationPath":"C:\\VS"}])");
        // For an empty list not even the Include folder is created; the check must then report
        // "none" instead of failing.
        host.add_sdks(r.entries);
        // An empty description stands for no file at all, not for an empty file.
        if (*r.description != '\0') host.write_sdk_description(r.description);
        const auto issues = windows_host_checks("package", host.engine_root()).issues;
        if (*r.message == '\0') {
            EXPECT_EQ(issues, json::array()) << r.description;
            continue;
        }
        ASSERT_EQ(issue_ids(issues), std::vector<std::string>{"windows_sdk_missing"}) << r.description;
        EXPECT_EQ(issues[0]["message"], r.message);
        EXPECT_EQ(issues[0]["evidence"],
                  std::string("found: ") + r.found + " in " + host.sdk_include_dir().string());
        // A description that sets only versions leaves the default components in force.
        EXPECT_EQ(issues[0]["fix"]["command"],
                  "install Visual Studio 2022 (Community is fine) with: " + join_strings(default_components, ", "));
    }
}

// The installation list holds a string where an object is expected. The fix needs the
// installation's path from it, and the type error is not caught inside, so a caller must be ready
// for it.
TEST(ToolchainHostChecks, MalformedLocatorEntryRaisesWhenAFixNeedsIt) {
    host_tree host;
    host.add_full_runtime();
    host.add_vswhere(R"(["C:\\VS"])", "[]");
    host.add_vs_installer();
    EXPECT_THROW(windows_host_checks("build", host.engine_root()), json::type_error);
}

TEST(ToolchainIssueModel, EvidenceIsTrimmedAndCut) {
    // Evidence of nothing but blanks and a null fix leave their keys out altogether, so a reader
    // must not assume that either key exists.
    EXPECT_EQ(make_toolchain_issue("x", "blocking", "build", "m", "   ", nullptr),
              (json{{"id", "x"}, {"severity", "blocking"}, {"phase", "build"}, {"message", "m"}}));
    // Trimming comes before the cut: 702 characters shrink to 700 and then to 600. Cutting first
    // would keep the leading blank and leave only 599 letters.
    const json long_one = make_toolchain_issue("x", "warn", "launch", "m", " " + std::string(700, 'e') + "\n",
                                               json{{"mode", "user"}});
    EXPECT_EQ(long_one["evidence"], std::string(600, 'e'));
    EXPECT_EQ(long_one["fix"], (json{{"mode", "user"}}));
    // Evidence from outside may be no valid UTF-8; it still serialises.
    const json odd = make_toolchain_issue("x", "warn", "launch", "m", "bad \xFF byte", nullptr);
    // By default dump throws on invalid UTF-8, so the stray byte has to be dealt with while the
    // issue is made.
    EXPECT_NO_THROW((void)odd.dump());
}

// Only the exact word "blocking" counts: "Blocking" and a missing severity both pass. One such
// issue is enough, even behind a harmless one.
TEST(ToolchainIssueModel, NoBlockingIssues) {
    struct row {
        json issues;
        bool expected;
    };
    const row rows[] = {
        {json::array(), true},
        {json::array({{{"severity", "warning"}}}), true},
        {json::array({{{"severity", "Blocking"}}}), true},
        {json::array({{{"id", "a"}}, {{"severity", "blocking"}}}), false},
    };
    for (const auto& r : rows) EXPECT_EQ(no_blocking_issues(r.issues), r.expected) << r.issues.dump();
}

// A value comes back only if the whole text is one JSON object. Another JSON type, a trailing
// comment, a cut-off text, an empty file and a missing file all give nothing, without an
// exception.
TEST(ToolchainIssueModel, ReadJsonObjectFile) {
    test_support::temp_dir dir;
    struct row {
        const char* content;
        bool object;
    };
    const row rows[] = {
        {R"({"a":1})", true}, {"[1]", false}, {"3", false}, {"{\"a\":1} // c", false}, {"{", false}, {"", false},
    };
    for (const auto& r : rows) {
        dir.write("f.json", r.content);
        EXPECT_EQ(read_json_object_file((dir.path() / "f.json").string()).has_value(), r.object) << r.content;
    }
    EXPECT_FALSE(read_json_object_file((dir.path() / "none.json").string()).has_value());
}

}  // namespace
