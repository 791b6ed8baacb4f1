// The proxy's JSON types: `json` keeps object keys in ascending byte order, `ordered_json` keeps
// insertion order (reply metadata, ordered tool payloads).
#pragma once

#include <nlohmann/json.hpp>

namespace dravik_proxy {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Parses without raising; a discarded value when the text is not exactly one JSON value.
inline json parse_json_or_discarded(std::string_view text) {
    return json::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace dravik_proxy
