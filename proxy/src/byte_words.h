// Looking at text eight bytes at a time: whether a word holds a byte of some kind. A word that
// does is then read byte by byte; one that does not is passed over whole.
#pragma once

#include <cstdint>
#include <cstring>

namespace dravik_proxy {

inline std::uint64_t load_word(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

inline constexpr std::uint64_t low_bits = 0x0101010101010101ULL;
inline constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

// Non-zero when some byte of the word equals `byte` (never zero when one does).
inline std::uint64_t has_byte(std::uint64_t word, unsigned char byte) {
    const std::uint64_t x = word ^ (low_bits * byte);
    return (x - low_bits) & ~x & high_bits;
}

// Non-zero when some byte of the word is below `bound` (at most 128; never zero when one is).
inline std::uint64_t has_byte_below(std::uint64_t word, unsigned char bound) {
    return (word - low_bits * bound) & ~word & high_bits;
}

}  // namespace dravik_proxy
