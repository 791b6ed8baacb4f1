#include "src/routing.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <deque>
#include <filesystem>
#include <sstream>

#include "crash/crash_hint.h"
#include "platform/outside_file.h"
#include "src/editor_start_time.h"
#include "src/editor_state.h"
#include "src/forwarding.h"
#include "src/http_client.h"
#include "src/paths.h"
#include "src/process_info.h"
#include "src/replies.h"
#include "src/settings.h"
#include "src/text_utils.h"
#include "src/time_utils.h"

namespace dravik_proxy {
namespace fs = std::filesystem;

namespace {

std::atomic<bool> last_several_editors_unselected{false};
std::atomic<bool> last_working_dir_project_not_open{false};

bool is_rejected(int pid) {
    std::lock_guard lock(routing_mutex());
    return link_state().rejected_editor_pids.contains(pid);
}

// Rejected pids whose process has ended can never come back under that identity; dropping them
// keeps the sets small and lets a reused pid be routed again.
void prune_dead_rejected_pids() {
    std::deque<int> pids;
    {
        std::lock_guard lock(routing_mutex());
        pids = link_state().rejected_editor_pids.snapshot();
        for (const auto& marked : link_state().unanswering_editors.snapshot()) pids.push_back(marked.pid);
        for (const auto& heard : link_state().heard_editors.snapshot()) pids.push_back(heard.pid);
        for (const auto& left : link_state().left_behind_instances.snapshot()) pids.push_back(left.pid);
    }
    if (pids.empty()) return;
    std::deque<int> dead;
    for (int pid : pids) {
        if (!process_alive(pid)) dead.push_back(pid);
    }
    if (dead.empty()) return;
    const auto is_dead = [&](int pid) { return std::find(dead.begin(), dead.end(), pid) != dead.end(); };
    std::lock_guard lock(routing_mutex());
    link_state().rejected_editor_pids.remove_if(is_dead);
    link_state().unanswering_editors.remove_if([&](const editor_endpoint_key& key) { return is_dead(key.pid); });
    link_state().heard_editors.remove_if([&](const editor_endpoint_key& key) { return is_dead(key.pid); });
    link_state().left_behind_instances.remove_if([&](const instance_file_key& key) { return is_dead(key.pid); });
}

// The routed editor's instance file, left behind by an editor whose pid another process now has.
bool left_behind(const editor_instance& instance) {
    routed_pid_reused(instance.pid);
    std::lock_guard lock(routing_mutex());
    return link_state().left_behind_instances.contains({instance.pid, instance.started});
}

// An editor writes its instance file once its server runs, after its process began, with the time it
// did as "started". A file whose time lies before the start of the process now under its pid was
// left by an editor that has ended (its pid went to that process), and one whose time is no time or
// lies ahead was not written by an editor at all. Such a file loses to any other; alone it is still
// tried, since a clock stepped far ahead since the editor started looks the same. The slack covers a
// start time known only to the second and a clock set back a little meanwhile.
constexpr double instance_started_slack_s = 5.0;

bool instance_file_suspect(const editor_instance& instance) {
    if (instance.started.empty()) return false;
    const auto started = parse_iso8601(instance.started);
    if (!started) return true;
    if (*started > static_cast<double>(unix_time_now()) + instance_started_slack_s) return true;
    const auto process_began = platform::process_start_unix_seconds(instance.pid);
    return process_began && *process_began > *started + instance_started_slack_s;
}

bool is_unanswering(const editor_instance& instance) {
    std::lock_guard lock(routing_mutex());
    return link_state().unanswering_editors.contains(editor_endpoint_key{instance.pid, instance.port});
}

// An integer member: absent gives the default, a non-number or a value outside 32 bits fails.
bool read_int_member(const json& doc, const char* key, int& out) {
    const auto member = doc.find(key);
    if (member == doc.end()) return true;
    if (!member->is_number()) return false;
    const std::int64_t value = json_int_or(doc, key, 0);
    if (value < INT_MIN || value > INT_MAX) return false;
    out = static_cast<int>(value);
    return true;
}

bool read_string_member(const json& doc, const char* key, std::string& out) {
    const auto member = doc.find(key);
    if (member == doc.end()) return true;
    if (!member->is_string()) return false;
    out = member->get<std::string>();
    return true;
}

bool parse_ipv4_loopback(const std::string& host) {
    int octets[4];
    std::size_t position = 0;
    for (int index = 0; index < 4; ++index) {
        if (position >= host.size() || host[position] < '0' || host[position] > '9') return false;
        int value = 0;
        std::size_t digits = 0;
        while (position < host.size() && host[position] >= '0' && host[position] <= '9') {
            value = value * 10 + (host[position] - '0');
            if (++digits > 3 || value > 255) return false;
            ++position;
        }
        octets[index] = value;
        if (index < 3) {
            if (position >= host.size() || host[position] != '.') return false;
            ++position;
        }
    }
    return position == host.size() && octets[0] == 127;
}

// No editor chosen: nothing is routed; the very first time the endpoint becomes a port on which
// nothing listens, later the last endpoint stays.
void route_to_no_editor() {
    std::lock_guard lock(routing_mutex());
    editor_link_state& link = link_state();
    link.routed_pid = 0;
    link.routed_uproject_path.clear();
    link.routed_by_name = false;
    ++link.route_generation;
    link.routed_identity_shown = false;
    if (link.port == 0) {
        link.host = "127.0.0.1";
        link.port = 1;
        link.mcp_path = "/mcp";
        link.health_path = "/health";
        link.url = "http://127.0.0.1:1/mcp";
    }
}

}  // namespace

bool is_loopback_host(const std::string& host) {
    const std::string lowered = to_lower_ascii(host);
    return lowered == "localhost" || lowered == "::1" || lowered == "0:0:0:0:0:0:0:1" || parse_ipv4_loopback(lowered);
}

std::optional<editor_instance> read_instance_file(const std::string& path) {
    // Editors write plain files; a pipe or a device in the folder would block every scan for good.
    const platform::outside_read text = platform::read_outside_file(path_from_utf8(path), platform::max_outside_text_bytes);
    if (!text.ok()) return std::nullopt;
    json doc;
    try {
        std::istringstream file(text.bytes);
        file >> doc;  // the first complete value; anything after it is ignored
    } catch (const json::exception&) {
        return std::nullopt;
    }
    if (!doc.is_object()) return std::nullopt;
    editor_instance instance;
    if (!read_int_member(doc, "pid", instance.pid) || !read_int_member(doc, "port", instance.port) ||
        !read_string_member(doc, "host", instance.host) ||
        !read_string_member(doc, "project_name", instance.project_name) ||
        !read_string_member(doc, "uproject_path", instance.uproject_path) ||
        !read_string_member(doc, "started", instance.started)) {
        return std::nullopt;
    }
    if (instance.host.empty()) instance.host = "127.0.0.1";
    // The editor serves on loopback only; any other host in a file we did not write is refused.
    if (!is_loopback_host(instance.host)) return std::nullopt;
    if (instance.pid < 1 || instance.port < 1) return std::nullopt;
    return instance;
}

std::vector<editor_instance> scan_editor_instances() {
    std::vector<editor_instance> result;
    const fs::path folder = instances_dir();
    std::error_code ec;
    if (!fs::exists(folder, ec)) return result;
    for (fs::directory_iterator it(folder), end; it != end; ++it) {
        const std::string name = path_to_utf8(it->path().filename());
        if (name.rfind("dravik-", 0) != 0 || path_to_utf8(it->path().extension()) != ".json") continue;
        auto instance = read_instance_file(path_to_utf8(it->path()));
        if (!instance) continue;
        if (!process_alive(instance->pid)) continue;
        if (is_rejected(instance->pid) || left_behind(*instance)) continue;
        result.push_back(std::move(*instance));
    }
    return result;
}

std::string find_working_dir_uproject() {
    std::error_code ec;
    fs::path dir = fs::current_path(ec);
    if (ec) return {};
    for (;;) {
        std::string found;
        int count = 0;
        fs::directory_iterator it(dir, ec);
        if (ec) return {};
        for (fs::directory_iterator end; it != end; it.increment(ec)) {
            if (path_to_utf8(it->path().extension()) == ".uproject") {
                if (++count == 2) return {};
                found = path_to_utf8(it->path());
            }
        }
        if (ec) return {};
        if (count == 1) return found;
        const fs::path parent = dir.parent_path();
        if (parent.empty() || parent == dir) return {};
        dir = parent;
    }
}

editor_instance pick_editor_instance(const std::vector<editor_instance>& all_candidates) {
    if (all_candidates.size() == 1) return all_candidates.front();
    // An editor that did not answer as one, or whose file it cannot have written, loses to any other;
    // alone, it is still tried.
    std::vector<editor_instance> candidates;
    for (const auto& candidate : all_candidates) {
        if (!is_unanswering(candidate) && !instance_file_suspect(candidate)) candidates.push_back(candidate);
    }
    if (candidates.empty()) candidates = all_candidates;
    int routed_pid;
    {
        std::lock_guard lock(routing_mutex());
        routed_pid = link_state().routed_pid;
    }
    for (const auto& candidate : candidates) {
        if (candidate.pid == routed_pid) return candidate;
    }
    const editor_instance* newest = &candidates.front();
    for (const auto& candidate : candidates) {
        if (candidate.started > newest->started) newest = &candidate;
    }
    return *newest;
}

bool instance_matches_project(const editor_instance& instance, const std::string& lower_id) {
    if (to_lower_ascii(instance.project_name) == lower_id) return true;
    if (instance.uproject_path.empty()) return false;
    if (to_lower_ascii(instance.uproject_path) == lower_id) return true;
    return to_lower_ascii(path_stem_text(instance.uproject_path)) == lower_id;
}

bool instance_has_working_dir_project_file(const editor_instance& instance) {
    const std::string& working = settings().working_dir_uproject;
    return !instance.uproject_path.empty() && !working.empty() && same_project_file(instance.uproject_path, working);
}

bool instance_names_another_project_file(const editor_instance& instance) {
    if (instance.uproject_path.empty() || settings().working_dir_uproject.empty()) return false;
    if (instance_has_working_dir_project_file(instance)) return false;
    std::error_code ec;
    return fs::is_regular_file(path_from_utf8(instance.uproject_path), ec);
}

bool instance_matches_working_dir(const editor_instance& instance) {
    if (instance_has_working_dir_project_file(instance)) return true;
    return !instance_names_another_project_file(instance) &&
           instance_matches_project(instance, settings().working_dir_project);
}

std::optional<editor_instance> choose_editor_instance(const std::vector<editor_instance>& instances,
                                                      selection_outcome& outcome) {
    outcome = selection_outcome{};
    if (instances.empty()) return std::nullopt;
    const proxy_settings& s = settings();
    if (s.instance_pid > 0) {
        for (const auto& instance : instances) {
            if (instance.pid == s.instance_pid) return instance;
        }
        return std::nullopt;
    }
    if (!s.project_filter.empty()) {
        std::vector<editor_instance> candidates;
        for (const auto& instance : instances) {
            if (instance_matches_project(instance, s.project_filter)) candidates.push_back(instance);
        }
        if (candidates.empty()) return std::nullopt;
        return pick_editor_instance(candidates);
    }
    if (s.working_dir_project.empty() || s.any_project) {
        if (instances.size() == 1) return instances.front();
        int routed_pid;
        {
            std::lock_guard lock(routing_mutex());
            routed_pid = link_state().routed_pid;
        }
        for (const auto& instance : instances) {
            if (instance.pid == routed_pid) return instance;
        }
        outcome.several_editors_unselected = true;
        return std::nullopt;
    }
    // The editor of this very project file, when one runs, and only such editors. An editor whose
    // project file is another file here (a second checkout of the same project) is never one: a
    // call runs in the checkout the agent works in, or nowhere. The name alone stands only for an
    // editor that names no project file this machine has.
    std::vector<editor_instance> candidates;
    for (const auto& instance : instances) {
        if (instance_has_working_dir_project_file(instance)) candidates.push_back(instance);
    }
    const bool by_name = candidates.empty();
    if (by_name) {
        for (const auto& instance : instances) {
            if (instance_matches_working_dir(instance)) candidates.push_back(instance);
        }
    }
    if (candidates.empty()) {
        outcome.working_dir_project_not_open = true;
        return std::nullopt;
    }
    outcome.matched_by_name_only = by_name;
    return pick_editor_instance(candidates);
}

selection_outcome route_to_editor() {
    if (settings().explicit_url) return {};
    prune_dead_rejected_pids();
    selection_outcome outcome;
    std::optional<editor_instance> chosen;
    int previous_pid = 0;
    int previous_port = 0;
    // A scan made before another thread dropped an editor may still choose it: it is not applied,
    // and the folder is looked at again.
    for (int scans = 0; scans < 3; ++scans) {
        const auto instances = scan_editor_instances();
        chosen = choose_editor_instance(instances, outcome);
        last_several_editors_unselected.store(outcome.several_editors_unselected);
        last_working_dir_project_not_open.store(outcome.working_dir_project_not_open);
        if (!chosen) break;
        {
            std::lock_guard lock(routing_mutex());
            previous_pid = link_state().routed_pid;
            previous_port = link_state().port;
        }
        if (apply_editor_instance(*chosen)) break;
        chosen.reset();
    }
    if (chosen) {
        {
            std::lock_guard lock(routing_mutex());
            link_state().routed_by_name = outcome.matched_by_name_only;
        }
        record_routed_editor(*chosen);
        if (chosen->pid != previous_pid || chosen->port != previous_port) {
            log_line("Routing to editor pid=" + std::to_string(chosen->pid) + " project='" +
                     to_valid_utf8(chosen->project_name) + "' port=" + std::to_string(chosen->port));
        }
        return outcome;
    }
    route_to_no_editor();
    return outcome;
}

void route_again_when_routed_by_name() {
    if (settings().explicit_url) return;
    {
        std::lock_guard lock(routing_mutex());
        if (!link_state().routed_by_name) return;
    }
    route_to_editor_or_none();
}

selection_outcome route_to_editor_or_none() {
    try {
        return route_to_editor();
    } catch (const std::exception& error) {
        log_line("Cannot read the editor instance folder (" + to_valid_utf8(error.what()) +
                 ") -- going on without an editor");
        clear_selection_outcome();
        route_to_no_editor();
        return {};
    }
}

selection_outcome last_selection_outcome() {
    return selection_outcome{last_several_editors_unselected.load(), last_working_dir_project_not_open.load()};
}

void clear_selection_outcome() {
    last_several_editors_unselected.store(false);
    last_working_dir_project_not_open.store(false);
}

void record_routed_editor(const editor_instance& instance) {
    bool look_up_exe = false;
    {
        std::lock_guard lock(routing_mutex());
        editor_link_state& link = link_state();
        if (!instance.uproject_path.empty() && instance.uproject_path != link.learned_uproject_path) {
            link.learned_uproject_path = instance.uproject_path;
        }
        look_up_exe = instance.pid > 0 && instance.pid != link.learned_exe_pid;
    }
    if (look_up_exe) {
        const std::string image = process_image_path(instance.pid);
        std::lock_guard lock(routing_mutex());
        editor_link_state& link = link_state();
        if (!image.empty()) link.learned_exe_path = image;
        link.learned_exe_pid = instance.pid;
    }
    if (!instance.started.empty()) {
        if (const auto started = parse_iso8601(instance.started)) {
            std::lock_guard lock(crash_triage_mutex());
            editor_started_at() = *started;
        }
    }
    seed_crash_watermark();
}

bool verify_editor_identity(const json& reply, const endpoint_copy& probed) {
    if (!reply.is_object()) return true;
    // The reply speaks for the editor the probe was sent to, which the route may have left since.
    const int probed_pid = probed.routed_pid;
    if (probed_pid < 1) return true;
    const auto pid = reply.find("pid");
    if (pid != reply.end() && pid->is_number_integer()) {
        const std::int64_t reported = json_int_or(reply, "pid", 0);
        if (reported >= 1 && reported != probed_pid) {
            drop_mismatched_editor(probed_pid, "pid " + std::to_string(reported) + " != routed pid " +
                                                   std::to_string(probed_pid));
            return false;
        }
    }
    const std::string& routed_path = probed.routed_uproject_path;
    const std::string reported_path = json_string_arg(reply, "uproject_path");
    if (!routed_path.empty() && !reported_path.empty() && !same_path_text(reported_path, routed_path)) {
        drop_mismatched_editor(probed_pid, "uproject '" + reported_path + "' != routed '" + routed_path + "'");
        return false;
    }
    return true;
}

bool health_names_probed_editor(const json& reply, const endpoint_copy& probed) {
    if (!reply.is_object() || probed.routed_pid < 1) return false;
    const auto pid = reply.find("pid");
    return pid != reply.end() && pid->is_number_integer() && json_int_or(reply, "pid", 0) == probed.routed_pid;
}

void note_identity_shown(const endpoint_copy& probed) {
    std::lock_guard lock(routing_mutex());
    editor_link_state& link = link_state();
    if (link.route_generation == probed.route_generation && link.routed_pid == probed.routed_pid) {
        link.routed_identity_shown = true;
    }
}

void drop_mismatched_editor(int pid, const std::string& reason) {
    bool inserted = false;
    {
        std::lock_guard lock(routing_mutex());
        // Once the route has moved on, the pid is no longer the one being relayed to.
        if (link_state().routed_pid != pid) return;
        inserted = link_state().rejected_editor_pids.insert(pid);
    }
    if (inserted) {
        log_line("editor identity mismatch on pid=" + std::to_string(pid) + " (" + to_valid_utf8(reason) +
                 ") -- dropping and re-resolving");
    }
    route_to_editor_or_none();
}

void note_connection_outcome(const endpoint_copy& probed, connection_verdict verdict) {
    // Only routed editors found through instance files carry a pid to remember them by.
    if (settings().explicit_url || probed.routed_pid < 1) return;
    const editor_endpoint_key key{probed.routed_pid, probed.port};
    const auto is_key = [&](const editor_endpoint_key& entry) { return entry == key; };
    bool newly_marked = false;
    {
        std::lock_guard lock(routing_mutex());
        editor_link_state& link = link_state();
        switch (verdict) {
        case connection_verdict::answered_as_editor:
            link.unanswering_editors.remove_if(is_key);
            link.heard_editors.insert(key);
            return;
        case connection_verdict::no_answer:
            if (link.heard_editors.contains(key)) return;  // busy: its game thread answers later
            break;
        case connection_verdict::not_an_editor:
            link.heard_editors.remove_if(is_key);
            break;
        case connection_verdict::refused:
            break;
        }
        newly_marked = link.unanswering_editors.insert(key) && link.routed_pid == key.pid;
    }
    // Silence may still be an editor busy from its first moment: the health thread's next route
    // prefers another editor, without taking the busy hold from this one now.
    if (!newly_marked || verdict == connection_verdict::no_answer) return;
    const std::string what =
        verdict == connection_verdict::refused ? "refuses connections" : "is answered by another program";
    log_line("editor pid=" + std::to_string(key.pid) + " " + what + " on port " + std::to_string(key.port) +
             " -- preferring another editor of the project if one is running");
    route_to_editor_or_none();
}

bool routed_editor_alive() {
    int pid;
    bool rejected;
    {
        std::lock_guard lock(routing_mutex());
        pid = link_state().routed_pid;
        rejected = link_state().rejected_editor_pids.contains(pid);
    }
    if (pid > 0 && rejected) return false;
    if (pid > 0) return process_alive(pid) && !routed_pid_reused(pid);
    if (settings().explicit_url) return editor_reachable().load();
    return false;
}

bool routed_pid_reused(int pid) {
    std::uint64_t routed_start = 0;
    {
        std::lock_guard lock(routing_mutex());
        if (pid <= 0 || link_state().routed_pid != pid) return false;
        routed_start = link_state().routed_start;
    }
    if (routed_start == 0) return false;
    const std::uint64_t start = platform::process_start_time(pid);
    if (start == 0 || start == routed_start) return false;
    bool inserted = false;
    {
        std::lock_guard lock(routing_mutex());
        editor_link_state& link = link_state();
        if (link.routed_pid == pid) inserted = link.left_behind_instances.insert({pid, link.routed_started});
    }
    if (inserted) log_line("Routed editor pid=" + std::to_string(pid) + " has ended; its pid now belongs to another process");
    return true;
}

std::string live_editors_text() {
    std::string text;
    for (const auto& instance : scan_editor_instances()) {
        text += "\n  - pid " + std::to_string(instance.pid) + "  port " + std::to_string(instance.port) +
                "  project '" + to_valid_utf8(instance.project_name) + "'";
        if (!instance.uproject_path.empty()) text += "  (" + to_valid_utf8(instance.uproject_path) + ")";
    }
    return text;
}

std::string project_not_open_message() {
    const std::string& uproject = settings().working_dir_uproject;
    return "This MCP server's working directory belongs to Unreal project '" + path_stem_text(uproject) + "' (" +
           to_valid_utf8(uproject) +
           "), but no running editor has it open. Set DRAVIK_PROJECT=<name> or DRAVIK_INSTANCE=<pid> in this "
           "server's env to target one of these on purpose, or DRAVIK_ANY_PROJECT=1 to turn this check off. "
           "Live editors:" +
           live_editors_text();
}

std::string editor_exe_path() {
    if (!settings().ue_exe_override.empty()) return settings().ue_exe_override;
    std::lock_guard lock(routing_mutex());
    return link_state().learned_exe_path;
}

std::string project_uproject_path() {
    if (!settings().uproject_override.empty()) return settings().uproject_override;
    std::lock_guard lock(routing_mutex());
    return link_state().learned_uproject_path;
}

}  // namespace dravik_proxy
