#include "src/text_digest.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace dravik_proxy {
namespace {

constexpr std::uint64_t prime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t prime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t prime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t prime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t prime5 = 0x27D4EB2F165667C5ULL;

std::uint64_t rotate_left(std::uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

std::uint64_t read64(const unsigned char* at) {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::uint32_t read32(const unsigned char* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::uint64_t mix_round(std::uint64_t accumulator, std::uint64_t input) {
    accumulator += input * prime2;
    return rotate_left(accumulator, 31) * prime1;
}

std::uint64_t merge_round(std::uint64_t hash, std::uint64_t accumulator) {
    hash ^= mix_round(0, accumulator);
    return hash * prime1 + prime4;
}

std::uint64_t hash64(std::string_view text, std::uint64_t seed) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    std::uint64_t hash;
    if (text.size() >= 32) {
        std::uint64_t v1 = seed + prime1 + prime2;
        std::uint64_t v2 = seed + prime2;
        std::uint64_t v3 = seed;
        std::uint64_t v4 = seed - prime1;
        for (; end - p >= 32; p += 32) {
            v1 = mix_round(v1, read64(p));
            v2 = mix_round(v2, read64(p + 8));
            v3 = mix_round(v3, read64(p + 16));
            v4 = mix_round(v4, read64(p + 24));
        }
        hash = rotate_left(v1, 1) + rotate_left(v2, 7) + rotate_left(v3, 12) + rotate_left(v4, 18);
        hash = merge_round(hash, v1);
        hash = merge_round(hash, v2);
        hash = merge_round(hash, v3);
        hash = merge_round(hash, v4);
    } else {
        hash = seed + prime5;
    }
    hash += static_cast<std::uint64_t>(text.size());
    for (; end - p >= 8; p += 8) hash = rotate_left(hash ^ mix_round(0, read64(p)), 27) * prime1 + prime4;
    if (end - p >= 4) {
        hash = rotate_left(hash ^ (static_cast<std::uint64_t>(read32(p)) * prime1), 23) * prime2 + prime3;
        p += 4;
    }
    for (; p < end; ++p) hash = rotate_left(hash ^ (*p * prime5), 11) * prime1;
    hash ^= hash >> 33;
    hash *= prime2;
    hash ^= hash >> 29;
    hash *= prime3;
    hash ^= hash >> 32;
    return hash;
}

void append_hex(std::string& out, std::uint64_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    for (int shift = 60; shift >= 0; shift -= 4) out += digits[(value >> shift) & 0xF];
}

constexpr std::size_t block_bytes = std::size_t{64} << 10;

}  // namespace

void text_digester::absorb(std::string_view block) {
    first_ = hash64(block, first_);
    second_ = hash64(block, second_);
}

void text_digester::add(std::string_view text) {
    while (!text.empty()) {
        if (pending_.empty() && text.size() >= block_bytes) {
            absorb(text.substr(0, block_bytes));
            text.remove_prefix(block_bytes);
            continue;
        }
        const std::size_t taken = std::min(block_bytes - pending_.size(), text.size());
        pending_.append(text.substr(0, taken));
        text.remove_prefix(taken);
        if (pending_.size() == block_bytes) {
            absorb(pending_);
            pending_.clear();
        }
    }
}

std::string text_digester::finish() {
    // The last block is the only one shorter than a block (empty when the text fills its blocks).
    absorb(pending_);
    pending_.clear();
    std::string digest;
    digest.reserve(32);
    append_hex(digest, first_);
    append_hex(digest, second_);
    return digest;
}

std::string text_digest(std::string_view text) {
    text_digester digester;
    digester.add(text);
    return digester.finish();
}

}  // namespace dravik_proxy
