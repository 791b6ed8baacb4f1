// Fake of Windows' find for the update swap scripts under Wine, whose own find (Wine 8) refuses /I.
//   find [/I] "<text>"
// prints the lines of standard input that contain the text (/I: letter case ignored); exit code 0
// when some line did, 1 when none did, 2 for a call it does not understand.
#include "fake_windows_log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

} // namespace

int main(int argc, char** argv) {
  bool ignore_case = false;
  std::string needle;
  bool have_needle = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (fake_windows::iequals(arg, "/I")) {
      ignore_case = true;
    } else if (!have_needle) {
      needle = arg;
      have_needle = true;
    } else {
      std::fprintf(stderr, "FIND: Parameter format not correct\n");
      return 2;
    }
  }
  if (!have_needle) {
    std::fprintf(stderr, "FIND: Parameter format not correct\n");
    return 2;
  }
  if (ignore_case) needle = lower(needle);
  bool found = false;
  std::string line;
  for (int c; (c = std::fgetc(stdin)) != EOF;) {
    line += static_cast<char>(c);
    if (c != '\n') continue;
    if ((ignore_case ? lower(line) : line).find(needle) != std::string::npos) {
      found = true;
      std::fputs(line.c_str(), stdout);
    }
    line.clear();
  }
  if (!line.empty() && (ignore_case ? lower(line) : line).find(needle) != std::string::npos) {
    found = true;
    std::puts(line.c_str());
  }
  return found ? 0 : 1;
}
