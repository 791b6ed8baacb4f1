/*
 * Hides from the cases whether the proxy runs natively or under Wine. Each function asks
 * proxy_under_wine(), which reads the environment anew, and takes the plain path when it is false.
 * Under Wine the launch, the exit status, path texts, the LOCALAPPDATA folder and the editor pids
 * are each translated. proxy_launch and proxy_local_app_data must settle on the same Wine prefix,
 * or instance files would be written where the proxy does not look.
 */
#include "proxy_launch.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace e2e {
namespace {

// Unset and empty variables look the same to callers.
std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::filesystem::path find_in_path(const std::string& program) {
  std::istringstream folders(env_or_empty("PATH"));
  // An empty entry between two colons means the current folder: "/usr/bin::/bin" is searched as
  // /usr/bin, ".", /bin.
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

} // namespace

bool proxy_under_wine() { return !env_or_empty("DRAVIK_WINE_PROXY_EXE").empty(); }

std::filesystem::path proxy_executable() {
  return proxy_under_wine() ? std::filesystem::path(env_or_empty("DRAVIK_WINE_PROXY_EXE"))
                            : std::filesystem::path(DRAVIK_PROXY_PATH);
}

std::string proxy_launch_problem() {
  if (!proxy_under_wine()) return {};
  if (find_in_path("wine").empty())
    return "wine is not installed: the Windows proxy runs under Wine (Debian packages wine and wine64; "
           "scripts/install-deps installs them)";
  if (!std::filesystem::is_regular_file(proxy_executable()))
    return proxy_executable().string() + " does not exist: build it with scripts/cross-windows";
  return {};
}

launch_options proxy_launch(const std::filesystem::path& executable, const std::vector<std::string>& args,
                            environment env, const std::filesystem::path& working_dir) {
  if (!proxy_under_wine()) return {executable, args, std::move(env), working_dir};
  // The build folder's prefix (wine_prefix.sh prepares it), quiet, and without Mono and Gecko, which
  // Wine would offer to install; this process's own settings win.
  const environment wine_defaults = {
      {"WINEPREFIX", DRAVIK_WINE_PREFIX}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
  // The override is looked up in this process's environment, not in `env`, because the fixture
  // passes on just a few variables and would lose a WINEPREFIX set outside.
  for (const auto& [name, value] : wine_defaults) {
    const std::string own = env_or_empty(name.c_str());
    set_env(env, name, own.empty() ? value : own);
  }
  // Wine is the program started, so the .exe becomes its first argument and the proxy's own
  // arguments follow.
  std::vector<std::string> wine_args{executable.string()};
  wine_args.insert(wine_args.end(), args.begin(), args.end());
  return {find_in_path("wine"), std::move(wine_args), std::move(env), working_dir};
}

std::optional<int> proxy_exit_status(child_process& process, std::chrono::milliseconds limit) {
  const std::optional<int> status = process.wait_exit(limit);
  // 128 + 9 = 137 is the one status looked into further. A wait that timed out holds no value,
  // differs from 137 and is returned as it is.
  if (!proxy_under_wine() || status != 128 + SIGKILL) return status;
  // Standard error is read apart from the exit; once the child is reaped its reader takes the rest.
  const std::string closing = "[dravik-proxy] stdin closed, exiting\r\n";
  process.wait_stderr(closing, limit);
  // The closing line must be the very end of the log: with anything after it, 137 is kept and the
  // case fails.
  return process.stderr_text().ends_with(closing) ? std::optional<int>(0) : status;
}

std::string proxy_path_text(const std::filesystem::path& path) {
  if (!proxy_under_wine()) return path.string();
  // /tmp/a becomes Z:\tmp\a; the path has to be absolute for the result to name the same file.
  std::string text = "Z:" + path.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

std::filesystem::path proxy_local_app_data(const std::filesystem::path& own) {
  if (!proxy_under_wine()) return own;
  const passwd* user = ::getpwuid(::getuid());
  const std::string name = user ? user->pw_name : env_or_empty("USER");
  // The same choice as in proxy_launch: a WINEPREFIX that is set and not empty wins over the build
  // folder's.
  const std::string prefix = env_or_empty("WINEPREFIX").empty() ? DRAVIK_WINE_PREFIX : env_or_empty("WINEPREFIX");
  return std::filesystem::path(prefix) / "drive_c" / "users" / name / "AppData" / "Local";
}

editor_process::editor_process() {
  if (!proxy_under_wine()) {
    native_ = std::make_unique<placeholder_process>();
    pid_ = native_->pid();
    return;
  }
  const std::filesystem::path fake = std::filesystem::path(DRAVIK_WINE_FAKES_DIR) / "UnrealEditor.exe";
  if (!std::filesystem::is_regular_file(fake))
    throw std::runtime_error(fake.string() + " does not exist: build it with scripts/cross-windows");
  windows_ = std::make_unique<child_process>(proxy_launch(fake, {"--hold"}, current_environment(), "/"));
  // "pid <n>", with the CR LF of a Windows program's text output.
  const std::optional<std::string> line = windows_->read_line(std::chrono::minutes(1));
  if (!line || line->rfind("pid ", 0) != 0)
    throw std::runtime_error("UnrealEditor.exe under Wine did not tell its pid: " + windows_->stderr_text());
  // For "pid 412\r" the text from index 4 is "412\r", and stoi stops at the carriage return.
  pid_ = std::stoi(line->substr(4));
}

editor_process::~editor_process() { end(); }

// The destructor calls this again after an explicit end(), hence the exited() check. `pid_` is
// kept, so pid() still answers afterwards.
void editor_process::end() {
  if (native_) native_->end();
  if (windows_ && !windows_->exited()) {
    // Closing its input asks the held program to leave; it is killed only if it has not gone
    // within a minute.
    windows_->close_stdin();
    if (!windows_->wait_exit(std::chrono::minutes(1))) windows_->kill_now();
  }
}

int ended_editor_pid() {
  if (!proxy_under_wine()) return ended_process_pid();
  editor_process process;
  process.end();
  return process.pid();
}

} // namespace e2e
