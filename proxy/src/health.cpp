/*
 * Probes the routed editor's health route and turns the readings into an online/offline state that
 * the MCP client hears about. The poll loop routes first, then probes, then hands the result with
 * its ticket to the state step, which alone decides whether to hold, record, announce or nudge.
 * Probes run without a lock. The recorded step and the set of held kinds have a mutex each, never
 * held together here, and notifications are written after both are released.
 */
#include "src/health.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

#include "src/clock.h"
#include "src/constants.h"
#include "src/editor_state.h"
#include "src/forwarding.h"
#include "src/http_client.h"
#include "src/initialize.h"
#include "src/replies.h"
#include "src/routing.h"
#include "src/settings.h"
#include "src/subscriptions.h"
#include "src/tasks_relay.h"

namespace dravik_proxy {
namespace {

// Limits a busy spell to one log line; the next reading that is not held clears it.
std::atomic<bool> busy_hold_logged{false};

// The probe's own connection to the editor, apart from the one that forwards carry.
http_connection_slot health_connection;

std::mutex held_mutex;
std::set<std::string> offline_held;

// The state step's own memory. Steps come from the health thread and the main thread; the mutex
// and the probe tickets make every transition recorded, logged and announced exactly once, and
// keep a slow, older probe from overwriting a newer reading.
struct step_state {
    // While false, a reading is recorded without an announcement, because there is no earlier
    // state to differ from.
    bool known = false;
    bool online = false;
    bool nudge_armed = false;
    double nudge_interval_s = 0;
    double nudge_deadline = 0;
    // Tickets start at 1, so with 0 here the first reading is accepted.
    std::uint64_t last_recorded_ticket = 0;
};
std::mutex step_mutex;
step_state step;
std::atomic<std::uint64_t> next_ticket{0};

double nudge_base_s() { return settings().stale_nudge_s; }
// A base above 120 is its own cap, so doubling never shortens the interval: a base of 300 stays at
// 300.
double nudge_max_s() { return std::max(settings().stale_nudge_s, 120.0); }

// The nudge part of one state step, under step_mutex; returns the kinds to re-announce.
std::vector<std::string> nudge_stale_lists(bool online, bool announced_now, const std::vector<std::string>& held) {
    if (step.nudge_interval_s <= 0) step.nudge_interval_s = nudge_base_s();
    // Each of these cases ends the current wait and drops the backoff to its base. After a fresh
    // announcement the client gets a full interval to refetch before it is nudged.
    if (!online || announced_now || held.empty()) {
        step.nudge_armed = false;
        step.nudge_interval_s = nudge_base_s();
        return {};
    }
    const double now = steady_seconds();
    if (!step.nudge_armed) {
        step.nudge_deadline = now + step.nudge_interval_s;
        step.nudge_armed = true;
        return {};
    }
    if (now < step.nudge_deadline) return {};
    std::string joined;
    for (const auto& kind : held) joined += (joined.empty() ? "" : ", ") + kind;
    log_line("Client still holding offline " + joined + " list(s) -- re-announcing list_changed");
    // With a base of 30, nudges come at least 30, 60, 120 and then again 120 seconds apart, for as
    // long as lists stay held.
    step.nudge_interval_s = std::min(step.nudge_interval_s * 2, nudge_max_s());
    step.nudge_deadline = now + step.nudge_interval_s;
    return held;
}

}  // namespace

bool probe_editor_health() {
    // One copy serves the whole probe, so the verdicts below concern the endpoint that was asked,
    // even if routing changes meanwhile.
    const endpoint_copy endpoint = copy_endpoint();
    // Automatic routing without a chosen editor has nobody to ask.
    if (!settings().explicit_url && endpoint.routed_pid <= 0) {
        editor_reachable().store(false);
        return false;
    }
    int outcome = http_ok;
    const auto response = http_get(endpoint.host, endpoint.port, endpoint.health_path,
                                   settings().timing.health_probe_limit_ms, session_header(), &outcome,
                                   &health_connection);
    // Reachable is wider than the return value: an error status or a timeout counts as reachable,
    // though the probe then returns false.
    editor_reachable().store(response.has_value() || outcome == http_timed_out);
    if (!response) {
        note_connection_outcome(endpoint, outcome == http_connect_failed ? connection_verdict::refused
                                                                         : connection_verdict::no_answer);
        return false;
    }
    const json reply = response->status == 200 ? parse_json_or_discarded(response->body) : json(json::value_t::discarded);
    // The editor always has this route and answers it with a JSON object; another program that now
    // holds the port has no such route, or answers it otherwise. Other statuses may be the editor's
    // own trouble (503 while it shuts down).
    const bool no_such_route = response->status == 404 || response->status == 405;
    // A 200 with a JSON object counts as the editor; a 404, a 405 or a 200 with anything else does
    // not; a 503 settles nothing.
    note_connection_outcome(endpoint, reply.is_object() ? connection_verdict::answered_as_editor
                                      : no_such_route || response->status == 200 ? connection_verdict::not_an_editor
                                                                                  : connection_verdict::no_answer);
    if (response->status != 200) return false;
    if (reply.is_discarded()) return true;
    if (!verify_editor_identity(reply, endpoint)) return false;
    // The answer that shows who the editor is spares the next request its own look.
    if (health_names_probed_editor(reply, endpoint)) note_identity_shown(endpoint);
    return true;
}

void set_list_held_offline(const std::string& kind, bool held) {
    std::lock_guard lock(held_mutex);
    if (held) {
        offline_held.insert(kind);
    } else {
        offline_held.erase(kind);
    }
}

std::vector<std::string> held_offline_lists() {
    std::lock_guard lock(held_mutex);
    std::vector<std::string> kinds;
    // Walks list_kinds, not the set, so the result has that fixed order and leaves out a kind not
    // listed there.
    for (std::string_view kind : list_kinds) {
        if (offline_held.count(std::string(kind)) != 0) kinds.emplace_back(kind);
    }
    return kinds;
}

// Kind "tools" becomes "notifications/tools/list_changed". The untagged form goes out only until a
// per-request client has been seen; subscriptions get their own copy carrying their id, if they
// asked for that kind. On an exception it returns false, and lines already written stay written.
bool notify_list_changed(const std::vector<std::string>& kinds) {
    const auto open = copy_subscriptions();
    try {
        if (!per_request_client_seen().load()) {
            for (const auto& kind : kinds) {
                ordered_json note;
                note["jsonrpc"] = "2.0";
                note["method"] = "notifications/" + kind + "/list_changed";
                write_line(note.dump());
            }
        }
        for (const auto& subscription : open) {
            for (const auto& kind : kinds) {
                const auto flag = list_changed_capability_name(kind);
                if (!flag || subscription.change_flags.count(*flag) == 0) continue;
                ordered_json note;
                note["jsonrpc"] = "2.0";
                note["method"] = "notifications/" + kind + "/list_changed";
                note["params"]["_meta"][std::string(meta_key_subscription_id)] = subscription.id;
                write_line(note.dump());
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::uint64_t editor_reading_ticket() { return ++next_ticket; }

void update_editor_state() {
    // Needs its own statement: as two arguments of one call, ticket and probe would run in an
    // unspecified order.
    const std::uint64_t ticket = editor_reading_ticket();
    record_editor_reading(ticket, probe_editor_health());
}

void record_editor_reading(std::uint64_t ticket, bool ok) {
    // Asked only after a failed reading, and before the lock, so other steps don't wait on the
    // process check.
    const bool alive = ok ? false : routed_editor_alive();
    const std::vector<std::string> held = held_offline_lists();
    std::vector<std::string> announce;
    std::vector<std::string> nudge;
    {
        std::lock_guard lock(step_mutex);
        // If a probe holds ticket 5 and a list request with ticket 6 records first, the probe's
        // late result is dropped here.
        if (ticket < step.last_recorded_ticket) return;  // a newer reading is already recorded
        step.last_recorded_ticket = ticket;
        // Only a recorded online state is held. A first reading that fails, or one while already
        // offline, is recorded as offline even if the process lives. The early return also leaves
        // the nudge untouched.
        if (!ok && step.known && step.online && alive) {
            if (!busy_hold_logged.exchange(true)) {
                log_line("Editor busy (process alive) -- holding 'online', not sending list_changed");
            }
            return;
        }
        busy_hold_logged.store(false);
        bool announced = false;
        if (step.known && ok != step.online) {
            std::string text = std::string("Dravik went ") + (ok ? "online" : "offline") +
                               " -- sending tools/, resources/, prompts/list_changed";
            if (!ok) {
                text += " (editor process gone: tool list reduced to proxy/offline tools; editor tools return "
                        "automatically when the editor restarts)";
            }
            log_line(text);
            announce.assign(list_kinds.begin(), list_kinds.end());
            announced = true;
        }
        step.online = ok;
        step.known = true;
        editor_online().exchange(ok ? 1 : 0);
        nudge = nudge_stale_lists(ok, announced, held);
    }
    // At most one of the two lists is filled, since an announcement disarms the nudge.
    if (!announce.empty()) notify_list_changed(announce);
    if (!nudge.empty()) notify_list_changed(nudge);
}

void run_health_cycle(long long cycle) {
    try {
        // The lower bound of 1 keeps the modulo from dividing by zero. With 3, cycles 0, 3 and 6
        // route and probe, while the task watch runs on each cycle.
        const int every = std::max(1, settings().timing.health_route_every_cycles);
        if (cycle % every == 0) {
            route_to_editor();
            update_editor_state();
        }
        watch_subscribed_tasks();
    } catch (...) {
        // An exception leaving a thread's function would terminate the process; caught here, it
        // costs the rest of this cycle only.
        log_line("Health poll error");
    }
}

void health_poll_thread() {
    std::this_thread::sleep_for(std::chrono::milliseconds(settings().timing.health_start_delay_ms));
    const int every = std::max(1, settings().timing.health_route_every_cycles);
    // Integer division drops the fraction: 3 cycles of 2500 ms are logged as 7s.
    log_line("Health poll started (interval=" +
             std::to_string(every * settings().timing.health_cycle_ms / 1000) + "s)");
    for (long long cycle = 0;; ++cycle) {
        run_health_cycle(cycle);
        std::this_thread::sleep_for(std::chrono::milliseconds(settings().timing.health_cycle_ms));
    }
}

void close_kept_health_connection() { health_connection.close(); }

void reset_health_state_for_tests() {
    {
        std::lock_guard lock(step_mutex);
        // next_ticket keeps counting; later tickets still exceed the zeroed last_recorded_ticket.
        step = step_state{};
    }
    {
        std::lock_guard lock(held_mutex);
        offline_held.clear();
    }
    busy_hold_logged.store(false);
    editor_online().store(-1);
    editor_reachable().store(false);
}

}  // namespace dravik_proxy
