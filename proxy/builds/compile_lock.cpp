/*
 * Grants one build at a time per project by keeping two files per project key in the instance
 * folder. Acquire, set-pid, renew and release each take the byte lock on the .lock file first,
 * then read the .json holder file and replace or delete it, so the whole decision lives on disk
 * and is shared between processes. A caller acquires first. The later calls find their entry by
 * the same holder string and change nothing once another holder has taken over.
 */
#include "builds/compile_lock.h"

#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>
#include <thread>

#include "platform/outside_file.h"
#include "src/clock.h"
#include "src/file_replace.h"
#include "src/json.h"
#include "src/json_members.h"
#include "src/paths.h"
#include "src/saturating.h"
#include "src/text_utils.h"
#include "src/time_utils.h"

namespace dravik_proxy {
namespace compile_lock_files {

// Longest wait for the byte lock in seconds. The guard then gives up and leaves locked() false.
constexpr double byte_lock_timeout_s = 5.0;
constexpr auto byte_lock_retry = std::chrono::milliseconds(20);

// Creates the folder on demand so that the lock and holder files can be opened on a first run. A
// creation error is dropped here and shows up when the files are used.
std::filesystem::path ready_instances_dir() {
    const std::filesystem::path dir = instances_dir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

// Holder files are written by any process, so their times may be anything.
std::int32_t clamp_to_int32(std::int64_t value) {
    // Without the clamp, a ttl of ten billion seconds would wrap in the cast. Here it becomes
    // 2147483647.
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// The entry of the holder file, or nothing when it is missing, unreadable, not a JSON object or
// names no holder.
std::optional<json> read_holder(const std::filesystem::path& path) {
    const platform::outside_read text = platform::read_outside_file(path, platform::max_outside_text_bytes);
    // Truncated text counts as no entry, since half a JSON object cannot be relied on.
    if (!text.ok() || text.truncated) return std::nullopt;
    json entry = parse_json_or_discarded(text.bytes);
    if (!entry.is_object() || string_member(entry, "holder").empty()) return std::nullopt;
    return entry;
}

// Replaces the holder file with one compact line. Invalid UTF-8 in a member is written as the
// replacement character, because the default error handler of dump would throw.
bool write_holder(const std::filesystem::path& path, const json& entry) {
    return write_file_replacing(path, entry.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Maps a missing, zero, negative or too large pid to 0, so the narrowing cast cannot turn it into
// the pid of some other process.
std::int32_t holder_pid_of(const json& entry) {
    const std::int64_t pid = json_int_or(entry, "holder_pid", 0);
    // A pid outside the 32-bit range names no process.
    return pid > 0 && pid <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(pid) : 0;
}

// An entry is stale when its process has ended or its time has run out, whichever comes first.
// With acquired_at 1000 and ttl 600 it is live at 1599 and stale at 1600. A missing ttl counts as
// 0. The saturating subtraction keeps extreme times in the file from overflowing.
bool holder_is_stale(const json& entry, std::int64_t now) {
    if (!platform::process_alive(holder_pid_of(entry))) return true;
    const std::int64_t acquired = json_int_or(entry, "acquired_at", 0);
    const std::int64_t ttl = json_int_or(entry, "ttl", 0);
    return saturating_sub(now, acquired) >= ttl;
}

// Runs the change on the holder's own entry under the byte lock; false when the entry is not the
// holder's (or there is none).
template <typename Change>
bool change_own_entry(const std::string& project_path, const std::string& holder, Change change) {
    const std::filesystem::path holder_path = compile_lock_holder_path(project_path);
    // The guard must be taken before the read and lives until the change has returned, so the
    // ownership test and the write fall under one lock.
    compile_lock_byte_guard guard(compile_lock_file_path(project_path), byte_lock_timeout_s);
    const std::optional<json> entry = read_holder(holder_path);
    // Ownership is the exact holder string. Age is not tested, so a holder may still renew an
    // expired entry that nobody has replaced.
    if (!entry || string_member(*entry, "holder") != holder) return false;
    return change(*entry, holder_path);
}

}  // namespace compile_lock_files

using namespace compile_lock_files;

compile_lock_byte_guard::compile_lock_byte_guard(const std::filesystem::path& lock_file, double timeout_s) {
    const double start = steady_seconds();
    // A file that cannot be opened ends the constructor at once with locked_ still false. Waiting
    // would not help.
    file_ = platform::open_lock_file(lock_file);
    if (file_ == platform::invalid_lock_file) return;
    // The attempt comes before the time check, so even a time-out of 0 gets one try.
    while (!(locked_ = platform::try_lock_first_byte(file_))) {
        if (steady_seconds() - start >= timeout_s) return;
        std::this_thread::sleep_for(byte_lock_retry);
    }
}

compile_lock_byte_guard::~compile_lock_byte_guard() {
    // Unlocks only what this guard locked, and does so before the close, while the handle is still
    // valid.
    if (locked_) platform::unlock_first_byte(file_);
    platform::close_lock_file(file_);
}

std::string compile_lock_path_text(const std::string& project_path) {
    const std::filesystem::path given = path_from_utf8(project_path);
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(given, ec);
    // When no absolute path can be formed, the given path is used, so a key can still be computed.
    if (ec) full = given;
    std::string text = path_to_utf8(full.lexically_normal());
    for (char& c : text) {
        // Separators are unified before hashing, since every byte counts: two spellings of one
        // path must give one key, or two builds would use different lock files.
        if (c == '\\') c = '/';
    }
    // A trailing separator is an empty last component.
    while (text.size() > 1 && text.back() == '/' && text[text.size() - 2] != ':') text.pop_back();
    return text;
}

std::string compile_lock_key(const std::string& project_path) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : compile_lock_path_text(project_path)) {
        // The cast keeps bytes above 127 from being sign-extended, which would flip the upper bits
        // of the hash where char is signed. The multiplication wraps modulo 2 to the 64th, as the
        // hash expects.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    // Sixteen digits and the terminating null. Leading zeros are kept, so every key has the same
    // length.
    char key[17];
    std::snprintf(key, sizeof(key), "%016llx", static_cast<unsigned long long>(hash));
    return key;
}

std::filesystem::path compile_lock_file_path(const std::string& project_path) {
    return ready_instances_dir() / ("compile-lock-" + compile_lock_key(project_path) + ".lock");
}

std::filesystem::path compile_lock_holder_path(const std::string& project_path) {
    return ready_instances_dir() / ("compile-lock-" + compile_lock_key(project_path) + ".json");
}

CompileLockDecision compile_lock_acquire(const std::string& project_path, const std::string& holder,
                                         const std::string& holder_kind, const std::string& action,
                                         std::int64_t ttl_s, std::int32_t holder_pid) {
    const std::int64_t now = unix_time_now();
    // A ttl of 0 or less becomes 1, as such an entry would be stale the moment it is written.
    const std::int64_t ttl = std::max<std::int64_t>(1, ttl_s);
    const std::filesystem::path holder_path = compile_lock_holder_path(project_path);
    compile_lock_byte_guard guard(compile_lock_file_path(project_path), byte_lock_timeout_s);

    CompileLockDecision decision;
    // A missing, unreadable or stale entry falls through and is overwritten below. Only a live one
    // refuses the request.
    if (const std::optional<json> entry = read_holder(holder_path); entry && !holder_is_stale(*entry, now)) {
        decision.holder = string_member(*entry, "holder");
        decision.holder_pid = holder_pid_of(*entry);
        decision.holder_kind = string_member(*entry, "holder_kind");
        decision.action = string_member(*entry, "action");
        const std::int64_t acquired = json_int_or(*entry, "acquired_at", now);
        const std::int64_t expires = saturating_add(acquired, json_int_or(*entry, "ttl", 0));
        // With acquired_at 1000, ttl 600 and now 1450, the entry expires at 1600 and the caller is
        // told to retry in 150 seconds.
        decision.retry_after_s = clamp_to_int32(std::max<std::int64_t>(1, saturating_sub(expires, now)));
        return decision;
    }

    const json fresh = {{"acquired_at", now},
                        {"action", action},
                        {"holder", holder},
                        {"holder_kind", holder_kind},
                        {"holder_pid", holder_pid},
                        {"ttl", ttl},
                        {"uproject_path", compile_lock_path_text(project_path)}};
    if (!write_holder(holder_path, fresh)) {
        // Nobody else would see this holder: granting would let two builds run at once.
        decision.retry_after_s = 1;
        return decision;
    }
    // Set only after the write succeeded, so a granted lock has its entry on disk.
    decision.acquired = true;
    return decision;
}

void compile_lock_set_holder_pid(const std::string& project_path, const std::string& holder, std::int32_t pid) {
    change_own_entry(project_path, holder, [pid](json entry, const std::filesystem::path& path) {
        // Staleness follows this pid from now on, while acquired_at and ttl keep counting from the
        // original acquire.
        entry["holder_pid"] = pid;
        return write_holder(path, entry);
    });
}

bool compile_lock_renew(const std::string& project_path, const std::string& holder) {
    return change_own_entry(project_path, holder, [](json entry, const std::filesystem::path& path) {
        entry["acquired_at"] = unix_time_now();
        return write_holder(path, entry);
    });
}

void compile_lock_release(const std::string& project_path, const std::string& holder) {
    // Removing the file frees the project at once. The .lock file stays for the next caller.
    change_own_entry(project_path, holder, [](const json&, const std::filesystem::path& path) {
        std::error_code ec;
        return std::filesystem::remove(path, ec);
    });
}

}  // namespace dravik_proxy
