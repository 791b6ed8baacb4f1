#pragma once
// A child process of a test, started with pipes on its standard streams, a chosen environment and
// working folder. Its standard output is read line by line with a bounded wait; its standard error
// is collected whole. Both end when their pipe closes or, once the child is reaped, when all it
// wrote has been read.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {

using environment = std::vector<std::pair<std::string, std::string>>;

struct launch_options {
  std::filesystem::path executable;
  std::vector<std::string> args;
  environment env;                   // the child's whole environment
  std::filesystem::path working_dir; // empty: the parent's
};

class child_process {
public:
  explicit child_process(const launch_options& options);
  ~child_process(); // kills the child when it still runs, and reaps it
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  int pid() const { return pid_; }

  bool write(std::string_view bytes);
  void close_stdin();

  // Next line of standard output without its line feed; nothing when none came within `limit`
  // or the output ended.
  std::optional<std::string> read_line(std::chrono::milliseconds limit);
  // Standard output that ended without a final line feed, once the output has closed.
  std::string unterminated_output();
  bool stdout_closed();

  std::string stderr_text();
  // Waits until standard error contains `needle` `count` times (or the stream ends). Standard error
  // is read apart from standard output, so a line logged before a reply may arrive after it.
  bool wait_stderr(std::string_view needle, std::chrono::milliseconds limit, std::size_t count = 1);

  // Exit status (or 128 + signal) once the child has ended within `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);
  bool exited() { return wait_exit(std::chrono::milliseconds(0)).has_value(); }
  void signal(int number);
  void kill_now();

private:
  void read_stream(int fd, bool is_stdout);
  void reaped(int status);

  int pid_ = -1;
  int pidfd_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  int reaped_fd_ = -1; // readable once the child is reaped
  std::optional<int> exit_status_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string stdout_partial_;
  std::deque<std::string> stdout_lines_;
  bool stdout_eof_ = false;
  std::string stderr_;
  bool stderr_eof_ = false;

  std::thread stdout_reader_;
  std::thread stderr_reader_;
};

// The environment of this process as pairs with `changes` set, for building a child's environment.
environment current_environment(const environment& changes = {});
// Sets or replaces one variable.
void set_env(environment& env, const std::string& name, const std::string& value);
void unset_env(environment& env, const std::string& name);

// A process that only exists, standing in for an editor's process whose pid an instance file names.
// Ending it makes that pid a dead process.
class placeholder_process {
public:
  placeholder_process();
  ~placeholder_process();
  int pid() const { return process_.pid(); }
  void end();

private:
  child_process process_;
  bool ended_ = false;
};

// The pid of a process that has already ended and been reaped.
int ended_process_pid();

// A fresh folder under the system's temporary folder, removed with everything in it.
class temp_folder {
public:
  explicit temp_folder(const std::string& prefix = "dravik-e2e");
  ~temp_folder();
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

} // namespace e2e
