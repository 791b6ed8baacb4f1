/*
 * Checks what the proxy reports about a broken build toolchain when no editor answers, at startup
 * and in the reply to a tool call. The fixture points the engine root at a fake host tree that
 * holds one runtime DLL and an installer script, so the launch preflight finds vc_redist_missing
 * and can start a fix. Each test then sets up whether an editor can be reached, triggers the
 * check, and looks at the log output, the fix record on disk or the JSON reply.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "builds/toolchain_preflight.h"
#include "src/tool_call.h"
#include "toolchain_host_tree.h"

namespace {

using namespace dravik_proxy;
using toolchain_test::host_tree;
namespace fs = std::filesystem;

class ToolchainStartupCheck : public test_support::proxy_test {
protected:
    // The preflight cache outlives a single test, so it is cleared before and after; otherwise a
    // result found on another test's host could answer here.
    void SetUp() override {
        proxy_test::SetUp();
        clear_preflight_cache();
        dravik_proxy::settings().engine_root_override = host.engine_root();
        // One DLL is an incomplete runtime, which makes the host fail with vc_redist_missing; a
        // test that wants a healthy host adds the rest.
        host.add_runtime({"vcruntime140.dll"});
        toolchain_test::write_script(host.prereq_installer(), "exit 0\n");
    }
    void TearDown() override {
        clear_preflight_cache();
        proxy_test::TearDown();
    }
    fs::path fix_record() const { return fs::path(host.instances()) / "toolchain-fix-vc_redist_missing.json"; }

    host_tree host;
};

TEST_F(ToolchainStartupCheck, NoEditorRunsTheLaunchPreflightAndLogsIt) {
    test_support::use_explicit_endpoint(test_support::closed_port());
    startup_toolchain_check();
    EXPECT_EQ(output.count_logs("toolchain: blocking now: vc_redist_missing; auto-fixing: vc_redist_missing"), 1);
    EXPECT_TRUE(fs::exists(fix_record()));  // the installer was started
    EXPECT_TRUE(output.lines().empty());     // nothing reaches the client
}

TEST_F(ToolchainStartupCheck, ARunningEditorMeansNoCheck) {
    // The canned 200 reply with an empty JSON object is enough to count as a running editor,
    // although the host is still broken.
    test_support::raw_http_server editor(test_support::raw_http_server::reply_with(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}"));
    ASSERT_TRUE(editor.ok());
    test_support::use_explicit_endpoint(editor.port());
    startup_toolchain_check();
    EXPECT_EQ(output.count_logs("toolchain"), 0);
    EXPECT_FALSE(fs::exists(fix_record()));
}

TEST_F(ToolchainStartupCheck, AHealthyHostLogsNothing) {
    host.add_full_runtime();
    test_support::use_explicit_endpoint(test_support::closed_port());
    startup_toolchain_check();
    EXPECT_EQ(output.count_logs("toolchain"), 0);
}

// A tool call that finds no editor explains what keeps the editor from starting.
TEST_F(ToolchainStartupCheck, NoEditorReplyCarriesTheLaunchDiagnosis) {
    dravik_proxy::settings().explicit_url = false;
    dravik_proxy::settings().request_timeout_s = 0.3;
    const json request{{"jsonrpc", "2.0"},
                       {"id", 4},
                       {"method", "tools/call"},
                       {"params", {{"name", "dravik_status"}, {"arguments", json::object()}}}};
    const json reply = json::parse(handle_tools_call(request));
    const json& result = reply["result"];
    EXPECT_EQ(result["isError"], true);
    const std::string text = result["content"][0]["text"];
    // rfind with position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(text.rfind("Dravik MCP is not available (Unreal Editor not running). Tool 'dravik_status'", 0), 0u);
    const auto at = text.find("\n\nTOOLCHAIN: blocking now: vc_redist_missing; auto-fixing: vc_redist_missing\n"
                              "  [blocking] vc_redist_missing: ");
    EXPECT_NE(at, std::string::npos) << text;
    const json& diagnosis = result["structuredContent"]["toolchain_diagnosis"];
    EXPECT_EQ(diagnosis["preflight"]["phase"], "launch");
    EXPECT_EQ(diagnosis["preflight"]["issues"][0]["fix"]["status"], "launched");
}

}  // namespace
