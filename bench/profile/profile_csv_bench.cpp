// What a user of profile.analyze waits for, and what it holds: the analysis of a large CSV profiler
// capture read from disk, against the time `cat` takes to read the same bytes with a warm cache,
// and the peak memory of one analysis run in a child process (its peak resident size less what it
// started with). Three shapes: a wide engine capture (about 200 MB, or the megabytes given as the
// first argument), a capture of the frame time alone (20 million rows, or the millions given as the
// second argument), where sorting the frame times rather than reading the cells dominates, and a
// capture of short rows, every frame above the hitch floor and with events (as large as the wide
// one), the shape that made the reader hold most beside the capture. Each is generated into a
// temporary folder and deleted afterwards. Targets: analysis >= 200 MB/s, peak memory < 3x the capture.

#include <charconv>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "profile/csv_capture.h"
#include "profile/profile_analysis.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr int timed_runs = 3;

double seconds(clock_type::duration d) { return std::chrono::duration<double>(d).count(); }

// The columns of an engine capture: the frame and thread timers, scoped stats, memory counters,
// the events column; cells printed with six decimals as the engine's profiler writes them.
std::vector<std::string> capture_columns() {
  std::vector<std::string> names = {"FrameTime", "GameThreadTime", "RenderThreadTime", "RHIThreadTime", "GPUTime"};
  for (int i = 0; i < 36; ++i) names.push_back("Exclusive/GameThread/Stat" + std::to_string(i));
  for (const char* memory : {"MemoryFreeMB", "PhysicalUsedMB", "VirtualUsedMB", "ExtendedUsedMB", "Memory/Total"}) {
    names.emplace_back(memory);
  }
  names.emplace_back("Events");
  return names;
}

// Writes the chunk out once it passes a megabyte.
void flush_full_chunk(std::ofstream& out, std::string& chunk, std::uint64_t& written) {
  if (chunk.size() <= (1u << 20)) return;
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  written += chunk.size();
  chunk.clear();
}

std::uint64_t write_capture(const fs::path& file, std::uint64_t target_bytes) {
  const std::vector<std::string> names = capture_columns();
  std::ofstream out(file, std::ios::binary);
  std::string chunk;
  for (std::size_t i = 0; i < names.size(); ++i) chunk += (i ? "," : "") + names[i];
  chunk += "\n";
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> small(0.0, 2.5);
  std::uniform_real_distribution<double> frame(14.0, 19.0);
  std::uint64_t written = 0;
  char cell[64];
  for (std::uint64_t row = 0; written + chunk.size() < target_bytes; ++row) {
    const bool hitch = row % 997 == 0;
    for (std::size_t column = 0; column < names.size(); ++column) {
      if (column) chunk += ',';
      if (names[column] == "Events") {
        if (hitch) chunk += "LoadMap/Level" + std::to_string(row % 7);
        continue;
      }
      const double value = column == 0 ? (hitch ? 120.0 + small(random) : frame(random))
                           : column < 5 ? frame(random) * 0.6
                           : names[column].find("MB") != std::string::npos ? 4096.0 + small(random) * 100
                                                                             : small(random);
      const auto end = std::to_chars(cell, cell + sizeof cell, value, std::chars_format::fixed, 6).ptr;
      chunk.append(cell, end);
    }
    chunk += '\n';
    flush_full_chunk(out, chunk, written);
  }
  chunk += "[HasHeaderRowAtEnd],1,[platform],Windows\n";
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  written += chunk.size();
  return written;
}

// One column, FrameTime, one row per frame: the shape whose cost is the sort of its frame times.
std::uint64_t write_frame_time_capture(const fs::path& file, std::uint64_t rows) {
  std::ofstream out(file, std::ios::binary);
  std::string chunk = "FrameTime\n";
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> frame(14.0, 19.0);
  std::uint64_t written = 0;
  char cell[64];
  for (std::uint64_t row = 0; row < rows; ++row) {
    const double value = row % 997 == 0 ? 120.0 + frame(random) : frame(random);
    const auto end = std::to_chars(cell, cell + sizeof cell, value, std::chars_format::fixed, 6).ptr;
    chunk.append(cell, end);
    chunk += '\n';
    flush_full_chunk(out, chunk, written);
  }
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  return written + chunk.size();
}

// Short rows, every frame above the 50 ms hitch floor (60 to 99 ms) and with an events cell.
std::uint64_t write_hitch_capture(const fs::path& file, std::uint64_t target_bytes) {
  std::ofstream out(file, std::ios::binary);
  std::string chunk = "FrameTime,Events\n";
  std::uint64_t written = 0;
  for (std::uint64_t row = 0; written + chunk.size() < target_bytes; ++row) {
    chunk += std::to_string(60 + row % 40) + ".5,Load\n";
    flush_full_chunk(out, chunk, written);
  }
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  return written + chunk.size();
}

double time_cat(const fs::path& file) {
  const std::string command = "cat '" + file.string() + "' > /dev/null";
  const auto start = clock_type::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "profile_csv_bench: cat failed\n");
    std::exit(1);
  }
  return seconds(clock_type::now() - start);
}

// Wall time of one analysis; its processor time goes to `cpu_seconds` (a busy machine stretches
// the one more than the other).
double time_analysis(const fs::path& file, dravik_proxy::json& result, double& cpu_seconds) {
  const std::clock_t cpu_start = std::clock();
  const auto start = clock_type::now();
  auto capture = dravik_proxy::read_csv_capture_file(file);
  if (!capture) {
    std::fprintf(stderr, "profile_csv_bench: could not read %s\n", file.c_str());
    std::exit(1);
  }
  result = dravik_proxy::analyze_profile_capture(std::move(*capture), {std::nullopt, 10, 10, file.string()});
  const double wall = seconds(clock_type::now() - start);
  cpu_seconds = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  return wall;
}

long peak_resident_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The memory one analysis takes at its peak, in bytes: measured in a child process, which starts
// with only what this one holds.
double analysis_peak_bytes(const fs::path& file) {
  int channel[2];
  if (pipe(channel) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    const long before = peak_resident_kb();
    dravik_proxy::json result;
    double cpu = 0;
    time_analysis(file, result, cpu);
    const double grown = static_cast<double>(peak_resident_kb() - before) * 1024.0;
    const ssize_t sent = write(channel[1], &grown, sizeof grown);
    _exit(sent == static_cast<ssize_t>(sizeof grown) ? 0 : 1);
  }
  close(channel[1]);
  double grown = -1;
  if (child < 0 || read(channel[0], &grown, sizeof grown) != static_cast<ssize_t>(sizeof grown)) grown = -1;
  close(channel[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return grown;
}

// Times the analysis of one capture against cat and prints the figures; returns the MB/s.
double measure(const char* shape, const fs::path& file, std::uint64_t bytes) {
  time_cat(file);  // warms the page cache
  double cat_best = 1e9;
  double analysis_best = 1e9;
  double analysis_cpu_best = 1e9;
  dravik_proxy::json result;
  for (int run = 0; run < timed_runs; ++run) {
    cat_best = std::min(cat_best, time_cat(file));
    double cpu = 0;
    analysis_best = std::min(analysis_best, time_analysis(file, result, cpu));
    analysis_cpu_best = std::min(analysis_cpu_best, cpu);
  }
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("%s capture: %.1f MB, %s frames, status %s, %s hitches\n", shape, mb, result["frame_count"].dump().c_str(),
              result["status"].get<std::string>().c_str(), result["hitches"]["count"].dump().c_str());
  std::printf("  read with cat (warm cache): %8.3f s  %8.1f MB/s\n", cat_best, mb / cat_best);
  std::printf("  profile analysis:           %8.3f s  %8.1f MB/s\n", analysis_best, mb / analysis_best);
  std::printf("  profile analysis, CPU time: %8.3f s  %8.1f MB/s\n", analysis_cpu_best, mb / analysis_cpu_best);
  std::printf("  analysis / cat time ratio:  %8.2f  (best of %d runs; target: analysis >= 200 MB/s: %s)\n",
              analysis_best / cat_best, timed_runs, mb / analysis_best >= 200 ? "met" : "MISSED");
  const double peak = analysis_peak_bytes(file);
  const double times_capture = peak / static_cast<double>(bytes);
  std::printf("  peak memory of one analysis: %7.1f MB  %6.2fx the capture  (target < 3x: %s)\n", peak / 1e6,
              times_capture, peak >= 0 && times_capture < 3 ? "met" : "MISSED");
  return mb / analysis_best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
  const std::uint64_t million_rows = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20;
  const fs::path folder = fs::temp_directory_path() / ("dravik-profile-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path wide = folder / "pie_wide.csv";
  measure("wide", wide, write_capture(wide, megabytes * 1000 * 1000));
  fs::remove(wide);
  const fs::path narrow = folder / "pie_frame_time.csv";
  measure("frame-time-only", narrow, write_frame_time_capture(narrow, million_rows * 1000 * 1000));
  fs::remove(narrow);
  const fs::path hitches = folder / "pie_hitches.csv";
  measure("all-hitches", hitches, write_hitch_capture(hitches, megabytes * 1000 * 1000));
  fs::remove_all(folder);
  return 0;
}
