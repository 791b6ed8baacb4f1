// A JSON value written as compact text, byte for byte as json::dump() writes it, without the copies
// of the library's writer: the text is written into a buffer of its exact size, with a string's
// plain runs copied whole, or not written at all where only its parts or its digest are wanted. A
// request of megabytes is sent, and remembered, without being copied again on the way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "src/json.h"

namespace dravik_proxy {

// The value's text in parts, in order: a long run of a string's own bytes is left where it lies in
// the value (its part points there), the rest is written into a buffer of the pieces' own. The
// value must outlive the pieces, which stay where they are made.
class json_text_pieces {
public:
    // Raises json::type_error where json::dump() does (a string that is not UTF-8).
    explicit json_text_pieces(const json& value);
    json_text_pieces(const json_text_pieces&) = delete;
    json_text_pieces& operator=(const json_text_pieces&) = delete;

    const std::vector<std::string_view>& parts() const { return parts_; }
    std::size_t size() const;

private:
    std::string text_;
    std::vector<std::string_view> parts_;
};

// The text_digest() of the value's text, without the text ever being held whole.
std::string compact_json_digest(const json& value);

}  // namespace dravik_proxy
