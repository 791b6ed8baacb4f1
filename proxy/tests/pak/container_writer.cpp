/*
 * Builds pak and utoc images in memory from test specs, so that the readers can be fed both
 * well-formed and deliberately broken containers. Small put helpers append to a byte vector, and
 * make_pak and make_utoc assemble sections with them, filling in the counts, sizes and offsets
 * that link one section to another. Values a spec overrides are written as given, without checking
 * that they fit the rest. make_utoc_raw borrows only the header from make_utoc and takes its chunk
 * and block records literally. write_file then puts an image on disk for tests that read by path.
 */
#include "container_writer.h"

#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

namespace pak_test {

// Shifting out the lowest byte first gives little-endian output whatever the host's byte order.
void put_u32(bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_i64(bytes& out, std::int64_t value) {
    // The unsigned cast keeps the bit pattern of negative values, so -1 is written as eight 0xFF
    // bytes.
    const auto raw = static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(raw >> (8 * i)));
}

namespace {

void put_bytes(bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }
void put_zeros(bytes& out, std::size_t count) { out.insert(out.end(), count, 0); }

// UTF-8 to UTF-16 code units (the writer only sees valid UTF-8).
std::vector<std::uint16_t> utf16_units(const std::string& utf8) {
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<std::uint8_t>(utf8[i]);
        std::uint32_t code = lead;
        std::size_t length = 1;
        // The largest lead byte is tested first because 0xF0 would also pass the two later
        // comparisons. The mask strips the length bits, and each following byte adds six more: E2
        // 80 94 gives 0x2, then 0x80, then 0x2014.
        if (lead >= 0xF0) code = lead & 0x07, length = 4;
        else if (lead >= 0xE0) code = lead & 0x0F, length = 3;
        else if (lead >= 0xC0) code = lead & 0x1F, length = 2;
        for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<std::uint8_t>(utf8[i + k]) & 0x3F);
        i += length;
        // Codes beyond 16 bits need a surrogate pair. For U+1F600 the remainder 0xF600 splits into
        // 0x3D and 0x200, giving D83D and DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(code));
        }
    }
    return units;
}

// Writes exactly width bytes: longer names are cut and shorter ones padded with zeros. A name that
// fills the slot has no terminating zero.
void put_slot(bytes& out, const std::string& name, std::size_t width) {
    std::string slot = name.substr(0, width);
    put_bytes(out, slot);
    put_zeros(out, width - slot.size());
}

// Must match what put_full_record writes: 8 + 8 + 8 + 4 + 20 + 1 + 4 = 53 bytes, plus a 4-byte
// count and 16 bytes per block when compressed. Two blocks make 57 + 32 = 89.
std::int64_t record_length(std::uint32_t method, std::uint32_t blocks) {
    return method == 0 ? 53 : 57 + 16 * static_cast<std::int64_t>(blocks);
}

void put_full_record(bytes& out, std::int64_t offset, std::int64_t stored, std::int64_t uncompressed, const pak_file& file) {
    put_i64(out, offset);
    put_i64(out, stored);
    put_i64(out, uncompressed);
    put_u32(out, file.method);
    put_zeros(out, 20);
    if (file.method != 0) {
        put_u32(out, file.blocks);
        put_zeros(out, 16 * static_cast<std::size_t>(file.blocks));
    }
    out.push_back(file.encrypted ? 1 : 0);
    put_zeros(out, 4);
}

// Packs flags and small fields into one word, followed by the sizes. Method 1 with two blocks and
// three narrow values gives 0xE0800080: 2 << 6, 1 << 23 and the top three bits. Block counts are
// cut to 16 bits and methods to 6.
void put_encoded(bytes& out, std::int64_t offset, std::int64_t stored, std::int64_t uncompressed, const pak_file& file) {
    // Negative values take the 64-bit form, which keeps their sign. wide_fields forces that form
    // for small values too, so the reader's wide path can be tested without huge files.
    const auto fits = [&file](std::int64_t value) { return !file.wide_fields && value >= 0 && value <= 0xFFFFFFFF; };
    std::uint32_t word = (file.extra_word ? 0x3Fu : 0u) | ((file.blocks & 0xFFFF) << 6) | (file.encrypted ? 1u << 22 : 0u) |
                         ((file.method & 0x3F) << 23);
    if (fits(stored)) word |= 1u << 29;
    if (fits(uncompressed)) word |= 1u << 30;
    if (fits(offset)) word |= 1u << 31;
    put_u32(out, word);
    // The word follows only when the low six bits are all set, so the flag and the extra four
    // bytes have to change together.
    if (file.extra_word) put_u32(out, 0xDEADBEEF);
    // The width here comes from the same fits test that set bits 29 to 31. If the two disagreed,
    // each later field would be read from the wrong place.
    const auto put_sized = [&out](std::int64_t value, bool narrow) {
        if (narrow) put_u32(out, static_cast<std::uint32_t>(value));
        else put_i64(out, value);
    };
    put_sized(offset, fits(offset));
    put_sized(uncompressed, fits(uncompressed));
    // Without compression the stored size is left out, though bit 29 is still set from it. An
    // uncompressed override that differs from the payload length therefore loses the stored size
    // in this form, while a full entry keeps both.
    if (file.method != 0) put_sized(stored, fits(stored));
}

}  // namespace

// The sign of the length selects the encoding: positive counts bytes, negative counts UTF-16
// units, and both include the terminator. Empty text is a bare zero length with no terminator at
// all.
void put_fstring(bytes& out, const std::string& utf8) {
    if (utf8.empty()) {
        put_u32(out, 0);
        return;
    }
    bool ascii = true;
    // The cast matters where char is signed, since bytes from 0x80 up would otherwise be negative
    // and pass as ASCII.
    for (const char c : utf8) ascii = ascii && static_cast<std::uint8_t>(c) < 0x80;
    if (ascii) {
        put_u32(out, static_cast<std::uint32_t>(utf8.size() + 1));
        put_bytes(out, utf8);
        out.push_back(0);
        return;
    }
    const auto units = utf16_units(utf8);
    // A single "é" is one unit plus terminator, written as -2. A surrogate pair counts as two
    // units.
    put_u32(out, static_cast<std::uint32_t>(-static_cast<std::int32_t>(units.size() + 1)));
    for (const std::uint16_t unit : units) {
        out.push_back(static_cast<std::uint8_t>(unit));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    put_zeros(out, 2);
}

// The sections are built in order of dependence. Payload positions go into the entries, entry
// locations into the directory, and the sizes of the finished buffers into the primary index and
// the footer.
pak_image make_pak(const pak_spec& spec) {
    pak_image image;
    bytes& out = image.data;
    // Payloads first, each after a record of its shape.
    struct placed {
        std::int64_t offset, stored, uncompressed;
    };
    std::vector<placed> places;
    for (const pak_file& file : spec.files) {
        const auto offset = static_cast<std::int64_t>(out.size());
        const auto stored = static_cast<std::int64_t>(file.payload.size());
        // An offset override changes only what the index claims. The payload stays where it is,
        // and record_offsets keeps the real position. A negative uncompressed size means the same
        // as stored.
        places.push_back({file.offset.value_or(offset), stored, file.uncompressed < 0 ? stored : file.uncompressed});
        image.record_offsets.push_back(offset);
        // Reserves a record of the right length in zeros. Offsets in the index point at this
        // record, not at the payload behind it.
        put_zeros(out, static_cast<std::size_t>(record_length(file.method, file.blocks)));
        put_bytes(out, file.payload);
    }

    bytes encoded;
    bytes full;
    // Zero or more is a byte position in the encoded entries. A negative value names a full entry
    // as -(index + 1), so the first is -1 and 0 stays free for the first encoded entry.
    std::vector<std::int32_t> locations;
    std::int32_t full_count = 0;
    for (std::size_t i = 0; i < spec.files.size(); ++i) {
        const pak_file& file = spec.files[i];
        if (file.full_entry) {
            locations.push_back(-(full_count + 1));
            put_full_record(full, places[i].offset, places[i].stored, places[i].uncompressed, file);
            ++full_count;
        } else {
            locations.push_back(static_cast<std::int32_t>(encoded.size()));
            put_encoded(encoded, places[i].offset, places[i].stored, places[i].uncompressed, file);
        }
        // Replaces the location after the entry has been written, so the entry lists and their
        // counts stay intact and only the directory's reference changes.
        if (file.location) locations.back() = *file.location;
    }
    // These add to the full entry count but not to the file count, and no generated location
    // points at them.
    for (std::uint32_t i = 0; i < spec.extra_full_entries; ++i) {
        put_full_record(full, 0, 0, 0, pak_file{});
        ++full_count;
    }

    // Full directory index: directories in order of first appearance.
    std::vector<std::string> directory_order;
    // The map groups files that share a directory even when they are not adjacent in the spec,
    // while directory_order remembers the order that the map's sorting would lose.
    std::map<std::string, std::vector<std::size_t>> by_directory;
    for (std::size_t i = 0; i < spec.files.size(); ++i) {
        auto [slot, added] = by_directory.try_emplace(spec.files[i].directory);
        if (added) directory_order.push_back(spec.files[i].directory);
        slot->second.push_back(i);
    }
    bytes directory;
    put_u32(directory, static_cast<std::uint32_t>(directory_order.size()));
    for (const std::string& name : directory_order) {
        put_fstring(directory, name);
        put_u32(directory, static_cast<std::uint32_t>(by_directory[name].size()));
        for (const std::size_t i : by_directory[name]) {
            // From version 12 names are raw bytes after a plain length, with no terminator and no
            // sign to mark UTF-16.
            if (spec.version >= 12) {
                put_u32(directory, static_cast<std::uint32_t>(spec.files[i].name.size()));
                put_bytes(directory, spec.files[i].name);
            } else {
                put_fstring(directory, spec.files[i].name);
            }
            put_u32(directory, static_cast<std::uint32_t>(locations[i]));
        }
    }

    image.index_offset = static_cast<std::int64_t>(out.size());
    bytes primary;
    put_fstring(primary, spec.mount_point);
    put_u32(primary, static_cast<std::uint32_t>(spec.files.size()));
    put_zeros(primary, 8);
    put_u32(primary, spec.skip_flag ? 1 : 0);
    // The optional block has the same 8 + 8 + 20 bytes as the directory fields below, filled with
    // zeros.
    if (spec.skip_flag) put_zeros(primary, 36);
    // Clearing the flag changes this word only. The directory fields and the directory itself are
    // still written.
    put_u32(primary, spec.full_directory_index ? 1 : 0);
    // The directory starts right after the primary index, whose length is not known yet. The
    // position is remembered and a zero holds the eight bytes until it is.
    const std::size_t directory_fields = primary.size();
    put_i64(primary, 0);
    put_i64(primary, static_cast<std::int64_t>(directory.size()));
    put_zeros(primary, 20);
    put_u32(primary, static_cast<std::uint32_t>(encoded.size()));
    primary.insert(primary.end(), encoded.begin(), encoded.end());
    put_u32(primary, static_cast<std::uint32_t>(full_count));
    primary.insert(primary.end(), full.begin(), full.end());
    bytes directory_offset;
    put_i64(directory_offset, image.index_offset + static_cast<std::int64_t>(primary.size()));
    // Overwrites the placeholder in place, so the primary index keeps the size from which the
    // offset was computed.
    std::memcpy(primary.data() + directory_fields, directory_offset.data(), 8);

    out.insert(out.end(), primary.begin(), primary.end());
    out.insert(out.end(), directory.begin(), directory.end());

    // The footer takes 61 bytes plus 32 per method name. The encryption byte is only a claim,
    // since the index above stays in plain form.
    put_zeros(out, 16);
    out.push_back(spec.encrypted_index ? 1 : 0);
    put_u32(out, spec.magic);
    put_u32(out, spec.version);
    put_i64(out, image.index_offset);
    // Covers the primary index alone. The directory behind it is found through its own offset and
    // size.
    put_i64(out, static_cast<std::int64_t>(primary.size()));
    put_zeros(out, 20);
    for (const std::string& method : spec.methods) put_slot(out, method, 32);
    return image;
}

// Links and string numbers are written unchecked, which lets tests build loops and references past
// the end. Each list is preceded by its own count.
bytes make_utoc_directory_index(const std::string& mount_point, const std::vector<utoc_directory_record>& directories,
                                const std::vector<utoc_file_record>& files, const std::vector<std::string>& strings) {
    bytes out;
    put_fstring(out, mount_point);
    put_u32(out, static_cast<std::uint32_t>(directories.size()));
    for (const auto& d : directories) {
        for (const std::uint32_t value : {d.name, d.first_child, d.next_sibling, d.first_file}) put_u32(out, value);
    }
    put_u32(out, static_cast<std::uint32_t>(files.size()));
    for (const auto& f : files) {
        for (const std::uint32_t value : {f.name, f.next_file, f.chunk}) put_u32(out, value);
    }
    put_u32(out, static_cast<std::uint32_t>(strings.size()));
    for (const std::string& text : strings) put_fstring(out, text);
    return out;
}

namespace {

// Ends a chain of children, siblings or files, and also stands for the missing name of the root.
constexpr std::uint32_t none = 0xFFFFFFFF;

// The tree of the files' directories: children and files appended to the end of their chains.
bytes build_directory_index(const utoc_spec& spec) {
    std::vector<utoc_directory_record> directories{{none, none, none, none}};
    std::vector<utoc_file_record> files;
    std::vector<std::string> strings;
    std::map<std::string, std::uint32_t> string_ids;
    // Stores each text once and returns its position. The candidate number is the list's size
    // before the push, so it is right exactly when the text is new.
    const auto string_id = [&](const std::string& text) {
        auto [slot, added] = string_ids.try_emplace(text, static_cast<std::uint32_t>(strings.size()));
        if (added) strings.push_back(text);
        return slot->second;
    };
    // Keyed by parent and name, so "A/X" and "B/X" get separate records for X.
    std::map<std::pair<std::uint32_t, std::string>, std::uint32_t> children;
    for (std::size_t chunk = 0; chunk < spec.files.size(); ++chunk) {
        const utoc_file& file = spec.files[chunk];
        std::uint32_t current = 0;
        std::size_t start = 0;
        while (start < file.directory.size()) {
            const std::size_t end = file.directory.find('/', start);
            const std::string name = file.directory.substr(start, end - start);
            // "Content/Maps/" yields Content and Maps, and the trailing slash adds no empty level.
            // Without a trailing slash the rest of the text is the last name. A leading slash
            // would create a directory with an empty name.
            start = end == std::string::npos ? file.directory.size() : end + 1;
            auto [slot, added] = children.try_emplace({current, name}, static_cast<std::uint32_t>(directories.size()));
            if (added) {
                directories.push_back({string_id(name), none, none, none});
                // The pointer is taken after push_back, because growing the vector may move its
                // records and leave an earlier pointer dangling.
                std::uint32_t* link = &directories[current].first_child;
                while (*link != none) link = &directories[*link].next_sibling;
                *link = slot->second;
            }
            current = slot->second;
        }
        // The position in spec.files serves as the chunk number. This holds because make_utoc
        // places the named files ahead of the unnamed chunks.
        files.push_back({string_id(file.name), none, static_cast<std::uint32_t>(chunk)});
        std::uint32_t* link = &directories[current].first_file;
        while (*link != none) link = &files[*link].next_file;
        *link = static_cast<std::uint32_t>(files.size() - 1);
    }
    return make_utoc_directory_index(spec.mount_point, directories, files, strings);
}

// Highest byte first, unlike the other numbers here. 0x10000 becomes 00 00 01 00 00, and bits
// above the 40th are dropped.
void put_be40(bytes& out, std::uint64_t value) {
    for (int i = 4; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

bytes make_utoc(const utoc_spec& spec) {
    struct chunk_plan {
        std::uint8_t type;
        std::uint64_t length;
        std::vector<std::uint8_t> methods;
        std::uint32_t stored;
    };
    std::vector<chunk_plan> chunks;
    // Named files must come first to keep the chunk numbers in the directory index valid.
    for (const utoc_file& file : spec.files) chunks.push_back({1, file.length, file.block_methods, file.block_stored});
    for (const utoc_chunk& chunk : spec.unnamed) chunks.push_back({chunk.type, chunk.length, {chunk.method}, chunk.block_stored});

    // A spec may ask for block size 0 to test the reader. The arithmetic then uses 1 to avoid
    // dividing by zero, while the header still carries the 0.
    const std::uint64_t block_size = spec.block_size == 0 ? 1 : spec.block_size;
    bytes ids, ranges, blocks;
    std::uint64_t offset = 0;
    std::uint32_t block_count = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        put_zeros(ids, 11);
        ids.push_back(chunks[i].type);
        // Each chunk starts on a block boundary. With 65,536-byte blocks, a first chunk of 70,000
        // bytes takes two blocks and the next one starts at 131,072. A chunk of length 0 gets no
        // blocks.
        offset = (offset + block_size - 1) / block_size * block_size;
        put_be40(ranges, offset);
        put_be40(ranges, chunks[i].length);
        const std::uint64_t count = (chunks[i].length + block_size - 1) / block_size;
        for (std::uint64_t b = 0; b < count; ++b) {
            put_zeros(blocks, 5);
            for (int k = 0; k < 3; ++k) blocks.push_back(static_cast<std::uint8_t>(chunks[i].stored >> (8 * k)));
            put_zeros(blocks, 3);
            // The methods repeat over the blocks: {1, 0} over three blocks gives 1, 0, 1. A chunk
            // with any length needs at least one method, or this divides by zero.
            blocks.push_back(chunks[i].methods[b % chunks[i].methods.size()]);
            ++block_count;
        }
        offset += chunks[i].length;
    }
    // A directory index given in the spec wins, even when flag 8 is clear. Otherwise flag 8
    // decides between a generated tree and none.
    const bytes directory = spec.directory_index ? *spec.directory_index
                            : (spec.flags & 8)   ? build_directory_index(spec)
                                                 : bytes{};

    bytes out;
    put_bytes(out, spec.magic.substr(0, 16));
    put_zeros(out, 16 - std::min<std::size_t>(16, spec.magic.size()));
    out.push_back(static_cast<std::uint8_t>(spec.version));
    put_zeros(out, 3);
    // The header and block record sizes come from the spec and are not measured, so a test can
    // make them disagree with the real layout.
    put_u32(out, spec.header_size);
    put_u32(out, static_cast<std::uint32_t>(chunks.size()));
    put_u32(out, block_count);
    put_u32(out, spec.block_record_size);
    put_u32(out, static_cast<std::uint32_t>(spec.methods.size()));
    put_u32(out, spec.method_slot);
    put_u32(out, spec.block_size);
    put_u32(out, static_cast<std::uint32_t>(directory.size()));
    put_zeros(out, 28);
    out.push_back(spec.flags);
    put_zeros(out, 3);
    put_u32(out, spec.first_skip);
    put_zeros(out, 8);
    put_u32(out, spec.second_skip);
    put_zeros(out, 44);

    out.insert(out.end(), ids.begin(), ids.end());
    out.insert(out.end(), ranges.begin(), ranges.end());
    // The header holds both skip counts in every version, but the space they announce is written
    // only from version 4 and version 5 on.
    if (spec.version >= 4) put_zeros(out, 4 * static_cast<std::size_t>(spec.first_skip));
    if (spec.version >= 5) put_zeros(out, 4 * static_cast<std::size_t>(spec.second_skip));
    out.insert(out.end(), blocks.begin(), blocks.end());
    for (const std::string& method : spec.methods) put_slot(out, method, spec.method_slot);
    if (spec.flags & 4) {
        put_u32(out, static_cast<std::uint32_t>(spec.extra_h));
        put_zeros(out, 2 * static_cast<std::size_t>(spec.extra_h) + 20 * static_cast<std::size_t>(block_count));
    }
    out.insert(out.end(), directory.begin(), directory.end());
    return out;
}

// Chunks and blocks are independent here, so a test can place ranges that overlap or have no block
// behind them.
bytes make_utoc_raw(const std::vector<utoc_raw_chunk>& chunks, const std::vector<utoc_raw_block>& blocks,
                    std::uint32_t block_size, const std::vector<std::string>& methods, const bytes& directory_index) {
    utoc_spec header;
    header.flags = directory_index.empty() ? 0 : 8;
    header.methods = methods;
    header.block_size = block_size;
    header.directory_index = directory_index;
    bytes out = make_utoc(header);
    // Keeps just the 144-byte header. The methods and directory that make_utoc appended are cut
    // off and written again after the records, while their sizes in the header remain right. The
    // chunk and block counts were 0 and are patched at bytes 24 and 28.
    out.resize(144);
    patch_u32(out, 24, static_cast<std::uint32_t>(chunks.size()));
    patch_u32(out, 28, static_cast<std::uint32_t>(blocks.size()));
    for (const utoc_raw_chunk& chunk : chunks) {
        put_zeros(out, 11);
        out.push_back(chunk.type);
    }
    for (const utoc_raw_chunk& chunk : chunks) {
        put_be40(out, chunk.offset);
        put_be40(out, chunk.length);
    }
    for (const utoc_raw_block& block : blocks) {
        put_zeros(out, 5);
        for (int k = 0; k < 3; ++k) out.push_back(static_cast<std::uint8_t>(block.stored >> (8 * k)));
        put_zeros(out, 3);
        out.push_back(block.method);
    }
    for (const std::string& method : methods) put_slot(out, method, 32);
    out.insert(out.end(), directory_index.begin(), directory_index.end());
    return out;
}

void patch_u32(bytes& data, std::size_t offset, std::uint32_t value) {
    // The bounds-checked access throws when the offset lies past the end, so a wrong position
    // fails the test and does not grow the image.
    for (int i = 0; i < 4; ++i) data.at(offset + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
}

void write_file(const std::filesystem::path& path, const bytes& data) {
    // A bare file name has no parent, and there is no folder to create for it.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // One check covers both steps, because a stream that failed to open stays failed through the
    // write.
    if (!stream) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace pak_test
