/*
 * Answers the pak.inspect tool: it reads the container indexes of a packaged build, returns a JSON
 * report and can copy entries out. handle_pak_inspect unpacks the request, settles which project
 * applies and refuses extraction for a foreign one. run_pak_inspect then validates the arguments,
 * finds the containers, reads them under one shared budget and builds totals, findings, listings
 * and, last, the extraction results. Failures come back as the text alternative of a variant or as
 * an exception, and the handler turns both into a tool error. Between calls this code keeps only
 * the test override of the limits, guarded by a mutex.
 */
#include "pak/packaged_build_tool.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "pak/audit.h"
#include "pak/container.h"
#include "pak/discovery.h"
#include "pak/extract.h"
#include "src/replies.h"
#include "src/routing.h"
#include "src/paths.h"
#include "src/saturating.h"
#include "src/settings.h"
#include "src/text_utils.h"

namespace dravik_proxy {

namespace {

namespace fs = std::filesystem;
namespace pak = tessaron::pak;

constexpr const char* inspect_dash = "\xE2\x80\x94";

const char* const inspect_description =
    "[pak.* -- proxy-local build audit] Read the index of a packaged build's .pak / .utoc containers (no decompression, "
    "editor not needed) and report what actually shipped: per-container version/compression, totals, sizes by folder, "
    "largest files, and ship-readiness findings (dev_content, editor_only_assets, maps_to_cook_missing, "
    "cultures_overstaged, compression_mismatch, steam_test_appid, index_encrypted). Optional: path (.pak/.utoc file or "
    "build dir; default newest under <Project>/Saved/Packaged or Saved/StagedBuilds), project (.uproject for ini rules), "
    "mode (summary|list|audit), filter (substring or */? glob), group_depth (default 2), limit (default 200), extract "
    "(virtual paths of stored, unencrypted pak entries) + out_dir (default <Project>/Saved/Dravik/PakExtract).";

json inspect_property(const char* type, const char* description) { return {{"type", type}, {"description", description}}; }

// make_preferred changes a path in place, so it works on a copy. On Windows it turns "/" into "\";
// on POSIX systems it changes nothing.
std::string native_text(const fs::path& path) { return path_to_utf8(fs::path(path).make_preferred()); }

// True when `inner` names `outer` or a path below it, after links and ".." are resolved.
bool resolves_inside(const std::string& inner, const std::string& outer) {
    std::error_code error;
    // weakly_canonical resolves the part of the path that exists and normalises the rest, so a
    // target folder that has not been created yet can be tested too. An error on either path
    // counts as outside.
    const fs::path in = fs::weakly_canonical(path_from_utf8(inner), error);
    if (error) return false;
    const fs::path out = fs::weakly_canonical(path_from_utf8(outer), error);
    if (error) return false;
    // Compares whole path components. A prefix test on the text would take /p/Saved2 to lie inside
    // /p/Saved; here "Saved2" and "Saved" differ and the answer is false.
    auto piece = in.begin();
    for (const auto& part : out) {
        // A trailing slash shows up as an empty last component, which inner need not have, so it
        // must not count as a mismatch.
        if (part.empty()) continue;
        if (piece == in.end() || *piece != part) return false;
        ++piece;
    }
    return true;
}

// Extraction writes only inside the project's Saved folder: the root, or the error that ends the call.
std::variant<std::string, std::string> extraction_root(const std::optional<json>& out_dir, const std::string& project_dir) {
    // Without a project there is no Saved folder to test against, so extraction is refused even
    // when out_dir is given; only the message differs.
    if (project_dir.empty()) {
        if (!out_dir) return std::variant<std::string, std::string>(std::in_place_index<1>, "extract needs out_dir=<dir> (no project to default to).");
        return std::variant<std::string, std::string>(
            std::in_place_index<1>, "extract writes only inside a project's Saved folder and no project is known: pass project=<.uproject>.");
    }
    const fs::path saved = path_from_utf8(project_dir) / "Saved";
    fs::path root = saved / "Dravik" / "PakExtract";
    if (out_dir) {
        const fs::path given = path_from_utf8(out_dir->get<std::string>());
        // A relative out_dir hangs below Saved and not below the working directory of the process:
        // "Out" gives <Project>/Saved/Out. "../Other" climbs out of Saved and fails the test
        // below, as does an absolute path elsewhere.
        root = given.is_absolute() ? given : saved / given;
    }
    const std::string root_text = pak::absolute_normal_path(path_to_utf8(root));
    const std::string saved_text = pak::absolute_normal_path(path_to_utf8(saved));
    if (!resolves_inside(root_text, saved_text)) {
        return std::variant<std::string, std::string>(std::in_place_index<1>,
                                                      "out_dir must lie inside the project's Saved folder: " + saved_text);
    }
    // Both alternatives are strings, so only the index tells them apart: 0 is the root, 1 the
    // error text. Build and read this variant by index, never by type.
    return std::variant<std::string, std::string>(std::in_place_index<0>, root_text);
}

// What the listings of one report may hold: path and container texts of the entries shown and the
// folder keys, plus about what each object's keys and numbers add.
constexpr std::uint64_t default_max_listing_bytes = std::uint64_t{64} << 20;
constexpr std::uint64_t listing_overhead = 96;

// Hold this for every access to limits_for_tests. current_limits returns a copy taken under it, so
// a running call keeps its limits when a test replaces them midway.
std::mutex limits_mutex;
std::optional<inspect_limits> limits_for_tests;

inspect_limits current_limits() {
    std::lock_guard lock(limits_mutex);
    return limits_for_tests.value_or(default_inspect_limits());
}

std::uint64_t listing_bytes(const pak::Entry& entry) {
    // An estimate of the entry's size in the report, not the exact length of its JSON. A 40-byte
    // path, a 60-byte container path and "oodle" count as 40 + 60 + 5 + 96 = 201.
    return entry.path.size() + entry.container_path().size() + entry.compression.size() + listing_overhead;
}

std::string too_large_text(const std::string& what, const std::string& path) {
    return "Too large to inspect in one call: " + what + " (" + path + "). Pass path=<a single .pak/.utoc> or a "
           "narrower build folder.";
}

bool entry_order(const pak::Entry& a, const pak::Entry& b) {
    if (a.path != b.path) return a.path < b.path;
    // The same path can occur in several containers. std::sort does not keep equal elements in
    // order, so this second key is what makes the report repeatable.
    return a.container_path() < b.container_path();
}

}  // namespace

inspect_limits default_inspect_limits() {
    // Filled by position, so the order must follow the members of inspect_limits.
    return {pak::default_max_entries, pak::default_max_text_bytes, default_max_listing_bytes};
}

// An empty optional brings the defaults back.
void set_inspect_limits_for_tests(const std::optional<inspect_limits>& limits) {
    std::lock_guard lock(limits_mutex);
    limits_for_tests = limits;
}

json pak_inspect_schema() {
    json properties = {
        {"path", inspect_property("string", "A .pak/.utoc file or a directory searched recursively. Default: Paks dir of the "
                                            "newest build under <Project>/Saved/Packaged or Saved/StagedBuilds.")},
        {"project", inspect_property("string", "Path to the .uproject (overrides auto-resolution); enables the ini-based rules.")},
        {"mode", inspect_property("string", "summary (default): containers, totals, by_folder, largest, findings. list: adds "
                                            "files[]. audit: containers, totals, findings only.")},
        {"filter", inspect_property("string", "Case-insensitive substring, or */? glob over the whole virtual path, e.g. "
                                              "'/Game/Maps/*'. Narrows files/by_folder/largest (not findings).")},
        {"group_depth", inspect_property("integer", "Folder depth below the mount root for by_folder (default 2 -> /Game/A/B).")},
        {"limit", inspect_property("integer", "Cap for files[] and largest[] (default 200).")},
        {"extract", inspect_property("array", "Virtual (/Game/...) or raw (Proj/Config/X.ini) paths to copy out. Only stored "
                                              "(uncompressed), unencrypted .pak entries; others land in extract_skipped.")},
        {"out_dir", inspect_property("string", "Extraction root (default <Project>/Saved/Dravik/PakExtract).")},
    };
    // Added afterwards because inspect_property writes only a type and a description. The mode
    // values must match those that run_pak_inspect accepts.
    properties["mode"]["enum"] = {"summary", "list", "audit"};
    properties["extract"]["items"] = {{"type", "string"}};
    // json::array keeps the single tool description wrapped in a list. readOnlyHint is false
    // because extract writes files, and destructiveHint is false because existing files are kept.
    return json::array({{{"name", "pak.inspect"},
                         {"description", inspect_description},
                         {"inputSchema", {{"type", "object"}, {"properties", properties}, {"additionalProperties", false}}},
                         {"annotations", {{"readOnlyHint", false}, {"idempotentHint", true}, {"destructiveHint", false}}}}});
}

// Reads a numeric argument without ever failing: a missing member or one that is not a number
// gives the fallback, and a number out of range is pulled to the nearer bound. min must not exceed
// max, and max must not be negative, since it is cast to unsigned below.
std::int64_t json_int_clamped(const json& object, const std::string& key, std::int64_t fallback, std::int64_t min,
                              std::int64_t max) {
    if (!object.is_object()) return fallback;
    const auto member = object.find(key);
    if (member == object.end() || !member->is_number()) return fallback;
    if (member->is_number_integer()) {
        if (member->is_number_unsigned()) {
            // Capped while still unsigned, because a value above the signed range would turn
            // negative in the cast and clamp to min. With max 100000, 18446744073709551615 gives
            // 100000.
            return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::min<std::uint64_t>(member->get<std::uint64_t>(),
                                                                                               static_cast<std::uint64_t>(max))),
                                            min, max);
        }
        return std::clamp(member->get<std::int64_t>(), min, max);
    }
    const double value = member->get<double>();
    if (!(value == value)) return fallback;  // NaN cannot come from JSON text, but stay safe
    // The bounds are tested before the cast, since converting a double that does not fit in 64
    // bits is undefined. Inside the range the fraction is cut off: 2.9 gives 2.
    if (value <= static_cast<double>(min)) return min;
    if (value >= static_cast<double>(max)) return max;
    return static_cast<std::int64_t>(value);
}

std::variant<json, std::string> run_pak_inspect(const json& raw_arguments, const std::string& project) {
    const json arguments = raw_arguments.is_object() ? raw_arguments : json::object();
    using result = std::variant<json, std::string>;
    // json can itself be built from a string, so the index states outright that this is the error
    // alternative.
    const auto fail = [](std::string text) { return result(std::in_place_index<1>, std::move(text)); };

    std::string mode = "summary";
    if (const auto value = pak::json_arg_if_set(arguments, "mode")) {
        if (!value->is_string()) return fail("mode must be one of summary|list|audit.");
        mode = value->get<std::string>();
        if (mode != "summary" && mode != "list" && mode != "audit") return fail("mode must be one of summary|list|audit.");
    }
    std::optional<std::string> filter;
    if (const auto value = pak::json_arg_if_set(arguments, "filter")) {
        if (!value->is_string()) return fail("filter must be a string.");
        filter = value->get<std::string>();
    }
    // Unlike mode and filter, a value of the wrong type is not an error here but falls back to the
    // default. The bounds make the cast to int lossless, and a limit of at least 1 means the
    // listings are empty only when nothing matched.
    const int group_depth = static_cast<int>(json_int_clamped(arguments, "group_depth", 2, 0, 16));
    const auto limit = static_cast<std::size_t>(json_int_clamped(arguments, "limit", 200, 1, 100000));
    std::optional<std::vector<std::string>> extract;
    if (const auto value = pak::json_arg_if_set(arguments, "extract")) {
        if (!value->is_array()) return fail("extract must be an array of strings.");
        // Set even for an empty array, so an empty extract list still takes the extraction step at
        // the end and needs a valid root.
        extract.emplace();
        for (const auto& item : *value) {
            if (!item.is_string()) return fail("extract must be an array of strings.");
            extract->push_back(item.get<std::string>());
        }
    }
    std::string project_file;
    std::string project_dir;
    if (!project.empty()) {
        project_file = pak::absolute_normal_path(project);
        // Derived from the normalised project file. Both strings stay empty when no project is
        // known, and the later steps test for that.
        project_dir = native_text(path_from_utf8(project_file).parent_path());
    }
    const std::optional<json> out_dir = pak::json_arg_if_set(arguments, "out_dir");
    // extraction_root reads out_dir as a string without testing it, so the type must be settled
    // here.
    if (out_dir && !out_dir->is_string()) return fail("out_dir must be a string.");

    std::string path;
    if (const auto value = pak::json_arg_if_set(arguments, "path")) {
        if (!value->is_string()) return fail("path must be a string.");
        path = pak::absolute_normal_path(value->get<std::string>());
    } else if (!project_file.empty()) {
        path = pak::default_build_dir(project_file);
        if (path.empty()) {
            const fs::path saved = path_from_utf8(project_dir) / "Saved";
            return fail("No .pak/.utoc found under " + native_text(saved / "Packaged") + " or " +
                        native_text(saved / "StagedBuilds") + " " + inspect_dash + " run build.package first or pass path.");
        }
    } else {
        return fail("No project known, so no default build dir. Pass path=<.pak|.utoc|build dir>, project=<.uproject>, or "
                    "open the editor once.");
    }

    std::optional<std::vector<std::string>> containers = pak::find_containers(path);
    // No value means the path itself does not exist; an empty list means it exists but holds no
    // container. The two get different messages.
    if (!containers) return fail("path not found: " + path);
    if (containers->empty()) return fail("No .pak or .utoc files under " + path + ".");
    // Runs before reading, so that a second copy of a container neither adds to the totals nor
    // uses up the budget.
    const std::size_t duplicates = pak::drop_duplicate_containers(*containers);

    json summaries = json::array();
    std::vector<pak::Entry> entries;
    // One budget for all containers: many small ones add up as surely as one large one.
    const inspect_limits limits = current_limits();
    pak::ReadBudget budget(limits.max_entries, limits.max_text_bytes);
    try {
        for (const std::string& container : *containers) {
            pak::ContainerRead read = pak::read_container(container, budget);
            summaries.push_back(std::move(read.summary));
            std::move(read.entries.begin(), read.entries.end(), std::back_inserter(entries));
        }
    } catch (const pak::TooLarge& too_large) {
        return fail(too_large_text(too_large.what(), path));
    }
    // One order for everything below: matched keeps it, so files[] is sorted by path and a limit
    // cuts off the end of that order.
    std::sort(entries.begin(), entries.end(), entry_order);

    json report = {{"tool", "pak.inspect"}, {"path", path}, {"mode", mode}};
    std::int64_t file_bytes = 0, unnamed_chunks = 0, unnamed_bytes = 0, unnamed_stored = 0, stored = 0, uncompressed = 0;
    std::map<std::string, std::array<std::int64_t, 3>> by_type;
    for (json& summary : summaries) {
        // get throws on a missing or non-numeric member, so each summary must carry these four
        // fields. Sums go through saturating_add because the sizes come from the containers and a
        // plain signed addition could overflow, which is undefined.
        file_bytes = saturating_add(file_bytes, summary["file_bytes"].get<std::int64_t>());
        unnamed_chunks = saturating_add(unnamed_chunks, summary["unnamed_chunks"].get<std::int64_t>());
        unnamed_bytes = saturating_add(unnamed_bytes, summary["unnamed_bytes"].get<std::int64_t>());
        unnamed_stored = saturating_add(unnamed_stored, summary["unnamed_stored_bytes"].get<std::int64_t>());
        if (summary.contains("_unnamed_by_type")) {
            for (const auto& [type, counts] : summary["_unnamed_by_type"].items()) {
                auto& sums = by_type[type];
                // The three numbers are chunks, bytes and stored bytes, in the order in which the
                // report names them below.
                for (std::size_t i = 0; i < 3; ++i) sums[i] = saturating_add(sums[i], counts[i].get<std::int64_t>());
            }
            // The member only carries data to this merge and must be gone before the summaries are
            // copied into the report. It is erased after the loop, since the loop iterates over
            // it.
            summary.erase("_unnamed_by_type");
        }
    }
    for (const pak::Entry& entry : entries) {
        stored = saturating_add(stored, entry.stored_bytes);
        uncompressed = saturating_add(uncompressed, entry.bytes);
    }
    report["containers"] = summaries;
    report["totals"] = {{"containers", summaries.size()}, {"files", entries.size()},       {"file_bytes", file_bytes},
                        {"stored_bytes", stored},          {"uncompressed_bytes", uncompressed}, {"unnamed_chunks", unnamed_chunks},
                        {"unnamed_bytes", unnamed_bytes},  {"unnamed_stored_bytes", unnamed_stored}};
    if (!by_type.empty()) {
        std::vector<std::pair<std::string, std::array<std::int64_t, 3>>> types(by_type.begin(), by_type.end());
        // Largest stored size first. The map delivers the types sorted by name and the stable sort
        // keeps that order for ties, so equal sizes do not change places between runs.
        std::stable_sort(types.begin(), types.end(), [](const auto& a, const auto& b) { return a.second[2] > b.second[2]; });
        json list = json::array();
        for (const auto& [type, sums] : types) {
            list.push_back({{"type", type}, {"chunks", sums[0]}, {"bytes", sums[1]}, {"stored_bytes", sums[2]}});
        }
        report["unnamed_by_type"] = std::move(list);
    }

    std::optional<pak::ProjectIni> ini;
    std::error_code status_error;
    // With an error_code the test reports trouble as false and does not throw, so an unreadable
    // project file only leaves ini empty and adds a note.
    if (!project_file.empty() && fs::is_regular_file(path_from_utf8(project_file), status_error)) {
        ini = pak::read_project_ini(project_file);
    }
    // Gets all entries, not the filtered ones, so a filter can never hide a finding.
    report["findings"] = pak::audit_findings(summaries, entries, ini);
    json notes = json::array();
    if (!ini) notes.push_back("ini rules skipped: no project (pass project=<.uproject>).");
    if (duplicates > 0) {
        notes.push_back("skipped " + std::to_string(duplicates) +
                        " duplicate container copies (same name, size and trailing bytes, e.g. the .app bundle copy of a "
                        "Mac build).");
    }
    if (!notes.empty()) report["notes"] = std::move(notes);

    if (mode != "audit") {
        // Holds pointers into entries, which must not grow, shrink or be sorted again from here
        // on.
        std::vector<const pak::Entry*> matched;
        for (const pak::Entry& entry : entries) {
            if (!filter || pak::path_matches_filter(entry.path, *filter)) matched.push_back(&entry);
        }
        json by_folder = pak::folder_totals(matched, group_depth);
        std::vector<const pak::Entry*> largest = matched;
        const std::size_t shown = std::min(limit, largest.size());
        // Orders only the part that is shown, which is much cheaper than a full sort when 200 of
        // several hundred thousand entries are wanted. It works on a copy, so matched stays in
        // path order for files[].
        std::partial_sort(largest.begin(), largest.begin() + static_cast<std::ptrdiff_t>(shown), largest.end(),
                          [](const pak::Entry* a, const pak::Entry* b) {
                              if (a->bytes != b->bytes) return a->bytes > b->bytes;
                              return entry_order(*a, *b);
                          });
        // The listings repeat paths: bounded before any of them is built.
        std::uint64_t listed = 0;
        for (const auto& folder : by_folder) listed += folder["folder"].get_ref<const std::string&>().size() + listing_overhead;
        for (std::size_t i = 0; i < shown; ++i) listed += listing_bytes(*largest[i]);
        if (mode == "list") {
            // An entry in both largest[] and files[] is written twice and so counted twice: 200
            // entries of 201 bytes add 40200 for each list, 80400 in all, before the folders.
            for (std::size_t i = 0; i < std::min(limit, matched.size()); ++i) listed += listing_bytes(*matched[i]);
        }
        // Past the cap the whole call fails; a shortened listing could be mistaken for a complete
        // one.
        if (listed > limits.max_listing_bytes) {
            return fail("Too large: the report's listings would take more than " +
                        std::to_string(limits.max_listing_bytes) +
                        " bytes. Pass a smaller limit, a filter, a smaller group_depth or mode=audit.");
        }
        report["by_folder"] = std::move(by_folder);
        json largest_json = json::array();
        for (std::size_t i = 0; i < shown; ++i) largest_json.push_back(pak::entry_to_json(*largest[i]));
        report["largest"] = std::move(largest_json);
        if (mode == "list") {
            json files = json::array();
            for (std::size_t i = 0; i < std::min(limit, matched.size()); ++i) files.push_back(pak::entry_to_json(*matched[i]));
            report["files"] = std::move(files);
            // Speaks of files[] only. A largest[] list cut by the limit does not set it, and
            // matched_files gives the full count in both modes.
            report["truncated"] = matched.size() > limit;
        } else {
            report["truncated"] = false;
        }
        report["matched_files"] = matched.size();
    }

    // Comes last, so that a refused listing or a bad argument ends the call before files are
    // written. It runs in audit mode as well and searches all entries, so the filter does not
    // narrow what can be extracted.
    if (extract) {
        auto root = extraction_root(out_dir, project_dir);
        if (root.index() == 1) return fail(std::get<1>(root));
        const json extracted = pak::extract_entries(entries, *extract, std::get<0>(root));
        // Merges the members out_dir, extracted and extract_skipped into the top level of the
        // report; a report key with the same name would be overwritten.
        for (const auto& [key, value] : extracted.items()) report[key] = value;
    }
    return report;
}

std::string handle_pak_inspect(const json& request) {
    const json id = message_id(request);
    // The contains tests are needed because operator[] on a const json object must not be called
    // with a missing key. Missing or misshapen params and arguments are read as an empty object,
    // so the defaults apply.
    const json params = request.is_object() && request.contains("params") ? request["params"] : json::object();
    const json arguments =
        params.is_object() && params.contains("arguments") && params["arguments"].is_object() ? params["arguments"] : json::object();
    std::string project;
    // A null project counts as not given, while any other value that is not a string is answered
    // with an error.
    if (arguments.contains("project") && !arguments["project"].is_null()) {
        if (!arguments["project"].is_string()) return tool_error_text(id, "project must be a string.");
        project = arguments["project"].get<std::string>();
    }
    // The project lookup and settings lie inside the try as well, so that their exceptions also
    // end as a tool error with this request's id.
    try {
        std::string served = project_uproject_path();
        if (served.empty()) served = settings().working_dir_uproject;
        // The project argument picks the ini rules and the build to read, never where files are written.
        if (!project.empty() && pak::json_arg_if_set(arguments, "extract") &&
            (served.empty() ||
             normalize_path_key(pak::absolute_normal_path(project)) != normalize_path_key(pak::absolute_normal_path(served)))) {
            return tool_error_text(id, "extract writes only inside the Saved folder of the project the proxy serves (" +
                                           (served.empty() ? std::string("none known") : served) +
                                           "); drop the project argument or name that project.");
        }
        // Filled in only after the test above, which must still see whether the caller named a
        // project. If this stays empty, the call works only with an explicit path.
        if (project.empty()) project = project_uproject_path();
        auto outcome = run_pak_inspect(arguments, project);
        // Index 1 is the error text and index 0 the report, as built in run_pak_inspect.
        if (outcome.index() == 1) return tool_error_text(id, std::get<1>(outcome));
        return tool_result(id, std::get<0>(outcome), false);
    } catch (const std::exception& error) {
        // A file-system failure while walking or a path the text conversion cannot carry.
        return tool_error_text(id, std::string("pak.inspect failed: ") + error.what());
    }
}

}  // namespace dravik_proxy
