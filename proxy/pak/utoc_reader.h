// The table of contents (.utoc) of an IoStore container, format versions 2 to 8. The .ucas beside
// it is never opened: every size comes from the table of contents.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pak/index_primitives.h"

namespace tessaron::pak {

inline constexpr std::int64_t utoc_header_size = 144;
inline constexpr std::uint32_t utoc_min_version = 2;
inline constexpr std::uint32_t utoc_max_version = 8;
inline constexpr char utoc_magic[] = "-==--==--==--==-";

// One entry per file of the directory index; chunks that no file names are counted per type into
// `summary`. Writes into `summary` as it goes; throws ParseError, and TooLarge when the entries
// pass `budget`.
std::vector<Entry> read_utoc(std::istream& stream, std::int64_t file_size, nlohmann::json& summary, ReadBudget& budget);
// The same with a budget of its own.
std::vector<Entry> read_utoc(std::istream& stream, std::int64_t file_size, nlohmann::json& summary);

// The name of a chunk type as the given format version knows it.
std::string chunk_type_name(std::uint8_t type, std::uint32_t version);

}  // namespace tessaron::pak
