// The index of a .pak container, format versions 10 to 12.
#pragma once

#include <cstdint>
#include <istream>
#include <vector>

#include <nlohmann/json.hpp>

#include "pak/index_primitives.h"

namespace tessaron::pak {

inline constexpr std::uint32_t pak_magic = 0x5A6F12E1;
inline constexpr std::int64_t pak_footer_size = 221;
inline constexpr std::uint32_t pak_min_version = 10;
inline constexpr std::uint32_t pak_max_version = 12;

// One entry per file of the full directory index; writes what it learns into `summary` as it goes,
// so a failure leaves what was read. Throws ParseError, and TooLarge when the entries pass `budget`.
std::vector<Entry> read_pak(std::istream& stream, std::int64_t file_size, nlohmann::json& summary, ReadBudget& budget);
// The same with a budget of its own.
std::vector<Entry> read_pak(std::istream& stream, std::int64_t file_size, nlohmann::json& summary);

}  // namespace tessaron::pak
