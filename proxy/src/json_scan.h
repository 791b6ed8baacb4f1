// Reading one top-level member of a JSON object's text without parsing the rest: an editor reply
// can be megabytes long, and matching it to the request it answers needs only its "id".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dravik_proxy {

struct text_span {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// The text of the value of the first top-level member named `key` (compared as the parser reads the
// name, escapes included) in the text of a JSON object. Nothing when the text is no object, has no
// such member, or is malformed before the member ends; text after it is not examined.
std::optional<text_span> top_level_member(std::string_view text, std::string_view key);

// The text with the value of that member replaced by `value_text`; the text unchanged when it has
// no such member.
std::string replace_top_level_member(std::string_view text, std::string_view key, std::string_view value_text);

}  // namespace dravik_proxy
