#include "src/test_hooks.h"

#include "crash/crash_hint.h"
#include "src/editor_link.h"
#include "src/editor_start_time.h"
#include "src/editor_state.h"
#include "src/forwarding.h"
#include "src/health.h"
#include "src/routing.h"
#include "src/settings.h"
#include "src/subscriptions.h"
#include "src/tool_call.h"

namespace dravik_proxy {

void reset_proxy_state_for_tests() {
    settings() = proxy_settings{};
    {
        std::lock_guard lock(routing_mutex());
        link_state() = editor_link_state{};
    }
    {
        std::lock_guard lock(subscriptions_mutex());
        subscriptions().clear();
    }
    {
        std::lock_guard lock(crash_triage_mutex());
        editor_started_at().reset();
    }
    reset_crash_hint_state_for_tests();
    reset_health_state_for_tests();
    reset_recent_calls_for_tests();
    per_request_client_seen().store(false);
    set_last_forward_outcome(0);
    close_kept_editor_connections_for_tests();
    clear_selection_outcome();
}

void close_kept_editor_connections_for_tests() {
    close_kept_editor_connection();
    close_kept_health_connection();
}

}  // namespace dravik_proxy
