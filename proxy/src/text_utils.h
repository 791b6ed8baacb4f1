// Small text helpers shared by the proxy: ASCII case, trimming, C-style number reading, UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dravik_proxy {

// Maps the bytes A..Z onto a..z; every other byte stays as it is.
std::string to_lower_ascii(std::string_view text);
bool equals_ignore_case_ascii(std::string_view a, std::string_view b);

// Strips leading and trailing space, tab, CR and LF.
std::string trim_blanks(std::string_view text);
// The same as a view into `text` (inline: the CSV capture reader trims every cell with it).
inline std::string_view trim_blanks_view(std::string_view text) {
    const auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_blank(text[begin])) ++begin;
    while (end > begin && is_blank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// The standard string-to-int reading: leading white space and a sign accepted, trailing text
// ignored. nullopt when there are no digits or the value leaves the target range.
std::optional<int> parse_c_int(std::string_view text);
std::optional<long long> parse_c_long_long(std::string_view text);

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD, so that the text can travel in
// a JSON string.
std::string to_valid_utf8(std::string_view text);

// A path as UTF-8 text (on POSIX the bytes of the name, made valid UTF-8).
std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(const std::string& text);

}  // namespace dravik_proxy
