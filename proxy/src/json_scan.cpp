#include "src/json_scan.h"

#include <array>
#include <cstdint>

#include "src/byte_words.h"

#include "src/json.h"

namespace dravik_proxy {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_scanned_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_blanks(std::string_view text, std::size_t at) {
    while (at < text.size() && is_scanned_blank(text[at])) ++at;
    return at;
}

// Just past the string that opens at `at`; npos when it never closes.
std::size_t skip_string(std::string_view text, std::size_t at) {
    const char* const bytes = text.data();
    std::size_t i = at + 1;
    while (i < text.size()) {
        while (text.size() - i >= 8) {
            const std::uint64_t word = load_word(bytes + i);
            if ((has_byte(word, '"') | has_byte(word, '\\')) != 0) break;
            i += 8;
        }
        if (i >= text.size()) break;
        if (bytes[i] == '"') return i + 1;
        i += bytes[i] == '\\' ? 2 : 1;
    }
    return npos;
}

// What a byte means to the bracket count of skip_value.
enum class bracket_class : unsigned char { other, quote, open, close };

constexpr std::array<bracket_class, 256> bracket_classes = [] {
    std::array<bracket_class, 256> classes{};
    classes['"'] = bracket_class::quote;
    classes['{'] = bracket_class::open;
    classes['['] = bracket_class::open;
    classes['}'] = bracket_class::close;
    classes[']'] = bracket_class::close;
    return classes;
}();

// Just past the value that begins at `at`; npos when it does not end within the text.
std::size_t skip_value(std::string_view text, std::size_t at) {
    if (at >= text.size()) return npos;
    const char first = text[at];
    if (first == '"') return skip_string(text, at);
    if (first == '{' || first == '[') {
        std::size_t depth = 0;
        std::size_t i = at;
        while (i < text.size()) {
            while (text.size() - i >= 8) {
                // '[' and ']' are '{' and '}' but for the bit 0x20.
                const std::uint64_t word = load_word(text.data() + i);
                const std::uint64_t folded = word | (low_bits * 0x20);
                if ((has_byte(word, '"') | has_byte(folded, '{') | has_byte(folded, '}')) != 0) break;
                i += 8;
            }
            if (i >= text.size()) break;
            switch (bracket_classes[static_cast<unsigned char>(text[i])]) {
            case bracket_class::other:
                ++i;
                break;
            case bracket_class::quote:
                i = skip_string(text, i);
                if (i == npos) return npos;
                break;
            case bracket_class::open:
                ++depth;
                ++i;
                break;
            case bracket_class::close:
                if (--depth == 0) return i + 1;
                ++i;
                break;
            }
        }
        return npos;
    }
    std::size_t end = at;
    while (end < text.size() && !is_scanned_blank(text[end]) && text[end] != ',' && text[end] != '}' && text[end] != ']') ++end;
    return end == at ? npos : end;
}

// Whether the quoted name text (quotes included) reads as `key`.
bool name_is(std::string_view quoted, std::string_view key) {
    const std::string_view raw = quoted.substr(1, quoted.size() - 2);
    if (raw.find('\\') == npos) return raw == key;
    const auto name = string_value(quoted);
    return name && *name == key;
}

}  // namespace

namespace {

// Where the value of the top-level member named `key` begins; npos when there is none (or the
// text breaks off before it). The value itself is not walked.
std::size_t top_level_value_at(std::string_view text, std::string_view key) {
    std::size_t at = skip_blanks(text, 0);
    if (at >= text.size() || text[at] != '{') return npos;
    at = skip_blanks(text, at + 1);
    if (at < text.size() && text[at] == '}') return npos;
    for (;;) {
        if (at >= text.size() || text[at] != '"') return npos;
        const std::size_t name_end = skip_string(text, at);
        if (name_end == npos) return npos;
        const bool wanted = name_is(text.substr(at, name_end - at), key);
        at = skip_blanks(text, name_end);
        if (at >= text.size() || text[at] != ':') return npos;
        const std::size_t value_at = skip_blanks(text, at + 1);
        if (wanted) return value_at;
        const std::size_t end = skip_value(text, value_at);
        if (end == npos) return npos;
        at = skip_blanks(text, end);
        if (at >= text.size() || text[at] != ',') return npos;
        at = skip_blanks(text, at + 1);
    }
}

}  // namespace

std::optional<text_span> top_level_member(std::string_view text, std::string_view key) {
    const std::size_t value_at = top_level_value_at(text, key);
    if (value_at == npos) return std::nullopt;
    const std::size_t end = skip_value(text, value_at);
    if (end == npos) return std::nullopt;
    return text_span{value_at, end - value_at};
}

bool has_top_level_member(std::string_view text, std::string_view key) { return top_level_value_at(text, key) != npos; }

std::size_t walk_members(std::string_view text, std::size_t at, const member_visitor& visit) {
    at = skip_blanks(text, at);
    if (at >= text.size() || text[at] != '{') return npos;
    at = skip_blanks(text, at + 1);
    if (at < text.size() && text[at] == '}') return at + 1;
    for (;;) {
        if (at >= text.size() || text[at] != '"') return npos;
        const std::size_t name_end = checked_value_end(text, at, 1);
        if (name_end == npos) return npos;
        auto name = string_value(text.substr(at, name_end - at));
        if (!name) return npos;
        at = skip_blanks(text, name_end);
        if (at >= text.size() || text[at] != ':') return npos;
        const std::size_t end = visit(std::move(*name), skip_blanks(text, at + 1));
        if (end == npos) return npos;
        at = skip_blanks(text, end);
        if (at < text.size() && text[at] == '}') return at + 1;
        if (at >= text.size() || text[at] != ',') return npos;
        at = skip_blanks(text, at + 1);
    }
}

std::size_t walk_elements(std::string_view text, std::size_t at, const element_visitor& visit) {
    at = skip_blanks(text, at);
    if (at >= text.size() || text[at] != '[') return npos;
    at = skip_blanks(text, at + 1);
    if (at < text.size() && text[at] == ']') return at + 1;
    for (;;) {
        const std::size_t end = visit(at);
        if (end == npos) return npos;
        at = skip_blanks(text, end);
        if (at < text.size() && text[at] == ']') return at + 1;
        if (at >= text.size() || text[at] != ',') return npos;
        at = skip_blanks(text, at + 1);
    }
}

bool for_each_member(std::string_view object, const std::function<void(std::string&& name, text_span value)>& visit) {
    return walk_members(object, 0, [&](std::string&& name, std::size_t at) {
               const std::size_t end = skip_value(object, at);
               if (end != npos) visit(std::move(name), text_span{at, end - at});
               return end;
           }) != npos;
}

std::optional<std::string> string_value(std::string_view text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
    const std::string_view raw = text.substr(1, text.size() - 2);
    if (raw.find('\\') == npos && raw.find('"') == npos) return std::string(raw);
    const json value = json::parse(text.begin(), text.end(), nullptr, false);
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

std::string replace_top_level_member(std::string_view text, std::string_view key, std::string_view value_text) {
    const auto span = top_level_member(text, key);
    if (!span) return std::string(text);
    std::string replaced;
    replaced.reserve(text.size() - span->length + value_text.size());
    replaced.append(text.substr(0, span->offset));
    replaced.append(value_text);
    replaced.append(text.substr(span->offset + span->length));
    return replaced;
}

}  // namespace dravik_proxy
