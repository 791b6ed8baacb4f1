// Reading one top-level member of a JSON object's text without parsing the rest: an editor reply
// can be megabytes long, and matching it to the request it answers needs only its "id".
#pragma once

#include <cstddef>
#include <functional>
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
// Whether the object gives a top-level member named `key`, read up to its name only: its value is
// neither walked nor checked, so a large one costs nothing.
bool has_top_level_member(std::string_view text, std::string_view key);

// Whether the text is exactly one JSON value (blanks around it allowed) that the JSON parser reads,
// nested no deeper than max_depth arrays and objects: strings of well-formed UTF-8 and escapes,
// numbers within a double's range. Stricter than the parser only where it stops reading: a NUL
// byte or a byte-order mark is refused. Reads the text once and builds nothing.
bool json_text_valid(std::string_view text, int max_depth);

// npos of the walks below: the text is malformed there.
inline constexpr std::size_t no_position = std::string_view::npos;
// Walks the members of the object that begins at `at`: `visit` gets each member's name, as the parser
// reads it (checked as JSON), and where its value begins, and returns where that value ends (its own
// walk, or checked_value_end). Returns just past the object; no_position when it or a
// visit finds it malformed.
using member_visitor = std::function<std::size_t(std::string&& name, std::size_t value_at)>;
std::size_t walk_members(std::string_view text, std::size_t at, const member_visitor& visit);
// The same for the elements of the array that begins at `at`.
using element_visitor = std::function<std::size_t(std::size_t element_at)>;
std::size_t walk_elements(std::string_view text, std::size_t at, const element_visitor& visit);

// The members of the object whose text is given, in order: each name as the parser reads it and
// the span of its value in the text. False (having named the members up to there) when the text
// is no object or is malformed; meant for text json_text_valid accepted.
bool for_each_member(std::string_view object, const std::function<void(std::string&& name, text_span value)>& visit);
// The string a JSON string's text (quotes included) stands for; nothing when it is no string.
std::optional<std::string> string_value(std::string_view text);

// Just past the value that begins at `at`, checked as json_text_valid checks a whole text (nested no
// deeper than max_depth); no_position when no valid value begins there.
std::size_t checked_value_end(std::string_view text, std::size_t at, int max_depth);

// The text with the value of that member replaced by `value_text`; the text unchanged when it has
// no such member.
std::string replace_top_level_member(std::string_view text, std::string_view key, std::string_view value_text);

}  // namespace dravik_proxy
