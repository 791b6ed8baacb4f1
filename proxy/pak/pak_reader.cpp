#include "pak/pak_reader.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace tessaron::pak {

namespace {

struct EntryLocation {
    std::int64_t offset = 0;
    std::int64_t uncompressed_size = 0;
    std::int64_t stored_size = 0;
    std::uint32_t method_index = 0;
    std::uint32_t block_count = 0;
    bool encrypted = false;
};

// A full entry record of the primary index.
EntryLocation read_pak_entry(IndexCursor& cursor) {
    EntryLocation location;
    location.offset = cursor.read_i64();
    location.stored_size = cursor.read_i64();
    location.uncompressed_size = cursor.read_i64();
    location.method_index = cursor.read_u32();
    cursor.skip(20);
    if (location.method_index != 0) {
        location.block_count = cursor.read_u32();
        cursor.skip(16 * static_cast<std::int64_t>(location.block_count));
    }
    location.encrypted = (cursor.read_u8() & 1) != 0;
    cursor.skip(4);
    return location;
}

// A bit-packed entry at `offset` of the encoded-entries block.
EntryLocation decode_encoded_entry(ByteView block, std::int64_t offset) {
    IndexCursor cursor(block);
    cursor.pos = offset;
    const std::uint32_t word = cursor.read_u32();
    if ((word & 0x3F) == 0x3F) cursor.skip(4);
    const auto read_sized = [&cursor](bool as_u32) -> std::int64_t {
        return as_u32 ? static_cast<std::int64_t>(cursor.read_u32()) : cursor.read_i64();
    };
    EntryLocation location;
    location.method_index = (word >> 23) & 0x3F;
    location.encrypted = (word & (1u << 22)) != 0;
    location.offset = read_sized((word & (1u << 31)) != 0);
    location.uncompressed_size = read_sized((word & (1u << 30)) != 0);
    if (location.method_index != 0) {
        location.block_count = (word >> 6) & 0xFFFF;
        location.stored_size = read_sized((word & (1u << 29)) != 0);
    } else {
        location.stored_size = location.uncompressed_size;
    }
    return location;
}

// The payload follows the entry's own record; an offset that is negative or leaves no room for the
// record inside 64 bits is no file offset.
std::int64_t payload_offset(const EntryLocation& location) {
    const std::int64_t record = location.method_index == 0 ? 53 : 57 + 16 * static_cast<std::int64_t>(location.block_count);
    if (location.offset < 0 || location.offset > INT64_MAX - record) throw ParseError(truncated_message);
    return location.offset + record;
}

std::string read_v12_file_name(IndexCursor& cursor) {
    const std::int32_t length = read_i32(cursor);
    if (length < 1) return {};
    cursor.require(length);
    const std::string_view bytes(reinterpret_cast<const char*>(cursor.data + cursor.pos), static_cast<std::size_t>(length));
    cursor.pos += length;
    return sanitize_utf8(bytes);
}

}  // namespace

std::vector<Entry> read_pak(std::istream& stream, std::int64_t file_size, nlohmann::json& summary) {
    ReadBudget budget;
    return read_pak(stream, file_size, summary, budget);
}

std::vector<Entry> read_pak(std::istream& stream, std::int64_t file_size, nlohmann::json& summary, ReadBudget& budget) {
    if (file_size < pak_footer_size) throw ParseError("file too small for a pak footer");
    const Bytes footer = read_range(stream, file_size - pak_footer_size, pak_footer_size, file_size);
    const ByteView footer_view = view_of(footer);
    if (read_u32_at(footer_view, 17) != pak_magic) throw ParseError("pak footer magic not found (pre-4.26 or not a pak)");
    const std::uint32_t version = read_u32_at(footer_view, 21);
    summary["version"] = version;
    if (version < pak_min_version || version > pak_max_version) {
        throw ParseError("unsupported pak version " + to_decimal(version) + " (supported " + to_decimal(pak_min_version) +
                         ".." + to_decimal(pak_max_version) + ")");
    }
    std::vector<std::string> methods{"None"};
    for (int slot = 0; slot < 5; ++slot) methods.push_back(slot_name(footer.data() + 61 + 32 * slot, 32));

    if (footer[16] != 0) {
        summary["index_encrypted"] = true;
        throw ParseError("pak index is encrypted");
    }

    const std::int64_t index_offset = read_i64_at(footer_view, 25);
    const std::int64_t index_size = read_i64_at(footer_view, 33);
    if (index_size < 0) throw ParseError("index offset/size out of range");
    const Bytes index = read_range(stream, index_offset, static_cast<std::uint64_t>(index_size), file_size);
    IndexCursor cursor(view_of(index));
    const std::string mount_point = read_mount_point(cursor);
    summary["mount_point"] = mount_point;
    const std::int32_t stated_files = read_i32(cursor);  // the packer's file count, only a reservation hint
    cursor.skip(8);
    if (read_i32(cursor) != 0) cursor.skip(36);
    if (read_i32(cursor) == 0) throw ParseError("pak has no full directory index (built without it)");
    const std::int64_t directory_offset = cursor.read_i64();
    const std::int64_t directory_size = cursor.read_i64();
    cursor.skip(20);
    const std::int32_t encoded_size = read_i32(cursor);
    if (encoded_size < 0) throw ParseError(truncated_message);
    cursor.require(encoded_size);
    const ByteView encoded = sub_view(view_of(index), cursor.pos, encoded_size);
    cursor.pos += encoded_size;
    std::vector<EntryLocation> full_entries;
    const std::int32_t full_count = read_i32(cursor);
    for (std::int32_t i = 0; i < full_count; ++i) full_entries.push_back(read_pak_entry(cursor));

    if (directory_size < 0) throw ParseError("index offset/size out of range");
    const Bytes directory = read_range(stream, directory_offset, static_cast<std::uint64_t>(directory_size), file_size);
    if (directory.size() < 4) throw ParseError(truncated_message);
    IndexCursor walk(view_of(directory));

    std::vector<Entry> entries;
    // Every file record takes at least 8 bytes, so this never reserves past the index read, nor
    // past what the call may still keep.
    entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
        {static_cast<std::uint64_t>(std::max(stated_files, 0)), directory.size() / 8, budget.entries_left()})));
    std::string full_path;
    std::set<std::string> used_methods;
    std::map<std::uint32_t, std::string> method_names;  // by method index, each looked up once
    const std::int32_t directory_count = read_i32(walk);
    for (std::int32_t d = 0; d < directory_count; ++d) {
        const std::string directory_name = read_fstring(walk);
        const std::int32_t file_count = read_i32(walk);
        for (std::int32_t f = 0; f < file_count; ++f) {
            const std::string file_name = version >= 12 ? read_v12_file_name(walk) : read_fstring(walk);
            const std::int32_t location_value = read_i32(walk);
            // The engine writes INT32_MIN for an entry it dropped: skip that file, keep the container.
            if (location_value == INT32_MIN) continue;
            EntryLocation location;
            if (location_value < 0) {
                const auto full_index = static_cast<std::size_t>(-(static_cast<std::int64_t>(location_value) + 1));
                if (full_index >= full_entries.size()) throw ParseError(truncated_message);
                location = full_entries[full_index];
            } else {
                location = decode_encoded_entry(encoded, location_value);
            }
            auto named = method_names.find(location.method_index);
            if (named == method_names.end()) {
                std::string method = compression_name(methods, location.method_index);
                if (method.empty()) method = "#" + to_decimal(location.method_index);
                used_methods.insert(method);
                named = method_names.emplace(location.method_index, std::move(method)).first;
            }

            Entry entry = entry_named(mount_point, directory_name, file_name, full_path, budget);
            entry.bytes = location.uncompressed_size;
            entry.stored_bytes = location.stored_size;
            entry.compression = named->second;
            budget.charge_text(entry.compression.size());
            entry.encrypted = location.encrypted;
            entry.data_offset = payload_offset(location);
            entries.push_back(std::move(entry));
        }
    }
    summary["compression_methods"] = used_methods;
    return entries;
}

}  // namespace tessaron::pak
