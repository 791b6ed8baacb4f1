// A .utoc table of contents as any bytes: header, sections and directory tree. The reader either
// lists entries or throws its parse error; cycles end on the walk budget, counts never allocate
// past the bytes given, and what the walk keeps or holds pending stays within the budget.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "pak/utoc_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
  nlohmann::json summary = nlohmann::json::object();
  // A small budget, so that inputs which expand past it reach the "too large" path too.
  tessaron::pak::ReadBudget budget(20000, 4 << 20);
  try {
    const auto entries = tessaron::pak::read_utoc(stream, static_cast<std::int64_t>(size), summary, budget);
    if (!summary.contains("unnamed_chunks")) std::abort();
    for (const auto& entry : entries) {
      if (entry.data_offset != -1 || entry.bytes < 0) std::abort();
      (void)nlohmann::json(entry.path).dump();
    }
  } catch (const tessaron::pak::ParseError&) {
  } catch (const tessaron::pak::TooLarge&) {
    if (budget.entries() > budget.max_entries() || budget.text_bytes() > budget.max_text_bytes()) std::abort();
  }
  return 0;
}
