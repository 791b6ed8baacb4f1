// The steps build.run, build.package and build.cook share: reading the call's arguments, resolving
// the project and the engine, refusing texts that cmd would interpret, and starting the launcher
// of a background run.
#pragma once

#include <initializer_list>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "src/json.h"
#include "src/replies.h"

namespace dravik_proxy {

// True only for a JSON true.
bool bool_argument(const json& arguments, const char* key);

// What every starting tool needs first: the project file (the "project" argument, else the routed
// or configured project, made absolute), the engine root and the engine script the run calls.
struct build_inputs {
    std::string project;
    std::string engine_root;
    std::string script;
};
enum class engine_script { build_bat, run_uat };
// Nothing, with the tool's refusal in `error`, when one of them is unknown or missing.
std::optional<build_inputs> resolve_build_inputs(const json& arguments, engine_script which, std::string& error);

// Empty on a Windows host; elsewhere the plain refusal of a tool that runs the engine's Windows
// build scripts, which no other host can run (the toolchain checks would only list Visual Studio).
std::string windows_host_refusal(const std::string& tool);

// A string-array argument: nothing when absent or not an array; `error` set when a member is not a
// string.
std::vector<std::string> string_array_argument(const json& arguments, const char* key, bool& bad_member);

// Characters that cmd interprets inside a .bat launcher even between double quotes (or that end
// the quoting): " & | < > ^ % and line breaks.
bool has_cmd_metacharacter(const std::string& text);
// The refusal of the first argument (a name and its values) that holds one of them; empty when
// every value may pass.
using named_argument_values = std::pair<const char*, std::vector<std::string>>;
std::string cmd_metacharacter_refusal(std::initializer_list<named_argument_values> arguments);

// The preflight came back with "ok" false and the caller did not ask to skip it.
bool toolchain_blocks(const std::optional<json>& preflight, bool skip_toolchain_check);

struct CompileLockDecision;
// The refusal when another holder has the project's compile lock.
std::string compile_lock_busy_text(const CompileLockDecision& decision);

struct launched_build {
    std::string task_id;
    std::string log;
    std::string rc;
    std::string bat;
    int pid = 0;
    std::string error;  // the tool error text when nothing was started
};

// Writes build-<id>.bat for the engine script and starts it detached through cmd with its output
// in build-<id>.log. `start_failure` is the tool's text when the start fails.
launched_build launch_build(const std::string& script, const std::vector<std::string>& script_arguments,
                            const std::string& start_failure);

// The members every starting tool writes into the record of a run it started.
json started_build_record(const launched_build& build, const std::string& kind, const std::string& project,
                          const std::string& target, const std::string& platform, const std::string& configuration,
                          bool holds_lock, const std::optional<json>& preflight);

// The reply of a started run: the task-created reply when the client speaks MCP tasks, else the
// payload as a tool result.
std::string started_build_reply(const json& request, const std::string& task_id, const json& payload);

}  // namespace dravik_proxy
