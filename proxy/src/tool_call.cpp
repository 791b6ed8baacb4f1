/*
 * Answers one tools/call request with one reply text. The member names are brought to a single
 * spelling, then a tool found in the local table is answered in this process; every other name
 * passes editor selection, the read/build split, the repeat guard and the action lists, in that
 * order, before it is forwarded. When the forward gives an empty reply, the answer is worked out
 * from the state it left behind (refusal, cut-off, timeout, routed process), so that state has to
 * be read before another forward replaces it. The memory of the last call is a plain variable
 * without a lock.
 */
#include "src/tool_call.h"

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "builds/build_tools.h"
#include "pak/packaged_build_tool.h"
#include "profile/profile_tool.h"
#include "crash/crash_hint.h"
#include "crash/crash_restart.h"
#include "crash/crash_tools.h"
#include "builds/toolchain_gates.h"
#include "src/background_calls.h"
#include "src/clock.h"
#include "src/forwarding.h"
#include "src/http_client.h"
#include "src/json_members.h"
#include "src/json_write.h"
#include "src/offline_tools.h"
#include "src/process_info.h"
#include "src/replies.h"
#include "src/routing.h"
#include "src/settings.h"
#include "src/text_utils.h"
#include "src/time_utils.h"
#include "src/tool_list.h"

namespace dravik_proxy {
namespace {

// Spelled trimmed and in lower case, because is_build_action compares them exactly with normalized
// text. The error text for editor_build_query names both actions too, so a new entry here has to
// be added there as well.
constexpr std::array<std::string_view, 2> editor_build_actions = {"live_compile", "trigger_build"};

// The tool call that ran last: sent on to the editor (whatever it answered), or answered by the
// proxy itself. Only a call that repeats it is refused: once another call has run, the earlier
// result may be stale. A refused call ran nothing and leaves it as it was.
struct ran_call {
    std::string key;  // empty for a call without a duplicate-call key and for a proxy-local tool
    // A steady_seconds() reading taken before the forward, so the duplicate window counts from the
    // start of the call and not from its answer: with a 30 s window, a call that took 20 s is
    // guarded for another 10 s.
    double started = 0;
};
// Unset until a first call has run. An unset value and one with an empty key both mean that the
// next call repeats nothing.
std::optional<ran_call> last_call;

// The comparison is strict: with a window of 10 s, a call started at 100 is refused at 109.9 and
// runs again at 110, and a window of 0 turns the guard off.
bool repeats_last_call(const std::string& key) {
    if (key.empty() || !last_call || last_call->key != key) return false;
    return steady_seconds() - last_call->started < settings().timing.duplicate_call_window_s;
}

// Expects text that went through normalized_action; a raw "Live_Compile" would not match.
bool is_build_action(const std::string& normalized) {
    for (std::string_view action : editor_build_actions) {
        if (normalized == action) return true;
    }
    return false;
}

// The editor reads the action as text also when it is given as a number or a boolean.
std::optional<std::string> action_named_by(const json& arguments) {
    if (!arguments.is_object()) return std::nullopt;
    const auto action = arguments.find("action");
    if (action == arguments.end()) return std::nullopt;
    if (action->is_string()) return action->get<std::string>();
    // dump() gives the JSON spelling, so 5 becomes "5" and true becomes "true".
    if (action->is_number() || action->is_boolean()) return action->dump();
    return std::nullopt;
}

// The arguments of a call that gives none.
const json& no_arguments() {
    // Static, because handle_tools_call keeps a pointer to it for the whole call and a temporary
    // would be gone by then.
    static const json none = json::object();
    return none;
}

// -32602 is the JSON-RPC code for invalid params. The call is refused because two spellings of one
// member leave it open which value would be checked and which would be used.
std::string spelled_twice_error(const json& id, const std::string& member) {
    return jsonrpc_error(id, -32602,
                         "Invalid params: " + member + " is given more than once in different letter case");
}

using local_handler = std::function<std::string(const json&)>;

// The match is exact, including letter case. Nothing returned means that the call goes on towards
// the editor.
std::optional<local_handler> proxy_local_tool(const std::string& name) {
    // Built on the first call and kept. Calls may also come from the background worker, and the
    // language guarantees that a static local is initialized once even when threads race for it.
    static const std::vector<std::pair<std::string, local_handler>> table = {
        {"crash.get_dump", handle_crash_get_dump},
        {"crash.restart_editor", handle_crash_restart_editor},
        {"build.run", handle_build_run},
        {"build.status", handle_build_status},
        {"build.cancel", handle_build_cancel},
        {"build.package", [](const json& request) { return handle_build_package(request, "package"); }},
        {"build.cook", [](const json& request) { return handle_build_package(request, "cook"); }},
        {"profile.analyze", handle_profile_analyze},
        {"pak.inspect", handle_pak_inspect},
    };
    for (const auto& [tool, handler] : table) {
        if (tool == name) return handler;
    }
    return std::nullopt;
}

std::string timeout_text() { return number_text(settings().request_timeout_s); }

// Reports a failed tool inside a successful JSON-RPC result: isError marks the failure, the text
// is for reading, and the same facts stand under `key` in structuredContent for a program to pick
// up.
std::string error_with_structure(const json& id, const std::string& text, const char* key, const json& value) {
    json result = json::object();
    result["content"] = json::array({json{{"type", "text"}, {"text", text}}});
    result["structuredContent"] = json{{key, value}};
    result["isError"] = true;
    return jsonrpc_result(id, result);
}

// A hint that is not an object, or a member that is missing or not a string, gives the fallback,
// so the crash text can be built from a partial hint.
std::string hint_member(const json& hint, const char* key, const char* fallback) {
    if (hint.is_object()) {
        const auto member = hint.find(key);
        if (member != hint.end() && member->is_string()) return member->get<std::string>();
    }
    return fallback;
}

std::string crash_detected_text(const json& hint) {
    return "A CRASH WAS DETECTED. error_message=" + hint_member(hint, "error_message", "") +
           ", crash_origin=" + hint_member(hint, "crash_origin", "unknown") +
           ", top_module=" + hint_member(hint, "top_module", "") +
           ". Call crash.get_dump for the full stack. PAUSE and report to the user if crash_origin is not exactly "
           "'game'.";
}

// The editor had the call and gave no answer: it is never sent again, and the agent is told that it
// may have run.
std::string cut_off_answer(const json& id, const std::string& name) {
    // last_forward_cut_off() is set into the middle of the sentence as a clause, so this function
    // may be called only when it is not empty; answer_without_reply checks that.
    const std::string text = "Tool '" + name + "' was sent, but " + last_forward_cut_off() +
                             " before it answered. The tool MAY HAVE RUN in the editor; it was sent to no other "
                             "editor. Check the project's state (once the editor runs: dravik_status, or the "
                             "action's own status/poll query) before calling it again.";
    if (const auto hint = fresh_crash_hint()) {
        return error_with_structure(id, text + "\n\n" + crash_detected_text(*hint), "crash_hint", *hint);
    }
    return tool_error_text(id, text);
}

// The answer when the forward gave nothing.
std::string answer_without_reply(const json& id, const std::string& name, const json& arguments) {
    // The checks run from what is known for certain about this forward to what must be inferred
    // from the process. Refused, unrelayable and cut-off come before the offline branch, so a call
    // that may have run in the editor is reported as such and not quietly answered from disk.
    if (const std::string& refusal = last_forward_refusal(); !refusal.empty()) {
        std::string text = "Tool '" + name + "' was not run: " + refusal;
        // Closes the sentence so that advice can follow it. back() is valid even for a short
        // refusal, since the text starts with a fixed prefix.
        if (text.back() != '.') text += '.';
        // The editor's own refusal says what to do; the bare status does not.
        if (refusal == too_large_for_editor_text) text += " Send smaller arguments or split the work over several calls.";
        return tool_error_text(id, text);
    }
    if (const std::string& unrelayable = last_forward_unrelayable(); !unrelayable.empty()) {
        return tool_error_text(id, "The Unreal Editor answered tool '" + name +
                                       "', but its reply could not be relayed (" + unrelayable +
                                       "). The tool MAY HAVE RUN in the editor: check state (dravik_status, or the "
                                       "action's own status/poll query) before calling it again.");
    }
    if (!last_forward_cut_off().empty()) return cut_off_answer(id, name);
    // The offline query tools still have an answer without an editor, so this comes before the
    // messages that tell the user to open or start one.
    if (offline_namespaces_enabled() && is_offline_query_tool(name)) {
        return handle_offline_query(id, name, arguments);
    }
    if (last_selection_outcome().working_dir_project_not_open) return tool_error_text(id, project_not_open_message());
    // Not sent: the editor did not answer who it is in time, so the tool cannot have run.
    const bool not_sent = last_forward_not_sent();
    // Must be tested before the plain busy case below: there the tool may still be running, here a
    // repeat is harmless because nothing was sent.
    if (editor_busy() && not_sent) {
        return tool_error_text(
            id, "Unreal Editor is busy (process alive, game thread blocked -- e.g. a map load, shader compile or "
                "Live Coding). Tool '" +
                    name + "' was NOT sent: the editor did not answer within " + timeout_text() +
                    "s, so the tool did not run. Call it again once the editor answers.");
    }
    if (editor_busy()) {
        return tool_error_text(
            id, "Unreal Editor is busy (process alive, game thread blocked -- e.g. a map load, shader compile or "
                "Live Coding). Tool '" +
                    name + "' did not answer within " + timeout_text() +
                    "s and MAY STILL BE RUNNING in the editor. Check state (dravik_status, or the action's own "
                    "status/poll query) before retrying; do not blindly re-send a mutating call.");
    }
    // Copied under the lock, so the mutex is not held while the process is looked up.
    int routed_pid;
    {
        std::lock_guard lock(routing_mutex());
        routed_pid = link_state().routed_pid;
    }
    // A pid below 1 stands for no routed process and proves nothing about one having ended, so it
    // is not looked up.
    const bool gone = routed_pid >= 1 && !process_alive(routed_pid);
    // The editor counts as not running when the call was not sent, when the forward ended in
    // something other than a timeout, or when the routed process is gone. What remains is a sent
    // call that timed out without a known dead process: with routed_pid 0, `gone` is false and the
    // timeout message at the end is used.
    if (not_sent || last_forward_outcome() != http_timed_out || gone) {
        // A fresh crash explains the missing editor best, so it is reported before a toolchain
        // diagnosis is asked for.
        if (const auto hint = fresh_crash_hint()) {
            const std::string text = "Dravik MCP is not available (Unreal Editor not running). Tool '" + name +
                                     "' cannot execute.\n\n" + crash_detected_text(*hint);
            return error_with_structure(id, text, "crash_hint", *hint);
        }
        const std::string message =
            "Dravik MCP is not available (Unreal Editor not running). Tool '" + name +
            "' cannot execute. Start the editor and try again. If the editor was closed for a C++ build, restart "
            "it: Dravik tools reappear automatically (tools/list_changed), no MCP reconnect needed.";
        if (const auto diagnosis = toolchain_launch_diagnosis()) {
            return error_with_structure(id, message + "\n\n" + toolchain_diagnosis_text(*diagnosis),
                                        "toolchain_diagnosis", *diagnosis);
        }
        return tool_error_text(id, message);
    }
    return tool_error_text(id, "Tool '" + name + "' timed out after " + timeout_text() +
                                   "s waiting for the Unreal Editor. The request may still complete in the "
                                   "editor. Check state (dravik_status, or the action's own status/poll query) "
                                   "before retrying; set DRAVIK_PROXY_TIMEOUT_S to allow longer calls.");
}

}  // namespace

// Compares the whole name in lower case, so "Editor.Query" matches and "editor_read_query" does
// not; handle_tools_call renames the split tools before it relies on this.
bool targets_editor_namespace(const std::string& tool_name) {
    const std::string lowered = to_lower_ascii(tool_name);
    return lowered == "editor_query" || lowered == "editor.query";
}

// " Live_Compile " becomes "live_compile". Text made of blanks alone is kept as it is, so the
// result is empty only for an empty action.
std::string normalized_action(const std::string& action) {
    const std::string trimmed = trim_blanks(action);
    return to_lower_ascii(trimmed.empty() ? action : trimmed);
}

// An empty key means that the guard does not apply: the request or its params is not an object, or
// the name is missing, empty or not a string.
std::string call_dedupe_key(const json& request) {
    if (!request.is_object()) return {};
    const auto params = request.find("params");
    if (params == request.end() || !params->is_object()) return {};
    const auto name = params->find("name");
    if (name == params->end() || !name->is_string() || name->get_ref<const std::string&>().empty()) return {};
    // The name and a digest of the arguments' text: arguments can be megabytes (an image, a
    // script), and the key is held for the whole window.
    const auto arguments = params->find("arguments");
    // The name is written as quoted JSON, so its closing quote separates it from the digest
    // whatever the name contains. A call without arguments gets the same key as one with {}.
    return name->dump() + " " + compact_json_digest(arguments == params->end() ? no_arguments() : *arguments);
}

// Asks without recording, so it can be called before the request is handled.
bool is_duplicate_call(const json& request) { return repeats_last_call(call_dedupe_key(request)); }

// Describes the forward that ran last: a timeout alone could also be a dead editor, so the routed
// process must be alive as well.
bool editor_busy() { return last_forward_outcome() == http_timed_out && routed_editor_alive(); }

// Overwrites the remembered key with an empty one: after call A, a local tool and A again, the
// second A runs.
void note_unguarded_tool_call() { last_call = ran_call{}; }

void reset_recent_calls_for_tests() { last_call.reset(); }

std::size_t recent_call_count() { return last_call && !last_call->key.empty() ? 1 : 0; }

std::string handle_tools_call(json request) {
    // Copied before the request is changed, since every error reply below needs it.
    const json id = message_id(request);
    // The editor reads these members in any letter case; the request that is checked is the one
    // that is sent, with one spelling each.
    json& forward = request;
    // Each level is respelled before it is looked up, so the exact-name lookups that follow also
    // find "Params" or "NAME".
    if (!spell_member_as(forward, "params")) return spelled_twice_error(id, "params");
    if (!forward.contains("params")) forward["params"] = json::object();
    json& params = forward["params"];
    if (!params.is_object()) return jsonrpc_error(id, -32602, "tools/call requires params to be an object");
    if (!spell_member_as(params, "name")) return spelled_twice_error(id, "params.name");
    if (!spell_member_as(params, "arguments")) return spelled_twice_error(id, "params.arguments");
    // Serves the message texts; it is not written into the request. A call without a name gets an
    // empty key and is not held back by the repeat guard.
    std::string name = "unknown";
    if (const auto found = params.find("name"); found != params.end()) {
        if (!found->is_string()) return jsonrpc_error(id, -32602, "tools/call requires params.name to be a string");
        name = found->get<std::string>();
    }
    // Points into the request or at the shared empty object, so large arguments are not copied.
    const json* arguments = &no_arguments();
    if (const auto found = params.find("arguments"); found != params.end() && !found->is_null()) {
        if (!spell_member_as(*found, "action")) return spelled_twice_error(id, "params.arguments.action");
        arguments = &*found;
    }

    // Comes before editor selection, so these tools work with no editor open and are untouched by
    // the editor policies below.
    if (const auto handler = proxy_local_tool(name)) {
        // The loop counted a call it gave to the background worker when it queued it, in the order
        // the client sent it; the guard's memory belongs to the loop's thread.
        if (!on_background_worker()) note_unguarded_tool_call();
        return (*handler)(forward);
    }

    // With an explicit URL the target is given and no editor has to be selected.
    if (!settings().explicit_url) {
        int routed_pid;
        {
            std::lock_guard lock(routing_mutex());
            routed_pid = link_state().routed_pid;
        }
        // Selection runs only while nothing is routed, and outside the lock taken for reading the
        // pid.
        if (routed_pid == 0) {
            const selection_outcome outcome = route_to_editor_or_none();
            // With several editors and no choice among them the call is refused, because a tool
            // run in the wrong project could change it.
            if (outcome.several_editors_unselected) {
                return tool_error_text(id,
                                       "Multiple Unreal editors are running and none is selected for this MCP "
                                       "server. Set DRAVIK_PROJECT=<name> or DRAVIK_INSTANCE=<pid> in this "
                                       "server's env. Live editors:" +
                                           live_editors_text());
            }
            // The project's offline answers do not need its editor.
            if (outcome.working_dir_project_not_open &&
                !(offline_namespaces_enabled() && is_offline_query_tool(name))) {
                return tool_error_text(id, project_not_open_message());
            }
        }
    }

    const std::optional<std::string> action = action_named_by(*arguments);
    if (name == "editor_read_query" || name == "editor_build_query") {
        const std::string action_text = json_string_arg(*arguments, "action");
        if (action_text.empty()) {
            return tool_error_text(id, "Tool '" + name + "' requires an 'action' string argument.");
        }
        const bool build = is_build_action(normalized_action(action_text));
        if (name == "editor_read_query" && build) {
            return tool_error_text(id, "Tool '" + name +
                                           "' is read-only. Use the build-capable editor-open preset if you "
                                           "intentionally want '" +
                                           action_text + "'.");
        }
        if (name == "editor_build_query" && !build) {
            return tool_error_text(id, "Tool '" + name +
                                           "' only supports build actions (live_compile, trigger_build). Use "
                                           "'editor_read_query' for diagnostics and logs.");
        }
        // The editor is sent its own tool name, while `name` keeps the caller's for messages. The
        // member exists already, so nothing is inserted and `arguments` still points at the same
        // value. It must happen before the key and the action lists below, which read the name
        // from params.
        params["name"] = "editor_query";
    } else if (targets_editor_namespace(name) && settings().split_editor_query && action && !action->empty() &&
               is_build_action(normalized_action(*action))) {
        return tool_error_text(id,
                               "Generic 'editor_query' is not available in split-editor mode for build actions. Use "
                               "'editor_build_query' from the build-capable preset for '" +
                                   *action + "'.");
    }

    // Taken after the rename, so editor_read_query and editor_query with the same arguments count
    // as the same call.
    const std::string dedupe_key = call_dedupe_key(forward);
    if (repeats_last_call(dedupe_key)) {
        return tool_error_text(id, "Tool '" + name +
                                       "' with the same arguments was just called. Reuse the previous result and "
                                       "answer the user instead of repeating the same call.");
    }

    // Reads the name from params and not from `name`, so a call that came in as editor_read_query
    // or editor_build_query is held to the lists too.
    if (targets_editor_namespace(json_string_arg(params, "name")) && action && !action->empty()) {
        const std::string key = normalized_action(*action);
        const auto& allow = settings().editor_action_allowlist;
        // An empty allowlist allows every action. The denylist is checked afterwards, so an action
        // on both lists is blocked. Entries match only in the trimmed, lower-case form.
        if (!allow.empty() && allow.count(key) == 0) {
            return tool_error_text(id, "Dravik editor action '" + *action +
                                           "' is blocked by this preset. Switch to the build-capable "
                                           "editor-open preset if you want mutating editor actions.");
        }
        if (settings().editor_action_denylist.count(key) != 0) {
            return tool_error_text(id, "Dravik editor action '" + *action +
                                           "' is blocked by this preset. Use the build-capable editor-open "
                                           "preset when you intentionally want compile or build actions.");
        }
    }

    // Recorded once all refusals are behind and before the forward, so a call that fails or times
    // out is remembered like one that succeeded.
    last_call = ran_call{dedupe_key, steady_seconds()};

    std::string reply = forward_to_editor(forward, settings().request_timeout_s);
    if (!reply.empty()) return attach_crash_hint(std::move(reply));
    return answer_without_reply(id, name, *arguments);
}

// Unwraps two layers: the JSON-RPC result, then the JSON text inside its first content item. The
// forward replaces the last_forward_* state that answer_without_reply reads, while last_call stays
// as it was.
std::optional<json> call_editor_action(const std::string& action, double limit_s) {
    const json request = {
        {"jsonrpc", "2.0"},
        {"id", "dravik-proxy-" + action},
        {"method", "tools/call"},
        {"params", {{"name", "editor_query"}, {"arguments", {{"action", action}}}}},
    };
    const std::string reply = forward_to_editor(request, limit_s);
    if (reply.empty()) return std::nullopt;
    const json parsed = parse_json_or_discarded(reply);
    if (!parsed.is_object()) return std::nullopt;
    const auto result = parsed.find("result");
    if (result == parsed.end() || !result->is_object()) return std::nullopt;
    // A missing or non-boolean isError counts as success.
    if (const auto is_error = result->find("isError");
        is_error != result->end() && is_error->is_boolean() && is_error->get<bool>()) {
        return std::nullopt;
    }
    const auto content = result->find("content");
    if (content == result->end() || !content->is_array() || content->empty()) return std::nullopt;
    const json& first = content->front();
    if (!first.is_object() || !first.contains("text") || !first["text"].is_string()) return std::nullopt;
    // Text that is not JSON, or is JSON but not an object, such as "done" or [1], gives nothing.
    json action_result = parse_json_or_discarded(first["text"].get<std::string>());
    if (!action_result.is_object()) return std::nullopt;
    return action_result;
}

}  // namespace dravik_proxy
