// A .pak container as any bytes: the reader either lists entries or throws its parse error, and
// never reads or allocates past the bytes it is given, nor keeps more than its budget.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "pak/pak_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
  nlohmann::json summary = nlohmann::json::object();
  // A small budget, so that inputs which expand past it reach the "too large" path too.
  tessaron::pak::ReadBudget budget(20000, 4 << 20);
  try {
    const auto entries = tessaron::pak::read_pak(stream, static_cast<std::int64_t>(size), summary, budget);
    if (!summary.contains("compression_methods")) std::abort();
    for (const auto& entry : entries) {
      if (entry.container || entry.data_offset < 0) std::abort();
      (void)nlohmann::json(entry.path).dump();  // paths must be valid UTF-8
    }
  } catch (const tessaron::pak::ParseError&) {
  } catch (const tessaron::pak::TooLarge&) {
    if (budget.entries() > budget.max_entries() || budget.text_bytes() > budget.max_text_bytes()) std::abort();
  }
  return 0;
}
