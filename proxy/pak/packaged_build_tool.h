// The proxy-local tool pak.inspect: lists, audits and partly extracts a packaged build's containers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "src/json.h"

namespace dravik_proxy {

// A one-element array holding the tool's tools/list entry (the tool list adds each batch's entries).
json pak_inspect_schema();
// The whole JSON-RPC reply to a tools/call of pak.inspect.
std::string handle_pak_inspect(const json& request);

// The report object, or the error text that ends the call.
std::variant<json, std::string> run_pak_inspect(const json& arguments, const std::string& project);

// What one call may hold: entries and text of all its containers, and the text of its listings.
struct inspect_limits {
    std::uint64_t max_entries;
    std::uint64_t max_text_bytes;
    std::uint64_t max_listing_bytes;
};
inspect_limits default_inspect_limits();
// Tests use small limits; an empty argument restores the defaults.
void set_inspect_limits_for_tests(const std::optional<inspect_limits>& limits);

// The number under `key` truncated toward zero and clamped, else the default (booleans, strings and
// null included).
std::int64_t json_int_clamped(const json& object, const std::string& key, std::int64_t fallback, std::int64_t min,
                              std::int64_t max);

}  // namespace dravik_proxy
