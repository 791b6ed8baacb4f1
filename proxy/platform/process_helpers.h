// Starting, watching and stopping other programs: build launchers, the editor after a crash,
// toolchain repair programs and short probes. Texts cross this interface as UTF-8.
// process_helpers_posix.cpp and process_helpers_win32.cpp implement it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct SpawnResult {
    std::int32_t pid = 0;  // meaningful only when ok
    bool ok = false;
};

struct CaptureResult {
    std::int32_t exit_code = -1;  // 127: could not start; 124: timed out
    std::string output;
    std::string error;
    bool timed_out = false;
};

// The argument as it must appear on a Windows command line (the MSVC runtime's splitting rules).
std::wstring quote_arg(const std::wstring& argument);
// UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::wstring utf8_to_wide(const std::string& text);

// Starts a program that outlives the call. With a log path, standard output and error go to that
// file (truncated); without one the child has no standard streams at all.
SpawnResult spawn_detached(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& log_path);
// Runs a program to its end (or the time-out) and returns what it wrote.
CaptureResult run_capture(const std::string& program, const std::vector<std::string>& arguments,
                          std::int32_t timeout_ms);
// Hands the program to the shell (elevated when asked); true when the shell accepted it.
bool shell_execute(const std::string& program, const std::vector<std::string>& arguments, bool elevate);

// terminate_process_wait and kill_process_tree: true when the process is gone afterwards.
bool terminate_process_wait(std::int32_t pid, std::int32_t wait_ms);
bool kill_process_tree(std::int32_t root_pid, std::int32_t wait_ms);

}  // namespace platform
