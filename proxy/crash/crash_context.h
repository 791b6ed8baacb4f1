// The engine crash reporter's CrashContext.runtime-xml: found among the project's and the engine's
// crash folders, read as plain text, and searched for the error text and the call stack's modules.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik_proxy {

// What crash.get_dump shows of the newest crash context.
inline constexpr std::size_t crash_context_preview_bytes = 4096;
// Real crash contexts are tens of kilobytes; a larger file is not read.
inline constexpr std::size_t crash_context_max_bytes = 4 * 1024 * 1024;

// The newest crash context file's first 4096 bytes (+ "...(truncated)" when longer), made valid
// UTF-8; `path_out` gets its path. Nothing when there is none.
std::optional<std::string> find_crash_context(std::string& path_out);
// The whole newest crash context when its last write lies within [reference - 30, reference + 600]
// (any time without a reference); nothing when there is none, it is outside the window or larger
// than crash_context_max_bytes.
std::optional<std::string> read_crash_context(std::optional<double> reference, std::string& path_out);

// Module names of the <PCallStack> frames, top first, entity-decoded and made valid UTF-8.
std::vector<std::string> parse_callstack_modules(std::string_view text);
// The text between the first <ErrorMessage> and the </ErrorMessage> after it, or nothing.
std::optional<std::string> crash_context_error_message(std::string_view text);
// The five predefined XML entities, "&amp;" last and once.
std::string xml_entity_decode(std::string_view text);

}  // namespace dravik_proxy
