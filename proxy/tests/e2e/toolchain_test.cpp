// The toolchain checks of a Windows host as the client meets them: the start-up check when no
// editor runs, the installer it starts, and the diagnosis in the answer to a tool call.
#include "proxy_fixture.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace e2e {
namespace {

namespace fs = std::filesystem;

class toolchain_test : public proxy_test {
protected:
  void SetUp() override {
    // Comes first because the lines below build on the base fixture's environment and override
    // parts of it.
    proxy_test::SetUp();
    // Drops any value the environment already carries, so the check runs by default. The test for
    // the switched-off state sets "0" again itself.
    unset_env(env, "DRAVIK_TOOLCHAIN_PREFLIGHT");
    // A host whose runtime lacks two files, and an engine that brings its prerequisites installer.
    write_file(root.path() / "Windows" / "System32" / "vcruntime140.dll", "dll");
    const fs::path installer = root.path() / "UE" / "Engine" / "Extras" / "Redist" / "en-us" / "UEPrereqSetup_x64.exe";
    // Despite its .exe name this is a shell script whose sole effect is to create the marker file,
    // which lets a test see that the installer really ran.
    write_file(installer, "#!/bin/sh\necho started > '" + marker().string() + "'\n");
    // Adds the owner's execute permission so that the script can be launched. Without
    // perm_options::add the call would replace the existing permission bits.
    fs::permissions(installer, fs::perms::owner_all, fs::perm_options::add);
    set_env(env, "SystemRoot", (root.path() / "Windows").string());
    set_env(env, "DRAVIK_UE_ROOT", (root.path() / "UE").string());
  }
  // Used both inside the script and by the tests, so the two agree on the path. The file is absent
  // until the installer runs.
  fs::path marker() const { return root.path() / "installer-started"; }
};

TEST_F(toolchain_test, no_editor_starts_the_runtime_installer_and_explains_itself) {
  proxy_session& session = start();
  // The start-up check begins once the first request has its answer.
  ASSERT_TRUE(session.call_line(0, "ping"));
  EXPECT_TRUE(logged("[dravik-proxy] toolchain: blocking now: vc_redist_missing; auto-fixing: vc_redist_missing"))
      << log();
  // The installer is a separate process and may write the marker after the log line appears. The
  // loop polls every 20 ms for up to 10 seconds, and the expectation after it decides the outcome,
  // so a timeout fails instead of hanging.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(marker()) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fs::exists(marker()));
  EXPECT_TRUE(fs::exists(local_app_data / "Dravik" / "instances" / "toolchain-fix-vc_redist_missing.json"));

  const nlohmann::json reply =
      session.call(1, "tools/call", {{"name", "dravik_status"}, {"arguments", nlohmann::json::object()}});
  ASSERT_TRUE(reply.contains("result")) << reply.dump();
  const nlohmann::json& result = reply["result"];
  EXPECT_EQ(result["isError"], true);
  const std::string text = result["content"][0]["text"];
  // rfind with position 0 can match only at the start, so a result of 0 means the text begins with
  // this prefix. The usual not-running message stays in front, and the diagnosis follows after a
  // blank line.
  EXPECT_EQ(text.rfind(not_running_text("dravik_status") + "\n\nTOOLCHAIN: blocking now: vc_redist_missing; "
                                                             "auto-fixing: vc_redist_missing\n  [blocking] vc_redist_missing: ",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find(" -> AUTO-FIX launched: \""), std::string::npos) << text;
  const nlohmann::json& issue = result["structuredContent"]["toolchain_diagnosis"]["preflight"]["issues"][0];
  // Names just the two absent files; vcruntime140.dll was written in SetUp and so is not listed.
  EXPECT_EQ(issue["evidence"], "vcruntime140_1.dll, msvcp140.dll");
  // The launched command appears in the text for people, but its argument list is kept out of the
  // structured answer.
  EXPECT_FALSE(issue["fix"].contains("argv"));
}

TEST_F(toolchain_test, switched_off_it_says_nothing) {
  set_env(env, "DRAVIK_TOOLCHAIN_PREFLIGHT", "0");
  proxy_session& session = start();
  // The start-up check would follow this first answer, so the request is needed for the silence
  // checked below to mean anything.
  ASSERT_TRUE(session.call_line(0, "ping"));
  const nlohmann::json reply =
      session.call(1, "tools/call", {{"name", "dravik_status"}, {"arguments", nlohmann::json::object()}});
  // Equality over the whole text, so even a trailing TOOLCHAIN section would fail.
  EXPECT_EQ(reply["result"]["content"][0]["text"], not_running_text("dravik_status"));
  EXPECT_EQ(log().find("toolchain"), std::string::npos) << log();
  EXPECT_FALSE(fs::exists(marker()));
}

// A host without Visual Studio refuses compiles, packages and cooks before anything starts, unless
// the client skips the check.
TEST_F(toolchain_test, builds_are_refused_while_the_host_cannot_build) {
  // Completes the runtime that SetUp left two files short, so vc_redist_missing drops out and the
  // compiler and SDK are the remaining blockers.
  write_file(root.path() / "Windows" / "System32" / "vcruntime140_1.dll", "dll");
  write_file(root.path() / "Windows" / "System32" / "msvcp140.dll", "dll");
  // Points at a folder this test never creates, so no Visual Studio can be found there.
  set_env(env, "ProgramFiles(x86)", (root.path() / "PF86").string());
  for (const char* script : {"Build.bat", "RunUAT.bat"})
    write_file(root.path() / "UE" / "Engine" / "Build" / "BatchFiles" / script, "@echo off\r\n");
  const fs::path project = work / "Game" / "Game.uproject";
  write_file(project, "{}\n");
  proxy_session& session = start();
  ASSERT_TRUE(session.call_line(0, "ping"));

  int id = 1;
  for (const char* tool : {"build.run", "build.package", "build.cook"}) {
    // The null value stands for leaving the argument out. With false and the string "yes" that
    // makes three variants for three tools, nine refusals in all, and shows that a value which is
    // not the boolean true does not skip the check.
    for (const nlohmann::json& skip : {nlohmann::json(), nlohmann::json(false), nlohmann::json("yes")}) {
      nlohmann::json arguments{{"project", project.string()}};
      if (!skip.is_null()) arguments["skip_toolchain_check"] = skip;
      const nlohmann::json reply = session.call(id++, "tools/call", {{"name", tool}, {"arguments", arguments}});
      const nlohmann::json& payload = reply["result"]["structuredContent"];
      EXPECT_EQ(reply["result"]["isError"], true) << tool;
      EXPECT_EQ(payload["status"], "toolchain_blocked") << tool << " " << skip.dump();
      EXPECT_EQ(payload["action"], tool);
      // Cooking shares the "package" phase with packaging. The std::string is needed because
      // comparing two const char pointers would compare addresses.
      EXPECT_EQ(payload["toolchain"]["phase"], std::string(tool) == "build.run" ? "build" : "package");
      // Both issues are listed as needing the user, and no auto-fixing part appears, unlike with
      // the missing runtime.
      EXPECT_EQ(payload["reason"].get<std::string>().rfind("TOOLCHAIN: blocking now: msvc_missing, windows_sdk_missing; "
                                                          "needs the user: msvc_missing, windows_sdk_missing\n",
                                                          0),
                0u)
          << payload["reason"];
    }
  }
  // Nothing was started: no build record, no launcher.
  const fs::path instances = local_app_data / "Dravik" / "instances";
  // The folder may not exist after nine refusals, and directory_iterator would throw on a missing
  // path.
  if (fs::exists(instances)) {
    for (const auto& entry : fs::directory_iterator(instances)) {
      EXPECT_EQ(entry.path().filename().string().rfind("build-", 0), std::string::npos) << entry.path();
    }
  }

  const nlohmann::json skipped = session.call(
      id++, "tools/call",
      {{"name", "build.run"}, {"arguments", {{"project", project.string()}, {"skip_toolchain_check", true}}}});
  // Checks just that the toolchain did not block the call; the build may still end in another way.
  // contains() comes first because indexing a const object with a missing key is undefined, and
  // value() supplies an empty string when there is no status.
  EXPECT_FALSE(skipped["result"].contains("structuredContent") &&
               skipped["result"]["structuredContent"].value("status", "") == "toolchain_blocked")
      << skipped.dump();
}

}  // namespace
}  // namespace e2e
