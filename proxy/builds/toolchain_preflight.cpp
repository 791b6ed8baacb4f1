/*
 * Runs the host checks of a phase, starts the automatic fixes and caches the resulting state by
 * phase and engine root. The cache mutex is held for the lookup and again for the store, but not
 * during the slow checks and launches between them. The fixes must start before the state is
 * built, because launch_auto_fixes edits the issues in place and the state should carry their
 * statuses. toolchain_preflight_for_platform wraps this for callers that want an empty result
 * instead of an exception.
 */
#include "builds/toolchain_preflight.h"

#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "builds/build_records.h"
#include "builds/toolchain_fix_jobs.h"
#include "builds/toolchain_gates.h"
#include "builds/toolchain_issues.h"
#include "builds/toolchain_utils.h"
#include "src/clock.h"
#include "src/health.h"
#include "src/paths.h"
#include "src/replies.h"
#include "src/text_utils.h"

namespace dravik_proxy {
namespace toolchain_preflight {

// A state whose check began at 100 is reused at 159 and replaced at 160. A problem repaired in
// between is still reported until then, unless the cache is cleared.
constexpr double cache_lifetime_s = 60.0;
const char* const host_platform_name = "Win64";

struct cache_entry {
    // Taken from the steady clock so that a change of the wall clock cannot stretch or shorten the
    // entry's age.
    double checked_on_steady_clock = 0.0;
    json state;
};

std::mutex& cache_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Touch the returned map only while holding cache_mutex().
std::map<std::string, cache_entry>& cache() {
    static std::map<std::string, cache_entry> entries;
    return entries;
}

// A missing key or a non-object gives empty text, but a member of another type still raises.
std::string text_or_empty(const json& object, const char* key) {
    return object.is_object() ? object.value(key, std::string()) : std::string();
}

}  // namespace toolchain_preflight

json make_preflight_state(const std::string& platform, const std::string& phase, const json& issues,
                          const json& fix_jobs, const json& env) {
    json state{{"fix_jobs", fix_jobs},
               {"issues", issues},
               {"ok", no_blocking_issues(issues)},
               {"phase", phase},
               {"platform", platform}};
    if (env.is_object() && !env.empty()) state["env"] = env;
    state["checked_at"] = now_seconds();
    return state;
}

json run_toolchain_preflight(const std::string& phase, const std::string& engine_root,
                             const std::string& instances_dir) {
    using namespace toolchain_preflight;
    // Only the exact text "0" switches the checks off. This comes before the cache lookup, so the
    // empty state is not stored.
    if (env_or_empty("DRAVIK_TOOLCHAIN_PREFLIGHT") == "0") {
        return make_preflight_state(host_platform_name, phase, json::array(), json::array(), json::object());
    }
    const std::string key = std::string(host_platform_name) + "|" + phase + "|" + engine_root;
    const double started = steady_seconds();
    {
        // The lock ends with this block. Two threads that both miss will both run the checks; the
        // records of the fix jobs then keep a recent or running fix from being started again.
        std::lock_guard lock(cache_mutex());
        const auto found = cache().find(key);
        if (found != cache().end() && started - found->second.checked_on_steady_clock < cache_lifetime_s) {
            return found->second.state;
        }
    }
    host_check_result checked = windows_host_checks(phase, engine_root);
    const json fix_jobs = launch_auto_fixes(checked.issues, instances_dir);
    json state = make_preflight_state(host_platform_name, phase, checked.issues, fix_jobs, checked.env);
    std::lock_guard lock(cache_mutex());
    // The age counts from before the checks: if they took 20 seconds, the entry serves for 40
    // more. An exception above skips this store, so the next call checks afresh.
    cache()[key] = cache_entry{started, state};
    return state;
}

std::optional<json> toolchain_preflight_for_platform(const std::string& phase, const std::string& engine_root,
                                                     const std::string& platform) {
    if (platform != toolchain_preflight::host_platform_name) return std::nullopt;
    try {
        return run_toolchain_preflight(phase, engine_root, path_to_utf8(instances_dir()));
    } catch (const std::exception& error) {
        log_line(std::string("toolchain preflight failed: ") + to_valid_utf8(error.what()));
        return std::nullopt;
    }
}

// A preflight already past its lookup still stores its result after this.
void clear_preflight_cache() {
    std::lock_guard lock(toolchain_preflight::cache_mutex());
    toolchain_preflight::cache().clear();
}

// An id can appear in two groups: a blocking msvc_missing left to the user gives "blocking now:
// msvc_missing; needs the user: msvc_missing".
std::string toolchain_summary_line(const json& preflight, const json& findings) {
    using toolchain_preflight::text_or_empty;
    std::vector<std::string> blocking;
    std::vector<std::string> automatic;
    std::vector<std::string> for_user;
    const json issues = preflight.is_object() ? preflight.value("issues", json::array()) : json::array();
    for (const auto& issue : issues) {
        const std::string id = text_or_empty(issue, "id");
        if (text_or_empty(issue, "severity") == "blocking") blocking.push_back(id);
        const json fix = issue.is_object() ? issue.value("fix", json::object()) : json::object();
        const std::string mode = text_or_empty(fix, "mode");
        if (mode == "auto") automatic.push_back(id);
        if (mode == "user") for_user.push_back(id);
    }
    // A set, so an id found several times is named once, in sorted order.
    std::set<std::string> found;
    if (findings.is_array()) {
        for (const auto& finding : findings) {
            const bool named = finding.is_object() && finding.contains("id") && finding["id"].is_string();
            // A finding without a text id still counts as found, under the name "None".
            found.insert(named ? finding["id"].get<std::string>() : std::string("None"));
        }
    }
    std::vector<std::string> parts;
    if (!found.empty()) parts.push_back("found " + join_strings({found.begin(), found.end()}, ", "));
    if (!blocking.empty()) {
        parts.push_back("blocking now: " + join_strings(blocking, ", "));
    } else if (!found.empty()) {
        // Needs findings but no blocking issue: the logs show a failure that the host checks no
        // longer see.
        parts.emplace_back("preflight passes now \u2014 likely already fixed, retry");
    }
    if (!automatic.empty()) parts.push_back("auto-fixing: " + join_strings(automatic, ", "));
    if (!for_user.empty()) parts.push_back("needs the user: " + join_strings(for_user, ", "));
    return parts.empty() ? std::string("toolchain OK") : join_strings(parts, "; ");
}

void startup_toolchain_check() {
    // A detached thread must not let an exception end the process.
    try {
        // An editor that answers has evidently started, so the launch checks are skipped.
        if (probe_editor_health()) return;
        // Besides reporting, this starts the automatic fixes, so an installer prompt can appear at
        // start-up.
        const auto state = toolchain_preflight_for_platform("launch", engine_root(), "Win64");
        if (state && !state->value("issues", json::array()).empty()) {
            log_line("toolchain: " + toolchain_summary_line(*state, json::array()));
        }
    } catch (const std::exception& error) {
        log_line(std::string("toolchain preflight failed: ") + to_valid_utf8(error.what()));
    }
}

}  // namespace dravik_proxy
