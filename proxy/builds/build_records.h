// Build records: one JSON file per background run (build.run, build.package, build.cook) in the
// instance folder, beside the run's launcher script, log and exit-code file. Nothing of a run is
// kept in memory; a record outlives the proxy that wrote it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/json.h"

namespace dravik_proxy {

// "bld_" followed by 32 lower-case hexadecimal digits, from a process-wide generator.
std::string new_build_task_id();

// <instances>/build-<id>.json. Only ids of the exact task-id form name a file; callers check first.
std::string build_record_path(const std::string& task_id);
// build-<id> + suffix (".log", ".rc", ".bat") in the instance folder.
std::string build_companion_path(const std::string& task_id, const std::string& suffix);

// Writes the record compactly through a temporary file and a rename. Failures are silent, and an
// id that is not of the task-id form writes nothing.
void write_build_record(const std::string& task_id, const json& record);
// The record, or nothing when the id is not of the task-id form or the file is missing, unreadable
// or not a JSON object.
std::optional<json> read_build_record(const std::string& task_id);

// Tests only: runs in a finisher after it read a record as running, before it reads the exit code
// (a test settles the record meanwhile, as a cancel could). Empty: nothing runs.
void set_before_exit_code_read_for_tests(std::function<void()> hook);

// Settles a running record whose launcher has ended: the exit-code file decides "succeeded" or
// "failed" (a launcher that left no exit code failed too), the record is written back and its
// compile lock released. A record that is not "running" is left as it is. Returns the status.
// Two finishers may meet on one record (the task watcher and build.status or build.cancel): the
// record is written only while the stored one still reads "running", under the records lock;
// otherwise `record` becomes the stored one and its outcome stands.
std::string finalize_build_record(json& record);

// The lock that read-change-write sequences of build records in this process hold (build.cancel
// holds it from reading the record to writing "cancelled").
std::unique_lock<std::mutex> lock_build_records();

// True for compile records (kind "build.run", or an older record without kind whose target is not
// a package or cook).
bool is_compile_build_record(const json& record);
// The newest compile record of the project (by the later of started and ended), not finalised.
std::optional<json> latest_build_record(const std::string& project_path);

// The configured engine root without trailing separators, else the folder above "/Engine/" in the
// editor's program path; empty when unknown.
std::string engine_root();
// The platform the proxy builds for by default.
std::string host_platform();

// The launcher every starting tool writes: "@echo off", the call of the engine script with each
// argument in double quotes, and the echo of the error level into the exit-code file, lines ending
// in CR LF. False when the file cannot be written.
bool write_launcher_script(const std::string& bat_path, const std::string& script_path,
                           const std::vector<std::string>& arguments, const std::string& rc_path);

}  // namespace dravik_proxy
