// The crash tools through dravik_proxy over stdio: a crash dump that appears while no editor runs is
// announced once, in the not-available reply, and crash.get_dump answers it from the proxy alone.

#include "proxy_fixture.h"

namespace e2e {
namespace {

// Fixture whose paths come from the base class's root, so each one is ready before SetUp runs. The
// members initialise in declaration order: dump is built from project and must stay below it.
class crash_tools_test : public proxy_test {
protected:
  std::filesystem::path project = root.path() / "projects" / "Alpha" / "Alpha.uproject";
  std::filesystem::path dump = project.parent_path() / "Saved" / "Tessaron" / "Crashes" / "live_crash.json";
  // The expected hint text and the payload checks below repeat these values, so a change here has
  // to be carried over to them.
  const nlohmann::json crash = {{"crash_origin", "game"},
                                {"error_message", "Assertion failed: Ptr != nullptr"},
                                {"top_module", "UnrealEditor-Alpha.dll"},
                                {"editor_pid", 4242},
                                {"stack_text", "UnrealEditor-Alpha.dll!Boom()\nUnrealEditor-Engine.dll!Tick()"},
                                {"recent_log", "LogTemp: bye"}};

  // The base SetUp runs first; the project path then goes into env before a test body starts the
  // proxy.
  void SetUp() override {
    proxy_test::SetUp();
    set_env(env, "DRAVIK_UPROJECT", proxy_path_text(project));
  }
  // Uses EXPECT rather than ASSERT because a fatal gtest assertion needs a function that returns
  // void.
  proxy_session& start_ready() {
    proxy_session& session = start();
    EXPECT_TRUE(logged("Started. Forwarding to")) << log();
    return session;
  }
};

nlohmann::json call_params(const std::string& name, const nlohmann::json& arguments) {
  return {{"name", name}, {"arguments", arguments}};
}

// The exact text for a dravik_status call with the crash above: error_message, crash_origin and
// top_module are copied from it by hand.
const std::string hint_text =
    "Dravik MCP is not available (Unreal Editor not running). Tool 'dravik_status' cannot execute.\n\nA CRASH WAS "
    "DETECTED. error_message=Assertion failed: Ptr != nullptr, crash_origin=game, top_module=UnrealEditor-Alpha.dll. "
    "Call crash.get_dump for the full stack. PAUSE and report to the user if crash_origin is not exactly 'game'.";

TEST_F(crash_tools_test, new_dump_is_announced_once_and_read_by_get_dump) {
  proxy_session& session = start_ready();
  // Written after the proxy is ready, so the dump is newer than anything it saw at startup. The
  // next test uses the reverse order.
  write_file(dump, crash.dump());

  const nlohmann::json first = session.call(1, "tools/call", call_params("dravik_status", nlohmann::json::object()));
  // Fatal, because indexing a const json object with a missing key is undefined behaviour.
  ASSERT_TRUE(first.contains("result")) << first.dump();
  EXPECT_EQ(first_text(first), hint_text);
  EXPECT_EQ(first["result"]["isError"], true);
  const nlohmann::json hint = first["result"]["structuredContent"]["crash_hint"];
  EXPECT_EQ(hint["crash_path"], proxy_path_text(dump));
  EXPECT_EQ(hint["next_tool"], "crash.get_dump");
  EXPECT_EQ(hint["crash_detected"], true);

  // The first call used up the announcement, so the same dump now leaves only the plain
  // not-running text and no structuredContent.
  const nlohmann::json second = session.call(2, "tools/call", call_params("dravik_status", {{"again", true}}));
  EXPECT_EQ(first_text(second), not_running_text("dravik_status"));
  EXPECT_FALSE(second["result"].contains("structuredContent"));

  const nlohmann::json full = session.call(3, "tools/call", call_params("crash.get_dump", nlohmann::json::object()));
  ASSERT_TRUE(full.contains("result")) << full.dump();
  EXPECT_EQ(full["result"]["isError"], false);
  const nlohmann::json payload = full["result"]["structuredContent"];
  EXPECT_EQ(payload["has_fresh_dump"], true);
  EXPECT_EQ(payload["has_dump"], true);
  EXPECT_EQ(payload["crash_origin"], "game");
  EXPECT_EQ(payload["editor_alive"], false);
  // The pid is the one from the dump, reported although editor_alive is false.
  EXPECT_EQ(payload["editor_pid"], 4242);
  EXPECT_EQ(payload["live_crash"], crash);
  // The text keeps the payload's fixed order: the verdict first.
  EXPECT_EQ(first_text(full).find("\"source\": \"proxy\""), 4u) << first_text(full);
  // Offset 4 above means the first key of two-space indented JSON: a brace, a newline and two
  // spaces precede its quote.
  EXPECT_LT(first_text(full).find("\"has_fresh_dump\""), first_text(full).find("\"live_crash\""));

  // Compact drops recent_log but must leave the stack text whole.
  const nlohmann::json compact = session.call(4, "tools/call", call_params("crash.get_dump", {{"compact", true}}));
  const nlohmann::json live = compact["result"]["structuredContent"]["live_crash"];
  EXPECT_FALSE(live.contains("recent_log"));
  EXPECT_EQ(live["stack_text"], crash["stack_text"]);
}

TEST_F(crash_tools_test, dump_left_from_before_the_start_is_not_announced) {
  write_file(dump, crash.dump());
  proxy_session& session = start_ready();
  // Matches the prefix alone, since the mtime that follows differs from run to run.
  EXPECT_TRUE(logged("Crash-hint watermark seeded from existing dump @ mtime ")) << log();
  const nlohmann::json reply = session.call(1, "tools/call", call_params("dravik_status", nlohmann::json::object()));
  EXPECT_EQ(first_text(reply), not_running_text("dravik_status"));
  // The old dump is not announced, yet it can still be read on request.
  const nlohmann::json dumped = session.call(2, "tools/call", call_params("crash.get_dump", {{"compact", true}}));
  EXPECT_EQ(dumped["result"]["structuredContent"]["has_dump"], true);
}

TEST_F(crash_tools_test, both_crash_tools_are_listed_without_an_editor) {
  proxy_session& session = start_ready();
  const nlohmann::json list = session.call(1, "tools/list");
  // Counting the matches keeps the test from passing when neither tool is in the list.
  int found = 0;
  for (const auto& tool : list["result"]["tools"]) {
    const std::string name = tool.value("name", "");
    if (name != "crash.get_dump" && name != "crash.restart_editor") continue;
    ++found;
    EXPECT_EQ(tool["inputSchema"]["additionalProperties"], false) << name;
  }
  EXPECT_EQ(found, 2);
}

} // namespace
} // namespace e2e
