// Starting, watching and stopping other programs: build launchers, the editor after a crash,
// toolchain repair programs and short probes. Texts cross this interface as UTF-8.
// process_helpers_posix.cpp and process_helpers_win32.cpp implement it; quote_arg is shared
// (process_helpers_common.cpp). process_alive, process_image_path and process_start_time are in
// platform.h.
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
// UTF-8 to wide text (UTF-16 on Windows, code points elsewhere); malformed sequences become U+FFFD.
std::wstring utf8_to_wide(const std::string& text);

// Starts a program that outlives the call, in a process group of its own. With a log path, standard
// output and error go to that file (truncated); without one the child has no console and no
// standard streams (on POSIX they read and write /dev/null). A program named without a separator is
// looked up on the search path. ok = false when the log cannot be created or the start failed.
SpawnResult spawn_detached(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& log_path);
// Runs a program to its end (or the time-out) and returns what it wrote.
CaptureResult run_capture(const std::string& program, const std::vector<std::string>& arguments,
                          std::int32_t timeout_ms);
// Hands the program to the shell (elevated when asked); true when the shell accepted it. POSIX has
// no shell elevation: the program is started detached as it is.
bool shell_execute(const std::string& program, const std::vector<std::string>& arguments, bool elevate);

#ifdef _WIN32
// The liveness test of process_alive on a process handle (HANDLE) that is open already.
bool process_still_active(void* process_handle);
#endif

// terminate_process_wait and kill_process_tree: true when the process is gone afterwards. The
// process first gets wait_ms to end by itself; kill_process_tree ends its descendants before that.
bool terminate_process_wait(std::int32_t pid, std::int32_t wait_ms);
bool kill_process_tree(std::int32_t root_pid, std::int32_t wait_ms);

}  // namespace platform
