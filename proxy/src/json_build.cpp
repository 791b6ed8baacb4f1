#include "src/json_build.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace dravik_proxy {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

int hex4_at(std::string_view raw, std::size_t at) {
    int code = 0;
    for (std::size_t i = at; i < at + 4; ++i) code = code * 16 + hex_digit(raw[i]);
    return code;
}

void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

std::string unescape_json_string(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    std::size_t at = 0;
    for (;;) {
        const std::size_t backslash = raw.find('\\', at);
        out.append(raw.substr(at, backslash - at));
        if (backslash == std::string_view::npos) return out;
        const char kind = raw[backslash + 1];
        at = backslash + 2;
        switch (kind) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            std::uint32_t code = static_cast<std::uint32_t>(hex4_at(raw, at));
            at += 4;
            // The reader let a high surrogate through only before a low one.
            if (code >= 0xD800 && code <= 0xDBFF) {
                const auto low = static_cast<std::uint32_t>(hex4_at(raw, at + 2));
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                at += 6;
            }
            append_utf8(out, code);
            break;
        }
        default: out += kind; break;  // '"', '\\' and '/'
        }
    }
}

json& json_builder::next_slot() {
    if (open_.empty()) return *(last_ = &root_);
    json& container = *open_.back();
    if (auto* elements = container.get_ptr<json::array_t*>()) {
        elements->emplace_back();
        return *(last_ = &elements->back());
    }
    auto& members = *container.get_ptr<json::object_t*>();
    // Members in ascending order, as compact JSON writes them, are each placed at once.
    json& slot = members.emplace_hint(members.end(), std::move(key_), nullptr)->second;
    return *(last_ = &slot);
}

bool json_builder::open(json container) {
    json& slot = next_slot();
    slot = std::move(container);
    // A container is filled only while it is the innermost one open, so no element is added to the
    // array that holds it (which could move it) before it closes.
    open_.push_back(&slot);
    return true;
}

bool json_builder::key(std::string_view raw, bool escaped) {
    if (escaped) {
        key_ = unescape_json_string(raw);
    } else {
        key_.assign(raw);
    }
    return true;
}

bool json_builder::string(std::string_view raw, bool escaped) {
    next_slot() = json(escaped ? unescape_json_string(raw) : std::string(raw));
    return true;
}

bool json_builder::number(std::string_view text, bool integral) {
    json& slot = next_slot();
    // The JSON parser's kinds: a negative integer is signed, any other unsigned, and one past 64 bits
    // (or with a fraction or an exponent) a double.
    if (integral) {
        const char* first = text.data();
        const char* last = text.data() + text.size();
        if (text.front() == '-') {
            std::int64_t value = 0;
            if (std::from_chars(first, last, value).ec == std::errc()) {
                slot = value;
                return true;
            }
        } else {
            std::uint64_t value = 0;
            if (std::from_chars(first, last, value).ec == std::errc()) {
                slot = value;
                return true;
            }
        }
    }
    const std::string token(text);
    slot = std::strtod(token.c_str(), nullptr);
    return true;
}

bool json_builder::literal(std::string_view text) {
    json& slot = next_slot();
    if (text == "null") {
        slot = nullptr;
    } else {
        slot = text == "true";
    }
    return true;
}

}  // namespace dravik_proxy
