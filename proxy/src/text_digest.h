// A short fixed-length digest of a text of any length, for keys that stand for large texts. The
// text may come in pieces of any size: the digest depends on its bytes alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dravik_proxy {

// 32 hexadecimal digits: two 64-bit hashes (of xxHash64's design, under two seeds) chained over
// the text's blocks of 64 KiB. Not a cryptographic digest: it tells apart texts that differ by
// accident, not ones made to collide.
class text_digester {
public:
    void add(std::string_view text);
    std::string finish();

private:
    void absorb(std::string_view block);

    std::string pending_;  // the start of a block not yet complete
    std::uint64_t first_ = 0;
    std::uint64_t second_ = 0x6A09E667F3BCC908ULL;
};

std::string text_digest(std::string_view text);

}  // namespace dravik_proxy
