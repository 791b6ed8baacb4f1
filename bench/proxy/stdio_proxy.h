// dravik_proxy started as an MCP client starts it, for the proxy benchmarks: standard input and
// output on pipes read on the measuring thread (no hand-off of the benchmark is counted as the
// proxy's), standard error to a file, and the figures the kernel keeps of the process.
#pragma once

#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace proxy_bench {

using clock_type = std::chrono::steady_clock;

[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

class stdio_proxy {
public:
  stdio_proxy(const std::string& program, const e2e::environment& env, const std::filesystem::path& working_dir,
              const std::filesystem::path& log, std::chrono::seconds reply_limit = std::chrono::seconds(30))
      : log_(log), reply_limit_(reply_limit) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) fail("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
    std::string path = program;
    std::vector<char*> argv = {path.data(), nullptr};
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) fail("cannot start " + path + ": " + std::strerror(rc));
    stdin_fd_ = in[1];
    stdout_fd_ = out[0];
  }
  ~stdio_proxy() {
    if (stdin_fd_ >= 0) finish();
    ::close(stdout_fd_);
  }
  stdio_proxy(const stdio_proxy&) = delete;
  stdio_proxy& operator=(const stdio_proxy&) = delete;

  int pid() const { return pid_; }

  // The line and its line feed, written without copying the line.
  void write_line(std::string_view line) {
    write_all(line);
    write_all("\n");
  }

  std::string read_line() {
    const auto give_up = clock_type::now() + reply_limit_;
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - clock_type::now()).count();
      pollfd entry{stdout_fd_, POLLIN, 0};
      if (left <= 0 || ::poll(&entry, 1, static_cast<int>(left)) <= 0) fail("no reply from the proxy" + log_text());
      char chunk[65536];
      const ssize_t n = ::read(stdout_fd_, chunk, sizeof chunk);
      if (n <= 0) fail("the proxy closed its output" + log_text());
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Closes standard input and returns the exit status.
  int finish() {
    ::close(stdin_fd_);
    stdin_fd_ = -1;
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string log_text() const {
    std::ifstream in(log_);
    return "\n" + std::string(std::istreambuf_iterator<char>(in), {});
  }

private:
  void write_all(std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::write(stdin_fd_, bytes.data() + sent, bytes.size() - sent);
      if (n <= 0) fail("writing to the proxy failed" + log_text());
      sent += static_cast<std::size_t>(n);
    }
  }

  std::filesystem::path log_;
  std::chrono::seconds reply_limit_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::string buffer_;
};

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
inline long status_kib(int pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);)
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  return -1;
}

// The environment a proxy of the benchmarks runs in: its own folders under `root`, no toolchain check.
inline e2e::environment proxy_env(const std::filesystem::path& root) {
  e2e::environment env;
  if (const char* path = std::getenv("PATH")) e2e::set_env(env, "PATH", path);
  e2e::set_env(env, "LOCALAPPDATA", (root / "localappdata").string());
  e2e::set_env(env, "HOME", (root / "home").string());
  e2e::set_env(env, "DRAVIK_TOOLCHAIN_PREFLIGHT", "0");
  return env;
}

}  // namespace proxy_bench
