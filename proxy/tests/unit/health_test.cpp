// The health state step: transitions and their notifications, the busy hold, the stale-list nudge,
// and concurrent steps from two threads.
#include <gtest/gtest.h>

#include "src/editor_state.h"
#include "src/health.h"
#include "src/subscriptions.h"
#include "test_support.h"

namespace {

using namespace dravik_proxy;
using namespace test_support;

const std::vector<std::string> three_notifications = {
    R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})",
    R"({"jsonrpc":"2.0","method":"notifications/resources/list_changed"})",
    R"({"jsonrpc":"2.0","method":"notifications/prompts/list_changed"})",
};

class health : public proxy_test {
protected:
    std::atomic<bool> up{false};
    fake_editor editor;

    void SetUp() override {
        proxy_test::SetUp();
        settings().timing.health_probe_limit_ms = 300;
        editor.on_health = [this] {
            return up.load() ? fake_editor::answer{200, R"({"pid":0,"uproject_path":""})"} : fake_editor::answer{503, "down"};
        };
    }
};

TEST_F(health, FirstStepRecordsSilentlyThenTransitionsAnnounceOnce) {
    use_routed_editor(editor.port(), dead_pid());
    update_editor_state();
    EXPECT_EQ(editor_online().load(), 0);
    EXPECT_TRUE(output.lines().empty());

    up = true;
    update_editor_state();
    update_editor_state();
    EXPECT_EQ(editor_online().load(), 1);
    EXPECT_EQ(output.lines(), three_notifications);
    EXPECT_EQ(output.count_logs("Dravik went online -- sending tools/, resources/, prompts/list_changed"), 1);

    output.clear();
    up = false;
    update_editor_state();
    EXPECT_EQ(output.lines(), three_notifications);
    EXPECT_EQ(output.count_logs(
                  "Dravik went offline -- sending tools/, resources/, prompts/list_changed (editor process gone: tool "
                  "list reduced to proxy/offline tools; editor tools return automatically when the editor restarts)"),
              1);
}

TEST_F(health, LiveButSilentEditorIsHeldOnlineAsBusy) {
    raw_http_server stalled([](platform::socket_t, const std::string&) { return false; });
    up = true;
    use_routed_editor(editor.port(), platform::current_pid());
    update_editor_state();
    ASSERT_EQ(editor_online().load(), 1);

    use_routed_editor(stalled.port(), platform::current_pid());
    for (int i = 0; i < 3; ++i) update_editor_state();
    EXPECT_EQ(output.count_logs("Editor busy (process alive) -- holding 'online', not sending list_changed"), 1);
    EXPECT_TRUE(output.lines().empty());
    EXPECT_EQ(editor_online().load(), 1);

    use_routed_editor(editor.port(), platform::current_pid());
    update_editor_state();
    EXPECT_TRUE(output.lines().empty());
    use_routed_editor(stalled.port(), platform::current_pid());
    update_editor_state();
    EXPECT_EQ(output.count_logs("Editor busy (process alive)"), 2);  // a new busy spell
}

TEST_F(health, ExplicitUrlHoldsOnTimeoutButNotOnRefusal) {
    up = true;
    use_explicit_endpoint(editor.port());
    update_editor_state();
    raw_http_server stalled([](platform::socket_t, const std::string&) { return false; });
    use_explicit_endpoint(stalled.port());
    update_editor_state();
    EXPECT_EQ(editor_online().load(), 1);
    EXPECT_TRUE(editor_reachable().load());
    use_explicit_endpoint(closed_port());
    update_editor_state();
    EXPECT_EQ(editor_online().load(), 0);
    EXPECT_EQ(output.lines(), three_notifications);
}

TEST_F(health, SubscriptionsGetScopedNotifications) {
    {
        std::lock_guard lock(subscriptions_mutex());
        subscriptions().push_back(subscription{7, {"toolsListChanged"}, {}, {}});
        subscriptions().push_back(subscription{"s", {"promptsListChanged", "resourcesListChanged"}, {}, {}});
    }
    notify_list_changed({"tools", "resources", "prompts"});
    EXPECT_EQ(output.lines(),
              (std::vector<std::string>{
                  three_notifications[0], three_notifications[1], three_notifications[2],
                  R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed","params":{"_meta":{"io.modelcontextprotocol/subscriptionId":7}}})",
                  R"({"jsonrpc":"2.0","method":"notifications/resources/list_changed","params":{"_meta":{"io.modelcontextprotocol/subscriptionId":"s"}}})",
                  R"({"jsonrpc":"2.0","method":"notifications/prompts/list_changed","params":{"_meta":{"io.modelcontextprotocol/subscriptionId":"s"}}})",
              }));
    output.clear();
    per_request_client_seen().store(true);
    notify_list_changed({"tools"});
    EXPECT_EQ(output.lines(), (std::vector<std::string>{
                                  R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed","params":{"_meta":{"io.modelcontextprotocol/subscriptionId":7}}})"}));
}

TEST_F(health, NudgeReannouncesHeldListsWithGrowingIntervals) {
    manual_clock clock;
    settings().stale_nudge_s = 10;
    up = true;
    use_routed_editor(editor.port(), dead_pid());
    update_editor_state();  // online, nothing held yet
    set_list_held_offline("tools", true);
    update_editor_state();  // arms the nudge
    std::vector<double> gaps;
    double since_last = 0;
    for (int second = 0; second < 420; ++second) {
        clock.advance(1.0);
        since_last += 1.0;
        output.clear();
        update_editor_state();
        if (!output.lines().empty()) {
            EXPECT_EQ(output.lines(), (std::vector<std::string>{three_notifications[0]}));  // tools only
            EXPECT_EQ(output.count_logs("Client still holding offline tools list(s) -- re-announcing list_changed"), 1);
            gaps.push_back(since_last);
            since_last = 0;
        }
    }
    EXPECT_EQ(gaps, (std::vector<double>{10, 20, 40, 80, 120, 120}));

    // Once the client fetched the list again, the nudge stops and starts over from the base.
    set_list_held_offline("tools", false);
    output.clear();
    clock.advance(500);
    update_editor_state();
    EXPECT_TRUE(output.lines().empty());
    set_list_held_offline("tools", true);
    update_editor_state();
    clock.advance(10);
    update_editor_state();
    EXPECT_EQ(output.lines().size(), 1u);
}

TEST_F(health, ConcurrentStepsAnnounceEachTransitionExactlyOnce) {
    use_routed_editor(editor.port(), dead_pid());
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        while (!stop.load()) {
            up = !up.load();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    const auto steps = [] {
        for (int i = 0; i < 150; ++i) update_editor_state();
    };
    std::thread a(steps);
    std::thread b(steps);
    a.join();
    b.join();
    stop = true;
    flipper.join();

    std::vector<std::string> transitions;
    for (const auto& line : output.logs()) {
        if (line.find("Dravik went online") != std::string::npos) transitions.push_back("online");
        if (line.find("Dravik went offline") != std::string::npos) transitions.push_back("offline");
    }
    EXPECT_GT(transitions.size(), 0u);
    for (std::size_t i = 1; i < transitions.size(); ++i) EXPECT_NE(transitions[i], transitions[i - 1]) << i;
    EXPECT_EQ(output.lines().size(), 3 * transitions.size());
    EXPECT_EQ(editor_online().load(), transitions.empty() ? -1 : (transitions.back() == "online" ? 1 : 0));
}

}  // namespace
