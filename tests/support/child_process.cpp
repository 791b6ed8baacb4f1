#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace e2e {
namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A normal end gives the exit code, a signal 128 plus its number as shells do: SIGTERM, 15, reads
// as 143.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

} // namespace

child_process::child_process(const launch_options& options) {
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps these descriptors out of other programs the tests start; the dup2 copies on 0,
  // 1 and 2 do not inherit the flag and stay open in the child.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe2 failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!options.working_dir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());

  std::vector<std::string> argv_text;
  argv_text.push_back(options.executable.string());
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // The pointers are taken only once argv_text is complete, as its growth could move the strings.
  // The exec convention wants a null pointer last.
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const auto& [name, value] : options.env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // posix_spawn does not search PATH, so the executable must be a path, and it returns the error
  // number instead of setting errno.
  const int rc = ::posix_spawn(&pid_, argv_text[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  // The parent gives up the child's ends in either case. With out[1] still open here, the reader
  // would not see the end of the output when the child closes it.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    throw std::runtime_error("cannot start " + argv_text[0] + ": " + std::strerror(rc));
  }
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
  stderr_fd_ = err[0];
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  // Made before the threads start, because read_stream polls it from its first round. It begins at
  // 0, which is not readable.
  reaped_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  stdout_reader_ = std::thread([this] { read_stream(stdout_fd_, true); });
  stderr_reader_ = std::thread([this] { read_stream(stderr_fd_, false); });
}

// Reaping comes before the joins, since that event frees a reader whose pipe another process still
// holds; the descriptors are closed after them, when no thread uses them any more.
child_process::~child_process() {
  close_stdin();
  if (!exit_status_) {
    kill_now();
  }
  if (stdout_reader_.joinable()) stdout_reader_.join();
  if (stderr_reader_.joinable()) stderr_reader_.join();
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
  close_fd(pidfd_);
  close_fd(reaped_fd_);
}

bool child_process::write(std::string_view bytes) {
  if (stdin_fd_ < 0) return false;
  while (!bytes.empty()) {
    ssize_t written = ::write(stdin_fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void child_process::close_stdin() { close_fd(stdin_fd_); }

// Reads until the stream ends or, once the child is reaped, until nothing more is buffered: a
// process the child started may keep the pipe open long after it (Wine's services do).
void child_process::read_stream(int fd, bool is_stdout) {
  char chunk[65536];
  bool draining = false;
  for (;;) {
    if (!draining) {
      // Nobody reads the event back, so it stays readable and reaches both threads, whichever
      // polls first.
      pollfd fds[2] = {{fd, POLLIN, 0}, {reaped_fd_, POLLIN, 0}};
      const int ready = ::poll(fds, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready > 0 && (fds[1].revents & POLLIN)) {
        // From here the pipe is read without blocking: an empty pipe gives -1, which the check for
        // count <= 0 below takes as the end.
        draining = true;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      } else if (ready > 0 && !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        continue;
      }
    }
    ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    // Locked after the read, so that a reader waiting for data does not keep the other calls out.
    std::lock_guard lock(mutex_);
    if (count <= 0) {
      (is_stdout ? stdout_eof_ : stderr_eof_) = true;
      changed_.notify_all();
      return;
    }
    if (!is_stdout) {
      stderr_.append(chunk, static_cast<std::size_t>(count));
    } else {
      // A line may span reads: "ab\ncd" queues "ab" and keeps "cd", and a following "e\n" queues
      // "cde".
      stdout_partial_.append(chunk, static_cast<std::size_t>(count));
      std::size_t newline;
      while ((newline = stdout_partial_.find('\n')) != std::string::npos) {
        stdout_lines_.push_back(stdout_partial_.substr(0, newline));
        stdout_partial_.erase(0, newline + 1);
      }
    }
    changed_.notify_all();
  }
}

std::optional<std::string> child_process::read_line(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return !stdout_lines_.empty() || stdout_eof_; });
  if (stdout_lines_.empty()) return std::nullopt;
  std::string line = std::move(stdout_lines_.front());
  stdout_lines_.pop_front();
  return line;
}

std::string child_process::unterminated_output() {
  std::lock_guard lock(mutex_);
  return stdout_partial_;
}

bool child_process::stdout_closed() {
  std::lock_guard lock(mutex_);
  return stdout_eof_ && stdout_lines_.empty();
}

std::string child_process::stderr_text() {
  std::lock_guard lock(mutex_);
  return stderr_;
}

bool child_process::wait_stderr(std::string_view needle, std::chrono::milliseconds limit, std::size_t count) {
  auto occurrences = [&] {
    std::size_t found = 0;
    for (std::size_t at = stderr_.find(needle); at != std::string::npos; at = stderr_.find(needle, at + needle.size()))
      ++found;
    return found;
  };
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return occurrences() >= count || stderr_eof_; });
  return occurrences() >= count;
}

std::optional<int> child_process::wait_exit(std::chrono::milliseconds limit) {
  // A child can be reaped only once, so the first status is kept for later calls.
  if (exit_status_) return exit_status_;
  if (pidfd_ >= 0) {
    pollfd fd{pidfd_, POLLIN, 0};
    int rc;
    do {
      rc = ::poll(&fd, 1, static_cast<int>(limit.count()));
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0) return std::nullopt;
  }
  int status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(pid_, &status, pidfd_ >= 0 ? 0 : WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  if (reaped != pid_) return std::nullopt;
  this->reaped(decode_status(status));
  return exit_status_;
}

void child_process::signal(int number) {
  // After reaping, the system may give the pid to another process, so it is no longer signalled.
  if (!exit_status_ && pid_ > 0) ::kill(pid_, number);
}

void child_process::kill_now() {
  if (exit_status_ || pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(pid_, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  // Even when waitpid fails, reaped() runs, with -1, as the readers depend on its event to stop.
  this->reaped(reaped == pid_ ? decode_status(status) : -1);
}

void child_process::reaped(int status) {
  exit_status_ = status;
  const std::uint64_t one = 1;
  if (reaped_fd_ >= 0) (void)!::write(reaped_fd_, &one, sizeof one);
}

environment current_environment(const environment& changes) {
  environment env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string text(*entry);
    // Split at the first equals sign: A=b=c gives A and b=c.
    std::size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    env.emplace_back(text.substr(0, equals), text.substr(equals + 1));
  }
  for (const auto& [name, value] : changes) set_env(env, name, value);
  return env;
}

void set_env(environment& env, const std::string& name, const std::string& value) {
  for (auto& [key, existing] : env)
    if (key == name) {
      existing = value;
      return;
    }
  env.emplace_back(name, value);
}

void unset_env(environment& env, const std::string& name) {
  std::erase_if(env, [&](const auto& entry) { return entry.first == name; });
}

placeholder_process::placeholder_process()
    : process_(launch_options{"/bin/sleep", {"3600"}, {{"PATH", "/usr/bin:/bin"}}, {}}) {}

placeholder_process::~placeholder_process() { end(); }

void placeholder_process::end() {
  if (ended_) return;
  ended_ = true;
  // This reaps the child as well; a zombie would still answer to its pid.
  process_.kill_now();
}

int ended_process_pid() {
  child_process process(launch_options{"/bin/true", {}, {{"PATH", "/usr/bin:/bin"}}, {}});
  const int pid = process.pid();
  if (!process.wait_exit(std::chrono::seconds(30))) process.kill_now();
  return pid;
}

temp_folder::temp_folder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = std::filesystem::canonical(pattern);
}

temp_folder::~temp_folder() {
  std::error_code ignored;
  // With the error_code a failed removal does not throw out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

} // namespace e2e
