/*
 * Answers a crash.get_dump request with the crash record, a verdict on its freshness and the state
 * of the editor. The compact form trims a copy of the record, while the full form returns it whole
 * and adds a preview of the newest crash context. Fields about the dump become null when there is
 * no record, so the reply keeps its main keys either way. The editor's start time and the age
 * limits come from the crash hint code, but its watermark is not touched, so asking here does not
 * use up a pending hint.
 */
#include <cmath>

#include "crash/crash_context.h"
#include "crash/crash_dump.h"
#include "crash/crash_hint.h"
#include "crash/crash_tools.h"
#include "src/clock.h"
#include "src/editor_link.h"
#include "src/health.h"
#include "src/replies.h"
#include "src/time_utils.h"

namespace dravik_proxy {
namespace crash_get_dump_parts {

constexpr std::size_t compact_stack_lines = 25;

// Unlike record_text this passes on a value of any type, such as a numeric process id.
json member_or_null(const std::optional<json>& record, const char* key) {
    if (!record || !record->is_object()) return nullptr;
    const auto member = record->find(key);
    return member == record->end() ? json(nullptr) : *member;
}

// The 25 top frames of the stack, and a message that merely repeats the stack cut to its first line.
void compact_record(json& live) {
    const std::string stack = record_text(live, "stack_text", "");
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t at = stack.find('\n'); at != std::string::npos; at = stack.find('\n', from)) {
        pieces.push_back(stack.substr(from, at - from));
        from = at + 1;
    }
    // The rest after the last line feed is a piece too, so an empty stack yields one empty piece
    // and a closing line feed adds one to the count.
    pieces.push_back(stack.substr(from));
    // A stack of 30 lines keeps the first 25 and reports 5 omitted; exactly 25 stay untouched.
    if (pieces.size() > compact_stack_lines) {
        std::string kept;
        for (std::size_t i = 0; i < compact_stack_lines; ++i) kept += (i ? "\n" : "") + pieces[i];
        live["stack_text"] = kept + "\n... [" + std::to_string(pieces.size() - compact_stack_lines) +
                             " more frames omitted \xE2\x80\x94 call crash.get_dump with compact:false for the full stack]";
    }
    const std::string message = record_text(live, "error_message", "");
    // Compares with the full stack copied above, not the shortened one. Both texts must be
    // non-empty, because an empty string is found in every string. A message without a line feed
    // stays whole.
    if (!message.empty() && !stack.empty() &&
        (message.find(stack) != std::string::npos || stack.find(message) != std::string::npos)) {
        live["error_message"] = message.substr(0, message.find('\n'));
    }
    // Erasing an absent key does nothing, but the value must be an object, which the caller checks
    // first.
    live.erase("recent_log");
}

int routed_editor_pid() {
    // Held just long enough to copy the number; the probe of the editor runs later without this
    // lock.
    std::lock_guard lock(routing_mutex());
    return link_state().routed_pid;
}

}  // namespace crash_get_dump_parts

std::string handle_crash_get_dump(const json& request) {
    using namespace crash_get_dump_parts;
    const json id = message_id(request);
    const auto compact_flag = crash_tool_flag(request, "compact");
    // An empty flag means the argument had a wrong type, which is answered with an error and not
    // read as a default.
    if (!compact_flag) return tool_error_text(id, "crash.get_dump: 'compact' must be true or false.");
    const bool compact = *compact_flag;

    std::string parse_error;
    const auto mtime = crash_dump_mtime();
    const auto record = load_crash_record(&parse_error);
    // The file's write time stands in when the record has no usable timestamp. With neither, the
    // time is 0, but then there is no record and the age is not reported.
    const double dumped = crash_timestamp(record, mtime.value_or(0));
    const double age = static_cast<double>(unix_time_now()) - dumped;
    const auto started = crash_hint_editor_start();
    // A dump is fresh when it is young enough and not from before the running editor, less the
    // grace period. An unknown or negative start time drops the second condition.
    const bool fresh = record && age <= crash_hint_max_age_s && (!started || *started < 0 ||
                                                                 dumped >= *started - crash_hint_editor_grace_s);
    const json fields = record ? *record : json(nullptr);
    // Without a record the field is null; with one that lacks the member it is the fallback. This
    // keeps "no dump" apart from "dump without this detail".
    const auto text_or_null = [&](const char* key, const char* fallback) {
        return record ? json(record_text(fields, key, fallback)) : json(nullptr);
    };
    const std::string known_issue = record_text(fields, "known_issue", "");
    const int current_pid = routed_editor_pid();

    ordered_json payload;
    payload["source"] = "proxy";
    payload["has_fresh_dump"] = fresh;
    payload["is_fresh"] = fresh;
    payload["crash_origin"] = text_or_null("crash_origin", "unknown");
    payload["known_issue"] = record && !known_issue.empty() ? json(known_issue) : json(nullptr);
    payload["top_module"] = text_or_null("top_module", "");
    payload["origin_source"] = text_or_null("origin_source", "live_stack");
    payload["timestamp_iso"] = text_or_null("timestamp_iso", "");
    // A 36th of the seconds is hundredths of an hour, so this rounds to two decimals: 5400 s gives
    // 150, then 1.5.
    payload["age_hours"] = record ? json(std::round(age / 36.0) / 100.0) : json(nullptr);
    payload["editor_alive"] = probe_editor_health();
    payload["editor_pid"] = member_or_null(record, "editor_pid");
    payload["dump_editor_pid"] = payload["editor_pid"];
    // Process ids below 1 mean that no editor is routed and show as null.
    payload["current_editor_pid"] = current_pid >= 1 ? json(current_pid) : json(nullptr);
    payload["has_dump"] = record.has_value();
    payload["parse_error"] = parse_error.empty() ? json(nullptr) : json(parse_error);

    if (compact) {
        // A copy, so trimming leaves the record itself complete.
        json live = record ? *record : json(nullptr);
        if (live.is_object()) compact_record(live);
        payload["live_crash"] = live;
        payload["compact"] = true;
        payload["omitted"] = {"crash_context_xml", "live_crash.recent_log"};
    } else {
        std::string context_path;
        const auto context = find_crash_context(context_path);
        payload["live_crash"] = record ? *record : json(nullptr);
        payload["crash_context_xml"] = context ? json(*context) : json(nullptr);
        payload["crash_context_source"] = context && !context_path.empty() ? json(context_path) : json(nullptr);
    }
    // The last argument is true only when a dump was found but could not be used; a missing dump
    // is an ordinary answer.
    return tool_result_ordered(id, payload, !parse_error.empty());
}

}  // namespace dravik_proxy
