// Small helpers shared by the toolchain checks, findings, preflight and fix jobs.
#pragma once

#include <array>
#include <initializer_list>
#include <cstdint>
#include <string>
#include <vector>

#include "src/json.h"
#include "src/settings.h"  // env_or_empty

namespace dravik_proxy {

// What a captured child run left: a time-out shows as 124, nothing started as 127.
struct argv_run {
    std::int32_t exit_code = 127;
    std::string output;
    std::string error;
};

// The system clock in seconds since 1970, with its fraction.
double now_seconds();
// Removes space, tab, line feed, vertical tab, form feed and carriage return at both ends.
std::string trim_whitespace(const std::string& text);
// The first four runs of decimal digits as numbers; every other character is skipped, missing
// slots are 0.
std::array<std::int64_t, 4> parse_version4(const std::string& text);
// -1, 0 or +1 comparing the four numbers of parse_version4.
int compare_versions(const std::string& a, const std::string& b);
// Runs argv[0] with the rest as its arguments and captures its output.
argv_run run_argv(const std::vector<std::string>& argv, int timeout_s);
// The last n bytes of the file (all of it when shorter); empty when it cannot be read.
std::string file_tail(const std::string& path, std::size_t n);
// The root text joined with the parts by the platform's path rules, as text.
std::string joined_path(const std::string& root, std::initializer_list<const char*> parts);
// The longest start of a UTF-8 text that has at most max_bytes bytes and ends on a character
// boundary.
std::string utf8_prefix(const std::string& text, std::size_t max_bytes);
std::string join_strings(const std::vector<std::string>& parts, const std::string& separator);
// Writes the compact JSON through path + ".tmp" and moves it over the path; failures are silent
// and leave the previous file.
void write_json_atomic(const std::string& path, const json& value);

}  // namespace dravik_proxy
