// Open subscriptions/listen requests: opening, cancelling, closing at end of input, and the copies
// the list-change and task notifiers take.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "src/json.h"

namespace dravik_proxy {

struct subscription {
    json id;
    std::set<std::string> change_flags;  // toolsListChanged, resourcesListChanged, promptsListChanged
    std::vector<std::string> task_ids;
    std::map<std::string, std::string> last_task_snapshots;
};

std::mutex& subscriptions_mutex();
// Read and write only while holding subscriptions_mutex().
std::vector<subscription>& subscriptions();
std::vector<subscription> copy_subscriptions();

// An error line, or empty (an accepted subscription is answered only when it ends).
std::string handle_subscriptions_listen(const json& message);
// True when the notification ended a subscription.
bool handle_cancelled_notification(const json& message);
void close_all_subscriptions();
void send_subscription_result(const json& id);

}  // namespace dravik_proxy
