#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/byte_words.h"
#include "src/json_scan.h"

namespace dravik_proxy {
namespace {

bool is_json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_json_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes that stand for themselves inside a string: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> plain_string_bytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

class validator {
public:
    validator(std::string_view text, std::size_t at, int max_depth)
        : begin_(text.data()), p_(text.data() + at), end_(text.data() + text.size()), max_depth_(max_depth) {}

    // The whole text is one value, blanks around it allowed.
    bool run() {
        skip_blanks();
        if (!value()) return false;
        skip_blanks();
        return p_ == end_;
    }

    // Just past the one value that begins here; npos when it is not one.
    std::size_t run_value() { return value() ? static_cast<std::size_t>(p_ - begin_) : std::string_view::npos; }

private:
    // Iterative, so that no depth of input reaches the call stack.
    bool value() {
        for (;;) {
            // A value is due here.
            if (p_ == end_) return false;
            const char c = *p_;
            if (c == '{' || c == '[') {
                const char closer = c == '{' ? '}' : ']';
                if (static_cast<int>(closers_.size()) >= max_depth_) return false;
                ++p_;
                skip_blanks();
                if (p_ == end_ || *p_ != closer) {
                    closers_.push_back(closer);
                    if (closer == '}' && !member_name()) return false;
                    continue;
                }
                ++p_;
            } else if (!scalar()) {
                return false;
            }
            // A value is complete: the outermost one, or a closing bracket, or a comma and the next value.
            for (;;) {
                if (closers_.empty()) return true;
                skip_blanks();
                if (p_ == end_) return false;
                if (*p_ == closers_.back()) {
                    ++p_;
                    closers_.pop_back();
                    continue;
                }
                if (*p_ != ',') return false;
                ++p_;
                skip_blanks();
                if (closers_.back() == '}' && !member_name()) return false;
                break;
            }
        }
    }

    void skip_blanks() {
        while (p_ < end_ && is_json_blank(*p_)) ++p_;
    }

    bool scalar() {
        switch (*p_) {
        case '"': return string();
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        default: return number();
        }
    }

    // A member's name and its colon, blanks around them skipped, leaving the value next.
    bool member_name() {
        if (p_ == end_ || *p_ != '"' || !string()) return false;
        skip_blanks();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        skip_blanks();
        return true;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
        p_ += word.size();
        return true;
    }

    bool number() {
        const char* start = p_;
        if (p_ < end_ && *p_ == '-') ++p_;
        if (p_ == end_ || !is_json_digit(*p_)) return false;
        const char* integer = p_;
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ < end_ && is_json_digit(*p_)) ++p_;
        }
        const std::size_t integer_digits = static_cast<std::size_t>(p_ - integer);
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !is_json_digit(*p_)) return false;
            while (p_ < end_ && is_json_digit(*p_)) ++p_;
        }
        bool exponent = false;
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            exponent = true;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !is_json_digit(*p_)) return false;
            while (p_ < end_ && is_json_digit(*p_)) ++p_;
        }
        // A number past a double's range is refused, as the JSON parser refuses it; below 309 digits
        // and without an exponent none can be.
        if (!exponent && integer_digits < 309) return true;
        const std::string token(start, p_);
        return std::isfinite(std::strtod(token.c_str(), nullptr));
    }

    // Four hexadecimal digits after "\u"; -1 when they are not.
    int hex4() {
        if (end_ - p_ < 4) return -1;
        int code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = p_[i];
            int digit;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else {
                return -1;
            }
            code = code * 16 + digit;
        }
        p_ += 4;
        return code;
    }

    bool escape() {
        if (p_ == end_) return false;
        const char c = *p_++;
        switch (c) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return true;
        case 'u': {
            const int code = hex4();
            if (code < 0) return false;
            if (code >= 0xDC00 && code <= 0xDFFF) return false;
            if (code < 0xD800 || code > 0xDBFF) return true;
            // A high surrogate stands only before a low one.
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            const int low = hex4();
            return low >= 0xDC00 && low <= 0xDFFF;
        }
        default: return false;
        }
    }

    // One UTF-8 sequence of two to four bytes, as RFC 3629 allows them.
    bool utf8_sequence() {
        const auto byte = [&](std::ptrdiff_t at) { return static_cast<unsigned char>(p_[at]); };
        const auto tail = [&](std::ptrdiff_t at) { return at < end_ - p_ && (byte(at) & 0xC0) == 0x80; };
        const unsigned char lead = byte(0);
        int length;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (end_ - p_ < length || byte(1) < low || byte(1) > high) return false;
        for (int i = 2; i < length; ++i) {
            if (!tail(i)) return false;
        }
        p_ += length;
        return true;
    }

    bool string() {
        ++p_;  // the opening quote
        for (;;) {
            while (end_ - p_ >= 8) {
                const std::uint64_t word = load_word(p_);
                if ((has_byte_below(word, 0x20) | has_byte(word, '"') | has_byte(word, '\\') | (word & high_bits)) != 0) break;
                p_ += 8;
            }
            while (p_ < end_ && plain_string_bytes[static_cast<unsigned char>(*p_)]) ++p_;
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                ++p_;
                if (!escape()) return false;
            } else if (!utf8_sequence()) {
                return false;
            }
        }
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    int max_depth_;
    std::vector<char> closers_;
};

}  // namespace

bool json_text_valid(std::string_view text, int max_depth) { return validator(text, 0, max_depth).run(); }

std::size_t checked_value_end(std::string_view text, std::size_t at, int max_depth) {
    if (at > text.size()) return std::string_view::npos;
    return validator(text, at, max_depth).run_value();
}

}  // namespace dravik_proxy
