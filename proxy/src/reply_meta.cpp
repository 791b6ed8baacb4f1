#include "src/reply_meta.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "src/constants.h"
#include "src/editor_link.h"
#include "src/editor_state.h"
#include "src/health.h"
#include "src/json.h"
#include "src/json_scan.h"
#include "src/paths.h"
#include "src/routing.h"
#include "src/settings.h"
#include "src/text_utils.h"

namespace dravik_proxy {
namespace {

// Methods whose result the session-based protocol defines as empty.
bool defines_empty_result(const std::string& method) {
    for (const char* empty : {"ping", "logging/setLevel", "resources/subscribe", "resources/unsubscribe"}) {
        if (equals_ignore_case_ascii(method, empty)) return true;
    }
    return false;
}

}  // namespace

std::optional<std::int64_t> cache_ttl_for_method(const std::string& method) {
    if (method == "server/discover" || method == "tools/list" || method == "prompts/list" ||
        method == "resources/list" || method == "resources/templates/list") {
        return 300000;
    }
    if (method == "resources/read") return 0;
    return std::nullopt;
}

std::string project_name_for_meta() {
    std::string path = settings().uproject_override;
    if (path.empty()) {
        std::lock_guard lock(routing_mutex());
        path = link_state().learned_uproject_path;
    }
    if (path.empty()) path = settings().working_dir_uproject;
    if (path.empty()) return {};
    return path_stem_text(path);
}

namespace {

// Stamps the common members on a result; false when the result stays as it is.
bool stamp_result(ordered_json& result, const std::string& method, bool stateless_request) {
    // A session-based client checks these results strictly ({} and nothing more); only a stateless
    // request gets the common members there.
    if (!stateless_request && defines_empty_result(method)) return false;

    const std::string project = to_valid_utf8(project_name_for_meta());
    bool full_set = true;
    if (!result.contains("_meta")) result["_meta"] = ordered_json::object();
    if (!result["_meta"].is_object()) full_set = false;
    ordered_json& target = full_set ? result["_meta"] : result;

    int state = editor_online().load();
    if (state == -1) {
        state = probe_editor_health() ? 1 : 0;
        editor_online().exchange(state);
    }
    const std::string status = state == 1 ? "online" : "offline";
    target["editor_status"] = status;
    if (!project.empty()) target["project_name"] = project;
    if (full_set) {
        target[std::string(meta_key_prefix) + "editor_status"] = status;
        if (!project.empty()) target[std::string(meta_key_prefix) + "project_name"] = project;
        const std::string server_info_key(meta_key_server_info);
        if (!target.contains(server_info_key)) {
            ordered_json identity = ordered_json::object();
            identity["name"] = std::string(proxy_server_name);
            identity["version"] = std::string(proxy_server_version);
            target[server_info_key] = identity;
        }
    }
    if (!result.contains("resultType") && (stateless_request || !defines_empty_result(method))) {
        result["resultType"] = "complete";
    }
    if (const auto ttl = cache_ttl_for_method(method)) {
        if (!result.contains("ttlMs")) result["ttlMs"] = status == "offline" ? std::int64_t{0} : *ttl;
        if (!result.contains("cacheScope")) result["cacheScope"] = "private";
    }
    return true;
}

}  // namespace

bool append_stamped_result(std::string_view result, std::vector<std::pair<std::string, text_span>> members,
                           const std::string& method, bool stateless_request, bool sorted_members,
                           const std::function<void(std::string&)>* write_tools, std::string& out) {
    if (sorted_members) {
        std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    // The stamp reads _meta alone; every other member stands for its own text. A member given twice
    // is left to the parser, which keeps the last.
    std::unordered_set<std::string_view> names;
    names.reserve(members.size());
    ordered_json stamped = ordered_json::object();
    auto& stamped_members = stamped.get_ref<ordered_json::object_t&>();
    stamped_members.reserve(members.size() + 8);
    for (const auto& [name, span] : members) {
        if (!names.insert(name).second) return false;
        // Placed at the end directly: a lookup by name would cost a pass over the members each time.
        stamped_members.emplace_back(name, name == "_meta" ? ordered_json::parse(result.substr(span.offset, span.length), nullptr, false)
                                                           : ordered_json(ordered_json::value_t::discarded));
        if (name == "_meta" && stamped_members.back().second.is_discarded()) return false;
    }
    const bool changed = stamp_result(stamped, method, stateless_request);
    if (!changed && !sorted_members && write_tools == nullptr) {
        out.append(result);
        return true;
    }
    try {
        out += '{';
        // The stamp keeps the members where they were and adds its own after them: the first
        // members.size() are the result's own, in order.
        std::size_t at = 0;
        for (auto member = stamped.begin(); member != stamped.end(); ++member, ++at) {
            if (member != stamped.begin()) out += ',';
            out += ordered_json(member.key()).dump();
            out += ':';
            if (!member.value().is_discarded()) {
                out += member.value().dump();
            } else if (write_tools != nullptr && member.key() == "tools") {
                (*write_tools)(out);
            } else {
                const text_span span = members[at].second;
                out.append(result.substr(span.offset, span.length));
            }
        }
        out += '}';
        return true;
    } catch (const ordered_json::exception&) {
        return false;
    }
}

namespace {

// The whole reply parsed and written again: for results that give a member twice.
std::string add_reply_meta_parsed(const std::string& line, const std::string& method, bool stateless_request) {
    ordered_json reply = ordered_json::parse(line.begin(), line.end(), nullptr, false);
    if (reply.is_discarded() || !reply.is_object()) return line;
    const auto result_it = reply.find("result");
    if (result_it == reply.end() || !result_it->is_object()) return line;
    if (!stamp_result(*result_it, method, stateless_request)) return line;
    try {
        return reply.dump();
    } catch (const ordered_json::exception&) {
        return line;
    }
}

}  // namespace

std::string add_reply_meta(const std::string& line, const std::string& method, bool stateless_request) {
    // Only the result is stamped: the rest of the reply, however long, keeps its text, and the whole
    // is written once, with room for the line feed it is sent with.
    const auto result = top_level_member(line, "result");
    if (!result || line[result->offset] != '{') return line;
    const std::string_view result_text = std::string_view(line).substr(result->offset, result->length);
    std::vector<std::pair<std::string, text_span>> members;
    if (for_each_member(result_text, [&](std::string&& name, text_span value) { members.emplace_back(std::move(name), value); })) {
        std::string text;
        text.reserve(line.size() + 512);
        text.append(line, 0, result->offset);
        if (append_stamped_result(result_text, std::move(members), method, stateless_request, false, nullptr, text)) {
            text.append(line, result->offset + result->length, std::string::npos);
            return text;
        }
    }
    return add_reply_meta_parsed(line, method, stateless_request);
}

std::string dump_with_reply_meta(const json& reply, const std::string& method, bool stateless_request) {
    const auto result_it = reply.is_object() ? reply.find("result") : reply.end();
    if (result_it == reply.end() || !result_it->is_object()) return reply.dump();
    const json& result = *result_it;
    // The result's members, each a stand-in marking "as it is" save _meta, which the stamp reads:
    // only what the stamp writes is copied, the rest is written straight from the reply.
    ordered_json stamped = ordered_json::object();
    auto& stamped_members = stamped.get_ref<ordered_json::object_t&>();
    stamped_members.reserve(result.size() + 8);
    for (auto member = result.begin(); member != result.end(); ++member) {
        // The result's names are distinct: each is placed at the end without a lookup.
        stamped_members.emplace_back(member.key(), member.key() == "_meta" ? ordered_json(member.value())
                                                                          : ordered_json(ordered_json::value_t::discarded));
    }
    if (!stamp_result(stamped, method, stateless_request)) return reply.dump();
    try {
        std::string text = "{";
        for (auto member = reply.begin(); member != reply.end(); ++member) {
            if (member != reply.begin()) text += ',';
            text += json(member.key()).dump();
            text += ':';
            if (member.key() != "result") {
                text += member.value().dump();
                continue;
            }
            text += '{';
            for (auto part = stamped.begin(); part != stamped.end(); ++part) {
                if (part != stamped.begin()) text += ',';
                text += json(part.key()).dump();
                text += ':';
                text += part.value().is_discarded() ? result.find(part.key())->dump() : part.value().dump();
            }
            text += '}';
        }
        text += '}';
        return text;
    } catch (const json::exception&) {
        return reply.dump();
    }
}

}  // namespace dravik_proxy
