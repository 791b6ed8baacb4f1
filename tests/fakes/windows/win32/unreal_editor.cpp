// Fake of the editor's executable (UnrealEditor.exe) for the tests that run under Wine.
//   UnrealEditor.exe --hold [--lock <file>]
//       prints "pid <n>" (its Windows process id) and runs until its standard input ends; with --lock
//       it first opens <file> with no sharing, as a scanner that holds a file would, and keeps it open.
//   UnrealEditor.exe <anything else>
//       a start by the swap scripts' relaunch: appends its command line to launches.txt beside itself.
#include "fake_windows_log.h"

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && std::wstring(argv[1]) == L"--hold") {
    HANDLE locked = INVALID_HANDLE_VALUE;
    if (argc == 4 && std::wstring(argv[2]) == L"--lock") {
      locked = CreateFileW(argv[3], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (locked == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "UnrealEditor.exe fake: cannot open %s\n", fake_windows::utf8(argv[3]).c_str());
        return 1;
      }
    }
    std::printf("pid %lu\n", GetCurrentProcessId());
    std::fflush(stdout);
    char buffer[256];
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    }
    if (locked != INVALID_HANDLE_VALUE) CloseHandle(locked);
    return 0;
  }
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring launches(self, length);
  launches = launches.substr(0, launches.find_last_of(L'\\') + 1) + L"launches.txt";
  if (FILE* file = _wfopen(launches.c_str(), L"ab")) {
    const std::string line = fake_windows::utf8(GetCommandLineW()) + "\n";
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  }
  return 0;
}
