#pragma once
// How the proxy under test starts: the native build, or, when DRAVIK_WINE_PROXY_EXE names the
// Windows build, that .exe under Wine, so the same end-to-end cases check both deliverables.

#include "child_process.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

bool proxy_under_wine();
// The proxy's program file: the native binary, or the .exe run under Wine.
std::filesystem::path proxy_executable();
// Why the proxy cannot be started on this machine (Wine or the .exe missing); empty when it can.
std::string proxy_launch_problem();
// Starts `executable` (the proxy or a copy of it): under Wine through the wine launcher, with the
// Wine variables (WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES) added to `env`.
launch_options proxy_launch(const std::filesystem::path& executable, const std::vector<std::string>& args,
                            environment env, const std::filesystem::path& working_dir);
// Exit status of a proxy started with proxy_launch, waiting up to `limit`. Under Wine it is the
// Linux loader's status. The Wine server kills (SIGKILL) a loader that is still alive about half a
// second after the program dropped its server connection on its way out; on a loaded machine the
// loader's own teardown (its exit handlers, after the program's exit code was given) can take that
// long. A kill that follows the proxy's closing log line, written just before it exits with 0, is
// that exit; any other status is returned as it is.
std::optional<int> proxy_exit_status(child_process& process, std::chrono::milliseconds limit);
// A path of this machine as the proxy names it: under Wine on drive Z:, which maps the root.
std::string proxy_path_text(const std::filesystem::path& path);

// The folder the proxy takes for LOCALAPPDATA, where it looks for the editors' instance files: `own`
// (the test passes it in the environment), or under Wine the Wine prefix's profile folder, since Wine
// sets LOCALAPPDATA from its own profile whatever the environment says. That one is shared by the Wine
// cases, which run one at a time.
std::filesystem::path proxy_local_app_data(const std::filesystem::path& own);

// The process an instance file names as an editor's, alive until ended: a placeholder process, or under
// Wine a Windows one (the fake UnrealEditor.exe that scripts/cross-windows builds), since the Windows
// proxy looks pids up among Wine's processes, whose ids are not Linux's.
class editor_process {
public:
  editor_process();
  ~editor_process();
  editor_process(const editor_process&) = delete;
  editor_process& operator=(const editor_process&) = delete;
  int pid() const { return pid_; }
  void end();

private:
  std::unique_ptr<placeholder_process> native_;
  std::unique_ptr<child_process> windows_;
  int pid_ = 0;
};

// The pid of an editor process that has already ended (Wine hands a freed id out again only after
// hundreds of others).
int ended_editor_pid();

} // namespace e2e
