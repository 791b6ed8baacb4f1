#include "src/settings.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/platform.h"
#include "src/constants.h"
#include "src/replies.h"
#include "src/routing.h"
#include "src/text_utils.h"

namespace dravik_proxy {

proxy_settings& settings() {
    static proxy_settings instance;
    return instance;
}

std::string env_or_empty(const char* name) { return platform::get_env(name).value_or(std::string()); }

double read_request_timeout() {
    const auto raw = platform::get_env("DRAVIK_PROXY_TIMEOUT_S");
    if (!raw || raw->empty()) return 120.0;
    const char* begin = raw->c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(begin, &end);
    const bool consumed = end != begin && *end == '\0';
    const bool valid = consumed && errno != ERANGE && !std::isnan(value) && value > 0.0 && value <= 86400.0;
    if (valid) return value;
    log_line("ignoring DRAVIK_PROXY_TIMEOUT_S='" + *raw + "': expected seconds in (0, 86400]; using 120s");
    return 120.0;
}

double read_stale_nudge_seconds() {
    const auto raw = platform::get_env("DRAVIK_STALE_NUDGE_S");
    if (!raw || raw->empty()) return 30.0;
    const char* begin = raw->c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(begin, &end);
    if (end == begin || errno == ERANGE || !std::isfinite(value) || value <= 0.0) return 30.0;
    return value;
}

std::set<std::string> read_action_list_env(const char* name) {
    std::set<std::string> result;
    const std::string value = env_or_empty(name);
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        const std::string item = trim_blanks(std::string_view(value).substr(start, comma - start));
        if (!item.empty()) result.insert(to_lower_ascii(item));
        start = comma + 1;
    }
    return result;
}

bool parse_any_project(const std::string& value) {
    const std::string lowered = to_lower_ascii(value);
    return !(lowered.empty() || lowered == "0" || lowered == "false" || lowered == "no");
}

int parse_instance_pid(const std::string& value) {
    if (value.empty()) return 0;
    return parse_c_int(value).value_or(0);
}

void load_settings_from_environment() {
    proxy_settings& s = settings();
    s.editor_url_text = env_or_empty("DRAVIK_URL");
    s.project_filter = to_lower_ascii(env_or_empty("DRAVIK_PROJECT"));
    s.instance_pid = parse_instance_pid(env_or_empty("DRAVIK_INSTANCE"));
    s.any_project = parse_any_project(env_or_empty("DRAVIK_ANY_PROJECT"));
    s.working_dir_uproject = find_working_dir_uproject();
    s.working_dir_project = s.working_dir_uproject.empty()
                                ? std::string()
                                : to_lower_ascii(path_to_utf8(path_from_utf8(s.working_dir_uproject).stem()));
    s.ue_exe_override = env_or_empty("DRAVIK_UE_EXE");
    s.uproject_override = env_or_empty("DRAVIK_UPROJECT");
    s.crash_dump_path_override = env_or_empty("DRAVIK_CRASH_DUMP_PATH");
    s.engine_root_override = env_or_empty("DRAVIK_UE_ROOT");
    if (s.engine_root_override.empty()) s.engine_root_override = env_or_empty("UE_ROOT");
    const std::string ttl = env_or_empty("DRAVIK_COMPILE_LOCK_TTL");
    if (!ttl.empty()) {
        if (auto value = parse_c_long_long(ttl)) s.compile_lock_ttl_s = *value;
    }
    s.explicit_url = !s.editor_url_text.empty() && s.editor_url_text != default_editor_url;

    s.split_editor_query = env_or_empty("DRAVIK_SPLIT_EDITOR_QUERY") == "1";
    // Test hook: end-to-end tests shorten the health cycle instead of waiting seconds for it.
    const auto cycle = parse_c_int(env_or_empty("DRAVIK_TEST_HEALTH_CYCLE_MS"));
    if (cycle && *cycle >= 1 && *cycle <= 60000) {
        s.timing.health_cycle_ms = *cycle;
        s.timing.health_start_delay_ms = 3 * *cycle;
    }
    s.editor_action_allowlist = read_action_list_env("DRAVIK_EDITOR_ACTION_ALLOWLIST");
    s.editor_action_denylist = read_action_list_env("DRAVIK_EDITOR_ACTION_DENYLIST");
}

std::string make_session_id() {
    static const char address_anchor = 0;
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100;
    const auto steady =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    char buffer[96];
    std::snprintf(buffer, sizeof(buffer), "%llx-%llx-%016llX", static_cast<unsigned long long>(ticks),
                  static_cast<unsigned long long>(steady),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&address_anchor)));
    return buffer;
}

}  // namespace dravik_proxy
