#include "src/tasks_relay.h"

#include <algorithm>
#include <map>
#include <vector>

#include "builds/build_records.h"
#include "builds/build_reports.h"
#include "builds/build_tools.h"
#include "src/constants.h"
#include "src/forwarding.h"
#include "src/replies.h"
#include "src/request_validation.h"
#include "src/settings.h"
#include "src/subscriptions.h"

namespace dravik_proxy {

bool is_build_task_id(const std::string& task_id) {
    if (task_id.size() != build_task_prefix.size() + 32 || task_id.rfind(build_task_prefix, 0) != 0) return false;
    return std::all_of(task_id.begin() + static_cast<std::ptrdiff_t>(build_task_prefix.size()), task_id.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string task_not_found_error(const json& id, const std::string& task_id) {
    return jsonrpc_error(id, -32602,
                         "Failed to retrieve task: no task with id '" + task_id + "' (unknown, or expired and purged)");
}

std::string forward_task_request(const json& request) {
    const std::string reply = forward_to_editor(request, settings().request_timeout_s);
    if (!reply.empty()) return reply;
    if (std::string error = failed_forward_error(message_id(request)); !error.empty()) return error;
    return jsonrpc_error(message_id(request), -32002,
                         "Unreal Editor is not running -- its tasks cannot be reached. Start the editor and retry; "
                         "build.* tasks (bld_... ids) are served without it.");
}

json task_for_client(json task, const json& request) {
    if (!task.is_object() || declares_meta_protocol_version(request)) return task;
    for (const auto& [stateless, session] : {std::pair{"ttlMs", "ttl"}, std::pair{"pollIntervalMs", "pollInterval"}}) {
        if (const auto member = task.find(stateless); member != task.end()) {
            task[session] = *member;
            task.erase(stateless);
        }
    }
    return task;
}

std::string handle_task_request(const json& request, const std::string& method) {
    const json id = message_id(request);
    // Only a stateless request declares the extension; a session client could never stop its own task.
    if (declares_meta_protocol_version(request) && !client_declares_tasks(request)) return missing_tasks_capability_error(id);
    std::string task_id;
    if (const auto params = request.find("params"); params != request.end() && params->is_object()) {
        task_id = json_string_arg(*params, "taskId");
    }
    if (task_id.empty()) return jsonrpc_error(id, -32602, "Missing required parameter: taskId");
    if (task_id.rfind(build_task_prefix, 0) != 0) return forward_task_request(request);
    // A build task id names a record file; anything but the exact id form has no record.
    if (!is_build_task_id(task_id)) return task_not_found_error(id, task_id);
    if (method == "tasks/get") {
        const auto task = build_task_object(task_id);
        if (!task) return task_not_found_error(id, task_id);
        return jsonrpc_result(id, task_for_client(*task, request));
    }
    if (method == "tasks/cancel") {
        const auto outcome = cancel_build_task(task_id);
        if (!outcome) return task_not_found_error(id, task_id);
        // A build that could not be stopped is still running: the client must not read it as cancelled.
        if (!outcome->killed) {
            return jsonrpc_error(id, -32603,
                                 "Failed to cancel task '" + task_id + "': " + std::string(build_cancel_refused_text));
        }
        if (declares_meta_protocol_version(request)) return jsonrpc_result(id, json::object());
        // A session client reads the cancel result as the task itself, as the editor answers it for its own.
        const auto task = build_task_object(task_id);
        if (!task) return task_not_found_error(id, task_id);
        return jsonrpc_result(id, task_for_client(*task, request));
    }
    if (!read_build_record(task_id)) return task_not_found_error(id, task_id);
    return jsonrpc_result(id, json::object());
}

std::string task_fingerprint(const json& task) {
    json copy = task;
    if (copy.is_object()) copy.erase("lastUpdatedAt");
    return copy.dump();
}

std::optional<json> fetch_watched_task(const std::string& task_id) {
    if (task_id.rfind(build_task_prefix, 0) == 0) {
        if (!is_build_task_id(task_id)) return std::nullopt;
        return build_task_object(task_id);
    }
    json meta = json::object();
    meta[std::string(meta_key_protocol_version)] = std::string(request_meta_protocol_version);
    meta[std::string(meta_key_client_capabilities)] = {{"extensions", {{std::string(meta_key_tasks), json::object()}}}};
    const json request = {
        {"jsonrpc", "2.0"},
        {"id", "dravik-task-watch-" + task_id},
        {"method", "tasks/get"},
        {"params", {{"taskId", task_id}, {"_meta", meta}}},
    };
    const std::string reply = forward_to_editor(request, settings().timing.task_watch_limit_s);
    if (reply.empty()) return std::nullopt;
    const json parsed = parse_json_or_discarded(reply);
    if (!parsed.is_object()) return std::nullopt;
    const auto result = parsed.find("result");
    if (result == parsed.end() || !result->is_object()) return std::nullopt;
    return *result;
}

void watch_subscribed_tasks() {
    struct watched {
        json id;
        std::vector<std::string> task_ids;
    };
    std::vector<watched> copies;
    {
        std::lock_guard lock(subscriptions_mutex());
        for (const auto& entry : subscriptions()) {
            if (!entry.task_ids.empty()) copies.push_back(watched{entry.id, entry.task_ids});
        }
    }
    if (copies.empty()) return;
    std::map<std::string, std::optional<json>> fetched;
    for (const auto& copy : copies) {
        for (const auto& task_id : copy.task_ids) {
            if (fetched.count(task_id) == 0) fetched[task_id] = fetch_watched_task(task_id);
        }
    }
    for (const auto& copy : copies) {
        for (const auto& task_id : copy.task_ids) {
            const auto& task = fetched[task_id];
            if (!task) continue;
            const std::string fingerprint = task_fingerprint(*task);
            {
                std::lock_guard lock(subscriptions_mutex());
                auto& open = subscriptions();
                const auto live = std::find_if(open.begin(), open.end(),
                                               [&](const subscription& entry) { return entry.id == copy.id; });
                if (live == open.end()) continue;
                const auto listed = std::find(live->task_ids.begin(), live->task_ids.end(), task_id);
                if (listed == live->task_ids.end()) continue;
                const auto snapshot = live->last_task_snapshots.find(task_id);
                if (snapshot != live->last_task_snapshots.end() && snapshot->second == fingerprint) continue;
                live->last_task_snapshots[task_id] = fingerprint;
                std::string status;
                if (task->is_object() && task->contains("status")) status = (*task)["status"].get<std::string>();
                if (status == "completed" || status == "failed" || status == "cancelled") live->task_ids.erase(listed);
            }
            json params = *task;
            params["_meta"] = {{std::string(meta_key_subscription_id), copy.id}};
            json note = json::object();
            note["jsonrpc"] = "2.0";
            note["method"] = "notifications/tasks";
            note["params"] = std::move(params);
            write_line(note.dump());
        }
    }
}

}  // namespace dravik_proxy
