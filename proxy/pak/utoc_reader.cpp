#include "pak/utoc_reader.h"

#include <array>
#include <bitset>
#include <cstring>
#include <map>
#include <unordered_map>
#include <set>
#include <utility>

namespace tessaron::pak {

namespace {

constexpr std::uint32_t utoc_none = 0xFFFFFFFF;
constexpr std::uint8_t utoc_flag_encrypted = 2;
constexpr std::uint8_t utoc_flag_extra_section = 4;
constexpr std::uint8_t utoc_flag_directory_index = 8;
// Block records name their method in one byte, so no more names than this are ever looked up.
constexpr std::uint64_t utoc_max_useful_names = 256;

[[noreturn]] void utoc_truncated() { throw ParseError(truncated_message); }

std::uint64_t load_be40(const std::uint8_t* p) {
    std::uint64_t value = 0;
    for (int i = 0; i < 5; ++i) value = (value << 8) | p[i];
    return value;
}

// Block method indexes are one byte, so the methods of a chunk are a set of 256 bits; names are
// looked up only for the sets that get reported.
using MethodSet = std::bitset<256>;

struct ChunkStats {
    std::int64_t bytes = 0;
    std::int64_t stored_bytes = 0;
    MethodSet methods;
};

// Positions of the body's sections and what chunk_stats needs of the header.
struct TocLayout {
    ByteView body;
    std::uint64_t entry_count = 0;
    std::uint64_t block_count = 0;
    std::uint64_t block_size = 1;
    std::int64_t blocks_pos = 0;
    std::vector<std::string> methods;

    ChunkStats chunk_stats(std::uint64_t chunk) const {
        const std::int64_t record = static_cast<std::int64_t>(12 * entry_count + 10 * chunk);
        if (chunk >= entry_count || record + 10 > body.size) utoc_truncated();
        const std::uint64_t offset = load_be40(body.data + record);
        const std::uint64_t length = load_be40(body.data + record + 5);
        ChunkStats stats;
        stats.bytes = static_cast<std::int64_t>(length);
        if (length == 0) return stats;
        const std::uint64_t last = (offset + length - 1) / block_size;
        for (std::uint64_t block = offset / block_size; block <= last; ++block) {
            const std::int64_t at = blocks_pos + 12 * static_cast<std::int64_t>(block);
            if (block >= block_count || at + 12 > body.size) utoc_truncated();
            const std::uint8_t* p = body.data + at;
            stats.stored_bytes += static_cast<std::int64_t>(p[5]) | (static_cast<std::int64_t>(p[6]) << 8) |
                                  (static_cast<std::int64_t>(p[7]) << 16);
            stats.methods.set(p[11]);
        }
        return stats;
    }

    std::set<std::string> method_names(const MethodSet& set) const {
        std::set<std::string> names;
        for (std::size_t i = 0; i < set.size(); ++i) {
            if (set.test(i)) names.insert(compression_name(methods, static_cast<std::uint32_t>(i)));
        }
        return names;
    }
};

std::string join_methods(const std::set<std::string>& methods) {
    if (methods.empty()) return "None";
    std::string out;
    for (const std::string& name : methods) {
        if (!out.empty()) out.push_back(',');
        out += name;
    }
    return out;
}

// Counts every chunk no file names, per type, into the summary; returns their method names.
MethodSet unnamed_chunk_totals(nlohmann::json& summary, const TocLayout& toc, const std::vector<bool>& named,
                               std::uint32_t version) {
    MethodSet methods;
    std::map<std::string, std::array<std::int64_t, 3>> by_type;
    std::array<std::int64_t, 3> totals{0, 0, 0};
    for (std::uint64_t chunk = 0; chunk < toc.entry_count; ++chunk) {
        if (named[chunk]) continue;
        ChunkStats stats = toc.chunk_stats(chunk);
        methods |= stats.methods;
        const std::uint8_t type = toc.body.data[12 * chunk + 11];
        auto& counters = by_type.try_emplace(chunk_type_name(type, version), std::array<std::int64_t, 3>{0, 0, 0}).first->second;
        for (auto* sums : {&counters, &totals}) {
            (*sums)[0] += 1;
            (*sums)[1] += stats.bytes;
            (*sums)[2] += stats.stored_bytes;
        }
    }
    summary["unnamed_chunks"] = totals[0];
    summary["unnamed_bytes"] = totals[1];
    summary["unnamed_stored_bytes"] = totals[2];
    if (!by_type.empty()) {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [name, counters] : by_type) object[name] = counters;
        summary["_unnamed_by_type"] = std::move(object);
    }
    return methods;
}

struct DirectoryRecord {
    std::uint32_t name, first_child, next_sibling, first_file;
};
struct FileRecord {
    std::uint32_t name, next_file, chunk;
};

}  // namespace

std::string chunk_type_name(std::uint8_t type, std::uint32_t version) {
    static constexpr std::array<const char*, 14> names = {
        nullptr,           "ExportBundleData", "BulkData",          "OptionalBulkData", "MemoryMappedBulkData",
        "ScriptObjects",   "ContainerHeader",  "ExternalFile",      "ShaderCodeLibrary", "ShaderCode",
        "PackageStoreEntry", "DerivedData",    "EditorDerivedData", "PackageResource"};
    if (version >= 4 && type >= 1 && type < names.size()) return names[type];
    return "type" + to_decimal(type);
}

std::vector<Entry> read_utoc(std::istream& stream, std::int64_t file_size, nlohmann::json& summary) {
    const Bytes header = read_range(stream, 0, utoc_header_size, file_size);
    if (std::memcmp(header.data(), utoc_magic, 16) != 0) throw ParseError("utoc magic mismatch");
    const ByteView head = view_of(header);
    const std::uint32_t version = header[16];
    summary["version"] = version;
    if (read_u32_at(head, 20) != utoc_header_size || read_u32_at(head, 32) != 12) {
        throw ParseError("utoc header/block size mismatch");
    }
    if (version < utoc_min_version || version > utoc_max_version) {
        throw ParseError("unsupported utoc version " + to_decimal(version) + " (supported " +
                         to_decimal(utoc_min_version) + ".." + to_decimal(utoc_max_version) + ")");
    }
    TocLayout toc;
    toc.entry_count = read_u32_at(head, 24);
    toc.block_count = read_u32_at(head, 28);
    const std::uint64_t name_count = read_u32_at(head, 36);
    const std::uint64_t name_length = read_u32_at(head, 40);
    toc.block_size = read_u32_at(head, 44);
    if (toc.block_size == 0) toc.block_size = 1;
    const std::uint32_t directory_size = read_u32_at(head, 48);
    const std::uint8_t flags = header[80];
    const std::uint64_t first_skip = version >= 4 ? read_u32_at(head, 84) : 0;
    const std::uint64_t second_skip = version >= 5 ? read_u32_at(head, 96) : 0;
    summary["chunk_count"] = toc.entry_count;

    const Bytes body = read_range(stream, utoc_header_size, static_cast<std::uint64_t>(file_size - utoc_header_size), file_size);
    toc.body = view_of(body);
    const auto body_size = static_cast<std::uint64_t>(body.size());
    const std::uint64_t blocks_pos = 22 * toc.entry_count + 4 * (first_skip + second_skip);
    const std::uint64_t names_pos = blocks_pos + 12 * toc.block_count;
    const std::uint64_t names_end = names_pos + name_count * name_length;
    if (22 * toc.entry_count + 12 * toc.block_count > body_size || names_end > body_size) utoc_truncated();
    toc.blocks_pos = static_cast<std::int64_t>(blocks_pos);

    toc.methods.push_back("None");
    for (std::uint64_t i = 0; i < name_count && i < utoc_max_useful_names; ++i) {
        toc.methods.push_back(slot_name(body.data() + names_pos + i * name_length, name_length));
    }
    std::int64_t p = static_cast<std::int64_t>(names_end);
    if (flags & utoc_flag_extra_section) {
        const std::int64_t extra = read_i32_at(toc.body, p);
        p += 4 + 2 * extra + 20 * static_cast<std::int64_t>(toc.block_count);
    }

    if (!(flags & utoc_flag_directory_index) || directory_size == 0) {
        summary["note"] = "no directory index (chunk-only container)";
        MethodSet block_methods;
        for (std::uint64_t block = 0; block < toc.block_count; ++block) {
            block_methods.set(toc.body.data[toc.blocks_pos + 12 * static_cast<std::int64_t>(block) + 11]);
        }
        summary["compression_methods"] = toc.method_names(block_methods);
        unnamed_chunk_totals(summary, toc, std::vector<bool>(toc.entry_count, false), version);
        return {};
    }
    if (flags & utoc_flag_encrypted) {
        summary["index_encrypted"] = true;
        throw ParseError("utoc directory index is encrypted");
    }
    if (p < 0 || p > toc.body.size || static_cast<std::int64_t>(directory_size) > toc.body.size - p) {
        throw ParseError("utoc directory index out of range");
    }

    IndexCursor cursor(sub_view(toc.body, p, directory_size));
    const std::string mount_point = read_fstring(cursor);
    summary["mount_point"] = mount_point;
    const auto read_records = [&cursor](std::int64_t record_size) -> std::pair<const std::uint8_t*, std::int64_t> {
        const std::int64_t count = std::max<std::int32_t>(read_i32(cursor), 0);
        cursor.require(count * record_size);
        const std::uint8_t* first = cursor.data + cursor.pos;
        cursor.pos += count * record_size;
        return {first, count};
    };
    const auto directory_records = read_records(16);
    const auto file_records = read_records(12);
    const std::int64_t directory_count = directory_records.second;
    const std::int64_t file_count = file_records.second;
    std::vector<std::string> strings;
    const std::int32_t string_count = read_i32(cursor);
    for (std::int32_t i = 0; i < string_count; ++i) strings.push_back(read_fstring(cursor));

    const ByteView directories{directory_records.first, directory_count * 16};
    const ByteView files{file_records.first, file_count * 12};
    const auto directory_at = [&](std::uint32_t index) {
        if (index >= directory_count) utoc_truncated();
        const std::int64_t at = 16 * static_cast<std::int64_t>(index);
        return DirectoryRecord{read_u32_at(directories, at), read_u32_at(directories, at + 4),
                               read_u32_at(directories, at + 8), read_u32_at(directories, at + 12)};
    };
    const auto file_at = [&](std::uint32_t index) {
        if (index >= file_count) utoc_truncated();
        const std::int64_t at = 12 * static_cast<std::int64_t>(index);
        return FileRecord{read_u32_at(files, at), read_u32_at(files, at + 4), read_u32_at(files, at + 8)};
    };
    const auto string_at = [&](std::uint32_t index) -> const std::string& {
        if (index >= strings.size()) utoc_truncated();
        return strings[index];
    };

    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(file_count));  // bounded by the directory index's bytes
    std::string full_path;
    std::vector<bool> named(toc.entry_count, false);
    MethodSet container_methods;
    std::unordered_map<MethodSet, std::string> compression_texts;
    const auto chunk_compression = [&](const MethodSet& set) -> const std::string& {
        auto found = compression_texts.find(set);
        if (found == compression_texts.end()) found = compression_texts.emplace(set, join_methods(toc.method_names(set))).first;
        return found->second;
    };
    std::uint64_t path_text = 0;
    // Every directory and file visit spends one unit: a cycle in a corrupt tree runs out.
    std::int64_t budget = directory_count + file_count;
    const auto spend = [&budget] {
        if (budget-- <= 0) utoc_truncated();
    };
    std::vector<std::pair<std::uint32_t, std::string>> stack;
    if (directory_count > 0) stack.emplace_back(0, std::string());
    while (!stack.empty()) {
        auto [directory, parent_path] = std::move(stack.back());
        stack.pop_back();
        while (directory != utoc_none) {
            spend();
            const DirectoryRecord record = directory_at(directory);
            std::string directory_path = parent_path;
            if (record.name != utoc_none) {
                const std::string& name = string_at(record.name);
                if (directory_path.size() + name.size() + 1 > max_entry_path) utoc_truncated();
                directory_path += name + "/";
            }
            for (std::uint32_t file = record.first_file; file != utoc_none;) {
                spend();
                const FileRecord file_record = file_at(file);
                if (file_record.chunk >= toc.entry_count) utoc_truncated();
                named[file_record.chunk] = true;
                const ChunkStats stats = toc.chunk_stats(file_record.chunk);
                container_methods |= stats.methods;
                Entry entry = entry_named(mount_point, directory_path, string_at(file_record.name), full_path, path_text);
                entry.bytes = stats.bytes;
                entry.stored_bytes = stats.stored_bytes;
                entry.compression = chunk_compression(stats.methods);
                entry.encrypted = false;
                entry.data_offset = -1;
                entries.push_back(std::move(entry));
                file = file_record.next_file;
            }
            if (record.first_child != utoc_none) stack.emplace_back(record.first_child, directory_path);
            directory = record.next_sibling;
        }
    }
    container_methods |= unnamed_chunk_totals(summary, toc, named, version);
    summary["compression_methods"] = toc.method_names(container_methods);
    return entries;
}

}  // namespace tessaron::pak
