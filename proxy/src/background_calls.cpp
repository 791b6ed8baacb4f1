/*
 * Runs slow tool calls one at a time, in the order they arrive, on a single detached thread, and
 * writes their replies from there. Callers queue a request id with a function that makes its
 * reply; the worker runs it unlocked and writes the result unless a cancel came in. The queue and
 * the running call's state are shared under one mutex, and one condition variable tells both the
 * worker and those waiting for it to be idle about changes.
 */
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

struct background_call {
    json request_id;
    std::function<std::string()> answer;
};

struct worker_state {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<background_call> jobs;
    // Covers the time between taking a job from the queue and finishing its reply, when an empty
    // queue alone would look like idleness.
    bool running_job = false;
    json running_id;
    bool running_cancelled = false;
    bool started = false;
};

worker_state& worker() {
    // Never destroyed: the detached worker may still wait on it while the process ends.
    static worker_state* state = new worker_state;
    return *state;
}

thread_local bool is_worker = false;

void work() {
    is_worker = true;
    worker_state& state = worker();
    std::unique_lock lock(state.mutex);
    for (;;) {
        state.changed.wait(lock, [&] { return !state.jobs.empty(); });
        background_call call = std::move(state.jobs.front());
        state.jobs.pop_front();
        state.running_job = true;
        state.running_id = call.request_id;
        state.running_cancelled = false;
        // The call runs without the lock, so that others can queue or cancel calls meanwhile.
        lock.unlock();
        std::string reply;
        // An exception that left the thread's function would end the process. After a caught one
        // the reply is still empty, and nothing is written.
        try {
            reply = call.answer();
        } catch (const std::exception& error) {
            log_line(std::string("Background call failed: ") + error.what());
        } catch (...) {
            log_line("Background call failed");
        }
        lock.lock();
        // Written under the lock, so that a cancel that arrives now either stops it or comes after it.
        if (!reply.empty() && !state.running_cancelled) write_line(std::move(reply));
        state.running_job = false;
        state.running_id = nullptr;
        state.changed.notify_all();
    }
}

}  // namespace

// The method is matched without regard to case, the tool name exactly. A malformed message gives
// false.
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

bool on_background_worker() { return is_worker; }

void run_in_background(const json& request_id, std::function<std::string()> answer) {
    worker_state& state = worker();
    std::lock_guard lock(state.mutex);
    // Tested and set under the lock, so two first callers cannot start two workers.
    if (!state.started) {
        std::thread(work).detach();
        state.started = true;
    }
    state.jobs.push_back({request_id, std::move(answer)});
    state.changed.notify_all();
}

// True when the call was still queued or is running; false for a malformed notification or an id
// that is not found, such as that of a finished call.
bool cancel_background_call(const json& notification) {
    if (!notification.is_object()) return false;
    const auto params = notification.find("params");
    if (params == notification.end() || !params->is_object()) return false;
    const auto request_id = params->find("requestId");
    if (request_id == params->end() || request_id->is_null()) return false;
    worker_state& state = worker();
    std::lock_guard lock(state.mutex);
    // A cancelled call that still waits would hold up every call behind it for as long as it runs.
    for (auto job = state.jobs.begin(); job != state.jobs.end(); ++job) {
        // Ids compare as JSON values, so the number 1 does not match the string "1".
        if (job->request_id == *request_id) {
            state.jobs.erase(job);
            // Removing the last waiting job may be what wait_for_background_calls is waiting for.
            state.changed.notify_all();
            log_line("Background call cancelled before it started (id=" + request_id->dump() + ")");
            return true;
        }
    }
    if (state.running_job && state.running_id == *request_id) {
        state.running_cancelled = true;
        log_line("Background call cancelled while it runs; its answer is dropped (id=" + request_id->dump() + ")");
        return true;
    }
    return false;
}

// Returns once the queue is empty and the last reply has been dealt with. Must not be called from
// within a background call: running_job stays true until that call returns, so the wait would not
// end.
void wait_for_background_calls() {
    worker_state& state = worker();
    std::unique_lock lock(state.mutex);
    state.changed.wait(lock, [&] { return state.jobs.empty() && !state.running_job; });
}

}  // namespace dravik_proxy
