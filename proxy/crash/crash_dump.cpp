/*
 * Loads the editor's JSON crash dump and fills its gaps from the crash context file. The record is
 * built in a fixed chain: the dump's write time, the parsed dump, then the error message and the
 * crash origin. The write time travels along the chain so that only a context from about the same
 * moment is used. Each completion takes the dump by value and returns it, changed or not; the file
 * on disk is not written. A gap that cannot be filled leaves the dump as it was.
 */
#include "crash/crash_dump.h"

#include "crash/crash_context.h"
#include "crash/crash_files.h"
#include "crash/module_origin.h"
#include "src/replies.h"
#include "src/routing.h"
#include "src/settings.h"
#include "src/text_utils.h"
#include "src/time_utils.h"

namespace dravik_proxy {
namespace crash_dump_reading {

// Empty or the crash handler's placeholder: worth replacing with the crash reporter's text.
bool uninformative_message(const std::string& message) {
    // Only the start is compared, so a placeholder followed by more text still counts. The test is
    // used on the dump's message and on the proposed replacement, so one placeholder does not
    // replace another.
    const std::string trimmed = trim_blanks(message);
    return trimmed.empty() || trimmed.starts_with("Fatal error!");
}

}  // namespace crash_dump_reading

// Worked out anew on each call, so a change of project takes effect at once. Callers treat the
// empty result as having no dump.
std::string crash_dump_path() {
    if (!settings().crash_dump_path_override.empty()) return settings().crash_dump_path_override;
    const std::string uproject = project_uproject_path();
    if (uproject.empty()) return {};
    const auto path = path_from_utf8(uproject).parent_path() / "Saved" / "Tessaron" / "Crashes" / "live_crash.json";
    return path_to_utf8(path);
}

std::optional<double> crash_dump_mtime() {
    const std::string path = crash_dump_path();
    if (path.empty()) return std::nullopt;
    return file_mtime_seconds(path_from_utf8(path));
}

// The depth is checked on the raw text before parsing. Parse errors arrive as exceptions and end
// here as text in `error`.
std::optional<json> parse_crash_dump_text(std::string_view text, std::string& error) {
    if (!json_nesting_within(text, crash_dump_max_depth)) {
        error = "arrays and objects nest deeper than " + std::to_string(crash_dump_max_depth) + " levels";
        return std::nullopt;
    }
    try {
        return json::parse(text);
    } catch (const json::exception& failure) {
        error = failure.what();
        return std::nullopt;
    }
}

std::optional<json> read_crash_dump(std::string* error_out) {
    const std::string path = crash_dump_path();
    if (path.empty()) return std::nullopt;
    const capped_read read = read_file_capped(path_from_utf8(path), crash_dump_max_bytes);
    std::string error;
    switch (read.status) {
        case capped_read::outcome::cannot_open:
            // Leaves `error_out` untouched and logs nothing, so a caller can tell an absent dump
            // from a bad one by the empty error text.
            return std::nullopt;
        case capped_read::outcome::too_large:
            error = "the file is larger than " + std::to_string(crash_dump_max_bytes) + " bytes";
            break;
        case capped_read::outcome::read_failed:
            error = "the file could not be read to its end";
            break;
        case capped_read::outcome::ok:
            // Success returns here; what follows the switch runs for failures only.
            if (auto dump = parse_crash_dump_text(read.bytes, error)) return dump;
            break;
    }
    log_line("Bad live_crash.json: " + error);
    if (error_out) *error_out = error;
    return std::nullopt;
}

// Returns the dump unchanged at each step that finds nothing better. When the message is replaced,
// error_message_source records where the new one came from.
std::optional<json> fill_error_message_from_context(std::optional<json> dump, std::optional<double> reference) {
    if (!dump || !dump->is_object()) return dump;
    if (!crash_dump_reading::uninformative_message(record_text(*dump, "error_message", ""))) return dump;
    std::string path;
    const auto context = read_crash_context(reference, path);
    if (!context) return dump;
    const auto raw = crash_context_error_message(*context);
    if (!raw) return dump;
    // The extracted text is still raw, so it is decoded and repaired before it is trimmed and
    // judged.
    const std::string text = trim_blanks(to_valid_utf8(xml_entity_decode(*raw)));
    if (crash_dump_reading::uninformative_message(text)) return dump;
    (*dump)["error_message"] = text;
    (*dump)["error_message_source"] = "crash_context_xml";
    return dump;
}

std::optional<json> classify_origin_from_stack(std::optional<json> dump, std::optional<double> reference) {
    if (!dump || !dump->is_object()) return dump;
    const std::string origin = record_text(*dump, "crash_origin", "");
    // Only the literal "unknown" is open to change. A missing or non-string origin reads as empty
    // and is left alone.
    if (origin != "unknown") return dump;
    // One of the two lists must be present, though it may be empty; they are what module_origin
    // gets to place the module.
    if (!dump->contains("dravik_modules") && !dump->contains("project_modules")) return dump;
    std::string path;
    const auto context = read_crash_context(reference, path);
    if (!context) return dump;
    std::optional<std::string> top;
    // The modules come top first, so the first one that is not a system module wins. If A is a
    // system module in the stack A, B, C, then B is taken and C is not looked at. With system
    // modules only, the dump stays as it is.
    for (std::string& module : parse_callstack_modules(*context)) {
        if (is_system_module(module)) continue;
        top = std::move(module);
        break;
    }
    if (!top) return dump;
    json& record = *dump;
    // Keeps the dump's own verdict before the next statement overwrites it.
    record["live_stack_origin"] = origin;
    record["crash_origin"] =
        module_origin(*top, record_text(record, "project_name", ""),
                      dump_string_list(record, "project_modules"), dump_string_list(record, "dravik_modules"));
    record["top_module"] = *top;
    record["origin_source"] = "crash_context_xml";
    record["origin_context_path"] = path;
    return dump;
}

// The two steps do not depend on each other's result; each looks up the context itself with the
// same reference.
std::optional<json> enrich_crash_record(std::optional<json> dump, std::optional<double> reference) {
    if (!dump) return std::nullopt;
    return classify_origin_from_stack(fill_error_message_from_context(std::move(dump), reference), reference);
}

std::optional<json> load_crash_record(std::string* error_out) {
    // Taken before the read, and passed on as the reference for the context's time window.
    const auto mtime = crash_dump_mtime();
    auto dump = read_crash_dump(error_out);
    return enrich_crash_record(std::move(dump), mtime);
}

// Prefers the time written inside the dump, since the fallback callers pass is the file's write
// time, which can differ from it.
double crash_timestamp(const std::optional<json>& record, double fallback) {
    if (!record) return fallback;
    const auto parsed = parse_iso8601(record_text(*record, "timestamp_iso", ""));
    return parsed ? *parsed : fallback;
}

std::string record_text(const json& record, const std::string& key, const std::string& fallback) {
    if (!record.is_object()) return fallback;
    const auto member = record.find(key);
    if (member == record.end() || !member->is_string()) return fallback;
    return member->get<std::string>();
}

// Elements of other types are skipped: ["A", 3, "B"] gives A and B. An absent member or one that
// is not an array gives an empty list.
std::vector<std::string> dump_string_list(const json& dump, const std::string& key) {
    std::vector<std::string> out;
    const auto member = dump.find(key);
    if (member == dump.end() || !member->is_array()) return out;
    for (const json& element : *member) {
        if (element.is_string()) out.push_back(element.get<std::string>());
    }
    return out;
}

}  // namespace dravik_proxy
