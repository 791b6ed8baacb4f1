/*
 * Checks cancelling of builds, through the build tool and through the task protocol, and the
 * schemas of the build tools. The fixture replaces the process killer by one that notes the pid
 * and answers as the test wishes, because the launcher pid in its records is the test process
 * itself. A typical test takes the project's compile lock, stores a running record, cancels, and
 * then checks three things that must agree: the reply, the stored status and whether the lock is
 * still held. One test runs a status report on a second thread to force a particular order against
 * a cancel.
 */
#include <fstream>
#include <future>
#include <thread>

#include "build_fixture.h"
#include "builds/build_reports.h"
#include "builds/build_records.h"
#include "builds/build_tools.h"
#include "builds/compile_lock.h"
#include "src/tasks_relay.h"

namespace build_tests {
namespace {

using namespace dravik_proxy;

const std::string status_task = "bld_cccccccccccccccccccccccccccccccc";

class build_cancel_test : public build_test {
protected:
    void SetUp() override {
        build_test::SetUp();
        // Set after the base set-up, and taken out before the base tear-down, since the lambda
        // writes to members of this fixture.
        set_build_tree_killer_for_tests([this](int pid) {
            killed_pids.push_back(pid);
            return kill_succeeds;
        });
    }
    void TearDown() override {
        set_build_tree_killer_for_tests({});
        build_test::TearDown();
    }

    // A running record whose launcher pid is this test process, its lock held by this session.
    void store_running(const json& identity) {
        ASSERT_TRUE(compile_lock_acquire(project, settings().session_id, "proxy", "build.run", 1800,
                                         platform::current_pid())
                        .acquired);
        // The record has no holds_lock member, which counts as holding the lock, so a successful
        // cancel is expected to release it.
        json record = {{"task_id", status_task}, {"status", "running"}, {"pid", platform::current_pid()},
                       {"uproject", project}, {"started", now - 5}};
        record.update(identity);
        write_build_record(status_task, record);
    }

    json cancel() {
        const json request = {{"id", 3}, {"params", {{"arguments", {{"task_id", status_task}}}}}};
        return json::parse(handle_build_cancel(request))["result"];
    }

    std::string project = (root() / "P" / "P.uproject").string();
    std::vector<int> killed_pids;
    bool kill_succeeds = true;
};

// If the kill fails the build may still be writing its files. Marking it cancelled or freeing the
// lock would let a second compile start beside it, so the record stays "running" and the holder
// file stays in place.
TEST_F(build_cancel_test, a_cancel_that_cannot_kill_keeps_the_run_and_its_lock) {
    kill_succeeds = false;
    store_running(json::object());
    const json result = cancel();
    EXPECT_EQ(killed_pids, std::vector<int>{platform::current_pid()});
    EXPECT_TRUE(result["isError"].get<bool>());
    EXPECT_EQ(result["structuredContent"]["killed"], false);
    EXPECT_EQ(result["structuredContent"]["status"], "running");
    EXPECT_EQ((*read_build_record(status_task))["status"], "running");
    EXPECT_TRUE(std::filesystem::exists(compile_lock_holder_path(project)));
}

TEST_F(build_cancel_test, a_task_cancel_that_cannot_kill_is_an_error_not_a_cancelled_task) {
    // A stateless request declares the extension beside its protocol version; a session client sends no _meta.
    const json meta = json::parse(
        R"({"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{"extensions":{"io.modelcontextprotocol/tasks":{}}}})");
    const json stateless = {{"jsonrpc", "2.0"}, {"id", 9}, {"method", "tasks/cancel"},
                            {"params", {{"taskId", status_task}, {"_meta", meta}}}};
    const json session = {{"jsonrpc", "2.0"}, {"id", 9}, {"method", "tasks/cancel"}, {"params", {{"taskId", status_task}}}};
    // The request is kept as a reference so that the address comparison below can tell which of
    // the two clients a case is about.
    const struct {
        const char* name;
        const json& request;
        bool kill_succeeds;
        bool is_error;
        const char* status;
    } cases[] = {
        {"kill refused", stateless, false, true, "running"},
        {"kill done", stateless, true, false, "cancelled"},
        {"kill refused, session client", session, false, true, "running"},
        {"kill done, session client", session, true, false, "cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kill_succeeds = c.kill_succeeds;
        // A refused kill leaves the lock held, and store_running needs to acquire it afresh.
        std::filesystem::remove(compile_lock_holder_path(project));
        store_running(json::object());
        const json reply = json::parse(handle_task_request(c.request, "tasks/cancel"));
        EXPECT_EQ(reply["id"], 9);
        EXPECT_EQ(reply.contains("error"), c.is_error) << reply.dump();
        if (c.is_error) {
            // -32603 is JSON-RPC's internal error. The message has to name the task, so that the
            // client can see which one is still running.
            EXPECT_EQ(reply["error"]["code"], -32603);
            EXPECT_NE(reply["error"]["message"].get<std::string>().find(status_task), std::string::npos);
        } else if (&c.request == &stateless) {
            EXPECT_EQ(reply["result"], json::object());
        } else {
            // The session revision's cancel result is the task as it stands after the cancel, in its words.
            EXPECT_EQ(reply["result"].value("status", ""), "cancelled") << reply.dump();
            EXPECT_EQ(reply["result"].value("taskId", ""), status_task);
            EXPECT_EQ(reply["result"].value("ttl", 0), 86400000);
            EXPECT_FALSE(reply["result"].contains("ttlMs"));
        }
        EXPECT_EQ((*read_build_record(status_task))["status"], c.status);
        // The lock and the error go together: it is held exactly when the cancel failed.
        EXPECT_EQ(std::filesystem::exists(compile_lock_holder_path(project)), c.is_error);
    }
}

// The pid is alive in each case, but it is killed only if the recorded image and start time fit
// the process that has it now. Otherwise the launcher is already gone and a kill would hit a
// stranger.
TEST_F(build_cancel_test, a_cancel_kills_only_the_launcher_the_record_started) {
    const struct {
        const char* name;
        json identity;
        bool killed;
    } cases[] = {
        {"same launcher", {{"launcher_image", platform::process_image_path(platform::current_pid())},
                           {"launcher_start", platform::process_start_time(platform::current_pid())}},
         true},
        {"pid reused by another program", {{"launcher_image", "C:\\Windows\\System32\\cmd.exe"}}, false},
        {"pid reused later", {{"launcher_start", platform::process_start_time(platform::current_pid()) + 7}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        killed_pids.clear();
        std::filesystem::remove(compile_lock_holder_path(project));
        store_running(c.identity);
        const json result = cancel();
        EXPECT_EQ(killed_pids.size(), c.killed ? 1u : 0u);
        EXPECT_FALSE(result["isError"].get<bool>());
        // `killed` is true even when the killer was not called: it tells that the launcher no
        // longer runs, not that this call ended it.
        EXPECT_EQ(result["structuredContent"],
                  json({{"killed", true}, {"status", "cancelled"}, {"task_id", status_task}}));
        const auto record = read_build_record(status_task);
        EXPECT_EQ((*record)["status"], "cancelled");
        EXPECT_EQ((*record)["ended"], now);
        EXPECT_FALSE(std::filesystem::exists(compile_lock_holder_path(project)));
    }
}

// The pid is alive here too, so only the settled status keeps the killer from being called. The
// cancel replaces "succeeded" in the stored record all the same.
TEST_F(build_cancel_test, a_settled_run_is_marked_cancelled_without_a_kill) {
    write_build_record(status_task, json{{"task_id", status_task}, {"status", "succeeded"}, {"pid", platform::current_pid()},
                                  {"holds_lock", false}});
    const json result = cancel();
    EXPECT_TRUE(killed_pids.empty());
    EXPECT_EQ(result["structuredContent"]["killed"], true);
    EXPECT_EQ((*read_build_record(status_task))["status"], "cancelled");
}

// The task watcher settles a record whose launcher ended while build.cancel marks the same record
// cancelled: the watcher read "running" first and learns the exit code last (the test holds it
// there). The cancel must stand, not be written over by "failed".
TEST_F(build_cancel_test, a_cancel_is_never_overwritten_by_a_finisher_that_read_the_record_before_it) {
    const std::filesystem::path rc = root() / "build.rc";
    std::ofstream(rc) << "1 \r\n";
    // With pid 0 the run counts as ended and the exit code 1 would settle it as "failed", so a
    // lost cancel would be visible in the status.
    write_build_record(status_task, json{{"task_id", status_task}, {"status", "running"}, {"pid", 0},
                                         {"rc", rc.string()}, {"holds_lock", false}, {"started", now - 5}});
    std::promise<void> reached;
    std::promise<void> cancelled;
    std::shared_future<void> cancel_done = cancelled.get_future().share();
    // Holds the watcher at the point where it has seen "running" but not yet the exit code. A
    // promise can be set only once, so the hook may run just once in this test; a second call
    // would throw.
    set_before_exit_code_read_for_tests([&] {
        reached.set_value();
        cancel_done.wait();
    });
    std::optional<BuildStatusReport> watched;
    std::thread watcher([&] { watched = build_status_report(status_task); });
    // Waiting here makes sure that the watcher has read the old status before the cancel starts;
    // without it the cancel could simply come first and prove nothing.
    reached.get_future().wait();
    const json result = cancel();
    cancelled.set_value();
    watcher.join();
    // Cleared only after the join, when the watcher can no longer call it, and before the promises
    // it refers to go out of scope.
    set_before_exit_code_read_for_tests({});
    EXPECT_EQ(result["structuredContent"]["status"], "cancelled");
    ASSERT_TRUE(watched);
    // The watcher has to report the stored outcome as well, not just refrain from overwriting it.
    EXPECT_EQ(watched->payload["status"], "cancelled");
    EXPECT_EQ((*read_build_record(status_task))["status"], "cancelled");
}

// The order is part of the check, and the indexes below rely on it: 1 is build.status, 2
// build.cancel and 4 build.cook. Status and cancel share one input schema with task_id required,
// while build.run can be called without arguments.
TEST(build_tool_schemas, five_tools_in_order_that_refuse_unknown_arguments) {
    const json schemas = build_tool_schemas();
    std::vector<std::string> names;
    for (const auto& entry : schemas) {
        names.push_back(entry["name"]);
        EXPECT_EQ(entry["inputSchema"]["type"], "object");
        EXPECT_EQ(entry["inputSchema"]["additionalProperties"], false);
        EXPECT_FALSE(entry["description"].get<std::string>().empty());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"build.run", "build.status", "build.cancel", "build.package", "build.cook"}));
    EXPECT_EQ(schemas[1]["inputSchema"]["required"], json::array({"task_id"}));
    EXPECT_EQ(schemas[2]["inputSchema"], schemas[1]["inputSchema"]);
    EXPECT_FALSE(schemas[0]["inputSchema"].contains("required"));
    EXPECT_EQ(schemas[4]["inputSchema"]["properties"]["map_filter"],
              json({{"type", "array"}, {"items", {{"type", "string"}}},
                    {"description", "Maps to cook (/Game/... paths); default all -> -map=A+B."}}));
}

}  // namespace
}  // namespace build_tests
