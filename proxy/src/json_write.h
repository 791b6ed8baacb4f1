// A JSON value written as compact text, byte for byte as json::dump() writes it, but in one pass
// into a buffer of its exact size, with the long plain runs of a string copied whole: a request of
// megabytes is written once, not grown and copied again on the way.
#pragma once

#include <string>

#include "src/json.h"

namespace dravik_proxy {

// The text json::dump() gives (and, like it, a json::type_error for a string that is not UTF-8).
std::string compact_json_text(const json& value);

// text_digest(compact_json_text(value)), without the text ever being held whole.
std::string compact_json_digest(const json& value);

}  // namespace dravik_proxy
