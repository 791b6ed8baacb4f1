#include "src/json_write.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "src/byte_words.h"
#include "src/json_reader.h"
#include "src/text_digest.h"

namespace dravik_proxy {
namespace {

// A run of a string's bytes at least this long is left where it lies in the value when the text is
// wanted in pieces.
constexpr std::size_t min_shared_run = 64 * 1024;

// Where the text goes: counted, digested, or written in pieces. put_lasting() is for a run of a
// string's own bytes, which lives as long as the value.

// Counts the bytes that pieces_sink writes into the pieces' own buffer.
struct own_size_sink {
    std::size_t size = 0;
    void put(char) { ++size; }
    void put(std::string_view text) { size += text.size(); }
    void put_lasting(std::string_view run) {
        if (run.size() < min_shared_run) size += run.size();
    }
};

struct digest_sink {
    text_digester digester;
    void put(char c) { digester.add(std::string_view(&c, 1)); }
    void put(std::string_view text) { digester.add(text); }
    void put_lasting(std::string_view text) { digester.add(text); }
};

// Writes into the pieces' own buffer, reserved to its final size beforehand so that the parts can
// point into it, and leaves long runs where they lie.
struct pieces_sink {
    std::string& text;
    std::vector<std::string_view>& parts;
    std::size_t written_from = 0;  // where the part being written began in `text`
    void put(char c) { text += c; }
    void put(std::string_view more) { text.append(more); }
    void put_lasting(std::string_view run) {
        if (run.size() < min_shared_run) {
            text.append(run);
            return;
        }
        finish_part();
        parts.push_back(run);
    }
    void finish_part() {
        if (text.size() > written_from) parts.emplace_back(text.data() + written_from, text.size() - written_from);
        written_from = text.size();
    }
};

template <typename Sink>
class compact_writer {
public:
    explicit compact_writer(Sink& sink) : sink_(sink) {}

    // False when a string is not UTF-8, which json::dump() refuses.
    bool write(const json& value) {
        switch (value.type()) {
        case json::value_t::object: {
            const auto& members = *value.get_ptr<const json::object_t*>();
            if (members.empty()) {
                sink_.put("{}");
                return true;
            }
            char separator = '{';
            for (const auto& [name, member] : members) {
                sink_.put(separator);
                separator = ',';
                if (!write_string(name)) return false;
                sink_.put(':');
                if (!write(member)) return false;
            }
            sink_.put('}');
            return true;
        }
        case json::value_t::array: {
            const auto& elements = *value.get_ptr<const json::array_t*>();
            if (elements.empty()) {
                sink_.put("[]");
                return true;
            }
            char separator = '[';
            for (const json& element : elements) {
                sink_.put(separator);
                separator = ',';
                if (!write(element)) return false;
            }
            sink_.put(']');
            return true;
        }
        case json::value_t::string: return write_string(*value.get_ptr<const json::string_t*>());
        case json::value_t::boolean: sink_.put(*value.get_ptr<const json::boolean_t*>() ? "true" : "false"); return true;
        case json::value_t::null: sink_.put("null"); return true;
        case json::value_t::number_integer: return write_integer(*value.get_ptr<const json::number_integer_t*>());
        case json::value_t::number_unsigned: return write_integer(*value.get_ptr<const json::number_unsigned_t*>());
        default:
            // A double keeps the parser's own shortest digits; binary and discarded values its forms.
            sink_.put(value.dump());
            return true;
        }
    }

private:
    template <typename Integer>
    bool write_integer(Integer number) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        sink_.put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
        return true;
    }

    // Escaped as json::dump() escapes: the quote, the backslash and control characters; every
    // other character, DEL and non-ASCII ones too, as it is.
    bool write_string(const std::string& text) {
        sink_.put('"');
        const char* p = text.data();
        const char* const end = p + text.size();
        const char* run = p;  // the start of the bytes not yet put
        while (p < end) {
            while (end - p >= 8) {
                const std::uint64_t word = load_word(p);
                if ((has_byte_below(word, 0x20) | has_byte(word, '"') | has_byte(word, '\\') | (word & high_bits)) != 0) break;
                p += 8;
            }
            if (p == end) break;
            const auto c = static_cast<unsigned char>(*p);
            if (c >= 0x80) {
                const std::size_t length = json_reading::utf8_sequence_length(p, end);
                if (length == 0) return false;
                p += length;
                continue;
            }
            if (c >= 0x20 && c != '"' && c != '\\') {
                ++p;
                continue;
            }
            sink_.put_lasting(std::string_view(run, static_cast<std::size_t>(p - run)));
            put_escape(c);
            run = ++p;
        }
        sink_.put_lasting(std::string_view(run, static_cast<std::size_t>(end - run)));
        sink_.put('"');
        return true;
    }

    void put_escape(unsigned char c) {
        switch (c) {
        case '"': sink_.put("\\\""); return;
        case '\\': sink_.put("\\\\"); return;
        case '\b': sink_.put("\\b"); return;
        case '\t': sink_.put("\\t"); return;
        case '\n': sink_.put("\\n"); return;
        case '\f': sink_.put("\\f"); return;
        case '\r': sink_.put("\\r"); return;
        default: {
            static constexpr char hex[] = "0123456789abcdef";
            const char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            sink_.put(std::string_view(escape, sizeof escape));
        }
        }
    }

    Sink& sink_;
};

}  // namespace

json_text_pieces::json_text_pieces(const json& value) {
    own_size_sink counted;
    if (!compact_writer<own_size_sink>(counted).write(value)) {
        text_ = value.dump();  // raises the parser's own error
        parts_.emplace_back(text_);
        return;
    }
    text_.reserve(counted.size);
    pieces_sink written{text_, parts_};
    compact_writer<pieces_sink>(written).write(value);
    written.finish_part();
}

std::size_t json_text_pieces::size() const {
    std::size_t size = 0;
    for (const std::string_view part : parts_) size += part.size();
    return size;
}

std::string compact_json_digest(const json& value) {
    digest_sink digested;
    if (!compact_writer<digest_sink>(digested).write(value)) return text_digest(value.dump());  // raises its error
    return digested.digester.finish();
}

}  // namespace dravik_proxy
