/*
 * Turns raw container index bytes into checked numbers, UTF-8 text and named entries. A reader
 * loads an index section with read_range, wraps it in an IndexCursor or ByteView and pulls values
 * from it; cursor and view reads test their bounds before touching memory and throw ParseError
 * when the data runs out. entry_named then joins the name parts, derives the index path and from
 * it the virtual path, and charges both to the caller's ReadBudget, whose counts carry over from
 * one entry and container to the next. The text helpers keep no state.
 */
#include "pak/index_primitives.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tessaron::pak {

namespace {

[[noreturn]] void throw_truncated() { throw ParseError(truncated_message); }

// Compares count with size - pos because pos + count could overflow for a huge count taken from a
// file. With size 10, pos 8 and count 4, 4 > 2 throws. The tests before it keep the subtraction
// from overflowing or going negative.
void check_within(std::int64_t size, std::int64_t pos, std::int64_t count) {
    if (pos < 0 || count < 0 || pos > size || count > size - pos) throw_truncated();
}

// Builds the value byte by byte, so the result is little-endian on every host and p needs no
// alignment. It reads four bytes unchecked; callers test the bounds first.
std::uint32_t load_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t load_u64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(load_u32(p)) | (static_cast<std::uint64_t>(load_u32(p + 4)) << 32);
}

bool is_ascii_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Touches A to Z only, so the bytes of multi-byte UTF-8 characters pass through unchanged and the
// locale plays no part.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_copy(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower_ascii(c);
    return out;
}

}  // namespace

const std::string& Entry::container_path() const {
    // Static, so the returned reference stays valid after the call even when no container is set.
    static const std::string none;
    return container ? *container : none;
}

void ReadBudget::charge_entry() {
    // Tested before counting, so entries_ never passes the cap and entries_left cannot wrap below
    // zero. With a cap of 2 the third call throws and the count stays at 2.
    if (entries_ >= max_entries_) {
        throw TooLarge("the containers list more than " + std::to_string(max_entries_) + " files");
    }
    ++entries_;
}

void ReadBudget::charge_text(std::uint64_t bytes) {
    // text_ never exceeds max_text_, so this subtraction cannot wrap, whereas text_ + bytes could.
    // A refused charge leaves text_ as it was.
    if (bytes > max_text_ - text_) {
        throw TooLarge("the containers' paths and names take more than " + std::to_string(max_text_ >> 20) +
                       " MiB");
    }
    text_ += bytes;
}

std::uint64_t checked_end(std::uint64_t position, std::uint64_t count, std::uint64_t size, std::uint64_t limit) {
    // Divides the room left, because count * size could wrap to a small number. With position 10,
    // size 8 and limit 50 the room is 40, so count 5 ends at 50 and count 6 throws. A position
    // already past the limit is caught by the last test even when count is zero.
    if (size != 0 && count > (limit - std::min(position, limit)) / size) throw_truncated();
    const std::uint64_t end = position + count * size;
    if (end < position || end > limit) throw_truncated();
    return end;
}

Entry entry_named(std::string_view mount_point, std::string_view directory, std::string_view file_name,
                  std::string& scratch, ReadBudget& budget) {
    const std::size_t length = mount_point.size() + directory.size() + file_name.size();
    // The length cap and the entry charge come before the path is joined, so an oversized name or
    // a spent budget is refused early. The cap counts the raw parts, before leading "../" is
    // removed; the text charge below counts the two finished paths, which are what the entry
    // keeps.
    if (length > max_entry_path) throw_truncated();
    budget.charge_entry();
    scratch.assign(mount_point).append(directory).append(file_name);
    Entry entry;
    entry.index_path = normalize_index_path(scratch);
    entry.path = virtual_path_of_normal(entry.index_path);
    budget.charge_text(entry.index_path.size() + entry.path.size());
    return entry;
}

void IndexCursor::require(std::int64_t count) const { check_within(size, pos, count); }

void IndexCursor::skip(std::int64_t count) {
    // Checked first, so a failed skip leaves pos where it was. A negative count throws too, so the
    // cursor cannot be moved backwards this way.
    require(count);
    pos += count;
}

std::uint8_t IndexCursor::read_u8() {
    require(1);
    return data[pos++];
}

std::uint32_t IndexCursor::read_u32() {
    require(4);
    const std::uint32_t value = load_u32(data + pos);
    pos += 4;
    return value;
}

std::int64_t IndexCursor::read_i64() {
    require(8);
    // A stored value with its top bit set comes back negative, which read_range and check_within
    // refuse as an offset.
    const auto value = static_cast<std::int64_t>(load_u64(data + pos));
    pos += 8;
    return value;
}

Bytes read_range(std::istream& stream, std::int64_t offset, std::uint64_t size, std::int64_t file_size) {
    // The size is capped before it is cast to signed and before the buffer is allocated, so a
    // corrupt size can neither turn negative nor ask for huge memory. Offset 90 with size 20 in a
    // 100-byte file fails the last test, as 20 > 10.
    if (offset < 0 || size > max_index_read || offset > file_size ||
        static_cast<std::int64_t>(size) > file_size - offset) {
        throw ParseError("index offset/size out of range");
    }
    Bytes buffer(size, 0);
    // A fail bit left by an earlier read would make the seek fail, so the state is cleared first.
    stream.clear();
    stream.seekg(offset);
    if (size > 0) stream.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(size));
    if (!stream || static_cast<std::uint64_t>(stream.gcount()) < size) throw ParseError("short read");
    return buffer;
}

std::int32_t read_i32(IndexCursor& cursor) { return static_cast<std::int32_t>(cursor.read_u32()); }

std::int32_t read_i32_at(ByteView view, std::int64_t offset) { return static_cast<std::int32_t>(read_u32_at(view, offset)); }

std::uint32_t read_u32_at(ByteView view, std::int64_t offset) {
    check_within(view.size, offset, 4);
    return load_u32(view.data + offset);
}

std::int64_t read_i64_at(ByteView view, std::int64_t offset) {
    check_within(view.size, offset, 8);
    return static_cast<std::int64_t>(load_u64(view.data + offset));
}

std::string read_fstring(IndexCursor& cursor) {
    // Held in 64 bits so that -2 times the lowest 32-bit length, -2147483648, gives 4294967296 and
    // does not overflow.
    const std::int64_t length = read_i32(cursor);
    if (length == 0) return {};
    // A negative length counts two-byte units, so -5 covers 10 bytes. The bounds test must precede
    // the view, which points straight into the cursor's buffer.
    const std::int64_t byte_count = length > 0 ? length : -2 * length;
    cursor.require(byte_count);
    const std::string_view bytes(reinterpret_cast<const char*>(cursor.data + cursor.pos),
                                 static_cast<std::size_t>(byte_count));
    cursor.pos += byte_count;
    return strip_trailing_nuls(length > 0 ? latin1_to_utf8(bytes) : utf16le_to_utf8(bytes));
}

std::string read_mount_point(IndexCursor& cursor) {
    std::string mount_point = read_fstring(cursor);
    // Measures the decoded text: a Latin-1 byte from 0x80 up takes two bytes in UTF-8, so a raw
    // string shorter than the cap can still be refused.
    if (mount_point.size() > max_entry_path) throw_truncated();
    return mount_point;
}

std::string latin1_to_utf8(std::string_view bytes) {
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<std::uint8_t>(c) < 0x80; });
    if (ascii) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    // Each Latin-1 byte is its own code point, so 0xE9 becomes the two bytes C3 A9.
    for (const char c : bytes) append_utf8(out, static_cast<std::uint8_t>(c));
    return out;
}

std::string utf16le_to_utf8(std::string_view bytes) {
    std::string out;
    // The division drops an odd last byte.
    const std::size_t units = bytes.size() / 2;
    const auto unit_at = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[2 * i])) |
               (static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[2 * i + 1])) << 8);
    };
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t unit = unit_at(i);
        if (unit < 0xD800 || unit >= 0xE000) {
            append_utf8(out, unit);
        } else if (unit >= 0xDC00) {
            append_utf8(out, 0xFFFD);
        } else if (i + 1 < units && unit_at(i + 1) >= 0xDC00 && unit_at(i + 1) <= 0xDFFF) {
            // Two surrogates form one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra increment skips the low half, which would otherwise be read again
            // as a lone surrogate.
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (unit_at(i + 1) - 0xDC00));
            ++i;
        } else {
            append_utf8(out, 0xFFFD);
        }
    }
    return out;
}

std::string sanitize_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        std::size_t follow = 0;
        std::uint32_t code = 0;
        std::uint32_t minimum = 0;
        // The lead byte fixes the number of follow bytes, its own payload bits and the smallest
        // code that needs this length. A stray follow byte or a lead from 0xF8 up matches no case,
        // leaves follow at 0 and so counts as invalid.
        if ((lead & 0xE0) == 0xC0) {
            follow = 1, code = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            follow = 2, code = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            follow = 3, code = lead & 0x07, minimum = 0x10000;
        }
        // Strictly less, because the lead itself takes one of the remaining bytes: a two-byte lead
        // in last place gives 1 < 1 and is refused without reading past the end.
        bool valid = follow > 0 && follow < bytes.size() - i;
        for (std::size_t k = 1; valid && k <= follow; ++k) {
            const auto next = static_cast<std::uint8_t>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            code = (code << 6) | (next & 0x3F);
        }
        // Refuses overlong forms, surrogates and codes above 0x10FFFF. C0 80, for example, decodes
        // to 0, which is below its minimum of 0x80.
        valid = valid && code >= minimum && (code < 0xD800 || (code >= 0xE000 && code <= 0x10FFFF));
        if (valid) {
            out.append(bytes.substr(i, follow + 1));
            i += follow + 1;
        } else {
            out += "\xEF\xBF\xBD";
            // Steps over one byte only, so a valid character right behind a bad lead is kept.
            ++i;
        }
    }
    return out;
}

std::string strip_trailing_nuls(std::string text) {
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// Does not test for surrogates or values above 0x10FFFF; utf16le_to_utf8 replaces lone surrogates
// before it calls.
void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point <= 0xFFFF) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

std::string normalize_index_path(std::string_view path) {
    // The usual case, a mount point of leading "../" and a clean path, needs only one copy.
    std::string_view rest = path;
    while (rest.substr(0, 3) == "../") rest.remove_prefix(3);
    const bool clean_rest = !rest.empty() && rest.front() != '/' && rest.back() != '/' && rest != ".." &&
                            rest.find('\\') == std::string_view::npos && rest.find("//") == std::string_view::npos;
    if (clean_rest) return std::string(rest);
    std::string out;
    out.reserve(path.size());
    bool leading = true;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && path[end] != '/' && path[end] != '\\') ++end;
        const std::string_view segment = path.substr(start, end - start);
        // Only ".." segments ahead of the first real one are dropped. A later one stays, as it
        // does on the short route above: "../../A/../B" becomes "A/../B", so callers cannot take
        // the result to be free of "..".
        if (!segment.empty() && !(leading && segment == "..")) {
            leading = false;
            if (!out.empty()) out.push_back('/');
            out.append(segment);
        }
        start = end + 1;
    }
    return out;
}

std::string to_virtual_path(std::string_view path) { return virtual_path_of_normal(normalize_index_path(path)); }

std::string virtual_path_of_normal(std::string normal) {
    // Segments are walked in place: this runs once per entry of indexes with hundreds of thousands.
    const auto equals_lower = [](std::string_view segment, std::string_view lower) {
        if (segment.size() != lower.size()) return false;
        for (std::size_t i = 0; i < segment.size(); ++i) {
            if (lower_ascii(segment[i]) != lower[i]) return false;
        }
        return true;
    };
    // The views below point into normal, so it must stay unchanged during the walk.
    const std::string_view text = normal;
    std::string_view first, previous;
    bool plugins_before = false;
    std::size_t index = 0;
    for (std::size_t start = 0;; ++index) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string_view segment = text.substr(start, end - start);
        // The first "content" segment decides. Behind a "plugins" segment, the folder just before
        // it names the mount: Proj/Plugins/Foo/Content/X.uasset gives /Foo/X.uasset. As second
        // segment it gives /Game/ or /Engine/: Proj/Content/Maps/A.umap gives /Game/Maps/A.umap.
        // Any other path, such as Proj/Config/X.ini, comes back unchanged.
        if (equals_lower(segment, "content")) {
            const std::string_view rest = end < text.size() ? text.substr(end + 1) : std::string_view();
            if (plugins_before) return "/" + std::string(previous) + "/" + std::string(rest);
            if (index == 1) return (equals_lower(first, "engine") ? "/Engine/" : "/Game/") + std::string(rest);
            return normal;
        }
        if (index == 0) first = segment;
        plugins_before = plugins_before || equals_lower(segment, "plugins");
        previous = segment;
        if (end >= text.size()) return normal;
        start = end + 1;
    }
}

// Keeps empty pieces, so there is one piece more than there are separators: "a,,b" gives "a", ""
// and "b", and an empty text gives one empty piece.
std::vector<std::string> split_on(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string compression_name(const std::vector<std::string>& methods, std::uint32_t index) {
    if (index < methods.size()) return methods[index];
    // An index outside the method table is reported as its number, such as "#7", and is not an
    // error here.
    return "#" + to_decimal(index);
}

std::string normalize_compression_name(std::string_view name) {
    std::string lower = lower_copy(trim_ascii(name));
    static constexpr std::array<std::string_view, 6> oodle_names = {"kraken", "mermaid", "selkie",
                                                                    "hydra",  "leviathan", "oodle"};
    // Only whole names match: " KRAKEN " becomes "oodle", while "Zlib" is merely lowered to
    // "zlib".
    for (const std::string_view oodle : oodle_names) {
        if (lower == oodle) return "oodle";
    }
    return lower;
}

// Returns a view into the caller's text, which must outlive it; strip_slashes does the same.
std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && is_ascii_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view strip_slashes(std::string_view text) {
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

std::string to_decimal(std::uint32_t value) { return std::to_string(value); }

std::string slot_name(const std::uint8_t* slot, std::size_t length) {
    // Zero-byte slots may lie at the end of an empty body, which has no bytes to point at.
    if (length == 0) return {};
    const void* nul = std::memchr(slot, 0, length);
    // The search is bounded by length, so a slot filled to its last byte without a NUL is used
    // whole.
    const std::size_t used = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - slot) : length;
    return latin1_to_utf8(std::string_view(reinterpret_cast<const char*>(slot), used));
}

}  // namespace tessaron::pak
