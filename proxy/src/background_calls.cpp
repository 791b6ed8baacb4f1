#include "src/background_calls.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "src/replies.h"
#include "src/text_utils.h"

namespace dravik_proxy {
namespace {

struct worker_state {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    bool running_job = false;
    bool started = false;
};

worker_state& worker() {
    // Never destroyed: the detached worker may still wait on it while the process ends.
    static worker_state* state = new worker_state;
    return *state;
}

void work() {
    worker_state& state = worker();
    std::unique_lock lock(state.mutex);
    for (;;) {
        state.changed.wait(lock, [&] { return !state.jobs.empty(); });
        std::function<void()> job = std::move(state.jobs.front());
        state.jobs.pop_front();
        state.running_job = true;
        lock.unlock();
        try {
            job();
        } catch (const std::exception& error) {
            log_line(std::string("Background call failed: ") + error.what());
        } catch (...) {
            log_line("Background call failed");
        }
        lock.lock();
        state.running_job = false;
        state.changed.notify_all();
    }
}

}  // namespace

bool runs_in_background(const json& message) {
    if (!message.is_object()) return false;
    const auto method = message.find("method");
    if (method == message.end() || !method->is_string() ||
        !equals_ignore_case_ascii(method->get_ref<const std::string&>(), "tools/call")) {
        return false;
    }
    const auto params = message.find("params");
    if (params == message.end() || !params->is_object()) return false;
    const auto name = params->find("name");
    if (name == params->end() || !name->is_string()) return false;
    const std::string& tool = name->get_ref<const std::string&>();
    return tool == "pak.inspect" || tool == "profile.analyze";
}

void run_in_background(std::function<void()> job) {
    worker_state& state = worker();
    std::lock_guard lock(state.mutex);
    if (!state.started) {
        std::thread(work).detach();
        state.started = true;
    }
    state.jobs.push_back(std::move(job));
    state.changed.notify_all();
}

void wait_for_background_calls() {
    worker_state& state = worker();
    std::unique_lock lock(state.mutex);
    state.changed.wait(lock, [&] { return state.jobs.empty() && !state.running_job; });
}

}  // namespace dravik_proxy
