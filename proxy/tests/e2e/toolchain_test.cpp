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
    proxy_test::SetUp();
    unset_env(env, "DRAVIK_TOOLCHAIN_PREFLIGHT");
    // A host whose runtime lacks two files, and an engine that brings its prerequisites installer.
    write_file(root.path() / "Windows" / "System32" / "vcruntime140.dll", "dll");
    const fs::path installer = root.path() / "UE" / "Engine" / "Extras" / "Redist" / "en-us" / "UEPrereqSetup_x64.exe";
    write_file(installer, "#!/bin/sh\necho started > '" + marker().string() + "'\n");
    fs::permissions(installer, fs::perms::owner_all, fs::perm_options::add);
    set_env(env, "SystemRoot", (root.path() / "Windows").string());
    set_env(env, "DRAVIK_UE_ROOT", (root.path() / "UE").string());
  }
  fs::path marker() const { return root.path() / "installer-started"; }
};

TEST_F(toolchain_test, no_editor_starts_the_runtime_installer_and_explains_itself) {
  proxy_session& session = start();
  // The start-up check begins once the first request has its answer.
  ASSERT_TRUE(session.call_line(0, "ping"));
  EXPECT_TRUE(logged("[dravik-proxy] toolchain: blocking now: vc_redist_missing; auto-fixing: vc_redist_missing"))
      << log();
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
  EXPECT_EQ(text.rfind(not_running_text("dravik_status") + "\n\nTOOLCHAIN: blocking now: vc_redist_missing; "
                                                             "auto-fixing: vc_redist_missing\n  [blocking] vc_redist_missing: ",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find(" -> AUTO-FIX launched: \""), std::string::npos) << text;
  const nlohmann::json& issue = result["structuredContent"]["toolchain_diagnosis"]["preflight"]["issues"][0];
  EXPECT_EQ(issue["evidence"], "vcruntime140_1.dll, msvcp140.dll");
  EXPECT_FALSE(issue["fix"].contains("argv"));
}

TEST_F(toolchain_test, switched_off_it_says_nothing) {
  set_env(env, "DRAVIK_TOOLCHAIN_PREFLIGHT", "0");
  proxy_session& session = start();
  ASSERT_TRUE(session.call_line(0, "ping"));
  const nlohmann::json reply =
      session.call(1, "tools/call", {{"name", "dravik_status"}, {"arguments", nlohmann::json::object()}});
  EXPECT_EQ(reply["result"]["content"][0]["text"], not_running_text("dravik_status"));
  EXPECT_EQ(log().find("toolchain"), std::string::npos) << log();
  EXPECT_FALSE(fs::exists(marker()));
}

}  // namespace
}  // namespace e2e
