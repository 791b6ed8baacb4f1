// Fake of Windows PowerShell for the update swap scripts under Wine (Wine's powershell.exe is a stub).
// Understands the two commands the scripts run, with '' standing for ' inside a quoted path:
//   -NoProfile -Command "Get-ChildItem -Recurse -File -LiteralPath '<folder>' | ForEach-Object { $_.LastWriteTime = Get-Date }"
//       gives every file below the folder the current time;
//   -NoProfile -Command "try { Start-Process -FilePath 'cmd.exe' -ArgumentList '/c \"\"<script>\"\"' -Verb RunAs -Wait -ErrorAction Stop } catch { exit 1 }"
//       runs the script with cmd and waits for it, as an accepted elevation prompt would; with
//       DRAVIK_FAKE_ELEVATION=decline the prompt is declined: nothing runs and the exit code is 1.
// Anything else is an error (exit code 2).
#include "fake_windows_log.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

namespace {

std::wstring unquote(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == L'\'' && i + 1 < text.size() && text[i + 1] == L'\'') ++i;
  }
  return out;
}

int touch_tree(const std::filesystem::path& folder) {
  std::error_code error;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file()) std::filesystem::last_write_time(it->path(), now, error);
  }
  if (error) {
    std::fprintf(stderr, "Get-ChildItem : %s\n", error.message().c_str());
    return 1;
  }
  return 0;
}

int run_elevated(const std::wstring& script) {
  const char* choice = std::getenv("DRAVIK_FAKE_ELEVATION");
  if (choice && std::string(choice) == "decline") return 1;
  std::wstring command = L"cmd.exe /c \"\"" + script + L"\"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return 1;
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(fake_windows::utf8(argv[i]));
  fake_windows::log_call("powershell.exe", args);
  if (argc != 4 || std::wstring(argv[1]) != L"-NoProfile" || std::wstring(argv[2]) != L"-Command") {
    std::fprintf(stderr, "powershell.exe fake: unexpected arguments\n");
    return 2;
  }
  const std::wstring command = argv[3];
  const std::wstring quoted = L"'((?:''|[^'])*)'";
  std::wsmatch match;
  if (std::regex_match(command, match, std::wregex(L"Get-ChildItem -Recurse -File -LiteralPath " + quoted +
                                                   L" \\| ForEach-Object \\{ \\$_\\.LastWriteTime = Get-Date \\}"))) {
    return touch_tree(std::filesystem::path(unquote(match[1].str())));
  }
  if (std::regex_match(command, match, std::wregex(L"try \\{ Start-Process -FilePath 'cmd\\.exe' -ArgumentList '/c \"\"((?:''|[^'])*)\"\"' "
                                                   L"-Verb RunAs -Wait -ErrorAction Stop \\} catch \\{ exit 1 \\}"))) {
    return run_elevated(unquote(match[1].str()));
  }
  std::fprintf(stderr, "powershell.exe fake: unexpected command: %s\n", fake_windows::utf8(command).c_str());
  return 2;
}
