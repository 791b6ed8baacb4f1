// The editor's crash dump live_crash.json, read as the crash record: the dump completed in memory
// with the crash reporter's error text and a call-stack origin when the dump left them open.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/json.h"

namespace dravik_proxy {

// A dump is tens of kilobytes; bigger or deeper input is refused before it is parsed.
inline constexpr std::size_t crash_dump_max_bytes = 8 * 1024 * 1024;
inline constexpr int crash_dump_max_depth = 128;

// DRAVIK_CRASH_DUMP_PATH when set, else <project folder>/Saved/Tessaron/Crashes/live_crash.json,
// else empty.
std::string crash_dump_path();
// The dump's last-write time; nothing without a path or a file.
std::optional<double> crash_dump_mtime();
// The parsed dump (any JSON value). A file that cannot be read, is too large or too deep, or is not
// one JSON text gives nothing, a "Bad live_crash.json: " log line and the reason in `error_out`.
std::optional<json> read_crash_dump(std::string* error_out = nullptr);
// The dump's text as one strict JSON value, refused when it nests deeper than crash_dump_max_depth.
std::optional<json> parse_crash_dump_text(std::string_view text, std::string& error);

// The crash-context completions of a dump; `reference` is the dump's last-write time.
std::optional<json> fill_error_message_from_context(std::optional<json> dump, std::optional<double> reference);
std::optional<json> classify_origin_from_stack(std::optional<json> dump, std::optional<double> reference);
std::optional<json> enrich_crash_record(std::optional<json> dump, std::optional<double> reference);
// mtime, dump, completions: the crash record.
std::optional<json> load_crash_record(std::string* error_out = nullptr);

// The record's "timestamp_iso" when it parses, else the fallback.
double crash_timestamp(const std::optional<json>& record, double fallback);
// A string member of the record; the fallback when the record is not an object or the member is
// absent or of another type (a dump is outside input: a wrong type must not end the proxy).
std::string record_text(const json& record, const std::string& key, const std::string& fallback);
// The string elements of an array member, in order.
std::vector<std::string> dump_string_list(const json& dump, const std::string& key);

}  // namespace dravik_proxy
