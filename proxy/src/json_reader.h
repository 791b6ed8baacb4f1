// One reading of JSON text that checks it as the JSON parser reads it and tells each token to its
// events as it goes: a check alone (no events), or a value built as it is read. Every byte is looked
// at once, eight at a time where a string holds nothing but printable ASCII, and no depth of input
// reaches the call stack.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "src/byte_words.h"

namespace dravik_proxy {

// What a reading tells its events. Each returns false to stop the reading, which then fails.
//   begin_object(), begin_array(), end_container()
//   key(raw, escaped): a member's name, `raw` its text between the quotes, `escaped` when it holds
//     a backslash; then the member's value follows
//   string(raw, escaped), number(text, integral), literal(text): a value; `integral` when the
//     number has neither a fraction nor an exponent
// The texts point into the text read and are valid while it is.
struct no_json_events {
    bool begin_object() { return true; }
    bool begin_array() { return true; }
    bool end_container() { return true; }
    bool key(std::string_view, bool) { return true; }
    bool string(std::string_view, bool) { return true; }
    bool number(std::string_view, bool) { return true; }
    bool literal(std::string_view) { return true; }
};

namespace json_reading {

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes that stand for themselves inside a string: printable ASCII but the quote and the backslash.
inline constexpr std::array<bool, 256> plain_string_bytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

// The length of the UTF-8 sequence of two to four bytes that begins at `at` (a byte of 0x80 or
// more), as RFC 3629 allows them; 0 when none does.
inline std::size_t utf8_sequence_length(const char* at, const char* end) {
    const auto byte = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(at[i]); };
    const unsigned char lead = byte(0);
    std::ptrdiff_t length;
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
        return 0;
    }
    if (end - at < length || byte(1) < low || byte(1) > high) return 0;
    for (std::ptrdiff_t i = 2; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
    }
    return static_cast<std::size_t>(length);
}

}  // namespace json_reading

// Reads the text as one JSON value: strings of well-formed UTF-8 and escapes (a high surrogate
// escape only before a low one), numbers within a double's range, arrays and objects nested no
// deeper than max_depth.
template <typename Events>
class json_reader {
public:
    json_reader(std::string_view text, std::size_t at, int max_depth, Events& events)
        : begin_(text.data()), p_(text.data() + at), end_(text.data() + text.size()), max_depth_(max_depth),
          events_(events) {}

    // The whole text is one value, blanks around it allowed. With `nul_ends_text`, a NUL byte after
    // the value ends the text as it ends it for the JSON parser's reading, whatever follows (a NUL
    // anywhere else is refused either way).
    bool run(bool nul_ends_text = false) {
        skip_blanks();
        if (!value()) return false;
        skip_blanks();
        return p_ == end_ || (nul_ends_text && *p_ == '\0');
    }

    // Just past the one value that begins here; npos when it is not one.
    std::size_t run_value() { return value() ? static_cast<std::size_t>(p_ - begin_) : std::string_view::npos; }

private:
    bool value() {
        for (;;) {
            // A value is due here.
            if (p_ == end_) return false;
            const char c = *p_;
            if (c == '{' || c == '[') {
                const char closer = c == '{' ? '}' : ']';
                if (static_cast<int>(closers_.size()) >= max_depth_) return false;
                if (!(closer == '}' ? events_.begin_object() : events_.begin_array())) return false;
                ++p_;
                skip_blanks();
                closers_.push_back(closer);
                if (p_ == end_ || *p_ != closer) {
                    if (closer == '}' && !member_name()) return false;
                    continue;
                }
                ++p_;
                closers_.pop_back();
                if (!events_.end_container()) return false;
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
                    if (!events_.end_container()) return false;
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
        while (p_ < end_ && json_reading::is_blank(*p_)) ++p_;
    }

    bool scalar() {
        switch (*p_) {
        case '"': {
            bool escaped = false;
            const char* start = p_ + 1;
            if (!string(escaped)) return false;
            return events_.string(std::string_view(start, static_cast<std::size_t>(p_ - 1 - start)), escaped);
        }
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        default: return number();
        }
    }

    // A member's name and its colon, blanks around them skipped, leaving the value next.
    bool member_name() {
        if (p_ == end_ || *p_ != '"') return false;
        bool escaped = false;
        const char* start = p_ + 1;
        if (!string(escaped)) return false;
        if (!events_.key(std::string_view(start, static_cast<std::size_t>(p_ - 1 - start)), escaped)) return false;
        skip_blanks();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        skip_blanks();
        return true;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
        p_ += word.size();
        return events_.literal(word);
    }

    bool number() {
        const char* start = p_;
        if (p_ < end_ && *p_ == '-') ++p_;
        if (p_ == end_ || !json_reading::is_digit(*p_)) return false;
        const char* integer = p_;
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ < end_ && json_reading::is_digit(*p_)) ++p_;
        }
        const std::size_t integer_digits = static_cast<std::size_t>(p_ - integer);
        bool fraction = false;
        if (p_ < end_ && *p_ == '.') {
            fraction = true;
            ++p_;
            if (p_ == end_ || !json_reading::is_digit(*p_)) return false;
            while (p_ < end_ && json_reading::is_digit(*p_)) ++p_;
        }
        bool exponent = false;
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            exponent = true;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !json_reading::is_digit(*p_)) return false;
            while (p_ < end_ && json_reading::is_digit(*p_)) ++p_;
        }
        const std::string_view text(start, static_cast<std::size_t>(p_ - start));
        // A number past a double's range is refused, as the JSON parser refuses it; below 309 digits
        // and without an exponent none can be.
        if (exponent || integer_digits >= 309) {
            const std::string token(text);
            if (!std::isfinite(std::strtod(token.c_str(), nullptr))) return false;
        }
        return events_.number(text, !fraction && !exponent);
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

    bool utf8_sequence() {
        const std::size_t length = json_reading::utf8_sequence_length(p_, end_);
        p_ += length;
        return length != 0;
    }

    // The string that opens here, up to just past its closing quote; `escaped` is set when it holds
    // a backslash.
    bool string(bool& escaped) {
        ++p_;  // the opening quote
        for (;;) {
            while (end_ - p_ >= 8) {
                const std::uint64_t word = load_word(p_);
                if ((has_byte_below(word, 0x20) | has_byte(word, '"') | has_byte(word, '\\') | (word & high_bits)) != 0) break;
                p_ += 8;
            }
            while (p_ < end_ && json_reading::plain_string_bytes[static_cast<unsigned char>(*p_)]) ++p_;
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                escaped = true;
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
    Events& events_;
    std::vector<char> closers_;
};

}  // namespace dravik_proxy
