/*
 * Finds the crash context file written last and pulls facts out of it by plain text search, with
 * no XML parser. The search gathers candidates from the project's folders first and the per-user
 * engine folders after, then keeps the newest. One reader returns a shortened preview of that
 * file, the other its whole text if it was written close enough to a given crash. The extraction
 * functions work only on text passed in, so callers read first and extract after. Nothing is
 * remembered between calls: each read searches the folders again.
 */
#include "crash/crash_context.h"

#include <filesystem>

#include "crash/crash_files.h"
#include "platform/platform.h"
#include "src/replies.h"
#include "src/routing.h"
#include "src/text_utils.h"

namespace dravik_proxy {
namespace crash_context_search {

namespace fs = std::filesystem;

constexpr const char* file_name = "CrashContext.runtime-xml";

// symlink_status does not follow links, so a symbolic link with the right name is refused. A
// missing path or a failed query gives another type than regular and so also counts as no.
bool is_plain_file(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// Entries of a folder in the order the file system lists them; none when it cannot be listed.
std::vector<fs::path> folder_entries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // The error_code forms do not throw. When listing fails halfway, the loop ends and the entries
    // gathered so far are kept.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(it->path());
    return entries;
}

// Looks exactly one level down, at <crashes>/<entry>/CrashContext.runtime-xml. A missing folder
// has no entries and adds nothing.
void add_crash_folder_files(const fs::path& crashes, std::vector<fs::path>& out) {
    for (const fs::path& entry : folder_entries(crashes)) {
        const fs::path candidate = entry / file_name;
        if (is_plain_file(candidate)) out.push_back(candidate);
    }
}

void add_engine_user_folder(const fs::path& user_folder, std::vector<fs::path>& out) {
    for (const fs::path& version : folder_entries(user_folder)) add_crash_folder_files(version / "Saved" / "Crashes", out);
}

// An empty variable counts as unset; otherwise the folders built from it would be relative and
// searched under the working directory.
std::optional<std::string> env_value(const char* name) {
    auto value = platform::get_env(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

// Every crash context file, in the order that settles ties.
std::vector<fs::path> candidates() {
    std::vector<fs::path> out;
    const std::string uproject = project_uproject_path();
    if (!uproject.empty()) {
        const fs::path project_dir = path_from_utf8(uproject).parent_path();
        add_crash_folder_files(project_dir / "Saved" / "Crashes", out);
        // In the Logs folder the file lies directly, not in a folder per crash.
        const fs::path logs_file = project_dir / "Saved" / "Logs" / file_name;
        if (is_plain_file(logs_file)) out.push_back(logs_file);
    }
    // The variables decide which user folders are searched, not the platform. Folders that do not
    // exist add nothing.
    if (const auto home = env_value("HOME")) {
        const fs::path home_dir = path_from_utf8(*home);
        add_engine_user_folder(home_dir / "Library" / "Application Support" / "Epic" / "UnrealEngine", out);
        add_engine_user_folder(home_dir / ".config" / "Epic" / "UnrealEngine", out);
    }
    if (const auto local = env_value("LOCALAPPDATA")) add_engine_user_folder(path_from_utf8(*local) / "UnrealEngine", out);
    return out;
}

// The candidate written last; the first one found wins a tie.
std::optional<fs::path> newest() {
    std::optional<fs::path> kept;
    double kept_time = 0;
    for (const fs::path& candidate : candidates()) {
        const auto time = file_mtime_seconds(candidate);
        // A file that vanished since it was listed has no time and is passed over.
        if (!time) continue;
        // The first usable candidate is taken whatever its time. After that only a strictly later
        // one replaces it: with times 100, 200 and 200 the second is kept.
        if (!kept || *time > kept_time) {
            kept = candidate;
            kept_time = *time;
        }
    }
    return kept;
}

}  // namespace crash_context_search

std::optional<std::string> find_crash_context(std::string& path_out) {
    const auto path = crash_context_search::newest();
    if (!path) return std::nullopt;
    // The one extra byte tells a file that just fits from a longer one: 4096 bytes come back
    // whole, 4097 are cut to 4096 and get the marker.
    auto head = read_file_head(*path, crash_context_preview_bytes + 1);
    if (!head) return std::nullopt;
    if (head->size() > crash_context_preview_bytes) {
        head->resize(crash_context_preview_bytes);
        head->append("...(truncated)");
    }
    // Set only on success; on the earlier returns the caller's string keeps its old value.
    path_out = path_to_utf8(*path);
    // Done after the cut, because the cut can fall inside a multi-byte character.
    return to_valid_utf8(*head);
}

std::optional<std::string> read_crash_context(std::optional<double> reference, std::string& path_out) {
    const auto path = crash_context_search::newest();
    if (!path) return std::nullopt;
    const auto written = file_mtime_seconds(*path);
    if (!written) return std::nullopt;
    // Both ends belong to the window: with a reference of 1000, times from 970 to 1600 pass. Only
    // the newest file is tested; when it falls outside, no older one is tried.
    if (reference && (*written < *reference - 30 || *written > *reference + 600)) return std::nullopt;
    capped_read read = read_file_capped(*path, crash_context_max_bytes);
    if (read.status == capped_read::outcome::too_large) {
        log_line("Crash context " + path_to_utf8(*path) + " is larger than " + std::to_string(crash_context_max_bytes) +
                 " bytes; not read.");
    }
    if (read.status != capped_read::outcome::ok) return std::nullopt;
    path_out = path_to_utf8(*path);
    // The bytes are handed over as read and may not be valid UTF-8. Callers convert the pieces
    // they extract.
    return std::move(read.bytes);
}

// Makes one pass per entity. With "&amp;" last, "&amp;lt;" ends as "&lt;"; were it first, the
// later "&lt;" pass would turn the result into "<" and decode twice.
std::string xml_entity_decode(std::string_view text) {
    static constexpr std::pair<std::string_view, std::string_view> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    std::string out(text);
    for (const auto& [entity, replacement] : entities) {
        std::string next;
        next.reserve(out.size());
        std::size_t from = 0;
        for (std::size_t at = out.find(entity); at != std::string::npos; at = out.find(entity, from)) {
            next.append(out, from, at - from);
            next.append(replacement);
            // The search goes on behind the match in the old text, so a replacement is not scanned
            // again in the same pass.
            from = at + entity.size();
        }
        // Copies what follows the last match, or the whole text when there was none.
        next.append(out, from);
        out = std::move(next);
    }
    return out;
}

// Returns the text still entity-encoded and untrimmed. An empty element gives an empty string,
// which differs from the nothing returned for a missing tag.
std::optional<std::string> crash_context_error_message(std::string_view text) {
    constexpr std::string_view open = "<ErrorMessage>";
    constexpr std::string_view close = "</ErrorMessage>";
    const auto begin = text.find(open);
    if (begin == std::string_view::npos) return std::nullopt;
    const auto end = text.find(close, begin);
    if (end == std::string_view::npos) return std::nullopt;
    const auto body = begin + open.size();
    return std::string(text.substr(body, end - body));
}

std::vector<std::string> parse_callstack_modules(std::string_view text) {
    constexpr std::string_view open = "<PCallStack>";
    constexpr std::string_view close = "</PCallStack>";
    std::vector<std::string> modules;
    // The opening tag alone has 12 characters, so a shorter text cannot hold it.
    if (text.size() <= 11) return modules;
    const auto begin = text.find(open);
    if (begin == std::string_view::npos) return modules;
    const auto body_begin = begin + open.size();
    const auto end = text.find(close, body_begin);
    if (end == std::string_view::npos) return modules;
    std::string_view body = text.substr(body_begin, end - body_begin);

    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    // Shortens the line it is given, so the next call returns the following word. At the end of
    // the line the word is empty.
    const auto next_token = [&](std::string_view& line) {
        std::size_t start = 0;
        while (start < line.size() && is_space(line[start])) ++start;
        std::size_t stop = start;
        while (stop < line.size() && !is_space(line[stop])) ++stop;
        const std::string_view token = line.substr(start, stop - start);
        line.remove_prefix(stop);
        return token;
    };
    while (!body.empty()) {
        const auto line_end = body.find('\n');
        std::string_view line = body.substr(0, line_end);
        // Without a further line feed the whole rest is dropped, which ends the loop after the
        // last line.
        body.remove_prefix(line_end == std::string_view::npos ? body.size() : line_end + 1);
        const std::string_view module = next_token(line);
        const std::string_view address = next_token(line);
        // A frame counts only when its second word is an address: "MyGame 0x7ff6 + 1a" gives
        // "MyGame", while a blank line or other text is skipped. A module with several frames is
        // listed once for each.
        if (!module.empty() && address.starts_with("0x")) modules.push_back(to_valid_utf8(xml_entity_decode(module)));
    }
    return modules;
}

}  // namespace dravik_proxy
