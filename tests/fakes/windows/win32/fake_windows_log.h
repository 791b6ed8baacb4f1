// Shared by the Windows fakes run under Wine: each call is appended to the file that
// DRAVIK_FAKE_WINDOWS_LOG names (a Windows path), as the program name and its arguments, one a line,
// then a blank line, as the Linux fakes beside this folder do; Extra adds lines of its own.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fake_windows {

inline std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

inline void log_call(const char* program, const std::vector<std::string>& args, const std::string& extra = {}) {
  const char* path = std::getenv("DRAVIK_FAKE_WINDOWS_LOG");
  if (!path || !*path) return;
  // Several fakes may append at once: one write per call, under a named mutex.
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "Local\\dravik_fake_windows_log");
  if (mutex) WaitForSingleObject(mutex, 10000);
  std::string text = std::string(program) + "\n";
  for (const std::string& arg : args) text += arg + "\n";
  text += extra;
  text += "\n";
  if (FILE* file = std::fopen(path, "ab")) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  if (mutex) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
}

inline void log_call(const char* program, int argc, char** argv, const std::string& extra = {}) {
  log_call(program, std::vector<std::string>(argv + 1, argv + argc), extra);
}

inline bool iequals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && _strnicmp(a.c_str(), b.c_str(), a.size()) == 0;
}

} // namespace fake_windows
