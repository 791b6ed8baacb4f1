/*
 * Checks the files and container summaries of a packaged build, partly against the project's ini
 * settings, and reports what it finds as JSON. audit_findings runs the rules in a fixed order on
 * one shared array; a rule appends at most one finding through make_finding, or nothing when its
 * condition is not met. Rules that compare with settings run only when a ProjectIni is given. Its
 * lines come from read_project_ini, and the rules pick values out of them by key with ini_values,
 * without regard to ini sections.
 */
#include "pak/audit.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "pak/container.h"
#include "pak/discovery.h"
#include "platform/outside_file.h"
#include "src/text_utils.h"

namespace tessaron::pak {

namespace {

// Limits only the evidence listed in a finding; the counts in the message and in evidence_total
// stay complete.
constexpr std::size_t audit_evidence_cap = 10;
constexpr const char* audit_dash = "\xE2\x80\x94";

// Kept in lower case because is_dev_folder lowers the folder name before matching. The array size
// has to follow the list: a larger number would leave null pointers at its end, which would then
// be used as patterns.
constexpr std::array<const char*, 13> dev_folder_patterns = {
    "thirdperson*", "firstperson*", "startercontent", "test",      "tests",     "trash",     "temp",
    "debug*",       "*tutorial*",   "*demo*",         "*example*", "developers", "sandbox"};

bool is_dev_folder(const std::string& folder) {
    const std::string lower = dravik_proxy::to_lower_ascii(folder);
    return std::any_of(dev_folder_patterns.begin(), dev_folder_patterns.end(),
                       [&lower](const char* pattern) { return path_matches_filter(lower, pattern); });
}

// The set makes the result sorted and free of duplicates, so messages built from it do not depend
// on the order of the input.
std::string join_texts(const std::set<std::string>& texts, const std::string& separator) {
    std::string out;
    for (const std::string& text : texts) {
        if (!out.empty()) out += separator;
        out += text;
    }
    return out;
}

std::string trimmed(const std::string& text) { return std::string(trim_ascii(text)); }

// Counts each file once, under its outermost matching folder. A file with the folders Game, Test
// and Temp below a leading slash adds one to "/Game/Test" and nothing to "/Game/Test/Temp".
void rule_dev_content(nlohmann::json& findings, const std::vector<Entry>& entries) {
    std::map<std::string, std::size_t> counts;
    std::size_t total = 0;
    for (const Entry& entry : entries) {
        if (is_engine_entry(entry)) continue;
        const std::vector<std::string> folders = entry_folders(entry.path);
        // Keeps the entry's own leading slash, so the folder in the evidence reads the way the
        // entry's path does.
        std::string key = !entry.path.empty() && entry.path.front() == '/' ? "/" : "";
        for (std::size_t i = 0; i < folders.size(); ++i) {
            if (i > 0) key.push_back('/');
            key += folders[i];
            if (is_dev_folder(folders[i])) {
                ++counts[key];
                ++total;
                // Stopping at the first match keeps total equal to the number of files; nested
                // matching folders would otherwise count a file twice.
                break;
            }
        }
    }
    if (total == 0) return;
    std::vector<std::pair<std::string, std::size_t>> ordered(counts.begin(), counts.end());
    // Largest folders come first because make_finding lists only the first entries. The pairs
    // arrive sorted by key from the map, and the stable sort keeps that order among equal counts,
    // so the output is repeatable.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> evidence;
    for (const auto& [key, count] : ordered) evidence.push_back(key + " (" + std::to_string(count) + " files)");
    findings.push_back(make_finding("dev_content", "warn",
                                    std::to_string(total) + " files in " + std::to_string(counts.size()) +
                                        " dev/test/demo folders are shipped. Exclude them via DirectoriesToNeverCook or "
                                        "remove the references that pull them in.",
                                    evidence));
}

// A file counts when a folder above it has one of the two names or when its own name starts with
// one of the three prefixes. Everything is compared in lower case, while the evidence keeps the
// path as it was.
void rule_editor_only_assets(nlohmann::json& findings, const std::vector<Entry>& entries) {
    std::vector<std::string> evidence;
    for (const Entry& entry : entries) {
        if (is_engine_entry(entry)) continue;
        const std::vector<std::string> pieces = split_on(strip_slashes(dravik_proxy::to_lower_ascii(entry.path)), '/');
        bool counts = false;
        // The last piece is the file name, so it is left out here and tested by prefix below. The
        // call to back() relies on split_on returning at least one piece, even for an empty path.
        for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
            counts = counts || pieces[i] == "editorutilities" || pieces[i] == "editorutility";
        }
        const std::string& name = pieces.back();
        counts = counts || name.rfind("euw_", 0) == 0 || name.rfind("eub_", 0) == 0 || name.rfind("eut_", 0) == 0;
        if (counts) evidence.push_back(entry.path);
    }
    if (evidence.empty()) return;
    findings.push_back(make_finding("editor_only_assets", "warn",
                                    std::to_string(evidence.size()) +
                                        " editor-utility files (EditorUtilities/, EUW_/EUB_/EUT_) are shipped.",
                                    evidence));
}

void rule_maps_to_cook_missing(nlohmann::json& findings, const nlohmann::json& containers, const std::vector<Entry>& entries,
                               const ProjectIni& ini) {
    // With no readable container there is no file list to compare with, and every map in the ini
    // would be reported as missing.
    if (!any_readable_container(containers)) return;
    std::set<std::string> present;
    for (const Entry& entry : entries) present.insert(dravik_proxy::to_lower_ascii(entry.path));
    std::vector<std::string> missing;
    // A value such as (FilePath="/Game/Maps/Arena") is reduced to the quoted path and looked up as
    // "/game/maps/arena.umap". The entry paths must therefore have that same form. A map listed
    // twice in the ini and absent from the build is counted twice.
    for (const std::string& value : ini_values(ini.game_lines, "+MapsToCook")) {
        const std::string map = ini_unquote(value);
        // A blank value or one with an unclosed quote gives an empty map name and is passed over,
        // not reported.
        if (!map.empty() && !present.count(dravik_proxy::to_lower_ascii(map) + ".umap")) missing.push_back(map);
    }
    if (missing.empty()) return;
    findings.push_back(make_finding("maps_to_cook_missing", "warn",
                                    std::to_string(missing.size()) +
                                        " MapsToCook entries in DefaultGame.ini are not in the build (stale or renamed maps).",
                                    missing));
}

void rule_cultures_overstaged(nlohmann::json& findings, const std::vector<Entry>& entries, const ProjectIni& ini) {
    const std::size_t staged = ini_values(ini.game_lines, "+CulturesToStage").size();
    std::set<std::string> shipped;
    for (const Entry& entry : entries) {
        if (is_engine_entry(entry)) continue;
        const std::vector<std::string> pieces = split_on(strip_slashes(entry.path), '/');
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            if (dravik_proxy::to_lower_ascii(pieces[k]) != "localization") continue;
            // The culture is the second folder below "localization", and a file must lie beneath
            // it. Game/Content/Localization/Game/fr/Game.locres has k = 2 and 6 pieces, so "fr" is
            // taken; Game/Content/Localization/Game/Game.locmeta has only 5 and adds nothing.
            if (k + 3 < pieces.size()) shipped.insert(pieces[k + 2]);
            break;
        }
    }
    // Both limits must be exceeded: more than 20 entries, and more than four times the shipped
    // cultures. With 30 entries, 5 shipped cultures give a finding (30 > 20), but 8 do not (30 <=
    // 32).
    if (staged <= 20 || staged <= 4 * std::max<std::size_t>(1, shipped.size())) return;
    findings.push_back(make_finding("cultures_overstaged", "warn",
                                    std::to_string(staged) + " CulturesToStage entries but only " +
                                        std::to_string(shipped.size()) + " localized culture(s) shipped " + audit_dash +
                                        " trim CulturesToStage to the languages you translate.",
                                    std::vector<std::string>(shipped.begin(), shipped.end())));
}

// Reports only when the requested and the used methods have nothing in common; one shared name is
// enough to stay silent. Both sides go through normalize_compression_name, since they are compared
// as exact strings.
void rule_compression_mismatch(nlohmann::json& findings, const nlohmann::json& containers, const ProjectIni& ini) {
    std::set<std::string> requested;
    for (const std::string& value : ini_values(ini.game_lines, "PakFileCompressionFormats")) {
        for (const std::string& piece : split_on(value, ',')) {
            if (!trim_ascii(piece).empty()) requested.insert(normalize_compression_name(piece));
        }
    }
    for (const std::string& value : ini_values(ini.game_lines, "PakFileCompressionMethod")) {
        if (!trim_ascii(value).empty()) requested.insert(normalize_compression_name(value));
    }
    std::set<std::string> used;
    for (const auto& summary : containers) {
        // containers is const, and operator[] on a const nlohmann::json object does not create a
        // missing key but is undefined for it. Every summary must therefore carry
        // "compression_methods", holding strings, or get_ref throws.
        for (const auto& method : summary["compression_methods"]) {
            const std::string& name = method.get_ref<const std::string&>();
            // "none" is no method in use, so a build without compression leaves the set empty and
            // gives no finding.
            if (dravik_proxy::to_lower_ascii(name) != "none") used.insert(normalize_compression_name(name));
        }
    }
    if (requested.empty() || used.empty()) return;
    for (const std::string& name : requested) {
        if (used.count(name)) return;
    }
    findings.push_back(make_finding("compression_mismatch", "warn",
                                    "Project ini asks for " + join_texts(requested, ", ") + " but the containers use " +
                                        join_texts(used, ", ") + " " + audit_dash + " the setting is not taking effect.",
                                    std::vector<std::string>(used.begin(), used.end())));
}

// Needs both signs together: the test id in the engine ini, and a Shipping configuration or
// ForDistribution=true in the game ini. One matching value among repeated keys is enough, even if
// a later line sets another.
void rule_steam_test_appid(nlohmann::json& findings, const ProjectIni& ini) {
    const auto any_value = [](const std::vector<std::string>& values, auto predicate) {
        return std::any_of(values.begin(), values.end(), predicate);
    };
    const bool test_id = any_value(ini_values(ini.engine_lines, "SteamDevAppId"),
                                   [](const std::string& value) { return trimmed(value) == "480"; });
    const bool shipping =
        any_value(ini_values(ini.game_lines, "BuildConfiguration"),
                  [](const std::string& value) { return trimmed(value) == "PPBC_Shipping"; }) ||
        any_value(ini_values(ini.game_lines, "ForDistribution"),
                  [](const std::string& value) { return dravik_proxy::to_lower_ascii(trimmed(value)) == "true"; });
    if (!test_id || !shipping) return;
    findings.push_back(make_finding("steam_test_appid", "warn",
                                    "SteamDevAppId=480 (Valve's Spacewar test app) in a Shipping/distribution build.",
                                    {"DefaultEngine.ini: SteamDevAppId=480"}));
}

void rule_index_encrypted(nlohmann::json& findings, const nlohmann::json& containers) {
    std::vector<std::string> files;
    for (const auto& summary : containers) {
        // Every summary needs a boolean "index_encrypted", and a string "file" when that is true;
        // get throws on another type.
        if (summary["index_encrypted"].get<bool>()) files.push_back(summary["file"].get<std::string>());
    }
    if (files.empty()) return;
    findings.push_back(make_finding("index_encrypted", "info",
                                    std::to_string(files.size()) + " container index(es) are AES-encrypted " + audit_dash +
                                        " file listing unavailable (no key material is read).",
                                    files));
}

}  // namespace

// Looks in the Config folder beside the project file. The result is filled by position, game lines
// first, so the two reads must stay in this order. A file that can't be read gives an empty list,
// which the rules treat like an ini without those keys.
ProjectIni read_project_ini(const std::string& project_file) {
    const std::filesystem::path config = dravik_proxy::path_from_utf8(project_file).parent_path() / "Config";
    return {read_ini_lines(dravik_proxy::path_to_utf8(config / "DefaultGame.ini")),
            read_ini_lines(dravik_proxy::path_to_utf8(config / "DefaultEngine.ini"))};
}

std::vector<std::string> read_ini_lines(const std::string& path) {
    // A pipe or device in the project's Config folder would hold the proxy for good: regular files only.
    ::platform::outside_read read =
        ::platform::read_outside_file(dravik_proxy::path_from_utf8(path), ::platform::max_outside_text_bytes);
    if (!read.ok()) return {};
    std::string text = std::move(read.bytes);
    // A UTF-8 byte order mark would otherwise stay at the front of the first line and keep its key
    // from matching in ini_values.
    if (text.size() > 2 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(trim_ascii(std::string_view(text).substr(start, end - start)));
        // CR LF is taken as one line end; without this step each such pair would add an empty
        // line. A lone CR or a lone LF also ends a line.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return lines;
}

// Returns the values of all lines with this key, in file order and including empty ones. The match
// is exact, with case and any leading "+" as part of the key: "+CulturesToStage=en" is found by
// "+CulturesToStage" but not by "CulturesToStage". A space before the equals sign also prevents a
// match.
std::vector<std::string> ini_values(const std::vector<std::string>& lines, const std::string& key) {
    std::vector<std::string> values;
    const std::string prefix = key + "=";
    for (const std::string& line : lines) {
        if (!line.empty() && line.front() == ';') continue;
        if (line.compare(0, prefix.size(), prefix) == 0) values.push_back(line.substr(prefix.size()));
    }
    return values;
}

// Takes the text between the first two quotes and drops whatever surrounds them. Without quotes
// the whole value is trimmed and returned; an unclosed quote gives an empty string, which the maps
// rule skips.
std::string ini_unquote(const std::string& value) {
    const std::size_t open = value.find('"');
    if (open == std::string::npos) return trimmed(value);
    const std::size_t close = value.find('"', open + 1);
    if (close == std::string::npos) return {};
    return value.substr(open + 1, close - open - 1);
}

// Tests index_path, not the path shown in findings. substr shortens itself for paths under 7
// characters, which then simply do not match.
bool is_engine_entry(const Entry& entry) {
    return dravik_proxy::to_lower_ascii(std::string_view(entry.index_path).substr(0, 7)) == "engine/";
}

// Lists the first evidence in the order given, so callers put the most telling first. With 25
// items, "evidence" holds 10 and "evidence_total" says 25.
nlohmann::json make_finding(const std::string& rule, const std::string& severity, const std::string& message,
                            const std::vector<std::string>& evidence) {
    const std::size_t shown = std::min(evidence.size(), audit_evidence_cap);
    return {{"rule", rule},
            {"severity", severity},
            {"message", message},
            {"evidence", std::vector<std::string>(evidence.begin(), evidence.begin() + static_cast<std::ptrdiff_t>(shown))},
            {"evidence_total", evidence.size()}};
}

nlohmann::json audit_findings(const nlohmann::json& containers, const std::vector<Entry>& entries,
                              const std::optional<ProjectIni>& ini) {
    nlohmann::json findings = nlohmann::json::array();
    rule_dev_content(findings, entries);
    rule_editor_only_assets(findings, entries);
    // Without ini settings these four rules have nothing to compare with and are left out; the
    // others need only the build itself.
    if (ini) {
        rule_maps_to_cook_missing(findings, containers, entries, *ini);
        rule_cultures_overstaged(findings, entries, *ini);
        rule_compression_mismatch(findings, containers, *ini);
        rule_steam_test_appid(findings, *ini);
    }
    rule_index_encrypted(findings, containers);
    return findings;
}

}  // namespace tessaron::pak
