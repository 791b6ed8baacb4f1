// Turning one input line into a JSON-RPC message, or into the error line that refuses it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/json.h"

namespace dravik_proxy {

// The deepest nesting of arrays and objects a message may have.
inline constexpr int max_message_depth = max_json_depth;

// Exactly one of the two is set for a line that holds something; neither for a blank line.
struct parsed_line {
    std::optional<json> message;
    std::string refusal;  // a complete JSON-RPC error line
    // The digits of a numeric id the parser holds only approximately (past 64 bits, a fraction, an
    // exponent); empty for any other id. The reply carries the id in these digits.
    std::string id_text;
};

// Parses one line (its trailing carriage returns and line feeds are ignored) without ever
// building a value deeper than max_message_depth. A line that is not JSON gets -32700, and a line
// nested too deeply or giving "id" or "method" twice -32600, each with the request's id when the
// line lets it be read (else null).
parsed_line parse_message_line(std::string_view line);

}  // namespace dravik_proxy
