/*
 * Answers a profile.analyze call and supplies its schema. The handler first chooses a capture: the
 * client's csv_path after a row of checks, or else the newest matching file in the project's
 * Saved/Profiling folder. Either route yields a profile_choice, whose refusal, when set, becomes
 * the error reply before a file is read. Then the capture is read with the requested number of
 * worst frames, and the analysis is wrapped as the tool's result.
 */
#include "profile/profile_tool.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>

#include "offline/dispatch.h"
#include "profile/profile_analysis.h"
#include "src/replies.h"
#include "src/routing.h"
#include "src/settings.h"
#include "src/text_utils.h"
#include "src/time_utils.h"

namespace dravik_proxy {
namespace fs = std::filesystem;

namespace {

constexpr const char* profile_no_project_text =
    "No project known, so the newest pie_*.csv can't be located. Open the editor once so the proxy learns the "
    "project, set DRAVIK_UPROJECT, or pass csv_path=<path-to-pie_*.csv>.";

// Either the capture to read or the reply that refuses the call.
struct profile_choice {
    // Must not be read while refusal is set: it may then be empty, or name the very path that was
    // refused.
    fs::path file;
    std::string path_text;
    std::optional<std::string> refusal;
};

// Reads a count, 10 by default, and clamps it to the 32-bit range instead of letting the cast
// wrap: 4294967297 becomes 2147483647, not 1. Zero and negative counts pass through; the analysis
// takes them as an empty list.
std::int32_t profile_count_arg(const json& arguments, const char* key) {
    const std::int64_t value = json_int_or(arguments, key, 10);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}

// A member that is not a JSON number, such as the string "50", counts as absent, and the threshold
// then follows from the median.
std::optional<double> profile_hitch_arg(const json& arguments) {
    const auto member = arguments.find("hitch_ms");
    if (member == arguments.end() || !member->is_number()) return std::nullopt;
    return member->get<double>();
}

// Completes a relative path from the working folder without resolving links, and falls back to the
// path as given when that fails.
fs::path profile_absolute(const std::string& text) {
    std::error_code error;
    fs::path absolute = fs::absolute(path_from_utf8(text), error);
    return error ? path_from_utf8(text) : absolute;
}

// The path with "..", "." and links resolved as far as it exists; empty when that fails.
fs::path profile_resolved(const fs::path& path) {
    // The error_code overload keeps a failure from throwing. Callers must test for the empty path,
    // as it is no usable location.
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    return error ? fs::path() : resolved;
}

// Ignores case, so ".CSV" passes here, unlike in is_pie_capture_name.
bool profile_has_csv_extension(const fs::path& path) {
    return equals_ignore_case_ascii(path_to_utf8(path.extension()), ".csv");
}

// A client's csv_path reads only .csv files inside the project the proxy serves (named by
// DRAVIK_UPROJECT, learnt from the editor or found in the working folder), never through the
// client's own project argument, which would let it choose the root.
std::optional<std::string> csv_path_refusal(const fs::path& file, const std::string& path_text) {
    const std::string refused = "Refused csv_path '" + path_text + "': ";
    // The file system would stop reading the name at a NUL byte, after the checks saw all of it.
    if (path_text.find('\0') != std::string::npos) return refused + "it contains a NUL byte.";
    // The known project comes first and the one from the working folder is the fallback; with
    // neither there is no root to compare with, so the call is refused.
    std::string project = project_uproject_path();
    if (project.empty()) project = settings().working_dir_uproject;
    if (project.empty()) {
        return refused +
               "captures are read only inside the project folder, and no project is known. Open the editor once so "
               "the proxy learns the project, or set DRAVIK_UPROJECT.";
    }
    // The root is the folder that holds the .uproject: /work/Game/Game.uproject gives /work/Game.
    const fs::path root = profile_absolute(project).parent_path();
    const fs::path resolved = profile_resolved(file);
    const fs::path resolved_root = profile_resolved(root);
    if (resolved.empty() || resolved_root.empty() || !tq::path_within(resolved, resolved_root)) {
        return refused + "it lies outside the project folder '" + path_to_utf8(root) +
               "'; only captures inside the project can be analysed.";
    }
    // Both names must end in .csv: the given one and the one it resolves to, so a link a.csv that
    // leads to notes.txt is refused.
    if (!profile_has_csv_extension(file) || !profile_has_csv_extension(resolved)) {
        return refused + "it must name a .csv file.";
    }
    // A folder named x.csv passes the checks above and is stopped here. For a missing file
    // exists() is false, so it goes on to the read.
    std::error_code error;
    const fs::file_status status = fs::status(resolved, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) return refused + "it is not a regular file.";
    return std::nullopt;  // a missing file is refused when it cannot be opened
}

// Case matters here: "PIE_1.csv" is passed over. The shortest name accepted is "pie_.csv".
bool is_pie_capture_name(const std::string& name) {
    return name.size() >= 8 && name.starts_with("pie_") && name.ends_with(".csv");
}

// The newest pie_*.csv directly in <project folder>/Saved/Profiling.
profile_choice newest_pie_capture(const std::string& project) {
    const fs::path folder = profile_absolute(project).parent_path() / "Saved" / "Profiling";
    const std::string folder_text = path_to_utf8(folder);
    const std::string none_found = "No pie_*.csv found in " + folder_text + ".";
    std::error_code error;
    // A folder that does not exist gets the same answer as one without captures.
    if (!fs::is_directory(folder, error)) return {{}, {}, none_found};

    std::optional<fs::path> newest;
    std::optional<fs::file_time_type> newest_time;
    std::string newest_name;
    // Opening or advancing the directory iterator may throw; the calls on single files use an
    // error_code instead, so one unreadable file does not end the search.
    try {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const std::string name = path_to_utf8(entry.path().filename());
            if (!is_pie_capture_name(name) || !fs::is_regular_file(entry.path(), error)) continue;
            std::optional<fs::file_time_type> time;
            // The time stays empty when it cannot be read, which keeps the file as a candidate
            // that loses to a file with a readable time.
            if (const auto written = fs::last_write_time(entry.path(), error); !error) time = written;
            // An unreadable time is older than any readable one; equal times go to the greater name.
            const bool newer = !newest || (time && !newest_time) ||
                               (time.has_value() == newest_time.has_value() &&
                                (time != newest_time ? time > newest_time : name > newest_name));
            if (newer) {
                newest = entry.path();
                newest_time = time;
                newest_name = name;
            }
        }
    } catch (const fs::filesystem_error& failure) {
        return {{}, {}, "Could not list " + folder_text + ": " + to_valid_utf8(failure.what())};
    }
    if (!newest) return {{}, {}, none_found};
    return {*newest, path_to_utf8(*newest), std::nullopt};
}

// A csv_path settles the choice, and the project argument is then ignored. Without one, the
// project argument goes before the project the proxy knows.
profile_choice choose_profile_capture(const json& arguments) {
    if (const std::string csv_path = json_string_arg(arguments, "csv_path"); !csv_path.empty()) {
        // The path is made absolute first, so the checks, the read and the texts in the reply
        // refer to the same path.
        profile_choice choice{profile_absolute(csv_path), {}, std::nullopt};
        choice.path_text = path_to_utf8(choice.file);
        choice.refusal = csv_path_refusal(choice.file, choice.path_text);
        return choice;
    }
    std::string project = json_string_arg(arguments, "project");
    if (project.empty()) project = project_uproject_path();
    if (project.empty()) return {{}, {}, profile_no_project_text};
    return newest_pie_capture(project);
}

}  // namespace

// The defaults told here are set elsewhere: the 10s in profile_count_arg, the hitch threshold in
// profile_hitch_frames. A change there needs one in these texts.
json profile_analyze_schema() {
    const auto property = [](const char* type, const char* description) {
        return json{{"type", type}, {"description", description}};
    };
    return json{
        {"name", "profile.analyze"},
        {"description",
         "[profile.* -- proxy-local CSV analysis] Parse an FCsvProfiler capture (<project>/Saved/Profiling/pie_*.csv, "
         "produced by a PIE smoke session with csv_profile=true) and return a CPU/GPU-bound verdict, frame-time "
         "percentiles, hitch windows, and the hottest scoped stats. Handled locally whether or not the editor is up -- "
         "never forwarded. Optional: csv_path (absolute; omit to analyze the newest pie_*.csv), project (.uproject "
         "override for locating Saved/Profiling), hitch_ms (frame-time hitch threshold; default max(50, 2x median)), "
         "top_n (hot stats, default 10), worst_n (worst hitch frames, default 10)."},
        {"annotations", {{"destructiveHint", false}, {"idempotentHint", true}, {"readOnlyHint", true}}},
        {"inputSchema",
         {{"type", "object"},
          {"additionalProperties", false},
          {"properties",
           {{"csv_path", property("string", "Absolute path to a pie_*.csv. Omit to analyze the newest pie_*.csv "
                                            "under <project>/Saved/Profiling.")},
            {"hitch_ms", property("number", "Frame-time hitch threshold in ms. Default max(50, 2x median).")},
            {"project", property("string", "Path to the .uproject (overrides auto-resolution) for locating "
                                           "Saved/Profiling.")},
            {"top_n", property("integer", "Number of hot stats to report (default 10).")},
            {"worst_n", property("integer", "Number of worst hitch frames to report (default 10).")}}}}}};
}

std::string handle_profile_analyze(const json& request) {
    const json id = message_id(request);
    const json arguments = tool_call_arguments(request);
    const profile_choice choice = choose_profile_capture(arguments);
    if (choice.refusal) return tool_error_text(id, *choice.refusal);

    const profile_options options{profile_hitch_arg(arguments), profile_count_arg(arguments, "top_n"),
                                  profile_count_arg(arguments, "worst_n"), choice.path_text};
    // The reader gets the worst_n that the options carry; with a smaller one
    // analyze_profile_capture would throw.
    std::optional<csv_capture> capture = read_csv_capture_file(choice.file, options.worst_n);
    // A missing csv_path file ends up here, since csv_path_refusal lets it through.
    if (!capture) return tool_error_text(id, "Could not read csv " + choice.path_text + ".");
    // An overlong line makes the call an error, where the analysis alone would give partial
    // figures with a warning.
    if (capture->overlong_line != 0) {
        return tool_error_text(id, "Could not read csv " + choice.path_text + ": " +
                                       csv_overlong_line_text(capture->overlong_line) +
                                       ", more than any line of a capture holds.");
    }
    // Moved, because the analysis takes the capture by value and a long one is costly to copy.
    return tool_result(id, analyze_profile_capture(std::move(*capture), options), false);
}

}  // namespace dravik_proxy
