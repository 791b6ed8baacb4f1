#include "src/json_scan.h"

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
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return npos;
}

// Just past the value that begins at `at`; npos when it does not end within the text.
std::size_t skip_value(std::string_view text, std::size_t at) {
    if (at >= text.size()) return npos;
    const char first = text[at];
    if (first == '"') return skip_string(text, at);
    if (first == '{' || first == '[') {
        std::size_t depth = 0;
        for (std::size_t i = at; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') {
                i = skip_string(text, i);
                if (i == npos) return npos;
                --i;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return i + 1;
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

std::optional<text_span> top_level_member(std::string_view text, std::string_view key) {
    std::size_t at = skip_blanks(text, 0);
    if (at >= text.size() || text[at] != '{') return std::nullopt;
    at = skip_blanks(text, at + 1);
    if (at < text.size() && text[at] == '}') return std::nullopt;
    for (;;) {
        if (at >= text.size() || text[at] != '"') return std::nullopt;
        const std::size_t name_end = skip_string(text, at);
        if (name_end == npos) return std::nullopt;
        const bool wanted = name_is(text.substr(at, name_end - at), key);
        at = skip_blanks(text, name_end);
        if (at >= text.size() || text[at] != ':') return std::nullopt;
        const std::size_t value_at = skip_blanks(text, at + 1);
        const std::size_t value_end = skip_value(text, value_at);
        if (value_end == npos) return std::nullopt;
        if (wanted) return text_span{value_at, value_end - value_at};
        at = skip_blanks(text, value_end);
        if (at >= text.size() || text[at] != ',') return std::nullopt;
        at = skip_blanks(text, at + 1);
    }
}

bool for_each_member(std::string_view object, const std::function<void(std::string&& name, text_span value)>& visit) {
    std::size_t at = skip_blanks(object, 0);
    if (at >= object.size() || object[at] != '{') return false;
    at = skip_blanks(object, at + 1);
    if (at < object.size() && object[at] == '}') return true;
    for (;;) {
        if (at >= object.size() || object[at] != '"') return false;
        const std::size_t name_end = skip_string(object, at);
        if (name_end == npos) return false;
        auto name = string_value(object.substr(at, name_end - at));
        if (!name) return false;
        at = skip_blanks(object, name_end);
        if (at >= object.size() || object[at] != ':') return false;
        const std::size_t value_at = skip_blanks(object, at + 1);
        const std::size_t value_end = skip_value(object, value_at);
        if (value_end == npos) return false;
        visit(std::move(*name), text_span{value_at, value_end - value_at});
        at = skip_blanks(object, value_end);
        if (at < object.size() && object[at] == '}') return true;
        if (at >= object.size() || object[at] != ',') return false;
        at = skip_blanks(object, at + 1);
    }
}

bool for_each_element(std::string_view array, const std::function<void(text_span element)>& visit) {
    std::size_t at = skip_blanks(array, 0);
    if (at >= array.size() || array[at] != '[') return false;
    at = skip_blanks(array, at + 1);
    if (at < array.size() && array[at] == ']') return true;
    for (;;) {
        const std::size_t end = skip_value(array, at);
        if (end == npos) return false;
        visit(text_span{at, end - at});
        at = skip_blanks(array, end);
        if (at < array.size() && array[at] == ']') return true;
        if (at >= array.size() || array[at] != ',') return false;
        at = skip_blanks(array, at + 1);
    }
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
