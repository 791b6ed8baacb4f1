/*
 * Keeps each background build as a JSON record in the instances folder and settles it once its
 * launcher has gone. The launcher script echoes its exit code into a file; finalize_build_record
 * checks the process, reads that code and stores the outcome. Nothing here runs by itself, so a
 * record stays "running" until some caller finalizes it. Writers replace a record by renaming a
 * finished temporary file over it, while the records mutex makes the re-read and write of a
 * settlement one step within this process.
 */
#include "builds/build_records.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <sstream>

#include "builds/compile_lock.h"
#include "builds/launcher_process.h"
#include "platform/outside_file.h"
#include "platform/platform.h"
#include "src/constants.h"
#include "src/json_members.h"
#include "src/paths.h"
#include "src/routing.h"
#include "src/settings.h"
#include "src/tasks_relay.h"
#include "src/text_utils.h"
#include "src/time_utils.h"

namespace dravik_proxy {
namespace build_records_cpp {

// The generator is not synchronised; new_build_task_id holds a mutex around its use.
std::mt19937_64& task_id_generator() {
    static std::mt19937_64 generator = [] {
        std::random_device device;
        const std::uint64_t high = device();
        const std::uint64_t low = device();
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch();
        const auto nanos = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(ticks).count());
        // Joins two 32-bit draws into one 64-bit seed: 1 and 2 give 0x100000002. The clock is
        // mixed in so that the seed does not rest on random_device alone.
        return std::mt19937_64(((high << 32) | (low & 0xffffffffULL)) ^ nanos);
    }();
    return generator;
}

std::string hex16(std::uint64_t value) {
    // Sixteen digits and the terminator. Zero padding keeps the width fixed: 255 becomes
    // 00000000000000ff.
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(value));
    return text;
}

using dravik_proxy::string_member;

bool bool_member(const json& object, const char* key, bool fallback) {
    if (!object.is_object()) return fallback;
    const auto member = object.find(key);
    return member != object.end() && member->is_boolean() ? member->get<bool>() : fallback;
}

using dravik_proxy::read_json_object_file;

// Returns a reference so that the test setter can replace the stored hook; it is empty by default
// and then skipped.
std::function<void()>& before_exit_code_read() {
    static std::function<void()> hook;
    return hook;
}

// The exit code the launcher echoed into the .rc file, when it holds one.
std::optional<int> read_exit_code(const std::string& rc_path) {
    if (rc_path.empty()) return std::nullopt;
    // A launcher writes a few bytes; a pipe in the file's place must not hold the status call.
    const platform::outside_read rc = platform::read_outside_file(path_from_utf8(rc_path), 4096);
    if (!rc.ok()) return std::nullopt;
    // The launcher's echo leaves a space and a carriage return after the number, so the text
    // parsed is like "0 \r". Without a line break the whole content is taken.
    return parse_c_int(rc.bytes.substr(0, rc.bytes.find('\n')));
}

}  // namespace build_records_cpp

// Two 64-bit draws give 32 hex digits after the prefix. Only the draws need the mutex; formatting
// works on local copies.
std::string new_build_task_id() {
    static std::mutex generator_mutex;
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    {
        std::lock_guard lock(generator_mutex);
        auto& generator = build_records_cpp::task_id_generator();
        a = generator();
        b = generator();
    }
    return std::string(build_task_prefix) + build_records_cpp::hex16(a) + build_records_cpp::hex16(b);
}

std::string build_companion_path(const std::string& task_id, const std::string& suffix) {
    return path_to_utf8(instances_dir() / path_from_utf8("build-" + task_id + suffix));
}

std::string build_record_path(const std::string& task_id) { return build_companion_path(task_id, ".json"); }

// The caller owns the returned lock and must keep it in a named variable, or it is released at
// once. The mutex is not recursive, so a holder must not call finalize_build_record. Reading and
// writing a record do not take it themselves.
std::unique_lock<std::mutex> lock_build_records() {
    static std::mutex records_mutex;
    return std::unique_lock<std::mutex>(records_mutex);
}

void write_build_record(const std::string& task_id, const json& record) {
    // The id becomes a file name: anything but the exact form could leave the instance folder.
    if (!is_build_task_id(task_id)) return;
    const std::filesystem::path target = path_from_utf8(build_record_path(task_id));
    // Per process and per write: two writers never share a temporary file.
    static std::atomic<std::uint64_t> writes{0};
    // Gives a name such as build-<id>.json.tmp.4120.7 in the same folder, so the rename stays on
    // one volume and a reader does not meet a half-written record.
    std::filesystem::path temporary = target;
    temporary += ".tmp." + std::to_string(platform::current_pid()) + "." + std::to_string(++writes);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return;
        // Invalid UTF-8 is replaced; the default handler would throw.
        out << record.dump(-1, ' ', false, json::error_handler_t::replace);
        // A failed write must not reach the rename: the temporary file is removed and the earlier
        // record stays. The caller is not told.
        if (!out.flush()) {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, target, ec);
    if (ec) std::filesystem::remove(temporary, ec);
}

std::optional<json> read_build_record(const std::string& task_id) {
    if (!is_build_task_id(task_id)) return std::nullopt;
    return build_records_cpp::read_json_object_file(path_from_utf8(build_record_path(task_id)));
}

void set_before_exit_code_read_for_tests(std::function<void()> hook) {
    build_records_cpp::before_exit_code_read() = std::move(hook);
}

// Returns the status and updates `record` in place. A record that is already settled, or whose
// launcher still lives, comes back unchanged.
std::string finalize_build_record(json& record) {
    const std::string status = build_records_cpp::string_member(record, "status", "running");
    if (status != "running") return status;
    // Liveness is checked before the exit code is read. In the other order, a launcher that
    // finished between the two steps would seem dead without a code, and a successful build would
    // be stored as failed.
    if (launcher_alive(record)) return status;
    if (const auto& hook = build_records_cpp::before_exit_code_read()) hook();
    const auto code = build_records_cpp::read_exit_code(build_records_cpp::string_member(record, "rc"));
    // Without an exit code the launcher never reached its last line (killed, crashed, or the .rc
    // could not be written): the run's outcome is unknown, which is no success.
    const std::string settled = code && *code == 0 ? "succeeded" : "failed";
    {
        const auto records = lock_build_records();
        const std::string task_id = build_records_cpp::string_member(record, "task_id");
        // Settled by another finisher since it was read (a cancel, say): that outcome stands.
        if (auto stored = read_build_record(task_id);
            stored && build_records_cpp::string_member(*stored, "status", "running") != "running") {
            // Takes over the stored outcome and returns before the compile-lock release below,
            // which belongs to the finisher that settled the record.
            record = std::move(*stored);
            return build_records_cpp::string_member(record, "status");
        }
        record["status"] = settled;
        record["ended"] = unix_time_now();
        // Left out when unknown, which separates a launcher that was cut short from a build that
        // failed with a code.
        if (code) record["exit_code"] = *code;
        if (!task_id.empty()) write_build_record(task_id, record);
    }
    // A record without the member counts as holding the lock, so the release is attempted.
    if (build_records_cpp::bool_member(record, "holds_lock", true)) {
        compile_lock_release(build_records_cpp::string_member(record, "uproject"), settings().session_id);
    }
    return settled;
}

// The kind decides when present. Without it, any target other than the package and cook actions
// counts as a compile.
bool is_compile_build_record(const json& record) {
    const std::string kind = build_records_cpp::string_member(record, "kind");
    if (!kind.empty()) return kind == "build.run";
    const std::string target = build_records_cpp::string_member(record, "target");
    return target != "build.package" && target != "build.cook";
}

std::optional<json> latest_build_record(const std::string& project_path) {
    const std::string key = normalize_path_key(project_path);
    // Starts below zero so that a record without times, which counts as 0, can still be chosen.
    std::int64_t best = -1;
    std::optional<json> result;
    std::error_code ec;
    std::filesystem::directory_iterator it(instances_dir(), ec);
    if (ec) return std::nullopt;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = path_to_utf8(it->path().filename());
        // Temporary files are passed over too: build-<id>.json.tmp.4120.7 has the extension ".7".
        if (name.size() <= 5 || name.rfind("build-", 0) != 0 || it->path().extension() != ".json") continue;
        auto record = build_records_cpp::read_json_object_file(it->path());
        if (!record) continue;
        const std::string project = build_records_cpp::string_member(*record, "uproject");
        if (normalize_path_key(project) != key || !is_compile_build_record(*record)) continue;
        // Ranks by the later of start and end: a run from 100 to 500 beats one that started at 300
        // and has no end yet. On a tie the first one found stays.
        const std::int64_t time = std::max(json_int_or(*record, "started", 0), json_int_or(*record, "ended", 0));
        if (time > best) {
            best = time;
            result = std::move(record);
        }
    }
    return result;
}

std::string engine_root() {
    std::string root = settings().engine_root_override;
    if (!root.empty()) {
        while (!root.empty() && (root.back() == '/' || root.back() == '\\')) root.pop_back();
        return root;
    }
    std::string exe = editor_exe_path();
    if (exe.empty()) return {};
    for (char& c : exe) {
        if (c == '\\') c = '/';
    }
    // C:\UE\Engine\Binaries\Win64\UnrealEditor.exe gives C:/UE. The search is case-sensitive and
    // takes the first match; a match at position 0 would leave an empty root, so it counts as
    // unknown.
    const auto at = exe.find("/Engine/");
    if (at == std::string::npos || at == 0) return {};
    return exe.substr(0, at);
}

std::string host_platform() { return "Win64"; }

// Arguments are quoted but not escaped, so callers must first refuse the characters
// has_cmd_metacharacter lists.
bool write_launcher_script(const std::string& bat_path, const std::string& script_path,
                           const std::vector<std::string>& arguments, const std::string& rc_path) {
    std::ofstream out(path_from_utf8(bat_path), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    // Without `call`, cmd would not come back from the inner batch file, and the exit-code line
    // after it would not run.
    std::string text = "@echo off\r\ncall \"" + script_path + "\"";
    for (const auto& argument : arguments) text += " \"" + argument + "\"";
    text += "\r\necho %ERRORLEVEL% > \"" + rc_path + "\"\r\n";
    out << text;
    return static_cast<bool>(out.flush());
}

}  // namespace dravik_proxy
