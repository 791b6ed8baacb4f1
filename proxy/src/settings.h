// The process-wide settings of the proxy, filled once at start from the environment and read-only
// afterwards (tests set them directly).
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace dravik_proxy {

// Waits and intervals of the background work; the defaults are the product's, tests shorten them.
struct timing_settings {
    int health_start_delay_ms = 3000;
    int health_cycle_ms = 1000;
    int health_route_every_cycles = 5;
    int health_probe_limit_ms = 3000;
    double editor_instructions_limit_s = 5.0;
    double initialize_limit_s = 5.0;
    double task_watch_limit_s = 5.0;
    double duplicate_call_window_s = 3.0;
};

struct proxy_settings {
    std::string editor_url_text;  // DRAVIK_URL as given
    bool explicit_url = false;
    std::string project_filter;  // DRAVIK_PROJECT, lower-cased
    int instance_pid = 0;        // DRAVIK_INSTANCE
    bool any_project = false;    // DRAVIK_ANY_PROJECT
    std::string working_dir_uproject;
    std::string working_dir_project;  // stem of working_dir_uproject, lower-cased
    std::string ue_exe_override;
    std::string uproject_override;
    std::string crash_dump_path_override;
    std::string engine_root_override;
    std::int64_t compile_lock_ttl_s = 1800;
    bool split_editor_query = false;
    std::set<std::string> editor_action_allowlist;
    std::set<std::string> editor_action_denylist;
    std::string skills_dir;
    std::string skills_installer_path;
    double request_timeout_s = 120.0;
    double stale_nudge_s = 30.0;
    std::string session_id;
    timing_settings timing;
};

proxy_settings& settings();

// The variable's value, read now; the empty text when it is unset.
std::string env_or_empty(const char* name);

// DRAVIK_PROXY_TIMEOUT_S: seconds in (0, 86400], else 120 with a warning line.
double read_request_timeout();
// DRAVIK_STALE_NUDGE_S: a positive number of seconds, else 30.
double read_stale_nudge_seconds();
// A comma-separated list of editor action names: trimmed, lower-cased, empty items dropped.
std::set<std::string> read_action_list_env(const char* name);
// DRAVIK_ANY_PROJECT semantics: true unless empty, "0", "false" or "no" (ASCII case ignored).
bool parse_any_project(const std::string& value);
// DRAVIK_INSTANCE semantics: the leading integer, 0 when unset, empty, not a number or out of range.
int parse_instance_pid(const std::string& value);

// Reads the environment settings of the entry (routing inputs, overrides, action lists) into
// settings(); the working-directory project is looked up too. The two timing variables are read
// separately (read_request_timeout, read_stale_nudge_seconds), before everything else.
void load_settings_from_environment();

// Text of three hexadecimal parts: system time in 100 ns ticks, steady clock in ns, an address.
std::string make_session_id();

}  // namespace dravik_proxy
