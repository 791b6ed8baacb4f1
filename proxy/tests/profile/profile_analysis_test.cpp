// The CSV capture analysis over small captures written here: statuses, frame statistics, the bound
// verdict, hitches, hot stats, column matching and the reading of cells and lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "profile/csv_stats.h"
#include "profile/profile_analysis.h"
#include "src/text_utils.h"

namespace {

using namespace dravik_proxy;

// Runs small CSV captures, written as strings, through the analysis and compares the JSON reply
// and the reader's own counters with values worked out by hand or by a slower reference. Most
// tests use this helper, which hands over the whole text at once with a fixed path. Others feed
// csv_capture_reader piece by piece, call finish() and give the capture to
// analyze_profile_capture; both ways have to lead to the same reply. Random cells come from fixed
// seeds, so a failure can be repeated.
json analyze(const std::string& text, std::optional<double> hitch_ms = std::nullopt, int top_n = 10, int worst_n = 10) {
    return analyze_profile_csv(text, hitch_ms, top_n, worst_n, "/p/pie_1.csv");
}

// A capture with one FrameTime column holding these frames.
std::string frames_csv(const std::vector<double>& frames) {
    std::string text = "FrameTime\n";
    // std::to_string writes six decimals, so 16.6666 becomes 16.666600; a value that needs more
    // decimals would be changed before the analysis sees it.
    for (const double ms : frames) text += std::to_string(ms) + "\n";
    return text;
}

TEST(profile_analysis, DegenerateCapturesAreToldByStatusAndWarnings) {
    struct row {
        const char* name;
        std::string text;
        std::string status;
        std::uint64_t frame_count;
        json warnings;
    };
    const std::string no_frames = "no FrameTime column/data found; frame stats unavailable";
    // header_only means that the data lines, if any, are empty. A line of one space already counts
    // as a frame. Metadata rows, which start with [ after any blanks, move the status on to
    // no_frametime but add nothing to frame_count. An empty cell is not a bad number: x and an
    // empty cell under FrameTime give one non-numeric cell, not two.
    const std::vector<row> rows = {
        {"empty", "", "empty", 0, {"csv is empty"}},
        {"line breaks only", "\n\r\n\n", "empty", 0, {"csv is empty"}},
        {"header only", "FrameTime,GPUTime\n", "header_only", 0,
         {"csv has a header but no data rows (capture may still be flushing)"}},
        {"empty data lines", "FrameTime\n\n\r\n", "header_only", 0,
         {"csv has a header but no data rows (capture may still be flushing)"}},
        {"metadata rows only", "FrameTime\n[HasHeaderRowAtEnd],1\n [Platform],Win64\n", "no_frametime", 0, {no_frames}},
        {"no frame-time column", "GameThreadTime\n5\n6\n", "no_frametime", 2, {no_frames}},
        {"frame-time column without a number", "FrameTime,A\nx,1\n,2\n", "no_frametime", 2,
         {"1 non-numeric cell(s) ignored", no_frames}},
        {"blank line counts as a row", "FrameTime\n \n", "no_frametime", 1, {no_frames}},
    };
    for (const auto& r : rows) {
        const json result = analyze(r.text);
        EXPECT_EQ(result["status"], r.status) << r.name;
        EXPECT_EQ(result["frame_count"], r.frame_count) << r.name;
        EXPECT_EQ(result["warnings"], r.warnings) << r.name;
        EXPECT_EQ(result["tool"], "profile.analyze") << r.name;
        EXPECT_EQ(result["csv_path"], "/p/pie_1.csv") << r.name;
        // Of the statuses in this table, only no_frametime comes with the matched columns.
        EXPECT_EQ(result.contains("columns"), r.status == "no_frametime") << r.name;
        EXPECT_FALSE(result.contains("frame_time_ms")) << r.name;
    }
    // A frame-time column without a number is still named.
    EXPECT_EQ(analyze("FrameTime,A\nx,1\n")["columns"]["frame_time"], "FrameTime");
}

TEST(profile_analysis, FrameStatisticsAndCapture) {
    struct row {
        std::vector<double> frames;
        json frame_time_ms;
        json capture;
    };
    // A percentile takes the value at the rank rounded up: with 10 frames p95 is rank 9.5, so the
    // 10th value. avg_fps is 1000 / mean, here 1000 / 5.5 = 181.818, and it is null when the mean
    // is 0 and the division has no answer.
    const std::vector<row> rows = {
        {{20}, {{"max", 20.0}, {"mean", 20.0}, {"median", 20.0}, {"min", 20.0}, {"p95", 20.0}, {"p99", 20.0}},
         {{"avg_fps", 50.0}, {"duration_sec", 0.02}}},
        {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
         {{"max", 10.0}, {"mean", 5.5}, {"median", 5.5}, {"min", 1.0}, {"p95", 10.0}, {"p99", 10.0}},
         {{"avg_fps", 181.818}, {"duration_sec", 0.055}}},
        {{16.6666, 33.3333, 16.6666},
         {{"max", 33.333}, {"mean", 22.222}, {"median", 16.667}, {"min", 16.667}, {"p95", 33.333}, {"p99", 33.333}},
         {{"avg_fps", 45.0}, {"duration_sec", 0.067}}},
        {{0, 0}, {{"max", 0.0}, {"mean", 0.0}, {"median", 0.0}, {"min", 0.0}, {"p95", 0.0}, {"p99", 0.0}},
         {{"avg_fps", nullptr}, {"duration_sec", 0.0}}},
    };
    for (const auto& r : rows) {
        const json result = analyze(frames_csv(r.frames));
        ASSERT_EQ(result["status"], "ok") << result.dump();
        EXPECT_EQ(result["frame_time_ms"], r.frame_time_ms) << result.dump();
        EXPECT_EQ(result["capture"], r.capture) << result.dump();
        EXPECT_EQ(result["frame_count"], r.frames.size());
        EXPECT_FALSE(result.contains("warnings"));
    }
    // Twenty frames 1..20: p95 is the 19th value, p99 the 20th.
    std::vector<double> twenty;
    // Each frame's rank equals its value. 95 % of 20 is exactly 19, so a rounding error that
    // pushed the rank just above 19 would show up as 20.
    for (int i = 1; i <= 20; ++i) twenty.push_back(i);
    const json result = analyze(frames_csv(twenty));
    EXPECT_EQ(result["frame_time_ms"]["p95"], 19.0);
    EXPECT_EQ(result["frame_time_ms"]["p99"], 20.0);
}

TEST(profile_analysis, BoundVerdictFromThreadMeans) {
    struct row {
        const char* name;
        std::string header;
        std::string cells;  // one data row after the frame time
        std::string verdict;
        json relative_delta;
        json notes;
        json cpu_ms;
    };
    const json cpu_only = {"gpu column absent - CPU-only verdict"};
    const json insufficient = {"insufficient thread columns for a bound verdict"};
    // relative_delta is the gap between CPU and GPU divided by the larger of the two: 0.9 / 10.9 =
    // 0.083 counts as balanced, 1.2 / 11.2 = 0.107 does not. The CPU figure is the larger of the
    // game and render means, and a tie names the game thread. Two zeros give 0.0 instead of
    // dividing 0 by 0. Without a GPU number the delta is null and the slower CPU thread gets the
    // verdict.
    const std::vector<row> rows = {
        {"balanced", "GameThreadTime,GPUTime", "10,10.9", "balanced", 0.083, json::array(), 10.0},
        {"gpu bound", "GameThreadTime,GPUTime", "10,11.2", "gpu_bound", 0.107, json::array(), 10.0},
        {"game bound", "GameThreadTime,RenderThreadTime,GPUTime", "20,15,10", "game_thread_bound", 0.5,
         json::array(), 20.0},
        {"render bound", "GameThreadTime,RenderThreadTime,GPUTime", "15,20,10", "render_thread_bound", 0.5,
         json::array(), 20.0},
        {"render only beats gpu", "RenderThreadTime,GPUTime", "20,10", "render_thread_bound", 0.5, json::array(),
         20.0},
        {"all zero", "GameThreadTime,GPUTime", "0,0", "balanced", 0.0, json::array(), 0.0},
        {"game only", "GameThreadTime", "12", "game_thread_bound", nullptr, cpu_only, 12.0},
        {"equal game and render", "GameThreadTime,RenderThreadTime", "12,12", "game_thread_bound", nullptr, cpu_only,
         12.0},
        {"render only", "RenderThreadTime", "12", "render_thread_bound", nullptr, cpu_only, 12.0},
        {"gpu only", "GPUTime", "12", "indeterminate", nullptr, insufficient, nullptr},
        {"neither", "RHIThreadTime", "12", "indeterminate", nullptr, insufficient, nullptr},
        {"gpu column without numbers", "GameThreadTime,GPUTime", "12,n/a", "game_thread_bound", nullptr, cpu_only,
         12.0},
        {"rhi takes no part", "GameThreadTime,RHIThreadTime,GPUTime", "10,99,10.5", "balanced", 0.048, json::array(),
         10.0},
    };
    for (const auto& r : rows) {
        // With a single data row each mean equals its cell, and the frame time of 16 keeps the
        // status at ok.
        const json result = analyze("FrameTime," + r.header + "\n16," + r.cells + "\n");
        ASSERT_EQ(result["status"], "ok") << r.name;
        const json& bound = result["bound"];
        EXPECT_EQ(bound["verdict"], r.verdict) << r.name << " " << bound.dump();
        EXPECT_EQ(bound["relative_delta"], r.relative_delta) << r.name << " " << bound.dump();
        EXPECT_EQ(bound["notes"], r.notes) << r.name;
        EXPECT_EQ(bound["cpu_ms"], r.cpu_ms) << r.name;
    }
    // GPUFrameTime fills the gpu role here. Its cells average 6.0002, which is reported as 6.0.
    const json means = analyze("FrameTime,GameThreadTime,RenderThreadTime,RHIThreadTime,GPUFrameTime\n"
                               "16,1,2,3,4\n16,2,4,6,8.0004\n")["bound"];
    EXPECT_EQ(means["mean_game_thread_ms"], 1.5);
    EXPECT_EQ(means["mean_render_thread_ms"], 3.0);
    EXPECT_EQ(means["mean_rhi_thread_ms"], 4.5);
    EXPECT_EQ(means["mean_gpu_ms"], 6.0);
    const json absent = analyze("FrameTime\n16\n")["bound"];
    for (const char* key : {"mean_game_thread_ms", "mean_render_thread_ms", "mean_rhi_thread_ms", "mean_gpu_ms"}) {
        // The keys are present with null instead of missing. That matters to readers of a const
        // json, whose operator[] must not be given a key that isn't there.
        EXPECT_TRUE(absent[key].is_null()) << key;
    }
}

TEST(profile_analysis, HitchesAboveTheThreshold) {
    struct row {
        const char* name;
        std::string text;
        std::optional<double> hitch_ms;
        int worst_n;
        std::uint64_t count;
        std::string basis;
        double threshold;
        json worst;
    };
    // Nine frames: 10, 80, 10, 60, 10, 80, 10, 70 and 10. The median is 10, so the floor of 50
    // applies. The row of 70 ends before the Events column, and its hitch still has to carry the
    // events key.
    const std::string events_csv = "FrameTime,Events\n10,\n80,Load\n10\n60,GC | Load\n10\n80,Spawn\n10\n70\n10,x\n";
    // Without an explicit value the threshold is the larger of 50 and twice the median, and a
    // frame has to lie above it: at 50, a frame of 51 is a hitch and one of 50 is not. If both are
    // equal the basis is floor_50ms. The comparison uses unrounded numbers: 2 x 30.0004 = 60.0008,
    // so 60.0009 counts although both are shown as 60.001. A row without a number still takes a
    // frame index, a metadata row doesn't.
    const std::vector<row> rows = {
        {"floor at 50", "FrameTime\n10\n20\n60\n51\n50\n10\n10\n", std::nullopt, 10, 2, "floor_50ms", 50,
         {{{"frame_index", 2}, {"frame_time_ms", 60.0}}, {{"frame_index", 3}, {"frame_time_ms", 51.0}}}},
        {"twice the median is exactly 50", "FrameTime\n25\n25\n51\n", std::nullopt, 10, 1, "floor_50ms", 50,
         {{{"frame_index", 2}, {"frame_time_ms", 51.0}}}},
        {"twice the median", "FrameTime\n30\n30\n61\n60\n30\n", std::nullopt, 10, 1, "2x_median", 60,
         {{{"frame_index", 2}, {"frame_time_ms", 61.0}}}},
        {"unrounded median", "FrameTime\n30.0004\n30.0004\n60.0009\n", std::nullopt, 10, 1, "2x_median", 60.001,
         {{{"frame_index", 2}, {"frame_time_ms", 60.001}}}},
        {"explicit zero", "FrameTime\n0\n5\nx\n-1\n2\n", 0.0, 10, 2, "explicit", 0,
         {{{"frame_index", 1}, {"frame_time_ms", 5.0}}, {{"frame_index", 4}, {"frame_time_ms", 2.0}}}},
        {"explicit negative", "FrameTime\n0\n-2\n", -1.0, 10, 1, "explicit", -1,
         {{{"frame_index", 0}, {"frame_time_ms", 0.0}}}},
        {"ties by frame index, events shown", events_csv, std::nullopt, 10, 4, "floor_50ms", 50,
         {{{"events", "Load"}, {"frame_index", 1}, {"frame_time_ms", 80.0}},
          {{"events", "Spawn"}, {"frame_index", 5}, {"frame_time_ms", 80.0}},
          {{"events", ""}, {"frame_index", 7}, {"frame_time_ms", 70.0}},
          {{"events", "GC | Load"}, {"frame_index", 3}, {"frame_time_ms", 60.0}}}},
        {"worst_n cuts the list", events_csv, std::nullopt, 1, 4, "floor_50ms", 50,
         {{{"events", "Load"}, {"frame_index", 1}, {"frame_time_ms", 80.0}}}},
        {"worst_n of 0", events_csv, std::nullopt, 0, 4, "floor_50ms", 50, json::array()},
        {"worst_n below 0", events_csv, std::nullopt, -3, 4, "floor_50ms", 50, json::array()},
        {"metadata rows take no index", "FrameTime\n[Meta],1\n90\n[Meta]\n91\n10\n10\n10\n", std::nullopt, 10, 2, "floor_50ms",
         50, {{{"frame_index", 1}, {"frame_time_ms", 91.0}}, {{"frame_index", 0}, {"frame_time_ms", 90.0}}}},
    };
    for (const auto& r : rows) {
        const json result = analyze(r.text, r.hitch_ms, 10, r.worst_n);
        ASSERT_EQ(result["status"], "ok") << r.name << " " << result.dump();
        const json& hitches = result["hitches"];
        // The count covers every hitch; worst_n shortens the list only, and a value below 0 acts
        // like 0.
        EXPECT_EQ(hitches["count"], r.count) << r.name;
        EXPECT_EQ(hitches["threshold_basis"], r.basis) << r.name;
        EXPECT_EQ(hitches["threshold_ms"], r.threshold) << r.name;
        EXPECT_EQ(hitches["worst"], r.worst) << r.name << " " << hitches["worst"].dump();
    }
}

TEST(profile_analysis, HotStatsLeaveOutRolesAndMemory) {
    struct row {
        const char* name;
        std::string text;
        int top_n;
        json hot_stats;
    };
    // Columns that took a role, the events column and memory or megabyte columns in any letter
    // case are left out. In the first row all four means are 2.0, so the names decide by their
    // bytes: C comes first because capitals sort before small letters, then a, ab and b. GPUTime
    // turns into an ordinary stat once GPUFrameTime has taken the gpu role.
    const std::vector<row> rows = {
        {"sorted by mean, ties by name",
         "FrameTime,GameThreadTime,b,a,ab,Events,C\n16,5,1,3,3,x,2\n16,5,3,1,1,y,x\n", 10,
         {{{"max_ms", 2.0}, {"mean_ms", 2.0}, {"stat", "C"}},
          {{"max_ms", 3.0}, {"mean_ms", 2.0}, {"stat", "a"}},
          {{"max_ms", 3.0}, {"mean_ms", 2.0}, {"stat", "ab"}},
          {{"max_ms", 3.0}, {"mean_ms", 2.0}, {"stat", "b"}}}},
        {"memory and megabyte columns", "FrameTime,MemoryFreeMB,physicalusedmb,Memory/Total,Mb,M,Exclusive/Tick\n"
                                        "16,1,2,3,4,0.5,7.0005\n",
         10, {{{"max_ms", 7.001}, {"mean_ms", 7.001}, {"stat", "Exclusive/Tick"}}, {{"max_ms", 0.5}, {"mean_ms", 0.5}, {"stat", "M"}}}},
        {"top_n cuts the list", "FrameTime,a,b,c\n16,1,2,3\n", 2,
         {{{"max_ms", 3.0}, {"mean_ms", 3.0}, {"stat", "c"}}, {{"max_ms", 2.0}, {"mean_ms", 2.0}, {"stat", "b"}}}},
        {"top_n of 0", "FrameTime,a\n16,1\n", 0, json::array()},
        {"top_n below 0", "FrameTime,a\n16,1\n", -1, json::array()},
        {"a column without numbers is left out", "FrameTime,a,b\n16,,1\n16,n,2\n", 10,
         {{{"max_ms", 2.0}, {"mean_ms", 1.5}, {"stat", "b"}}}},
        {"the unused timing role is a stat", "FrameTime,GPUTime,GPUFrameTime\n16,4,5\n", 10,
         {{{"max_ms", 4.0}, {"mean_ms", 4.0}, {"stat", "GPUTime"}}}},
    };
    for (const auto& r : rows) {
        const json result = analyze(r.text, std::nullopt, r.top_n);
        ASSERT_EQ(result["status"], "ok") << r.name;
        EXPECT_EQ(result["hot_stats"], r.hot_stats) << r.name << " " << result["hot_stats"].dump();
    }
}

TEST(profile_analysis, RecognisedColumns) {
    struct row {
        const char* name;
        std::string header;
        json columns;
    };
    // Builds the expected object with all six keys, null for a role that no column took.
    const auto columns = [](json frame, json game, json render, json rhi, json gpu, json events) {
        return json{{"frame_time", frame}, {"game_thread", game}, {"render_thread", render},
                    {"rhi_thread", rhi},   {"gpu", gpu},          {"events", events}};
    };
    // A role matches the whole name or the part after a slash, in any letter case, and the reply
    // shows the name as the header has it. The leftmost match wins, except that GPUFrameTime goes
    // before GPUTime wherever it stands. Events has to match as a whole, so my/events is passed
    // over. Blanks around a name are dropped but a byte-order mark is not, so the first column
    // behind one takes no role.
    const std::vector<row> rows = {
        {"exact names, any case", "frametime,GAMETHREADTIME,RenderThreadTime,RHIThreadTime,GPUTime,EVENTS",
         columns("frametime", "GAMETHREADTIME", "RenderThreadTime", "RHIThreadTime", "GPUTime", "EVENTS")},
        {"suffix after a slash", "Exclusive/GameThread/FrameTime,a/GameThreadTime",
         columns("Exclusive/GameThread/FrameTime", "a/GameThreadTime", nullptr, nullptr, nullptr, nullptr)},
        {"no suffix without a slash", "MyFrameTime,FrameTimeX", columns(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)},
        {"GPUFrameTime wins wherever it stands", "GPUTime,FrameTime,GPUFrameTime",
         columns("FrameTime", nullptr, nullptr, nullptr, "GPUFrameTime", nullptr)},
        {"first match from the left", "x/FrameTime,FrameTime",
         columns("x/FrameTime", nullptr, nullptr, nullptr, nullptr, nullptr)},
        {"events only exactly, the first one", "my/events,Events,events",
         columns(nullptr, nullptr, nullptr, nullptr, nullptr, "Events")},
        {"names trimmed", " \tFrameTime \r,  Events ", columns("FrameTime", nullptr, nullptr, nullptr, nullptr, "Events")},
        {"a byte-order mark belongs to the first name", "\xEF\xBB\xBF" "FrameTime,GPUTime",
         columns(nullptr, nullptr, nullptr, nullptr, "GPUTime", nullptr)},
    };
    for (const auto& r : rows) {
        // One row of six numbers suits every header here, because cells past the last column are
        // not read. The columns are reported even where no frame-time column was found.
        const json result = analyze(r.header + "\n1,2,3,4,5,6\n");
        EXPECT_EQ(result["columns"], r.columns) << r.name << " " << result.dump();
    }
}

TEST(profile_analysis, CellNumbersReadLikeStrtod) {
    struct row {
        std::string cell;
        std::optional<double> value;
    };
    // An empty optional means that the cell is not a number. A value too small for a double reads
    // as 0, while one too large would be infinite and is refused. The vertical tab passes because
    // strtod skips leading white space, but anything left behind the number, a zero byte included,
    // refuses the cell. The comma in 1,5 reaches the parser because no line is split here.
    const std::vector<row> rows = {
        {"16.7", 16.7},  {"-3", -3.0},    {"+2.5", 2.5},   {"1e3", 1000.0}, {".5", 0.5},     {"5.", 5.0},
        {"0x1p4", 16.0}, {"0X10", 16.0},  {"1e-400", 0.0}, {"\v7", 7.0},    {"inf", {}},     {"-INFINITY", {}},
        {"nan", {}},     {"1e400", {}},   {"12ms", {}},    {"1,5", {}},     {"", {}},        {"-", {}},
        {".", {}},       {"1e", {}},      {"0x", {}},      {"7 8", {}},     {std::string("7\0", 2), {}},
        {"0.1000000000000000055511151231257827", 0.1},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(parse_cell_number(r.cell), r.value) << "cell '" << r.cell << "'";
    }
    // Blanks around a cell are trimmed before it is read.
    const json result = analyze("FrameTime\n 16.7 \t\n");
    EXPECT_EQ(result["frame_time_ms"]["max"], 16.7);
    EXPECT_FALSE(result.contains("warnings"));
}

// The reference reading of a cell: the whole cell through strtod, finite values only.
std::optional<double> strtod_reading(const std::string& cell) {
    // For an empty text strtod returns 0 and leaves end at the start, which is also the end of the
    // text. Without this line an empty cell would read as 0.
    if (cell.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(cell.c_str(), &end);
    // Comparing with size() also refuses a cell with a zero byte inside, where strtod stops early.
    // isfinite drops inf, nan and values that overflowed.
    if (end != cell.c_str() + cell.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

TEST(profile_analysis, FastCellReadingAgreesWithStrtodBitForBit) {
    // Random cells: plain decimals of up to 22 digits (both sides of the fast path's limits) and
    // random texts over the bytes that numbers are made of. Every cell is read alone and, through
    // the capture reader, as a cell between others.
    std::mt19937_64 random(20261214);
    // There is no comma or line break among these bytes: either would change how the rows below
    // are split, and not just the cell.
    const std::string number_bytes = "0123456789.-+eExX \tp";
    // 9007199254740992 is 2^53, and the whole number after it has no double of its own, so from
    // there on the digits alone no longer give the exact value. The other cells vary the count of
    // digits and decimals, the sign of zero and leading zeros, which add digits but no value.
    std::vector<std::string> cells = {"9007199254740992", "9007199254740993", "0.9007199254740993",
                                      "1234567890123456789", "12345678901234567890", "0.0000000000000000000001",
                                      "0.00000000000000000000001", "-0", "-0.0", "00000000000000000001.5"};
    for (int i = 0; i < 20000; ++i) {
        std::string cell;
        if (i % 2 == 0) {
            if (random() % 4 == 0) cell += '-';
            const int digits = 1 + static_cast<int>(random() % 22);
            // The point's place runs from 0 to digits + 1. At 0 the cell starts with the point;
            // the last two places are never reached by the loop and leave a whole number.
            const int point = static_cast<int>(random() % (digits + 2));
            for (int d = 0; d < digits; ++d) {
                if (d == point) cell += '.';
                cell += static_cast<char>('0' + random() % 10);
            }
        } else {
            const int length = 1 + static_cast<int>(random() % 8);
            for (int c = 0; c < length; ++c) cell += number_bytes[random() % number_bytes.size()];
        }
        cells.push_back(cell);
    }
    for (const std::string& cell : cells) {
        // The capture reader trims blanks before it reads a cell, so the reference and the direct
        // call get the trimmed text too.
        const std::string trimmed(trim_blanks_view(cell));
        const std::optional<double> expected = strtod_reading(trimmed);
        const std::optional<double> read = parse_cell_number(trimmed);
        ASSERT_EQ(read.has_value(), expected.has_value()) << "cell '" << cell << "'";
        if (expected) {
            // The bytes are compared because == takes -0.0 and 0.0 for equal, and here the sign
            // has to agree as well.
            ASSERT_EQ(std::memcmp(&*read, &*expected, sizeof(double)), 0) << "cell '" << cell << "'";
        }

        csv_capture_reader reader;
        // The cell stands once between two others and once at the end of a row without a line
        // feed, which is complete only when finish() is called. That second row has no b cell, so
        // column b ends with one sample.
        reader.feed("FrameTime,a,b\n1," + cell + ",2\n1," + cell);
        const csv_capture capture = reader.finish();
        ASSERT_EQ(capture.samples[1].count, expected ? 2u : 0u) << "cell '" << cell << "'";
        // A blank cell is neither a number nor a bad one. || binds tighter than ?:, so either
        // condition gives 0, and otherwise both rows count.
        ASSERT_EQ(capture.non_numeric_cells, expected || trimmed.empty() ? 0u : 2u) << "cell '" << cell << "'";
        ASSERT_EQ(capture.samples[2].count, 1u) << "cell '" << cell << "'";
        if (expected) {
            // For a cell of -0, 0.0 + -0.0 gives +0.0, while adding the two cells alone would give
            // -0.0 and the bytes would differ.
            const double twice = (0.0 + *expected) + *expected;  // the sum starts from +0
            ASSERT_EQ(std::memcmp(&capture.samples[1].sum, &twice, sizeof(double)), 0) << "cell '" << cell << "'";
        }
    }
}

TEST(profile_analysis, NonNumericCellsAreCountedOnlyInReadColumns) {
    // Repeating the header counts as a frame with no frame time and one bad cell per read column;
    // the memory column and the cells past the header are not read at all.
    const json result = analyze("FrameTime,GameThreadTime,a,MemoryMB,Events\n"
                                "16,inf,nan,oops,tick,extra,cells\n"
                                "FrameTime,GameThreadTime,a,MemoryMB,Events\n"
                                "12ms\n");
    ASSERT_EQ(result["status"], "ok");
    EXPECT_EQ(result["frame_count"], 3);
    // Two come from inf and nan, three from the repeated header and one from 12ms. Only the 16 is
    // left as a frame time, so it is also the mean.
    EXPECT_EQ(result["warnings"], json({"6 non-numeric cell(s) ignored"}));
    EXPECT_EQ(result["frame_time_ms"]["mean"], 16.0);
}

TEST(profile_analysis, LineEndingsAndChunkingDoNotChangeTheResult) {
    // One text with a metadata row, an empty line, a line of one space and a last row without a
    // line feed, so that each of these meets each line ending and each cut below.
    const std::string lf = "FrameTime,GameThreadTime,GPUTime,Events,Tick\n"
                           "16.5,10,12,,1\n"
                           "[HasHeaderRowAtEnd],1\n"
                           "\n"
                           "75.25,30,20,Load Map,2\n"
                           " \n"
                           "14,9,13,,3";
    std::string crlf;
    for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const json expected = analyze(lf);
    ASSERT_EQ(expected["status"], "ok");
    EXPECT_EQ(expected["frame_count"], 4);  // the blank-only line counts
    EXPECT_EQ(analyze(crlf), expected);
    // A line feed that ends the last row must not open another row, and empty lines at the end add
    // no frames.
    EXPECT_EQ(analyze(lf + "\n"), expected);
    EXPECT_EQ(analyze(lf + "\r\n\n"), expected);

    // Fed to the streaming reader in pieces of every size, cut anywhere (inside a CR LF too).
    for (const std::string* text : std::vector<const std::string*>{&lf, &crlf}) {
        // Size 1 cuts between all bytes, the largest size is the whole text. The last piece may be
        // shorter, as substr stops at the end.
        for (std::size_t piece = 1; piece <= text->size(); ++piece) {
            csv_capture_reader reader;
            for (std::size_t at = 0; at < text->size(); at += piece) reader.feed(text->substr(at, piece));
            // The options repeat the defaults of analyze, which made the expected reply.
            EXPECT_EQ(analyze_profile_capture(reader.finish(), {std::nullopt, 10, 10, "/p/pie_1.csv"}), expected)
                << "pieces of " << piece;
        }
    }
}

TEST(profile_analysis, CaptureBytesThatAreNotUtf8BecomeValidJsonText) {
    // Header names and events are written into the reply's JSON text, which must be UTF-8.
    const json result = analyze("FrameTime,Tick\xFF,Events\n90,1,Load \xC3\n", 50.0);
    ASSERT_EQ(result["status"], "ok");
    // dump() throws on text that is not UTF-8, so a raw byte copied into the reply would show
    // here.
    EXPECT_NO_THROW(static_cast<void>(result.dump()));
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character, which takes the place of
    // the bad byte.
    EXPECT_EQ(result["hot_stats"][0]["stat"], "Tick\xEF\xBF\xBD");
    EXPECT_EQ(result["hitches"]["worst"][0]["events"], "Load \xEF\xBF\xBD");
    EXPECT_EQ(result["columns"]["events"], "Events");
}

TEST(profile_analysis, HeaderColumnsPastTheCapAreDropped) {
    std::string header;
    // Stops one short of the cap, so that FrameTime becomes the last column kept. The data row has
    // as many commas as the header has before FrameTime, which puts the 16 right under it.
    for (std::size_t i = 0; i + 1 < csv_max_columns; ++i) header += "s,";
    const json inside = analyze(header + "FrameTime\n" + std::string(csv_max_columns - 1, ',') + "16\n");
    EXPECT_EQ(inside["status"], "ok");
    EXPECT_FALSE(inside.contains("warnings"));
    // One more s pushes FrameTime just past the cap. The column is dropped with its number, so the
    // capture counts as having no frame time.
    const json past = analyze(header + "s,FrameTime\n" + std::string(csv_max_columns, ',') + "16\n");
    EXPECT_EQ(past["status"], "no_frametime");
    EXPECT_EQ(past["warnings"][0], "header has more than 65536 columns; the rest were ignored");
}

// Large captures sort their frame times by their bits, kept as the digits of plain cells where all
// share one number of decimals: every shape of frame cells gives exactly the statistics and hitches of
// the frame times read with strtod and sorted with std::sort.
TEST(profile_analysis, LargeCapturesGiveTheStatisticsOfAComparisonSort) {
    struct shape {
        const char* name;
        std::function<std::string(std::mt19937&, int)> cell;
    };
    // Writes a value with a set number of decimals, which is how a shape controls whether its
    // cells share one number of decimals.
    const auto fixed = [](double value, int decimals) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        return std::string(text);
    };
    // In the last shape 5000 with six decimals has the digits 5000000000, above the 4294967295
    // that 32 bits hold, while 16.500000 has 16500000 and fits. Mixed decimals and other forms
    // leave the case of one shared number of decimals; 0x1.8p4 is 24 and 1e1 is 10.
    const shape shapes[] = {
        {"six decimals", [&](std::mt19937& r, int row) { return fixed(row % 97 == 0 ? 60 + r() % 90 : 14 + (r() % 5000000) / 1e6, 6); }},
        {"whole numbers", [&](std::mt19937& r, int) { return std::to_string(10 + r() % 80); }},
        {"mixed decimals", [&](std::mt19937& r, int row) { return fixed(14 + (r() % 500000) / 1e5, row % 5 == 0 ? 2 : 5); }},
        {"negative and zero", [&](std::mt19937& r, int row) { return row % 7 == 0 ? (row % 2 ? "-0.0" : "0") : fixed((r() % 2000) / 10.0 - 100, 1); }},
        {"other forms", [&](std::mt19937& r, int row) { return row % 3 == 0 ? "0x1.8p4" : row % 3 == 1 ? "1e1" : fixed((r() % 100000) / 1e3, 3); }},
        {"digits past 32 bits", [&](std::mt19937& r, int row) { return fixed(row % 11 == 0 ? 5000 + r() % 1000 : 16.5, 6); }},
    };
    for (const shape& s : shapes) {
        SCOPED_TRACE(s.name);
        // Seeded again for each shape, so the cells of one don't depend on the shapes before it.
        std::mt19937 random(45);
        std::string text = "FrameTime,Events\n";
        std::vector<double> frames;
        std::vector<std::pair<std::uint64_t, double>> rows;
        for (int row = 0; row < 30000; ++row) {
            const std::string cell = s.cell(random, row);
            text += cell + (row % 1000 == 0 ? ",Load\n" : ",\n");
            frames.push_back(std::strtod(cell.c_str(), nullptr));
            rows.emplace_back(row, frames.back());
        }
        std::vector<double> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        double sum = 0;
        // Adds in ascending order. A floating-point sum depends on the order of its terms and may
        // differ in the last bits, so it is compared after rounding to three decimals.
        for (const double ms : sorted) sum += ms;
        const double mean = sum / static_cast<double>(sorted.size());
        const json result = analyze(text, std::nullopt, 10, 5);
        ASSERT_EQ(result["status"], "ok");
        EXPECT_EQ(result["frame_time_ms"],
                  (json{{"max", three_decimals(sorted.back())},
                        {"mean", three_decimals(mean)},
                        {"median", three_decimals(median_of_sorted(sorted))},
                        {"min", three_decimals(sorted.front())},
                        {"p95", three_decimals(percentile_nearest_rank(sorted, 95))},
                        {"p99", three_decimals(percentile_nearest_rank(sorted, 99))}}));
        EXPECT_EQ(result["capture"]["duration_sec"], three_decimals(sum / 1000.0));
        // The default rule for the threshold, taken from the median before rounding.
        const double threshold = std::max(50.0, 2 * median_of_sorted(sorted));
        std::vector<std::pair<std::uint64_t, double>> hitches;
        for (const auto& row : rows) {
            if (row.second > threshold) hitches.push_back(row);
        }
        // The rows were collected in frame order, and a stable sort keeps that order among equal
        // times, so ties go to the lower frame index as in the reply. std::sort doesn't promise
        // that.
        std::stable_sort(hitches.begin(), hitches.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        EXPECT_EQ(result["hitches"]["count"], hitches.size());
        // 5 is the worst_n given above; with fewer hitches the loop ends sooner.
        for (std::size_t i = 0; i < std::min<std::size_t>(5, hitches.size()); ++i) {
            EXPECT_EQ(result["hitches"]["worst"][i]["frame_index"], hitches[i].first) << i;
            EXPECT_EQ(result["hitches"]["worst"][i]["frame_time_ms"], three_decimals(hitches[i].second)) << i;
        }
        // A threshold below the default floor is honoured when the reader is told of it.
        const json low = analyze(text, 12.5, 10, 1);
        std::size_t above = 0;
        for (const double ms : frames) above += ms > 12.5;
        EXPECT_EQ(low["hitches"]["count"], above);
    }
}

// Long captures are hundreds of megabytes: what the reader keeps must stay a small multiple of the
// capture whatever its shape. Every frame above the hitch floor was kept with its row (16 bytes for
// a 3-byte row) and every events cell as its own string, which made 7 to 12 times the capture.
TEST(profile_analysis, WhatTheReaderKeepsStaysWithinThreeTimesTheCapture) {
    struct shape {
        const char* name;
        std::string header;
        std::function<std::string(int)> row;
    };
    // The shapes press on different costs: rows of two bytes, where anything kept per row weighs
    // most, events on every row, cells of unlike form, and rising frames, where each row is a new
    // worst frame and has to push out an earlier one.
    const shape shapes[] = {
        {"every frame a hitch", "FrameTime", [](int) { return std::string("60"); }},
        {"events on every row", "FrameTime,Events", [](int row) { return std::to_string(row % 10) + ",e"; }},
        {"shortest rows", "FrameTime", [](int row) { return std::to_string(row % 10); }},
        {"mixed decimals", "FrameTime", [](int row) { return row % 2 ? std::string("1.5") : std::string("7"); }},
        {"negative cells", "FrameTime", [](int row) { return "-" + std::to_string(row % 10); }},
        {"rising frames with events", "FrameTime,Events",
         [](int row) { return std::to_string(row) + ",Load/Level" + std::to_string(row); }},
        {"engine capture", "FrameTime,GameThreadTime,GPUTime,Stat/A,Stat/B,Events",
         [](int row) { return "16.667,9.5,12.25,0.5," + std::to_string(row % 100) + (row % 97 ? "," : ",LoadMap"); }},
    };
    for (const shape& s : shapes) {
        SCOPED_TRACE(s.name);
        std::string text = s.header + "\n";
        // Rows are added until the text reaches 1 MiB, so that fixed costs weigh little against
        // the bound.
        for (int row = 0; text.size() < (1u << 20); ++row) text += s.row(row) + "\n";
        csv_capture_reader reader;
        reader.expect_bytes(text.size());
        for (std::size_t at = 0; at < text.size(); at += 4096) reader.feed(std::string_view(text).substr(at, 4096));
        const csv_capture capture = reader.finish();
        ASSERT_GT(capture.rows, 10000u);
        EXPECT_EQ(capture.bytes, text.size());
        // Read after finish(), so this measures the finished capture and not the peak while
        // reading.
        EXPECT_LE(capture.held_bytes(), 3 * text.size());
        // Ten is the number of worst frames that analyze lists by default; the limit has to hold
        // even when every row is a hitch.
        EXPECT_LE(capture.worst_frames.size(), 10u);
        EXPECT_EQ(analyze(text)["frame_count"], capture.rows);
    }
}

// A line longer than any capture's is not held whole: the reader stops before it, keeps what came
// before, and reads nothing after it.
TEST(profile_analysis, LinesPastTheBoundStopTheReader) {
    const std::string header = "FrameTime,Events\n";
    const std::string row = "16,a\r\n";
    struct shape {
        const char* name;
        std::string text;
        std::uint64_t overlong_line;  // 0: read to the end
        std::uint64_t rows;
    };
    // Lines are counted from 1 and empty ones are included: header, row, empty line and long line
    // make 4. The bound itself is still allowed: the two bytes of "1," and csv_max_line_bytes - 2
    // letters fill it exactly, with the line feed not counted, and the row after it is read as
    // well.
    const shape shapes[] = {
        {"no line feed at all", std::string(csv_max_line_bytes + 1, 'x'), 1, 0},
        {"a row after the header", header + row + "\n" + std::string(csv_max_line_bytes + 1, '9') + "\n" + row, 4, 1},
        {"a row of exactly the bound", header + "1," + std::string(csv_max_line_bytes - 2, 'e') + "\n" + row, 0, 2},
    };
    for (const shape& s : shapes) {
        SCOPED_TRACE(s.name);
        // With pieces of 1 MiB the long line builds up over many calls, with the whole text it
        // arrives in one. Both have to stop at the same line.
        for (const std::size_t piece : {std::size_t{1} << 20, s.text.size()}) {
            csv_capture_reader reader;
            // Feeding ends as soon as the reader has stopped, so the rest of the text is not
            // handed over.
            for (std::size_t at = 0; at < s.text.size() && !reader.stopped(); at += piece) {
                reader.feed(std::string_view(s.text).substr(at, piece));
            }
            EXPECT_EQ(reader.stopped(), s.overlong_line != 0);
            const csv_capture capture = reader.finish();
            EXPECT_EQ(capture.overlong_line, s.overlong_line);
            EXPECT_EQ(capture.rows, s.rows);
        }
    }
    // The row before the long line still gives a frame, and the equal row behind it is not
    // counted.
    const json partial = analyze(shapes[1].text);
    EXPECT_EQ(partial["frame_count"], 1);
    EXPECT_EQ(partial["warnings"], json::array({"line 4 is longer than 16 MiB; it and the rest of the capture were not read"}));
}

// The hitch list is built from the worst frames the reader kept: a reader told of fewer than the
// analysis lists is refused, not answered with a short list.
TEST(profile_analysis, TheReaderKeepsTheWorstFramesTheAnalysisLists) {
    csv_capture_reader reader(3);
    reader.feed(frames_csv({90, 95, 80, 95, 70, 10}));
    const csv_capture capture = reader.finish();
    ASSERT_EQ(capture.worst_frames.size(), 3u);
    // Equal times are ordered by row, so the 95 of row 1 stands before the 95 of row 3, followed
    // by the 90 of row 0.
    EXPECT_EQ(capture.worst_frames[0].row, 1u);
    EXPECT_EQ(capture.worst_frames[1].row, 3u);
    EXPECT_EQ(capture.worst_frames[2].row, 0u);
    // Asks for a list of four from a capture that kept three.
    EXPECT_THROW(analyze_profile_capture(capture, {50.0, 10, 4, "/p/pie_1.csv"}), std::invalid_argument);
    const json listed = analyze_profile_capture(capture, {50.0, 10, 3, "/p/pie_1.csv"});
    // The count comes from all frames above 50, namely 90, 95, 80, 95 and 70, and not from the
    // three that were kept.
    EXPECT_EQ(listed["hitches"]["count"], 5);
    EXPECT_EQ(listed["hitches"]["worst"].size(), 3u);
}

TEST(profile_analysis, StatisticsHelpers) {
    EXPECT_EQ(median_of_sorted({1, 2, 3}), 2);
    // An even count gives the mean of the middle two: (2 + 3) / 2.
    EXPECT_EQ(median_of_sorted({1, 2, 3, 10}), 2.5);
    // The rank is rounded up and held between 1 and the count: 0 % gives the first value, 51 % of
    // 4 is 2.04 and gives the third, and 150 % is cut back to the fourth.
    EXPECT_EQ(percentile_nearest_rank({1, 2, 3, 4}, 0), 1);
    EXPECT_EQ(percentile_nearest_rank({1, 2, 3, 4}, 50), 2);
    EXPECT_EQ(percentile_nearest_rank({1, 2, 3, 4}, 51), 3);
    EXPECT_EQ(percentile_nearest_rank({1, 2, 3, 4}, 150), 4);
    // 0.0825 goes up to 0.083, but -1.0005 has to give -1.0 and not -1.001, so a change of
    // rounding method can show here.
    EXPECT_EQ(three_decimals(0.0825), 0.083);
    EXPECT_EQ(three_decimals(-1.0005), -1.0);
    // A line has one cell more than it has commas, so an empty line still gives one cell and a
    // closing comma adds an empty one.
    EXPECT_EQ(split_csv_line(""), std::vector<std::string_view>({""}));
    EXPECT_EQ(split_csv_line("a,,b,"), std::vector<std::string_view>({"a", "", "b", ""}));
    // The order of the wanted names counts before the order of the columns: gpuframetime in column
    // 2 beats x/gputime in column 1. A slash with nothing behind it matches no name, and -1
    // reports that.
    EXPECT_EQ(find_csv_column({"a", "x/gputime", "gpuframetime"}, {"gpuframetime", "gputime"}), 2);
    EXPECT_EQ(find_csv_column({"a", "/"}, {"gputime"}), -1);
}

}  // namespace
