// Fake of Windows' timeout for the update swap scripts under Wine, which (Wine 8) has none.
//   timeout /t <seconds> [/nobreak]
// waits that long, scaled by DRAVIK_FAKE_TIMEOUT_MS_PER_SECOND (default 1000), so that a test walks
// the scripts' waits and retries in a fraction of their time.
#include "fake_windows_log.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  long seconds = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (fake_windows::iequals(arg, "/T") && i + 1 < argc) {
      seconds = std::strtol(argv[++i], nullptr, 10);
    } else if (!fake_windows::iequals(arg, "/NOBREAK")) {
      std::fprintf(stderr, "ERROR: Invalid syntax. Default option is not allowed more than '1' time(s).\n");
      return 1;
    }
  }
  if (seconds < 0 || seconds > 99999) {
    std::fprintf(stderr, "ERROR: Invalid value for timeout (/T) specified. Valid range is -1 to 99999.\n");
    return 1;
  }
  long scale = 1000;
  if (const char* text = std::getenv("DRAVIK_FAKE_TIMEOUT_MS_PER_SECOND")) scale = std::strtol(text, nullptr, 10);
  fake_windows::log_call("timeout.exe", argc, argv);
  Sleep(static_cast<DWORD>(seconds * scale));
  return 0;
}
