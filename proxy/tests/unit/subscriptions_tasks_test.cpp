// subscriptions/listen, cancellation and the end of input; task requests and the task watch.
#include <gtest/gtest.h>

#include "src/message_loop.h"
#include "src/request_validation.h"
#include "src/subscriptions.h"
#include "src/tasks_relay.h"
#include "test_support.h"

namespace {

using namespace dravik_proxy;
using namespace test_support;

// These tests call the subscription and task handlers directly and check three things: the string
// a handler returns, the lines captured as output, and the requests a scripted loopback editor
// received. Open subscriptions live in state shared across the proxy, which copy_subscriptions
// reads and the base fixture resets around each test. Several tests open subscriptions first and
// then clear the output, so that acknowledgements are not counted among the lines under test.
// Requests carry the metadata below when they are to declare the tasks capability.
const json tasks_meta = json::parse(
    R"({"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{"extensions":{"io.modelcontextprotocol/tasks":{}}}})");

// Without with_tasks the params have no _meta at all, so the request declares no capability.
json listen(const json& id, const json& notifications, bool with_tasks) {
    json params = {{"notifications", notifications}};
    if (with_tasks) params["_meta"] = tasks_meta;
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "subscriptions/listen"}, {"params", params}};
}

class subscriptions_and_tasks : public proxy_test {
protected:
    // As a member of the derived class, the editor is destroyed before the base's captured output,
    // so its server stops while the output sinks are still in place.
    fake_editor editor;
    void SetUp() override {
        // The base SetUp resets the proxy state, so the endpoint has to be set after it.
        proxy_test::SetUp();
        use_explicit_endpoint(editor.port());
    }
};

TEST_F(subscriptions_and_tasks, ListenAcknowledgesWhatItGrants) {
    // The return value is empty because the acknowledgement goes out as a notification on the
    // output. A flag sent as false is left out of the grant, which leaves one kind.
    EXPECT_EQ(handle_subscriptions_listen(listen(1, {{"toolsListChanged", true}, {"promptsListChanged", false}}, false)), "");
    EXPECT_EQ(output.lines(), (std::vector<std::string>{
                                  R"({"jsonrpc":"2.0","method":"notifications/subscriptions/acknowledged","params":{"_meta":{"io.modelcontextprotocol/subscriptionId":1},"notifications":{"toolsListChanged":true}}})"}));
    EXPECT_EQ(output.count_logs("subscriptions/listen opened (id=1, 1 kinds)"), 1);

    output.clear();
    // Only a boolean true grants a flag, so "yes" is dropped. Of the task ids a, a, "", 5, b, the
    // duplicate, the empty string and the number go, leaving a and b. The log counts change flags
    // and not task ids, hence 0 kinds.
    handle_subscriptions_listen(
        listen("t", {{"resourcesListChanged", "yes"}, {"taskIds", json::array({"a", "a", "", 5, "b"})}}, true));
    EXPECT_EQ(output.lines()[0],
              R"({"jsonrpc":"2.0","method":"notifications/subscriptions/acknowledged","params":{"_meta":{"io.modelcontextprotocol/subscriptionId":"t"},"notifications":{"taskIds":["a","b"]}}})");
    EXPECT_EQ(output.count_logs("subscriptions/listen opened (id=\"t\", 0 kinds)"), 1);

    // Both subscriptions are still open, in the order they were opened, so index 1 is "t".
    const auto open = copy_subscriptions();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[1].task_ids, (std::vector<std::string>{"a", "b"}));
}

TEST_F(subscriptions_and_tasks, ListenRefusals) {
    // Task ids without the tasks capability refuse the whole request: toolsListChanged is not
    // granted on its own either, as the empty subscription list below confirms. Parsing and
    // dumping the expected error gives it the same key order as the reply.
    EXPECT_EQ(handle_subscriptions_listen(listen(2, {{"toolsListChanged", true}, {"taskIds", json::array({"x"})}}, false)),
              json::parse(missing_tasks_capability_error(2)).dump());
    EXPECT_EQ(handle_subscriptions_listen(json{{"id", 3}, {"params", {{"notifications", json::array()}}}}),
              R"({"error":{"code":-32602,"message":"subscriptions/listen requires params.notifications"},"id":3,"jsonrpc":"2.0"})");
    // A request without an id gets no reply and opens nothing, even though its notifications
    // object is well formed.
    EXPECT_EQ(handle_subscriptions_listen(json{{"params", {{"notifications", json::object()}}}}), "");
    EXPECT_TRUE(output.lines().empty());
    EXPECT_TRUE(copy_subscriptions().empty());
}

TEST_F(subscriptions_and_tasks, CancelEndsTheOlderOfTwoAndIsNotForwarded) {
    // Both subscriptions use id 5. Only the second has a flag, which shows later which one
    // survived.
    handle_subscriptions_listen(listen(5, json::object(), false));
    handle_subscriptions_listen(listen(5, {{"toolsListChanged", true}}, false));
    output.clear();
    // The id 5.0 must match 5, since JSON numbers compare by value. The final result is written to
    // the output, so handle_line itself returns nothing.
    EXPECT_EQ(handle_line(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5.0}})"), "");
    const auto lines = output.lines();
    ASSERT_EQ(lines.size(), 1u);
    const json final_result = json::parse(lines[0]);
    EXPECT_EQ(final_result["id"], 5);
    EXPECT_EQ(final_result["result"]["_meta"]["io.modelcontextprotocol/subscriptionId"], 5);
    EXPECT_EQ(final_result["result"]["resultType"], "complete");
    ASSERT_EQ(copy_subscriptions().size(), 1u);
    EXPECT_EQ(copy_subscriptions()[0].change_flags.count("toolsListChanged"), 1u);
    EXPECT_TRUE(editor.mcp_bodies().empty());

    // A cancellation naming no subscription goes on to the editor.
    handle_line(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":99}})");
    ASSERT_EQ(editor.mcp_bodies().size(), 1u);
    EXPECT_EQ(editor.mcp_bodies()[0]["params"]["requestId"], 99);
}

TEST_F(subscriptions_and_tasks, EndOfInputAnswersOpenSubscriptionsInOrder) {
    handle_subscriptions_listen(listen("first", json::object(), false));
    handle_subscriptions_listen(listen("second", json::object(), false));
    output.clear();
    // Each open subscription gets its own final result, oldest first, and the list ends up empty.
    close_all_subscriptions();
    const auto lines = output.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(json::parse(lines[0])["id"], "first");
    EXPECT_EQ(json::parse(lines[1])["id"], "second");
    EXPECT_TRUE(copy_subscriptions().empty());
}

TEST_F(subscriptions_and_tasks, TaskRequestsAndTheirErrors) {
    // with_tasks overwrites any _meta in params, so a row that brings its own _meta must pass
    // false.
    const auto task_request = [](const std::string& method, const json& params, bool with_tasks) {
        json p = params;
        if (with_tasks) p["_meta"] = tasks_meta;
        return json{{"jsonrpc", "2.0"}, {"id", 4}, {"method", method}, {"params", p}};
    };
    // A build id is bld_ followed by 32 lowercase hex digits.
    const std::string valid_build_id = "bld_0123456789abcdef0123456789abcdef";
    struct row {
        std::string method;
        json params;
        bool with_tasks;
        int code;
        std::string message;
    };
    const std::vector<row> rows = {
        {"tasks/get", {{"_meta", {{"io.modelcontextprotocol/protocolVersion", "2026-07-28"}, {"io.modelcontextprotocol/clientCapabilities", json::object()}}}},
         false, -32021, "Missing required client capability"},
        // A session client declares nothing: its request is served like a declared one.
        {"tasks/cancel", {{"taskId", valid_build_id}}, false, -32602, "Failed to retrieve task"},
        {"tasks/get", json::object(), true, -32602, "Missing required parameter: taskId"},
        {"tasks/get", {{"taskId", 5}}, true, -32602, "Missing required parameter: taskId"},
        {"tasks/get", {{"taskId", valid_build_id}}, true, -32602,
         "Failed to retrieve task: no task with id '" + valid_build_id + "' (unknown, or expired and purged)"},
        {"tasks/cancel", {{"taskId", valid_build_id}}, true, -32602, "Failed to retrieve task"},
        {"tasks/update", {{"taskId", valid_build_id}}, true, -32602, "Failed to retrieve task"},
        // Build ids name record files: only the exact form is looked up.
        {"tasks/get", {{"taskId", "bld_../../secrets"}}, true, -32602, "Failed to retrieve task: no task with id 'bld_../../secrets'"},
        {"tasks/cancel", {{"taskId", "bld_0123456789ABCDEF0123456789ABCDEF"}}, true, -32602, "Failed to retrieve task"},
        {"tasks/get", {{"taskId", valid_build_id + "0"}}, true, -32602, "Failed to retrieve task"},
    };
    for (const auto& r : rows) {
        const json reply = json::parse(handle_task_request(task_request(r.method, r.params, r.with_tasks), r.method));
        EXPECT_EQ(reply["error"]["code"], r.code) << r.params.dump();
        // rfind from position 0 returns 0 only when the text starts with the expected message, so
        // a row may give just the beginning of a longer one.
        EXPECT_EQ(reply["error"]["message"].get<std::string>().rfind(r.message, 0), 0u) << reply.dump();
        EXPECT_EQ(reply["id"], 4);
    }
    // Malformed bld_ ids, such as the uppercase one or the one with 33 digits, are answered by the
    // proxy and not passed on as editor tasks.
    EXPECT_TRUE(editor.mcp_bodies().empty());
    EXPECT_TRUE(is_build_task_id(valid_build_id));

    // Editor tasks go to the editor, with the per-request headers; its reply comes back unchanged.
    editor.on_mcp = [](const json& request) {
        return fake_editor::answer{200, json{{"jsonrpc", "2.0"}, {"id", request["id"]}, {"result", {{"taskId", "job-1"}, {"status", "working"}}}}.dump()};
    };
    const std::string relayed = handle_task_request(task_request("tasks/get", {{"taskId", "job-1"}}, true), "tasks/get");
    EXPECT_EQ(relayed, R"({"id":4,"jsonrpc":"2.0","result":{"status":"working","taskId":"job-1"}})");
    const auto sent = editor.requests().back();
    EXPECT_EQ(sent.headers.find("Mcp-Name")->second, "job-1");
    EXPECT_EQ(sent.headers.find("Mcp-Method")->second, "tasks/get");

    // Nothing listens on this port any more, so the connection fails and the proxy has to write
    // the error itself.
    use_explicit_endpoint(closed_port());
    const json down = json::parse(handle_task_request(task_request("tasks/get", {{"taskId", "job-1"}}, true), "tasks/get"));
    EXPECT_EQ(down["error"]["code"], -32002);
    EXPECT_EQ(down["error"]["message"],
              "Unreal Editor is not running -- its tasks cannot be reached. Start the editor and retry; build.* tasks "
              "(bld_... ids) are served without it.");
}

TEST_F(subscriptions_and_tasks, WatchNotifiesChangesOncePerSubscription) {
    // The editor answers on a server thread while the test changes the task, so both sides take
    // this mutex.
    std::mutex state_mutex;
    json task = {{"taskId", "job-1"}, {"status", "working"}, {"lastUpdatedAt", "t1"}, {"statusMessage", "a"}};
    editor.on_mcp = [&](const json& request) {
        std::lock_guard lock(state_mutex);
        if (request["params"]["taskId"] == "gone") {
            return fake_editor::answer{200, json{{"jsonrpc", "2.0"}, {"id", request["id"]}, {"error", {{"code", -32602}, {"message", "no"}}}}.dump()};
        }
        return fake_editor::answer{200, json{{"jsonrpc", "2.0"}, {"id", request["id"]}, {"result", task}}.dump()};
    };
    // Subscription 1 follows job-1 and gone, subscription 2 only job-1, so one task is shared and
    // one always fails.
    handle_subscriptions_listen(listen(1, {{"taskIds", json::array({"job-1", "gone"})}}, true));
    handle_subscriptions_listen(listen(2, {{"taskIds", json::array({"job-1"})}}, true));
    output.clear();

    // Counts job-1 alone, because the watch also asks for gone.
    const auto fetches = [&] {
        int count = 0;
        for (const auto& body : editor.mcp_bodies()) count += body["params"]["taskId"] == "job-1" ? 1 : 0;
        return count;
    };
    watch_subscribed_tasks();
    EXPECT_EQ(fetches(), 1);  // one fetch however many subscriptions follow the task
    auto lines = output.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              R"({"jsonrpc":"2.0","method":"notifications/tasks","params":{"_meta":{"io.modelcontextprotocol/subscriptionId":1},"lastUpdatedAt":"t1","status":"working","statusMessage":"a","taskId":"job-1"}})");
    EXPECT_EQ(json::parse(lines[1])["params"]["_meta"]["io.modelcontextprotocol/subscriptionId"], 2);
    const json first_fetch = editor.mcp_bodies()[0];
    EXPECT_EQ(first_fetch["id"], "dravik-task-watch-job-1");
    EXPECT_EQ(first_fetch["params"]["_meta"], tasks_meta);

    output.clear();
    {
        // The lock must be released before the watch runs: the editor's handler needs it to answer
        // the fetch.
        std::lock_guard lock(state_mutex);
        task["lastUpdatedAt"] = "t2";
    }
    watch_subscribed_tasks();
    EXPECT_TRUE(output.lines().empty());  // only the time moved

    {
        std::lock_guard lock(state_mutex);
        task["status"] = "completed";
    }
    // The status moved from working to completed, so both subscriptions are notified once more.
    watch_subscribed_tasks();
    EXPECT_EQ(output.lines().size(), 2u);
    output.clear();
    const int before = fetches();
    watch_subscribed_tasks();
    EXPECT_EQ(fetches(), before);  // finished tasks are no longer watched
    EXPECT_TRUE(output.lines().empty());
    // Completion removed job-1 from the subscription's list, while an error reply leaves gone in
    // it.
    EXPECT_EQ(copy_subscriptions()[0].task_ids, std::vector<std::string>{"gone"});  // fetched again each cycle
}

}  // namespace
