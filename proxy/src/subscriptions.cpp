#include "src/subscriptions.h"

#include <algorithm>

#include "src/constants.h"
#include "src/initialize.h"
#include "src/replies.h"
#include "src/reply_meta.h"
#include "src/request_validation.h"

namespace dravik_proxy {

std::mutex& subscriptions_mutex() {
    static std::mutex instance;
    return instance;
}

std::vector<subscription>& subscriptions() {
    static std::vector<subscription> instance;
    return instance;
}

std::vector<subscription> copy_subscriptions() {
    std::lock_guard lock(subscriptions_mutex());
    return subscriptions();
}

std::string handle_subscriptions_listen(const json& message) {
    const bool has_id = message.contains("id");
    json notifications;
    if (const auto params = message.find("params"); params != message.end() && params->is_object()) {
        if (const auto found = params->find("notifications"); found != params->end()) notifications = *found;
    }
    if (!notifications.is_object()) {
        if (!has_id) return {};
        return jsonrpc_error(message["id"], -32602, "subscriptions/listen requires params.notifications");
    }
    if (!has_id) return {};
    subscription record;
    record.id = message["id"];
    json grant = json::object();
    for (std::string_view kind : list_kinds) {
        const auto flag = list_changed_capability_name(std::string(kind));
        const auto requested = notifications.find(*flag);
        // Only the boolean true grants a kind; any other value grants nothing.
        if (requested != notifications.end() && requested->is_boolean() && requested->get<bool>()) {
            grant[*flag] = true;
            record.change_flags.insert(*flag);
        }
    }
    const auto task_ids = notifications.find("taskIds");
    if (task_ids != notifications.end() && task_ids->is_array() && !task_ids->empty()) {
        if (!client_declares_tasks(message)) return missing_tasks_capability_error(message["id"]);
        for (const auto& element : *task_ids) {
            if (!element.is_string()) continue;
            const std::string id = element.get<std::string>();
            if (id.empty() || std::find(record.task_ids.begin(), record.task_ids.end(), id) != record.task_ids.end()) {
                continue;
            }
            record.task_ids.push_back(id);
        }
        if (!record.task_ids.empty()) grant["taskIds"] = record.task_ids;
    }
    json ack = json::object();
    ack["jsonrpc"] = "2.0";
    ack["method"] = "notifications/subscriptions/acknowledged";
    ack["params"]["_meta"][std::string(meta_key_subscription_id)] = record.id;
    ack["params"]["notifications"] = grant;
    write_line(ack.dump());
    const std::size_t granted = record.change_flags.size();
    {
        std::lock_guard lock(subscriptions_mutex());
        subscriptions().push_back(std::move(record));
    }
    log_line("subscriptions/listen opened (id=" + message["id"].dump() + ", " + std::to_string(granted) +
             " kinds)");
    return {};
}

bool handle_cancelled_notification(const json& message) {
    const auto params = message.find("params");
    if (params == message.end() || !params->is_object()) return false;
    const auto request_id = params->find("requestId");
    if (request_id == params->end()) return false;
    {
        std::lock_guard lock(subscriptions_mutex());
        auto& open = subscriptions();
        const auto found = std::find_if(open.begin(), open.end(),
                                        [&](const subscription& entry) { return entry.id == *request_id; });
        if (found == open.end()) return false;
        open.erase(found);
    }
    log_line("subscriptions/listen cancelled (id=" + request_id->dump() + ")");
    send_subscription_result(*request_id);
    return true;
}

void close_all_subscriptions() {
    std::vector<subscription> taken;
    {
        std::lock_guard lock(subscriptions_mutex());
        taken.swap(subscriptions());
    }
    for (const auto& entry : taken) send_subscription_result(entry.id);
}

void send_subscription_result(const json& id) {
    json result = json::object();
    result["_meta"][std::string(meta_key_subscription_id)] = id;
    write_line(add_reply_meta(jsonrpc_result(id, result), "subscriptions/listen"));
}

}  // namespace dravik_proxy
