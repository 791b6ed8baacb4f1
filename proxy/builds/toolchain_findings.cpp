/*
 * Turns log text into JSON findings by searching for fixed signatures, then joins them with a
 * preflight of the host. Text flows from file_tail through a line splitter into the matchers, and
 * each finding carries an id from the pattern tables. The two diagnose functions read the files,
 * call the parsers and return null when there is nothing to report. The remaining functions choose
 * a log by its write time or build short texts and paths.
 */
#include "builds/toolchain_findings.h"

#include <chrono>
#include <filesystem>
#include <set>

#include "builds/toolchain_gates.h"
#include "builds/toolchain_preflight.h"
#include "builds/toolchain_utils.h"
#include "src/text_utils.h"

namespace dravik_proxy {
namespace toolchain_findings {

namespace fs = std::filesystem;

// Logs are searched in their last 256 KiB only, so a signature further up is not seen.
constexpr std::size_t log_tail_bytes = 262144;
constexpr std::size_t dialog_text_limit = 600;
// Six hours. An older editor log is not taken as evidence about the latest launch.
constexpr double editor_log_max_age_s = 21600.0;

// A case-sensitive substring and the issue id it stands for. Several rows may share an id.
struct pattern {
    const char* needle;
    const char* id;
};

// Each line is tried against all rows, so one line can yield several findings with different ids.
constexpr pattern build_log_patterns[] = {
    {"missing Metal Toolchain", "metal_toolchain_missing"},
    {"xcodebuild -downloadComponent MetalToolchain", "metal_toolchain_missing"},
    {"xcrun: error", "metal_compiler_error"},
    {"No valid Visual C++ toolchain", "msvc_missing"},
    {"Visual Studio 2022 must be installed", "msvc_missing"},
    {"Visual Studio 2026 must be installed", "msvc_missing"},
    {"Windows SDK must be installed", "windows_sdk_missing"},
    {"Unable to find valid SDK(s) for", "platform_sdk_invalid"},
    {"is not a valid platform to build", "platform_sdk_invalid"},
    {"Failed to finalize the .app with Xcode", "xcode_build_stdin"},
};

// Order matters here: the first row found in a dialog's text decides its id.
constexpr pattern launch_dialog_patterns[] = {
    {"missing Metal Toolchain", "metal_toolchain_missing"},
    {"Xcode Metal Compiler error", "metal_compiler_error"},
    {"Xcode license agreement error", "xcode_license"},
    {"Unreal Engine requires Xcode to compile shaders", "xcode_not_selected"},
    {"VCRUNTIME140", "vc_redist_missing"},
    {"MSVCP140", "vc_redist_missing"},
};

// The two log signatures below are fixed patterns; they are matched by hand rather than with
// std::regex, whose backtracking recurses once per character and overflows the stack on the
// long lines a log can hold.

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// End of the longest run \d+(\.\d+)* starting at pos; npos when no digit starts there.
std::size_t dotted_number_end(const std::string& text, std::size_t pos) {
    if (pos >= text.size() || !is_digit(text[pos])) return std::string::npos;
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    // A dot belongs to the number only when a digit follows. In "10.0.22621, Min" the result is
    // 10, and in "15.x" it is 2, just before the dot.
    while (pos + 1 < text.size() && text[pos] == '.' && is_digit(text[pos + 1])) {
        ++pos;
        while (pos < text.size() && is_digit(text[pos])) ++pos;
    }
    return pos;
}

struct sdk_range {
    std::string version;
    std::string min_required;
    std::string max_required;
};

// "Found Sdk Version=V, MinRequired=A, MaxRequired=B": the first such text anywhere.
std::optional<sdk_range> find_sdk_range(const std::string& text) {
    static const std::string lead = "Found Sdk Version=";
    static const std::string min_label = ", MinRequired=";
    static const std::string max_label = ", MaxRequired=";
    // A failed match resumes one character past the last lead, so a broken entry does not hide a
    // complete one further on.
    for (auto at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
        std::size_t pos = at + lead.size();
        sdk_range found;
        std::string* fields[] = {&found.version, &found.min_required, &found.max_required};
        // Each label must follow its number directly. The null entry marks the last number, after
        // which anything may come.
        const std::string* labels[] = {&min_label, &max_label, nullptr};
        bool matched = true;
        for (int i = 0; i < 3 && matched; ++i) {
            const std::size_t end = dotted_number_end(text, pos);
            if (end == std::string::npos) {
                matched = false;
                break;
            }
            *fields[i] = text.substr(pos, end - pos);
            // Moves past the number, so the next label is compared at the exact place where the
            // digits ended.
            pos = end;
            if (labels[i] != nullptr) {
                if (text.compare(pos, labels[i]->size(), *labels[i]) != 0) matched = false;
                pos += labels[i]->size();
            }
        }
        if (matched) return found;
    }
    return std::nullopt;
}

struct dialog_line {
    std::string title;
    std::string text;
};

// "Message dialog closed, result: R, title: T, text: X" with R and T free of commas; X runs to the
// end of the line (a carriage return ends it too).
std::optional<dialog_line> find_dialog(const std::string& line) {
    // Each part is located by the comma that ends the one before it, which is why the text may
    // hold commas but the title may not. In "result: Ok, title: Error, text: a, b" the title is
    // "Error" and the text is "a, b".
    static const std::string lead = "Message dialog closed, result: ";
    static const std::string title_label = ", title: ";
    static const std::string text_label = ", text: ";
    for (auto at = line.find(lead); at != std::string::npos; at = line.find(lead, at + 1)) {
        const std::size_t result_end = line.find(',', at + lead.size());
        // The first comma after the result must begin the title label. Otherwise the search moves
        // on to the next lead in the line.
        if (result_end == std::string::npos || line.compare(result_end, title_label.size(), title_label) != 0) continue;
        const std::size_t title_start = result_end + title_label.size();
        const std::size_t title_end = line.find(',', title_start);
        if (title_end == std::string::npos || line.compare(title_end, text_label.size(), text_label) != 0) continue;
        const std::size_t text_start = title_end + text_label.size();
        const std::size_t text_end = line.find_first_of("\r\n", text_start);
        return dialog_line{line.substr(title_start, title_end - title_start),
                           line.substr(text_start, text_end == std::string::npos ? std::string::npos
                                                                                  : text_end - text_start)};
    }
    return std::nullopt;
}

// Passes each line without its '\n'. A carriage return stays for the visitor to handle. Empty
// lines inside the text are visited, but a final newline adds no extra one: "a\n" gives one line
// and empty text gives none.
template <typename Visit>
void for_each_line(const std::string& text, Visit visit) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            if (start < text.size()) visit(text.substr(start));
            return;
        }
        visit(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace toolchain_findings

json build_log_findings(const std::string& text) {
    using namespace toolchain_findings;
    json findings = json::array();
    std::set<std::string> ids;
    for_each_line(text, [&](const std::string& raw) {
        const std::string line = trim_whitespace(raw);
        for (const auto& row : build_log_patterns) {
            // An id already reported is skipped, so the evidence is the first matching line and
            // repeated errors do not fill the result.
            if (line.find(row.needle) == std::string::npos || ids.count(row.id) != 0) continue;
            ids.insert(row.id);
            // Evidence is made valid UTF-8 because dumping a JSON string with invalid bytes throws
            // by default.
            findings.push_back(json{{"id", row.id}, {"evidence", to_valid_utf8(line)}});
        }
    });
    // The version range stands on a line of its own, so it is sought in the whole text and
    // attached to the finding afterwards.
    const auto range = find_sdk_range(text);
    if (!range) return findings;
    for (auto& finding : findings) {
        if (finding["id"] != "platform_sdk_invalid") continue;
        finding["sdk_version"] = range->version;
        finding["min_required"] = range->min_required;
        finding["max_required"] = range->max_required;
        // The reason is added only when the versions prove it. With 26.0 installed and a range of
        // 15.0 to 16.9 it is given. For 16.0 the three versions are stored without a reason.
        if (compare_versions(range->version, range->max_required) > 0 ||
            compare_versions(range->version, range->min_required) < 0) {
            finding["reason"] = "installed SDK " + range->version + " is outside the engine's supported range " +
                                range->min_required + ".." + range->max_required;
        }
    }
    return findings;
}

json launch_dialog_findings(const std::string& text) {
    using namespace toolchain_findings;
    json dialogs = json::array();
    for_each_line(text, [&](std::string line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto dialog = find_dialog(line);
        if (!dialog) return;
        const std::string body = trim_whitespace(dialog->text);
        // A dialog that matches no row is still returned, with a null id. diagnose_editor_launch
        // filters those out.
        json id = nullptr;
        for (const auto& row : launch_dialog_patterns) {
            if (body.find(row.needle) != std::string::npos) {
                id = row.id;
                break;
            }
        }
        dialogs.push_back(json{{"id", id},
                               {"title", to_valid_utf8(trim_whitespace(dialog->title))},
                               {"text", utf8_prefix(to_valid_utf8(body), dialog_text_limit)}});
    });
    return dialogs;
}

json diagnose_build_logs(const std::vector<std::string>& logs, const std::string& engine_root,
                         const std::string& instances_dir) {
    json found = json::array();
    std::set<std::string> seen;
    for (const auto& path : logs) {
        for (auto& finding : build_log_findings(file_tail(path, toolchain_findings::log_tail_bytes))) {
            const std::string id = finding["id"].get<std::string>();
            // Logs are read in the given order, so callers should put the most telling one first:
            // its evidence is kept when a later log shows the same id.
            if (!seen.insert(id).second) continue;
            finding["log"] = path;
            found.push_back(std::move(finding));
        }
    }
    // Returning here keeps the preflight from running for failures that show no toolchain
    // signature.
    if (found.empty()) return nullptr;
    // The cache must be dropped before the preflight. A result stored before the build could
    // contradict what the logs have just shown.
    clear_preflight_cache();
    const json pre = run_toolchain_preflight("build", engine_root, instances_dir);
    return json{{"log_findings", found}, {"preflight", pre}, {"summary", toolchain_summary_line(pre, found)}};
}

json diagnose_editor_launch(const std::string& uproject, const std::string& engine_root,
                            const std::string& instances_dir) {
    // Runs before any log is read, because a host problem is reported even when no recent editor
    // log exists.
    const json pre = run_toolchain_preflight("launch", engine_root, instances_dir);
    json dialogs = json::array();
    const std::string log = editor_log_path(uproject, toolchain_findings::editor_log_max_age_s);
    if (!log.empty()) {
        for (auto& dialog : launch_dialog_findings(file_tail(log, toolchain_findings::log_tail_bytes))) {
            // Dialogs without a known id say nothing about the toolchain and would otherwise
            // prevent the null result below.
            if (!dialog["id"].is_null()) dialogs.push_back(std::move(dialog));
        }
    }
    // Both members are tested, since a preflight that is ok with issues listed is still worth
    // reporting.
    if (pre.at("ok").get<bool>() && pre.at("issues").empty() && dialogs.empty()) return nullptr;
    json result{{"preflight", pre}};
    if (!dialogs.empty()) {
        // The log path is given only together with dialogs taken from it.
        result["last_launch_dialogs"] = dialogs;
        result["editor_log"] = log;
    }
    result["summary"] = toolchain_summary_line(pre, dialogs);
    return result;
}

// Uses the clock of file_time_type, as its epoch may differ from that of the system clock. A write
// time in the future gives a negative age.
std::optional<double> file_age_seconds(const std::string& path) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(path_from_utf8(path), ec);
    if (ec) return std::nullopt;
    return std::chrono::duration<double>(std::filesystem::file_time_type::clock::now() - written).count();
}

std::string editor_log_path(const std::string& uproject, double max_age_seconds) {
    std::vector<std::string> candidates;
    // Without a project only the shared log is considered.
    if (!uproject.empty()) {
        const std::filesystem::path project = path_from_utf8(uproject);
        candidates.push_back(path_to_utf8(project.parent_path() / "Saved" / "Logs" /
                                          (path_to_utf8(project.stem()) + ".log")));
    }
    candidates.push_back(joined_path(env_or_empty("LOCALAPPDATA"), {"UnrealEngine", "Editor", "Saved", "Logs", "Unreal.log"}));
    std::string newest;
    std::optional<std::filesystem::file_time_type> newest_time;
    for (const auto& candidate : candidates) {
        std::error_code ec;
        const auto written = std::filesystem::last_write_time(path_from_utf8(candidate), ec);
        // A log that does not exist ends up here and is passed over.
        if (ec) continue;
        // The comparison is strict, so the project's own log wins when both times are equal.
        if (!newest_time || written > *newest_time) {
            newest = candidate;
            newest_time = written;
        }
    }
    if (!newest_time) return {};
    const double age =
        std::chrono::duration<double>(std::filesystem::file_time_type::clock::now() - *newest_time).count();
    // Testing the newest alone is enough: when it is too old, the other candidate is no newer.
    return age <= max_age_seconds ? newest : std::string();
}

// Gives an empty note unless the preflight holds an env object with a string under this key. Each
// type is tested before use, because get on a value of another type throws.
std::string toolchain_override_note(const std::optional<json>& preflight) {
    if (!preflight || !preflight->is_object()) return {};
    const auto env = preflight->find("env");
    if (env == preflight->end() || !env->is_object()) return {};
    const auto claimed = env->find("MacManualSDKSetup");
    if (claimed == env->end() || !claimed->is_string()) return {};
    return "built with an Xcode newer than this engine supports, claimed as " + claimed->get<std::string>() +
           " via MacManualSDKSetup; compile errors may come from the newer clang, not your code";
}

std::string ubt_log_path() {
    return joined_path(env_or_empty("LOCALAPPDATA"), {"UnrealBuildTool", "Log.txt"});
}

}  // namespace dravik_proxy
