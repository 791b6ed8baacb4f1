#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/json.h"

namespace dravik_proxy {

bool json_nesting_within(std::string_view text, int limit) {
    std::int64_t depth = 0;  // closing brackets of a malformed text may outnumber the opening ones
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace dravik_proxy
