// The proxy's JSON types: `json` keeps object keys in ascending byte order, `ordered_json` keeps
// insertion order (reply metadata, ordered tool payloads).
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace dravik_proxy {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects taken from outside (client lines, editor replies,
// files). Serialising, copying and comparing a JSON value recurse once per level; under the
// address sanitizer a level of serialising takes about 5 KiB of stack, so a 1 MiB stack (the
// Windows default) holds some 180 levels there. Real MCP messages stay within a few dozen.
inline constexpr int max_json_depth = 100;

// True when no array or object in the JSON text nests deeper than `limit` (strings are skipped).
bool json_nesting_within(std::string_view text, int limit);

// Parses without raising; a discarded value when the text is not exactly one JSON value or nests
// deeper than max_json_depth.
inline json parse_json_or_discarded(std::string_view text) {
    if (!json_nesting_within(text, max_json_depth)) return json(json::value_t::discarded);
    return json::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace dravik_proxy
