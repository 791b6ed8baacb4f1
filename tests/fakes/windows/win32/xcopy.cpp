// xcopy for the update swap scripts under Wine: runs Wine's own xcopy with the same arguments and passes
// its output on, but fails as Windows' xcopy does when a file could not be copied. Wine 8's xcopy prints
// "Copying of '...' failed with r/c <n>" and still ends with exit code 0, also for a missing source;
// Windows' ends with an error code, which is what the scripts' restore step waits for.
#include "fake_windows_log.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  fake_windows::log_call("xcopy.exe", argc, argv);
  // The arguments as they came, after the program's own name.
  std::wstring line = GetCommandLineW();
  size_t rest = 0;
  if (!line.empty() && line[0] == L'"') {
    rest = line.find(L'"', 1);
    rest = rest == std::wstring::npos ? line.size() : rest + 1;
  } else {
    rest = line.find(L' ');
    if (rest == std::wstring::npos) rest = line.size();
  }
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(system) + L"\\xcopy.exe\"" + line.substr(rest);

  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return 4;
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "xcopy fake: Wine's xcopy did not start\n");
    return 4;
  }
  CloseHandle(write_end);
  std::string output;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(read_end, buffer, sizeof(buffer), &got, nullptr) && got > 0) output.append(buffer, got);
  CloseHandle(read_end);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::fwrite(output.data(), 1, output.size(), stdout);
  if (code == 0 && output.find(" failed with r/c ") != std::string::npos) code = 4;
  return static_cast<int>(code);
}
