// The toolchain preflight: the host checks of one phase with their automatic fixes started, cached
// per phase and engine root for a minute, and the one-line summary of its state.
#pragma once

#include <string>

#include "src/json.h"

namespace dravik_proxy {

// Runs the checks (or answers from the cache) and starts the automatic fixes. Exceptions of the
// checks and fixes propagate. DRAVIK_TOOLCHAIN_PREFLIGHT=0 switches the checks off.
json run_toolchain_preflight(const std::string& phase, const std::string& engine_root,
                             const std::string& instances_dir);
json make_preflight_state(const std::string& platform, const std::string& phase, const json& issues,
                          const json& fix_jobs, const json& env);
void clear_preflight_cache();
// "toolchain OK", or what is found, blocking, being fixed and left to the user.
std::string toolchain_summary_line(const json& preflight, const json& findings);
// Body of the start-up thread: a launch preflight, logged, when no editor answers.
void startup_toolchain_check();

}  // namespace dravik_proxy
