// The per-project compile lock shared with the editor: a lock file whose first byte serialises
// every read-modify-write, and a holder file naming who builds, since when and for how long.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace dravik_proxy {

struct CompileLockDecision {
    bool acquired = false;
    // When refused: seconds until the live entry expires, at least 1; and that entry's members.
    std::int32_t retry_after_s = 0;
    std::string holder;
    std::int32_t holder_pid = 0;
    std::string holder_kind;
    std::string action;
};

// The project file path made absolute and lexically normal, with '/' separators and its letter
// case kept: the text the key is hashed from, stored as "uproject_path".
std::string compile_lock_path_text(const std::string& project_path);
// 16 lowercase hexadecimal digits: 64-bit FNV-1a of the path text's bytes.
std::string compile_lock_key(const std::string& project_path);
// compile-lock-<key>.lock and compile-lock-<key>.json in the instance folder.
std::filesystem::path compile_lock_file_path(const std::string& project_path);
std::filesystem::path compile_lock_holder_path(const std::string& project_path);

// Takes the lock unless a live entry (its holder_pid runs and its ttl has not run out) holds it;
// that holder itself is refused too. A holder file that cannot be written is a refusal: no one else
// would see the new holder.
CompileLockDecision compile_lock_acquire(const std::string& project_path, const std::string& holder,
                                         const std::string& holder_kind, const std::string& action,
                                         std::int64_t ttl_s, std::int32_t holder_pid);
// Hands the holder's entry to another process (the started build); other members stay as they are.
void compile_lock_set_holder_pid(const std::string& project_path, const std::string& holder, std::int32_t pid);
// Restarts the holder's time-to-live from now, for builds that run longer than it; true when the
// holder's entry was renewed.
bool compile_lock_renew(const std::string& project_path, const std::string& holder);
// Deletes the holder file when the entry is the holder's own; anyone else's entry is left alone.
void compile_lock_release(const std::string& project_path, const std::string& holder);

// The byte lock: polls every 20 ms until it has the first byte of the lock file or the time-out
// (on the proxy's steady clock) has passed; then the caller goes on without it.
class compile_lock_byte_guard {
public:
    compile_lock_byte_guard(const std::filesystem::path& lock_file, double timeout_s);
    ~compile_lock_byte_guard();
    compile_lock_byte_guard(const compile_lock_byte_guard&) = delete;
    compile_lock_byte_guard& operator=(const compile_lock_byte_guard&) = delete;
    bool locked() const { return locked_; }

private:
    platform::lock_file_t file_ = platform::invalid_lock_file;
    bool locked_ = false;
};

}  // namespace dravik_proxy
