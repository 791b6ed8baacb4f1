/*
 * Builds the tools/list reply by merging the proxy's own tools into the editor's list, sorted by
 * name. The quick route walks the editor's reply as text and copies its entries unparsed; when
 * that gives nothing, the same body is parsed and the list is rebuilt as JSON, which also serves
 * split mode and an absent editor. Without a usable editor result the list starts empty and may
 * gain the offline query tools. Both routes add the same proxy tools and apply the same preset
 * filter, so a change to one has to be made in the other.
 */
#include "src/tool_list.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include "builds/build_tools.h"
#include "crash/crash_tools.h"
#include "pak/packaged_build_tool.h"
#include "platform/outside_file.h"
#include "platform/platform.h"
#include "profile/profile_tool.h"
#include "src/forwarding.h"
#include "src/json_scan.h"
#include "src/health.h"
#include "src/reply_meta.h"
#include "src/offline_tools.h"
#include "src/replies.h"
#include "offline/offline_engine.h"
#include "src/settings.h"
#include "src/text_utils.h"

namespace dravik_proxy {
namespace {

// Looked up by namespace name in offline_tool_schemas; a namespace without an entry here keeps the
// generic description.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> offline_namespace_descriptions = {{
    {"source", "C++ source search/analysis served from the on-disk EngineSource.db (editor down, read-only)."},
    {"project",
     "UE asset search / references / stats served from the on-disk ProjectIndex.db (editor down, read-only)."},
    {"cppreflect", "C++ UCLASS/UPROPERTY/UFUNCTION reflection served from EngineSource.db (editor down, read-only)."},
    {"network", "Replication / RPC / OnRep audit served from EngineSource.db (editor down, read-only)."},
    {"decision", "Decision records served from EngineSource.db (editor down, read-only)."},
    {"risk",
     "Git hotspot / co-change / conditional-gate signals served from EngineSource.db (editor down, read-only)."},
}};

// Compared exactly with entry names. A name here lets an entry stay in the list but does not add
// one.
constexpr std::array<std::string_view, 17> offline_preset_tools = {
    "source_query",  "project_query",   "cppreflect_query",     "network_query",   "decision_query",
    "risk_query",    "build.run",       "build.status",         "build.cancel",    "build.package",
    "build.cook",    "crash.get_dump",  "crash.restart_editor", "profile.analyze", "pak.inspect",
    "dravik_status", "dravik_discover",
};

// Gives an empty name for an entry that is no object; empty sorts before every other name, so such
// entries lead the list.
std::string entry_name(const json& entry) {
    if (!entry.is_object()) return {};
    return json_string_arg(entry, "name");
}

// Compares without copying the string. The type check has to come first, because get_ref throws on
// a member that is not a string.
bool name_is(const json& entry, std::string_view name) {
    if (!entry.is_object()) return false;
    const auto member = entry.find("name");
    return member != entry.end() && member->is_string() && member->get_ref<const std::string&>() == name;
}

// Replaces each editor_query entry with a read and a build copy that differ from it in name and
// description, so both keep its input schema. handle_tools_call turns the two names back into
// editor_query.
json split_editor_query_entries(const json& tools) {
    json rewritten = json::array();
    for (const auto& entry : tools) {
        if (!name_is(entry, "editor_query")) {
            rewritten.push_back(entry);
            continue;
        }
        json read = entry;
        read["name"] = "editor_read_query";
        read["description"] = editor_read_query_description;
        json build = entry;
        build["name"] = "editor_build_query";
        build["description"] = editor_build_query_description;
        rewritten.push_back(std::move(read));
        rewritten.push_back(std::move(build));
    }
    return rewritten;
}

}  // namespace

// Enabled unless told otherwise: a missing directory, an unreadable file, broken JSON or a
// non-boolean value all give true, and only {"enabled": false} turns the namespaces off. The file
// is read on every call, so an edit takes effect without a restart.
bool offline_namespaces_enabled() {
    const std::string dir = offline_db_dir();
    if (dir.empty()) return true;
    const auto sidecar = path_from_utf8(dir) / "offline_namespaces.json";
    // Only a regular file: a pipe or a device would block the read, and every tool list with it.
    const platform::outside_read text = platform::read_outside_file(sidecar, platform::max_outside_text_bytes);
    if (!text.ok()) return true;
    json doc;
    try {
        doc = json::parse(text.bytes);
    } catch (const json::exception&) {
        return true;
    }
    if (doc.is_object()) {
        const auto enabled = doc.find("enabled");
        if (enabled != doc.end() && enabled->is_boolean()) return enabled->get<bool>();
    }
    return true;
}

// Makes one entry per namespace, so "source" becomes the tool "source_query". The action names
// become the enum of the "action" property and come from the same table that names the namespaces.
json offline_tool_schemas() {
    json tools = json::array();
    for (const auto& [ns, actions] : tq::namespace_actions()) {
        std::string description = "Offline " + ns + " query.";
        for (const auto& [name, text] : offline_namespace_descriptions) {
            if (name == ns) description = std::string(text);
        }
        json properties = json::object();
        properties["action"] = {{"type", "string"}, {"description", "The action to execute"}, {"enum", actions}};
        properties["params"] = {
            {"type", "object"},
            {"description", "Parameters for the action. Call dravik_discover(\"" + ns + "\") for the full per-action schema."}};
        json entry = json::object();
        entry["name"] = ns + "_query";
        entry["description"] = description;
        entry["inputSchema"] = {{"type", "object"}, {"required", json::array({"action"})}, {"properties", properties}};
        entry["annotations"] = {{"readOnlyHint", true}, {"idempotentHint", true}, {"destructiveHint", false}};
        tools.push_back(std::move(entry));
    }
    return tools;
}

namespace {

bool in_offline_preset(std::string_view name) {
    return std::find(offline_preset_tools.begin(), offline_preset_tools.end(), name) != offline_preset_tools.end();
}

// Only the exact value "1" turns the preset on; "true" does not.
bool offline_preset_on() { return platform::get_env("DRAVIK_OFFLINE_PRESET").value_or("0") == "1"; }

// One entry of the list as text, with the name it sorts under (empty when it has none).
struct entry_text {
    std::string name;
    // A view into either the editor's reply body or the static proxy texts, so it must not outlive
    // the body.
    std::string_view text;
    // False when no string name was found; the preset filter drops such entries.
    bool named = false;
};

// The proxy's own tools, written once: they are the program's constants, not the editor's.
const std::vector<std::pair<std::string, std::string>>& proxy_tool_texts() {
    // Kept for the life of the program, which is what lets entry_text hold views into these
    // strings.
    static const std::vector<std::pair<std::string, std::string>> texts = [] {
        std::vector<std::pair<std::string, std::string>> written;
        for (const json& batch : {crash_tool_schemas(), build_tool_schemas(), profile_analyze_schema(), pak_inspect_schema()}) {
            // A schema function may give a single entry; it is wrapped in an array so that one
            // loop serves both forms.
            for (const json& entry : batch.is_array() ? batch : json::array({batch})) {
                written.emplace_back(entry_name(entry), entry.dump());
            }
        }
        return written;
    }();
    return texts;
}

// The name an entry sorts under: its string "name", or nothing.
std::optional<std::string> entry_text_name(std::string_view entry) {
    const auto name = top_level_member(entry, "name");
    if (!name) return std::nullopt;
    // The span counts from the start of the entry, quotes included; string_value turns that JSON
    // text into the plain name.
    return string_value(entry.substr(name->offset, name->length));
}

// The list reply built on the editor's reply text: its entries pass as they came, only the list
// around them is made anew, in one walk over the text that also checks all of it as json_text_valid
// would. Nothing when the editor's reply is no such JSON, is not a result with a list of tools,
// gives a member twice, or when split mode rewrites entries: the parsed reply serves those.
}  // namespace

// Three nested walks (reply, result, tools) note where each value lies, then the reply is written
// from those spans. Giving nothing is no failure: handle_tools_list_with_meta parses the same body
// instead.
std::optional<std::string> tools_list_text(const std::string& body, bool stateless_request) {
    // A reply line is one line: JSON laid out over lines is written again by the parsed route.
    if (settings().split_editor_query || body.find('\n') != std::string::npos || body.find('\r') != std::string::npos) {
        return std::nullopt;
    }
    const std::string_view reply(body);
    // Offsets count from the start of the reply.
    std::vector<std::pair<std::string, text_span>> members;
    std::vector<std::pair<std::string, text_span>> result_members;  // spans within the result
    std::optional<text_span> result;
    bool tools_listed = false;
    std::vector<entry_text> entries;
    // Nesting left for a value at each level: the reply, its result, the list and its entries.
    constexpr int reply_level = max_json_depth - 1;
    constexpr int result_level = max_json_depth - 2;
    constexpr int entry_level = max_json_depth - 3;
    const auto list_entry = [&](std::size_t at) {
        // `end` is one past the value. no_position means that the value did not pass the check;
        // each callback hands it outwards, and the whole text route is given up.
        const std::size_t end = checked_value_end(reply, at, entry_level);
        if (end == no_position) return end;
        entry_text entry{{}, reply.substr(at, end - at)};
        if (auto name = entry_text_name(entry.text)) {
            entry.name = std::move(*name);
            entry.named = true;
        }
        entries.push_back(std::move(entry));
        return end;
    };
    const auto result_member = [&](std::string&& name, std::size_t at) {
        std::size_t end;
        // Only the first "tools" that is an array is read as the list. With any other value
        // tools_listed stays false and the parsed route takes over.
        if (name == "tools" && !tools_listed && at < reply.size() && reply[at] == '[') {
            end = walk_elements(reply, at, list_entry);
            tools_listed = true;
        } else {
            end = checked_value_end(reply, at, result_level);
        }
        // Rebased to the start of the result, since append_stamped_result is given just that part:
        // with the result at 30 and a value at 40, the offset is 10.
        if (end != no_position) result_members.emplace_back(std::move(name), text_span{at - result->offset, end - at});
        return end;
    };
    const std::size_t end = walk_members(reply, 0, [&](std::string&& name, std::size_t at) {
        std::size_t end;
        if (name == "result" && !result && at < reply.size() && reply[at] == '{') {
            // Set before the inner walk, because result_member subtracts this offset; the length
            // is known only after the walk.
            result = text_span{at, 0};
            end = walk_members(reply, at, result_member);
            if (end != no_position) result->length = end - at;
        } else {
            end = checked_value_end(reply, at, reply_level);
        }
        if (end != no_position) members.emplace_back(std::move(name), text_span{at, end - at});
        return end;
    });
    if (end == no_position || !result || !tools_listed) return std::nullopt;
    // Only JSON whitespace may follow the closing brace; a second value or stray text makes the
    // body invalid as a whole.
    for (std::size_t rest = end; rest < reply.size(); ++rest) {
        if (reply[rest] != ' ' && reply[rest] != '\t' && reply[rest] != '\n' && reply[rest] != '\r') return std::nullopt;
    }
    // Puts equal names next to each other for the check below, and also settles the order in which
    // they are written: id, jsonrpc, result.
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < members.size(); ++i) {
        if (members[i].first == members[i - 1].first) return std::nullopt;
    }

    // Counts the proxy entries with one comma each, for the reserve further down.
    std::size_t listed_bytes = 0;
    for (const auto& [name, text] : proxy_tool_texts()) {
        entries.push_back({name, text, true});
        listed_bytes += text.size() + 1;
    }
    // Stable, so when names are equal the editor's entry stays ahead of the proxy's, which were
    // appended after it.
    std::stable_sort(entries.begin(), entries.end(), [](const entry_text& a, const entry_text& b) { return a.name < b.name; });
    const bool preset = offline_preset_on();
    // Holds references to `entries` and `preset`, so it must run before this function returns.
    // Writing straight into the reply spares a separate string for the list.
    const std::function<void(std::string&)> write_tools = [&](std::string& out) {
        out += '[';
        bool first = true;
        for (const auto& entry : entries) {
            if (preset && (!entry.named || !in_offline_preset(entry.name))) continue;
            // The comma goes before each kept entry but the first, so entries skipped by the
            // preset leave no stray one.
            if (!first) out += ',';
            first = false;
            out.append(entry.text);
        }
        out += ']';
    };

    std::string text;
    // Room for the line feed the writer adds, so the reply is not copied once more there.
    text.reserve(body.size() + listed_bytes + 512);
    text += '{';
    for (const auto& [name, span] : members) {
        // A size of 1 means that only the opening brace has been written.
        if (text.size() > 1) text += ',';
        text += json(name).dump();
        text += ':';
        // result_members is moved from inside the loop. That is sound because duplicate names were
        // ruled out above, so this branch is reached for one member only.
        if (name != "result") {
            text.append(reply.substr(span.offset, span.length));
        } else if (!append_stamped_result(reply.substr(span.offset, span.length), std::move(result_members), "tools/list",
                                          stateless_request, true, &write_tools, text)) {
            return std::nullopt;
        }
    }
    text += '}';
    return text;
}

namespace {

// The whole list reply, built on the editor's reply as it was parsed.
json tools_list_reply(const json& request, json reply, std::uint64_t ticket) {
    // A reply that could not be parsed still counts as a sign of life if the forward heard the
    // editor.
    record_editor_reading(ticket, !reply.is_discarded() || last_forward_heard_editor());
    // Asks for a usable result, which is stricter than the reading above: a JSON-RPC error reply
    // is recorded as heard, yet the list is built as if no editor were there.
    const bool editor_up = reply.is_object() && reply.contains("result") && reply["result"].is_object();
    if (!editor_up) {
        log_line("Dravik down during tools/list -- serving proxy-only tools");
        // Starts a fresh reply with the request's id, so nothing of an error or a malformed reply
        // is passed on.
        reply = json::object();
        reply["jsonrpc"] = "2.0";
        reply["id"] = message_id(request);
        reply["result"] = {{"tools", json::array()}};
    }
    set_list_held_offline("tools", !editor_up);
    json& result = reply["result"];

    // Done before the sort below, so the two new names land in their sorted places.
    if (settings().split_editor_query && result.contains("tools") && result["tools"].is_array()) {
        try {
            result["tools"] = split_editor_query_entries(result["tools"]);
        } catch (const std::exception& error) {
            log_line(std::string("Failed to rewrite tools/list response: ") + error.what());
        }
    }

    try {
        // A result whose "tools" is missing or no array is given an empty one, because push_back
        // and get_ref below need an array.
        if (!result.contains("tools") || !result["tools"].is_array()) result["tools"] = json::array();
        json& tools = result["tools"];
        // The same order as in proxy_tool_texts, so entries with equal names come out alike on
        // both routes.
        for (const json& batch : {crash_tool_schemas(), build_tool_schemas(), profile_analyze_schema(),
                                  pak_inspect_schema()}) {
            // A schema function gives either one entry or an array of them.
            if (!batch.is_array()) {
                tools.push_back(batch);
                continue;
            }
            for (const auto& entry : batch) tools.push_back(entry);
        }
        // Added only when the editor gave no result; calls to them are then answered by the
        // offline branch of answer_without_reply.
        if (!editor_up && offline_namespaces_enabled()) {
            for (const auto& entry : offline_tool_schemas()) tools.push_back(entry);
        }
        // Sorts the array's own vector in place. entry_name copes with entries that are not
        // objects, so the comparison holds for whatever the editor listed.
        auto& items = tools.get_ref<json::array_t&>();
        std::stable_sort(items.begin(), items.end(),
                         [](const json& a, const json& b) { return entry_name(a) < entry_name(b); });
    } catch (const std::exception& error) {
        log_line(std::string("Failed to inject crash.* tools: ") + error.what());
    }

    // Runs last, so it filters the proxy's and the offline tools as well as the editor's.
    if (offline_preset_on() && result["tools"].is_array()) {
        try {
            json kept = json::array();
            for (const auto& entry : result["tools"]) {
                if (!entry.is_object()) continue;
                const auto name = entry.find("name");
                if (name == entry.end() || !name->is_string()) continue;
                if (in_offline_preset(name->get_ref<const std::string&>())) kept.push_back(entry);
            }
            // Swapped in once the filter has finished; an exception before this leaves the
            // unfiltered list in the reply.
            result["tools"] = std::move(kept);
        } catch (const std::exception& error) {
            log_line(std::string("Failed to apply offline preset filter: ") + error.what());
        }
    }
    return reply;
}

}  // namespace

std::string handle_tools_list(const json& request) {
    const std::uint64_t ticket = editor_reading_ticket();
    // The forward runs as an argument, so it is finished before tools_list_reply asks
    // last_forward_heard_editor() about it.
    return tools_list_reply(request, forward_to_editor_parsed(request, settings().request_timeout_s), ticket).dump();
}

// One forward serves both routes: if the text route gives nothing, the body already received is
// parsed, and the editor is not asked again.
std::string handle_tools_list_with_meta(const json& request, bool stateless_request) {
    const std::uint64_t ticket = editor_reading_ticket();
    const std::optional<std::string> body = forward_to_editor_body(request, settings().request_timeout_s);
    // The editor's list is the bulk of the reply: it is checked and read as text, not parsed.
    if (body) {
        if (auto text = tools_list_text(*body, stateless_request)) {
            // The text route skips tools_list_reply, so it has to record the reading and clear the
            // offline mark itself.
            record_editor_reading(ticket, true);
            set_list_held_offline("tools", false);
            // Moves the string out of the optional, so a large list is not copied on return.
            return std::move(*text);
        }
    }
    return dump_with_reply_meta(tools_list_reply(request, parse_editor_reply(body), ticket), "tools/list",
                                stateless_request);
}

}  // namespace dravik_proxy
