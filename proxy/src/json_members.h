// Members read the way the editor reads them: its JSON objects compare keys without regard to ASCII
// letter case, so "NAME" and "Arguments" mean what "name" and "arguments" mean to it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/json.h"

namespace dravik_proxy {

enum class member_spellings { none, one, several };

// How many members of `object` spell `key` in some ASCII letter case; with exactly one, its key is
// written to `spelling` when given. A value that is not an object has none.
member_spellings find_member_ignore_case(const json& object, std::string_view key, std::string* spelling = nullptr);

// Renames the member spelled `key` in any letter case to exactly `key`, so that the proxy's own reads
// and the editor see the same member. False, with `object` unchanged, when the key is spelled more
// than once: the editor keeps whichever came last, which a parsed object no longer tells.
bool spell_member_as(json& object, std::string_view key);

// The string member spelled exactly `key` (files the proxy writes itself); `fallback` when it is
// missing or not a string, or `object` is not an object.
std::string string_member(const json& object, const char* key, const std::string& fallback = {});

// The file's JSON object; nothing when it cannot be opened (or is no regular file), is larger than
// a settings file can be, does not parse or is not an object.
std::optional<json> read_json_object_file(const std::filesystem::path& path);

}  // namespace dravik_proxy
