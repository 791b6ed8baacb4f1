// POSIX process helpers: posix_spawn with explicit standard streams, a process group per detached
// child, /proc for the process tree.
#include "platform/platform.h"
#include "platform/proc_stat_posix.h"
#include "platform/process_helpers.h"
#include "platform/process_helpers_detail.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace process_helpers_posix {

using steady = std::chrono::steady_clock;

// How often a wait for another process's end looks again.
constexpr auto poll_step = std::chrono::milliseconds(10);
// How long a process that was killed gets to vanish, as for a terminated Windows process.
constexpr int kill_wait_ms = 2000;

struct fd_guard {
    int fd = -1;
    fd_guard() = default;
    explicit fd_guard(int value) : fd(value) {}
    fd_guard(const fd_guard&) = delete;
    fd_guard& operator=(const fd_guard&) = delete;
    ~fd_guard() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// File actions and attributes of one spawn: the three standard streams given, nothing else
// inherited, and optionally a new session (so a new process group) for the child.
class spawn_setup {
public:
    spawn_setup(int in_fd, int out_fd, int err_fd, bool new_session) {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attributes_);
        ::posix_spawn_file_actions_adddup2(&actions_, in_fd, STDIN_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions_, out_fd, STDOUT_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions_, err_fd, STDERR_FILENO);
        // Only the named handles pass, whatever the rest of the process left inheritable.
        ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (new_session) flags |= POSIX_SPAWN_SETSID;
        sigset_t none;
        sigemptyset(&none);
        ::posix_spawnattr_setsigmask(&attributes_, &none);
        // The proxy ignores SIGPIPE; its children must not inherit that.
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
        ::posix_spawnattr_setflags(&attributes_, flags);
    }
    spawn_setup(const spawn_setup&) = delete;
    spawn_setup& operator=(const spawn_setup&) = delete;
    ~spawn_setup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }

    // The child's pid, or 0 when it could not be started. A program named without a slash is
    // looked up on PATH; one with a slash is started from that path only.
    pid_t start(const std::string& program, const std::vector<std::string>& arguments) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawnp(&pid, program.c_str(), &actions_, &attributes_, argv.data(), environ) != 0) return 0;
        return pid;
    }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

int open_null(int flags) { return ::open("/dev/null", flags | O_CLOEXEC); }

// Detached children are reaped as soon as they end, so that a finished run does not linger as a
// zombie and its pid reads as gone to everyone.
void reap_when_ended(pid_t pid) {
    // Without a thread the child stays a zombie until the proxy ends; process_alive already reads a
    // zombie as ended, so the start still counts and nothing throws into the tool call.
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
    }
}

// Waits until the process is gone or the time is up; true when it is gone.
bool wait_gone(int pid, int wait_ms) {
    const auto deadline = steady::now() + std::chrono::milliseconds(std::max(wait_ms, 0));
    for (;;) {
        if (!process_alive(pid)) return true;
        if (steady::now() >= deadline) return false;
        std::this_thread::sleep_for(poll_step);
    }
}

// An exit status as one code: the exit code, or 128 + the signal that ended the child (the shell's
// convention).
std::int32_t status_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Reads both pipes into their strings until both ended or the deadline passed; false at the
// deadline. A closed pipe's descriptor is reset.
bool drain_pipes(fd_guard& out, fd_guard& err, std::string& output, std::string& error, steady::time_point deadline,
                 pid_t child, bool& child_ended, int& child_status) {
    char buffer[4096];
    for (;;) {
        if (!child_ended) {
            const pid_t reaped = ::waitpid(child, &child_status, WNOHANG);
            if (reaped == child || (reaped < 0 && errno != EINTR)) child_ended = true;
        }
        if (child_ended && out.fd < 0 && err.fd < 0) return true;
        const auto now = steady::now();
        if (now >= deadline) return false;
        pollfd entries[2] = {{out.fd, POLLIN, 0}, {err.fd, POLLIN, 0}};
        auto step = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // Wake now and then to notice the child's end while a descendant keeps a pipe open.
        if (!child_ended) step = std::min<std::chrono::milliseconds>(step, poll_step);
        const int ready = ::poll(entries, 2, static_cast<int>(std::max<std::chrono::milliseconds::rep>(step.count(), 1)));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        fd_guard* pipes[2] = {&out, &err};
        std::string* sinks[2] = {&output, &error};
        for (int index = 0; index < 2; ++index) {
            if (entries[index].fd < 0 || entries[index].revents == 0) continue;
            const ssize_t count = ::read(entries[index].fd, buffer, sizeof(buffer));
            if (count > 0) {
                sinks[index]->append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                pipes[index]->reset();
            }
        }
    }
}

// pid, parent, group and start time of every process, read once from /proc.
using detail::process_entry;

std::vector<process_entry> snapshot_processes() {
    std::vector<process_entry> entries;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        const int pid = std::atoi(name.c_str());
        if (const auto stat = detail::read_proc_stat(pid)) {
            entries.push_back({pid, stat->parent_pid, stat->start_ticks, stat->group_id});
        }
    }
    return entries;
}

}  // namespace process_helpers_posix

using namespace process_helpers_posix;

std::wstring utf8_to_wide(const std::string& text) {
    std::wstring wide;
    wide.reserve(text.size());
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char lead = byte(at);
        int length = 0;
        char32_t code = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            length = 1, code = lead;
        } else if (lead == 0xC0 || lead == 0xC1 || lead >= 0xF5) {
            // Never a lead byte: only overlong or out-of-range sequences start with these.
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, minimum = 0x10000;
        }
        int taken = 1;
        while (length > 1 && taken < length && at + taken < text.size() && (byte(at + taken) & 0xC0) == 0x80) {
            code = (code << 6) | (byte(at + taken) & 0x3F);
            ++taken;
        }
        const bool valid = length > 0 && taken == length && code >= minimum && code <= 0x10FFFF &&
                           !(code >= 0xD800 && code <= 0xDFFF);
        wide.push_back(valid ? static_cast<wchar_t>(code) : static_cast<wchar_t>(0xFFFD));
        at += static_cast<std::size_t>(taken);
    }
    return wide;
}

SpawnResult spawn_detached(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& log_path) {
    SpawnResult result;
    if (program.empty()) return result;
    fd_guard log;
    if (!log_path.empty()) {
        log.fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (log.fd < 0) return result;
    }
    fd_guard null_in(open_null(O_RDONLY));
    fd_guard null_out(log.fd >= 0 ? -1 : open_null(O_WRONLY));
    const int out_fd = log.fd >= 0 ? log.fd : null_out.fd;
    if (null_in.fd < 0 || out_fd < 0) return result;
    spawn_setup setup(null_in.fd, out_fd, out_fd, true);
    const pid_t pid = setup.start(program, arguments);
    if (pid <= 0) return result;
    reap_when_ended(pid);
    result.pid = static_cast<std::int32_t>(pid);
    result.ok = true;
    return result;
}

CaptureResult run_capture(const std::string& program, const std::vector<std::string>& arguments,
                          std::int32_t timeout_ms) {
    CaptureResult result;
    // Failures before the start itself give 127 without a text, as on Windows.
    result.exit_code = 127;
    if (program.empty()) return result;
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return result;
    fd_guard out_read(out_pipe[0]);
    fd_guard out_write(out_pipe[1]);
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return result;
    fd_guard err_read(err_pipe[0]);
    fd_guard err_write(err_pipe[1]);
    fd_guard null_in(open_null(O_RDONLY));
    if (null_in.fd < 0) return result;
    result.exit_code = -1;

    pid_t pid = 0;
    {
        // A group of its own, so that a time-out ends the descendants that hold the pipes too.
        spawn_setup setup(null_in.fd, out_write.fd, err_write.fd, true);
        pid = setup.start(program, arguments);
    }
    // Only the child holds the write ends now: the pipes report their end when it is done.
    out_write.reset();
    err_write.reset();
    null_in.reset();
    if (pid <= 0) return detail::capture_not_started(program);

    bool ended = false;
    int status = 0;
    const auto deadline = steady::now() + std::chrono::milliseconds(std::max<std::int32_t>(timeout_ms, 0));
    if (!drain_pipes(out_read, err_read, result.output, result.error, deadline, pid, ended, status)) {
        if (!ended) {
            result.timed_out = true;
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
        }
        // What is still in the pipes, for a short while: a descendant outside the group may hold
        // them open for good.
        drain_pipes(out_read, err_read, result.output, result.error,
                    steady::now() + std::chrono::milliseconds(kill_wait_ms), pid, ended, status);
        if (!ended && ::waitpid(pid, &status, 0) == pid) ended = true;
    }
    if (result.timed_out) {
        result.exit_code = 124;
    } else if (ended) {
        result.exit_code = status_code(status);
    }
    return result;
}

bool shell_execute(const std::string& program, const std::vector<std::string>& arguments, bool /*elevate*/) {
    return spawn_detached(program, arguments, std::string()).ok;
}

bool terminate_process_wait(std::int32_t pid, std::int32_t wait_ms) {
    if (pid <= 0) return false;
    if (!process_alive(pid)) return true;
    if (wait_gone(pid, wait_ms)) return true;
    if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0) {
        if (errno == EPERM) return false;
        return !process_alive(pid);
    }
    return wait_gone(pid, kill_wait_ms);
}

bool kill_process_tree(std::int32_t root_pid, std::int32_t wait_ms) {
    if (root_pid < 1) return false;
    const auto tree = detail::process_tree(root_pid, process_start_time(root_pid), snapshot_processes());
    for (std::size_t k = tree.size(); k-- > 1;) {
        // The pid must still name the process found in the snapshot.
        if (process_start_time(tree[k].pid) != tree[k].start) continue;
        if (::kill(static_cast<pid_t>(tree[k].pid), SIGKILL) == 0) wait_gone(tree[k].pid, kill_wait_ms);
    }
    return terminate_process_wait(root_pid, wait_ms);
}

}  // namespace platform
