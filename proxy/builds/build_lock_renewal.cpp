/*
 * Keeps compile-lock entries fresh from one background thread shared by the process. watch()
 * queues a build record and starts the thread on first use; run() then wakes at each interval,
 * renews the lock of runs whose launcher lives and forgets the others. The mutex guards the list
 * and the stop flag, but is released during the checks and renewals so that watch() does not wait
 * for them.
 */
#include "builds/build_lock_renewal.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "builds/compile_lock.h"
#include "builds/launcher_process.h"
#include "src/settings.h"

namespace dravik_proxy {
namespace build_lock_renewal_cpp {

class lock_renewer {
public:
    // The flag changes under the mutex so that the waiting thread cannot miss the wake-up, and the
    // join comes before the members it uses are destroyed.
    ~lock_renewer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void watch(const json& record) {
        std::lock_guard lock(mutex_);
        runs_.push_back(record);
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }

private:
    // A third of the time-to-live, so that two renewals can be missed before the entry goes stale.
    static std::chrono::milliseconds interval() {
        // A time-to-live of 90 s gives 30 s between renewals; 0 counts as 1 s and gives 333 ms;
        // above 180 s the interval stays at 60 s.
        const std::int64_t ttl_ms = std::max<std::int64_t>(1, settings().compile_lock_ttl_s) * 1000;
        return std::chrono::milliseconds(std::clamp<std::int64_t>(ttl_ms / 3, 100, 60000));
    }

    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            wake_.wait_for(lock, interval(), [this] { return stopping_; });
            if (stopping_) break;
            std::vector<json> runs = runs_;
            lock.unlock();
            std::vector<json> live;
            for (const auto& record : runs) {
                if (!launcher_alive(record)) continue;
                compile_lock_renew(record.value("uproject", std::string()), settings().session_id);
                live.push_back(record);
            }
            lock.lock();
            // Runs added while the lock was open stay watched.
            runs_.erase(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(runs.size()));
            // watch() only appends, so the erased front part was exactly the copied runs. If A and
            // B were copied, B ended and C arrived meanwhile, the list becomes A, C.
            runs_.insert(runs_.begin(), live.begin(), live.end());
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<json> runs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace build_lock_renewal_cpp

void keep_build_lock_renewed(const json& record) {
    // Built on the first call and destroyed at normal process exit, which stops and joins the
    // thread.
    static build_lock_renewal_cpp::lock_renewer renewer;
    renewer.watch(record);
}

}  // namespace dravik_proxy
