// tools/call: proxy-local tools, the call policies on the way to the editor, the forward, and the
// tool errors that explain a missing answer.
#pragma once

#include <optional>
#include <string>

#include "src/json.h"

namespace dravik_proxy {

// Takes the request over: it is sent on to the editor as it came, not copied.
std::string handle_tools_call(json request);
std::string call_dedupe_key(const json& request);
// Whether the request repeats the tool call that ran just before it, less than the duplicate window
// ago: that repeat is refused. Once any other tool call has run, the same call runs again.
bool is_duplicate_call(const json& request);
// A tool call that runs without passing the repeat guard (a proxy-local tool): the call after it
// repeats nothing.
void note_unguarded_tool_call();
bool editor_busy();
// Runs one action of the editor namespace through editor_query; the action's result object, or
// nothing. No routing check, no policies, no duplicate guard.
std::optional<json> call_editor_action(const std::string& action, double limit_s);

// Whether a tool name reaches the editor namespace's actions in the editor (which resolves tool
// names without regard to case and accepts ".query" for "_query").
bool targets_editor_namespace(const std::string& tool_name);
// The trimmed, lower-cased action used for set lookups.
std::string normalized_action(const std::string& action);

// Drops the duplicate-call memory (tests).
void reset_recent_calls_for_tests();
// How many calls the guard remembers (at most the one that ran last).
std::size_t recent_call_count();

}  // namespace dravik_proxy
