// A CSV profiler capture: any bytes. The analysis never fails, its result serialises as JSON text,
// and the capture read in two pieces cut anywhere gives the same result as read whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "profile/csv_capture.h"
#include "profile/profile_analysis.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using dravik_proxy::json;
  if (size == 0) return 0;
  // The first byte picks the options and where the capture is cut.
  const std::uint8_t knobs = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const dravik_proxy::profile_options options{
      knobs & 1 ? std::optional<double>(static_cast<double>(knobs >> 4) - 4.0) : std::nullopt,
      static_cast<std::int32_t>((knobs >> 1) & 3) - 1, static_cast<std::int32_t>((knobs >> 3) & 3) - 1, "pie_fuzz.csv"};

  const json whole = dravik_proxy::analyze_profile_csv(text, options.hitch_ms, options.top_n, options.worst_n,
                                                       options.csv_path);
  const std::string status = whole.at("status").get<std::string>();
  if (status != "empty" && status != "header_only" && status != "no_frametime" && status != "ok") std::abort();
  if (whole.at("frame_count").get<std::uint64_t>() > text.size()) std::abort();
  if (status == "ok" && options.top_n >= 0 && whole.at("hot_stats").size() > static_cast<std::size_t>(options.top_n))
    std::abort();
  static_cast<void>(whole.dump());  // throws on text that is not UTF-8

  const std::size_t cut = text.empty() ? 0 : (static_cast<std::size_t>(knobs) * 7919) % (text.size() + 1);
  dravik_proxy::csv_capture_reader reader(options.worst_n);
  reader.feed(text.substr(0, cut));
  reader.feed(text.substr(cut));
  // Compared as text: means of huge cells overflow to a NaN delta, which is unequal to itself.
  if (dravik_proxy::analyze_profile_capture(reader.finish(), options).dump() != whole.dump()) std::abort();
  return 0;
}
