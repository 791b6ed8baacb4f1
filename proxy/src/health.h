// The background health poll: /health probes of the routed editor, the online/offline state step
// with its list-changed notifications, held lists and the stale-list nudge.
#pragma once

#include <string>
#include <vector>

namespace dravik_proxy {

// Never returns: route and state step every few cycles, task watch every cycle.
void health_poll_thread();
// One health cycle (the work of one loop turn of the thread), for tests.
void run_health_cycle(long long cycle);

bool probe_editor_health();
void update_editor_state();
bool notify_list_changed(const std::vector<std::string>& kinds);
void set_list_held_offline(const std::string& kind, bool held);
std::vector<std::string> held_offline_lists();

// Forgets the recorded state, the nudge and the held lists (tests start from a fresh process view).
void reset_health_state_for_tests();

}  // namespace dravik_proxy
