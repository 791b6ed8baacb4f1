// Fake of Windows' tasklist for the update swap scripts under Wine, whose own tasklist (Wine 8)
// prints nothing. Understands what the scripts use:
//   tasklist [/FI "PID eq <pid>"] [/NH]
// and prints the matching processes as Windows does (image name, pid, session, memory), with the
// column header unless /NH; no match prints Windows' INFO line. The log line "found" or "none" tells
// a test whether the process was listed.
#include "fake_windows_log.h"

#include <tlhelp32.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  bool header = true;
  bool filtered = false;
  unsigned long wanted = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (fake_windows::iequals(arg, "/NH")) {
      header = false;
    } else if (fake_windows::iequals(arg, "/FI") && i + 1 < argc) {
      const std::string filter = argv[++i];
      unsigned long pid = 0;
      char op[8] = {};
      if (std::sscanf(filter.c_str(), "PID %7s %lu", op, &pid) != 2 || !fake_windows::iequals(op, "eq")) {
        std::fprintf(stderr, "ERROR: The search filter cannot be recognized.\n");
        return 1;
      }
      filtered = true;
      wanted = pid;
    } else {
      std::fprintf(stderr, "ERROR: Invalid argument/option - '%s'.\n", arg.c_str());
      return 1;
    }
  }
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 1;
  std::string rows;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (filtered && entry.th32ProcessID != wanted) continue;
    char row[160];
    std::snprintf(row, sizeof(row), "%-25.25s %8lu %-16s %11d %12s\n", entry.szExeFile,
                  static_cast<unsigned long>(entry.th32ProcessID), "Console", 1, "10,240 K");
    rows += row;
  }
  CloseHandle(snapshot);
  fake_windows::log_call("tasklist.exe", argc, argv, rows.empty() ? "none\n" : "found\n");
  if (rows.empty()) {
    std::printf("INFO: No tasks are running which match the specified criteria.\n");
    return 0;
  }
  if (header) {
    std::printf("\nImage Name                     PID Session Name        Session#    Mem Usage\n"
                "========================= ======== ================ =========== ============\n");
  }
  std::fputs(rows.c_str(), stdout);
  return 0;
}
