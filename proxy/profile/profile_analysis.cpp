/*
 * Turns a read CSV capture into the JSON result of profile.analyze. The text entry point feeds a
 * reader and hands its capture to analyze_profile_capture, which returns early for an empty text,
 * a lone header or missing frame times. Otherwise it sorts the frame times in place, takes the
 * statistics in one ascending pass and passes the median on to the hitch threshold. The verdict
 * and the hot stats rest instead on the sums and counts gathered for the columns. Values are
 * rounded as they enter the JSON, so comparisons between them use the unrounded numbers.
 */
#include "profile/profile_analysis.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "profile/csv_stats.h"
#include "src/text_utils.h"

namespace dravik_proxy {
namespace {

// Header names and events cells are the capture's bytes; a JSON text must be valid UTF-8.
json profile_text(std::string_view bytes) { return to_valid_utf8(bytes); }

// An absent mean becomes null, which keeps "not measured" apart from a measured 0.
json profile_rounded_or_null(std::optional<double> value) { return value ? json(three_decimals(*value)) : json(nullptr); }

// Nothing for a column that was not found (-1) or that has no samples. The sign is tested before
// the cast, which would turn -1 into a huge index; the count is tested before the division.
std::optional<double> profile_column_mean(const csv_capture& capture, int column) {
    if (column < 0) return std::nullopt;
    const csv_column_samples& samples = capture.samples[static_cast<std::size_t>(column)];
    if (samples.count == 0) return std::nullopt;
    return samples.sum / static_cast<double>(samples.count);
}

json profile_column_name(const csv_capture& capture, int column) {
    return column >= 0 ? profile_text(capture.names[static_cast<std::size_t>(column)]) : json(nullptr);
}

json profile_found_columns(const csv_capture& capture) {
    return json{{"events", profile_column_name(capture, capture.events_column)},
                {"frame_time", profile_column_name(capture, capture.frame_column)},
                {"game_thread", profile_column_name(capture, capture.game_thread_column)},
                {"gpu", profile_column_name(capture, capture.gpu_column)},
                {"render_thread", profile_column_name(capture, capture.render_thread_column)},
                {"rhi_thread", profile_column_name(capture, capture.rhi_thread_column)}};
}

// Compares the GPU mean with the slower of the game and render threads, since these run side by
// side and the longer one sets the CPU's share. The RHI mean is reported but has no say in the
// verdict.
json profile_bound_verdict(const csv_capture& capture) {
    const auto gpu = profile_column_mean(capture, capture.gpu_column);
    const auto game = profile_column_mean(capture, capture.game_thread_column);
    const auto render = profile_column_mean(capture, capture.render_thread_column);
    const auto rhi = profile_column_mean(capture, capture.rhi_thread_column);
    std::optional<double> cpu;
    if (game && render) {
        cpu = std::max(*game, *render);
    } else if (game) {
        cpu = game;
    } else if (render) {
        cpu = render;
    }

    std::string verdict = "indeterminate";
    json notes = json::array();
    json relative_delta = nullptr;
    if (gpu && cpu) {
        // The difference is taken relative to the larger mean: GPU 10 and CPU 9 give 1 / 10 = 0.1,
        // still balanced; GPU 12 and CPU 8 give 4 / 12, about 0.333, so gpu_bound. Two zero means
        // would divide 0 by 0, hence the guard, which makes them balanced.
        const double denominator = *cpu > *gpu ? *cpu : *gpu;
        const double delta = denominator > 0 ? std::fabs(*gpu - *cpu) / denominator : 0.0;
        relative_delta = three_decimals(delta);
        if (delta <= 0.1) {
            verdict = "balanced";
        } else if (*gpu > *cpu) {
            verdict = "gpu_bound";
        } else {
            // The CPU is the slower side here, so the verdict names the thread. At least one of
            // the two means is present, because cpu was made from them.
            verdict = thread_bound_verdict(game, render);
        }
    } else if (cpu) {
        verdict = thread_bound_verdict(game, render);
        notes.push_back("gpu column absent - CPU-only verdict");
    } else {
        // Also reached with a GPU mean alone: without a CPU mean there is nothing to compare it
        // with, and relative_delta stays null.
        notes.push_back("insufficient thread columns for a bound verdict");
    }
    return json{{"cpu_ms", profile_rounded_or_null(cpu)},
                {"mean_game_thread_ms", profile_rounded_or_null(game)},
                {"mean_gpu_ms", profile_rounded_or_null(gpu)},
                {"mean_render_thread_ms", profile_rounded_or_null(render)},
                {"mean_rhi_thread_ms", profile_rounded_or_null(rhi)},
                {"notes", std::move(notes)},
                {"relative_delta", std::move(relative_delta)},
                {"verdict", verdict}};
}

// Lists the worst frames above a threshold and counts the frames above it. An explicit hitch_ms
// wins, even below 50; otherwise it is twice the median but at least 50 ms. A median of 30 gives
// 60, while 16 gives 32 and so the floor of 50.
json profile_hitch_frames(const csv_capture& capture, double median, const profile_options& options) {
    double threshold = 50.0;
    const char* basis = "floor_50ms";
    if (options.hitch_ms) {
        threshold = *options.hitch_ms;
        basis = "explicit";
    } else if (2.0 * median > 50.0) {
        threshold = 2.0 * median;
        basis = "2x_median";
    }

    // Counts below 1 ask for an empty list; tested before the cast, which would make a negative
    // number huge.
    const std::size_t wanted = options.worst_n < 1 ? 0 : static_cast<std::size_t>(options.worst_n);
    json worst = json::array();
    for (const csv_worst_frame& frame : capture.worst_frames) {
        // Stopping at the first frame not above the threshold relies on worst_frames being ordered
        // slowest first. A frame exactly at the threshold is no hitch.
        if (worst.size() == wanted || !(frame.ms > threshold)) break;
        json listed = {{"frame_index", frame.row}, {"frame_time_ms", three_decimals(frame.ms)}};
        if (capture.events_column >= 0) listed["events"] = profile_text(frame.events);
        worst.push_back(std::move(listed));
    }
    // The count comes from the whole frame-time store, so it can exceed the length of the worst
    // list.
    return json{{"count", capture.frame_times.count_above(threshold)},
                {"threshold_basis", basis},
                {"threshold_ms", three_decimals(threshold)},
                {"worst", std::move(worst)}};
}

// Ranks the timer columns by mean time, slowest first. Columns without samples are left out, so no
// mean divides by zero.
json profile_hot_stats(const csv_capture& capture, std::int32_t top_n) {
    struct hot_stat {
        // Points into capture.names, so the capture must stay unchanged while the list is in use.
        const std::string* name;
        double mean_ms;
        double max_ms;
    };
    std::vector<hot_stat> stats;
    for (const int column : capture.stat_columns) {
        const csv_column_samples& samples = capture.samples[static_cast<std::size_t>(column)];
        if (samples.count == 0) continue;
        stats.push_back({&capture.names[static_cast<std::size_t>(column)],
                         samples.sum / static_cast<double>(samples.count), samples.max});
    }
    // Equal means are ordered by name, which makes the result repeatable; columns that share both
    // keep their order in stat_columns.
    std::stable_sort(stats.begin(), stats.end(), [](const hot_stat& a, const hot_stat& b) {
        return a.mean_ms != b.mean_ms ? a.mean_ms > b.mean_ms : *a.name < *b.name;
    });
    const std::size_t shown = top_n < 1 ? 0 : std::min<std::size_t>(stats.size(), top_n);
    json hot = json::array();
    for (std::size_t i = 0; i < shown; ++i) {
        hot.push_back({{"max_ms", three_decimals(stats[i].max_ms)},
                       {"mean_ms", three_decimals(stats[i].mean_ms)},
                       {"stat", profile_text(*stats[i].name)}});
    }
    return hot;
}

}  // namespace

// The reader and the options get the same worst_n, because analyze_profile_capture refuses to list
// more frames than the reader kept.
json analyze_profile_csv(std::string_view text, std::optional<double> hitch_ms, std::int32_t top_n,
                         std::int32_t worst_n, const std::string& csv_path) {
    csv_capture_reader reader(worst_n);
    reader.feed(text);
    return analyze_profile_capture(reader.finish(), {hitch_ms, top_n, worst_n, csv_path});
}

// Takes the capture by value because it sorts and then releases the frame times; a caller done
// with a large capture should move it in.
json analyze_profile_capture(csv_capture capture, const profile_options& options) {
    // Only the worst frames the reader kept can be listed.
    if (options.worst_n > 0 && static_cast<std::size_t>(options.worst_n) > capture.worst_kept) {
        throw std::invalid_argument("the capture was read for the " + std::to_string(capture.worst_kept) +
                                    " worst frames, not " + std::to_string(options.worst_n));
    }
    json result = {{"tool", "profile.analyze"}, {"csv_path", profile_text(options.csv_path)}};
    if (capture.lines == 0) {
        result["status"] = "empty";
        result["frame_count"] = 0;
        result["warnings"] = json::array({"csv is empty"});
        return result;
    }
    if (capture.lines == 1) {
        result["status"] = "header_only";
        result["frame_count"] = 0;
        result["warnings"] = json::array({"csv has a header but no data rows (capture may still be flushing)"});
        return result;
    }

    json warnings = json::array();
    if (capture.non_numeric_cells > 0) {
        warnings.push_back(std::to_string(capture.non_numeric_cells) + " non-numeric cell(s) ignored");
    }
    // The tool's handler refuses such a capture before it gets here, so this warning serves other
    // callers, analyze_profile_csv among them.
    if (capture.overlong_line != 0) {
        warnings.push_back(csv_overlong_line_text(capture.overlong_line) + "; it and the rest of the capture were not read");
    }
    if (capture.columns_cut) {
        warnings.push_back("header has more than " + std::to_string(csv_max_columns) +
                           " columns; the rest were ignored");
    }
    result["columns"] = profile_found_columns(capture);
    result["frame_count"] = capture.rows;

    frame_time_store& times = capture.frame_times;
    // Past this return there is at least one frame time, which the percentile indexes and the
    // division by n below depend on.
    if (times.size() == 0) {
        result["status"] = "no_frametime";
        warnings.push_back("no FrameTime column/data found; frame stats unavailable");
        result["warnings"] = std::move(warnings);
        return result;
    }

    // Sorted in place (a second list of the digits only where the rows are long enough to make it
    // cheap beside the capture): tens of millions of frames are not copied.
    times.sort(capture.bytes / 2);
    const std::size_t n = times.size();
    // For an odd count this is the index of the middle value (n = 5 gives 2). For an even count
    // the median averages the values at half - 1 and half: n = 4 reads indexes 1 and 2.
    const std::size_t half = n / 2;
    const std::size_t p95 = nearest_rank_index(n, 95);
    const std::size_t p99 = nearest_rank_index(n, 99);
    double sum = 0, min = 0, max = 0, below_half = 0, at_half = 0, at_p95 = 0, at_p99 = 0;
    std::size_t i = 0;
    // One pass collects the sum and picks values by their position, so it needs the sort above:
    // the first value is the minimum, and max ends as the last one.
    times.for_each_ascending([&](double value) {
        sum += value;
        if (i == 0) min = value;
        if (i + 1 == half) below_half = value;
        if (i == half) at_half = value;
        if (i == p95) at_p95 = value;
        if (i == p99) at_p99 = value;
        max = value;
        ++i;
    });
    const double mean = sum / static_cast<double>(n);
    const double median = n % 2 == 1 ? at_half : (below_half + at_half) / 2.0;
    result["frame_time_ms"] = {{"max", three_decimals(max)},
                               {"mean", three_decimals(mean)},
                               {"median", three_decimals(median)},
                               {"min", three_decimals(min)},
                               {"p95", three_decimals(at_p95)},
                               {"p99", three_decimals(at_p99)}};
    // The rate follows from the mean time, not from a mean of per-frame rates: frames of 10, 10
    // and 40 ms have a mean of 20, so 50 fps over 0.06 seconds. A mean of 0 or less has no rate
    // and gives null.
    result["capture"] = {{"avg_fps", mean > 0 ? json(three_decimals(1000.0 / mean)) : json(nullptr)},
                         {"duration_sec", three_decimals(sum / 1000.0)}};

    result["bound"] = profile_bound_verdict(capture);
    result["hitches"] = profile_hitch_frames(capture, median, options);
    // The hitch count above was the last use of the frame times; the hot stats read the column
    // samples, so the memory can go before they are built.
    times.release();
    result["hot_stats"] = profile_hot_stats(capture, options.top_n);
    result["status"] = "ok";
    if (!warnings.empty()) result["warnings"] = std::move(warnings);
    return result;
}

}  // namespace dravik_proxy
