// The background health poll: /health probes of the routed editor, the online/offline state step
// with its list-changed notifications, held lists and the stale-list nudge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dravik_proxy {

// Never returns: route and state step every few cycles, task watch every cycle.
void health_poll_thread();
// One health cycle (the work of one loop turn of the thread), for tests.
void run_health_cycle(long long cycle);

bool probe_editor_health();
// One state step: a /health probe, then record_editor_reading with its result.
void update_editor_state();
// A state step from a reading taken otherwise (a list request the editor answered or not): the
// ticket, taken before the reading, keeps a slow older reading from overwriting a newer one.
std::uint64_t editor_reading_ticket();
void record_editor_reading(std::uint64_t ticket, bool ok);
bool notify_list_changed(const std::vector<std::string>& kinds);
void set_list_held_offline(const std::string& kind, bool held);
std::vector<std::string> held_offline_lists();

// Closes the probe's kept connection to the editor.
void close_kept_health_connection();
// Forgets the recorded state, the nudge and the held lists (tests start from a fresh process view).
void reset_health_state_for_tests();

}  // namespace dravik_proxy
