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
// Packers write 32-byte method-name slots; every chunk's compression text repeats the names, so a
// slot length from a hostile header must not turn a file of megabytes into gigabytes of text.
constexpr std::uint64_t utoc_max_method_name_length = 64;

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

// Positions of the body's sections and what the chunk statistics need of the header.
struct TocLayout {
    ByteView body;
    std::uint64_t entry_count = 0;
    std::uint64_t block_count = 0;
    std::uint64_t block_size = 1;
    std::int64_t blocks_pos = 0;
    std::vector<std::string> methods;

    // Offset and length of a chunk; its record lies inside the body (checked with the sections).
    std::pair<std::uint64_t, std::uint64_t> chunk_extent(std::uint64_t chunk) const {
        const std::uint8_t* record = body.data + 12 * entry_count + 10 * chunk;
        return {load_be40(record), load_be40(record + 5)};
    }
    const std::uint8_t* block_record(std::uint64_t block) const { return body.data + blocks_pos + 12 * block; }

    std::set<std::string> method_names(const MethodSet& set) const {
        std::set<std::string> names;
        for (std::size_t i = 0; i < set.size(); ++i) {
            if (set.test(i)) names.insert(compression_name(methods, static_cast<std::uint32_t>(i)));
        }
        return names;
    }
};

// The statistics of every chunk, computed in one pass over the blocks: chunks may span (and share)
// any run of blocks, so walking each chunk's blocks would cost chunks x blocks on a hostile table.
// Stored sizes come from prefix sums; the methods of a block run from a sweep that keeps, for each
// method, the last block that used it, in a list ordered by that block: the methods of the blocks
// first..last are then the head of the list down to the first method last seen before `first`.
class ChunkTable {
public:
    explicit ChunkTable(const TocLayout& toc) {
        const std::uint64_t chunks = toc.entry_count;
        lengths_.resize(chunks);
        stored_.assign(chunks, 0);
        set_of_.assign(chunks, 0);
        sets_.emplace_back();  // set 0: no blocks
        std::vector<std::int64_t> stored_before(toc.block_count + 1, 0);
        for (std::uint64_t block = 0; block < toc.block_count; ++block) {
            const std::uint8_t* p = toc.block_record(block);
            const std::int64_t stored = static_cast<std::int64_t>(p[5]) | (static_cast<std::int64_t>(p[6]) << 8) |
                                        (static_cast<std::int64_t>(p[7]) << 16);
            stored_before[block + 1] = stored_before[block] + stored;
        }
        // Chunks grouped by their last block, as singly linked lists.
        constexpr std::uint32_t none = 0xFFFFFFFF;
        std::vector<std::uint32_t> ending_at(toc.block_count, none);
        std::vector<std::uint32_t> next_ending(chunks, none);
        std::vector<std::uint64_t> first_block(chunks, 0);
        for (std::uint64_t chunk = 0; chunk < chunks; ++chunk) {
            const auto [offset, length] = toc.chunk_extent(chunk);
            lengths_[chunk] = static_cast<std::int64_t>(length);
            if (length == 0) continue;
            const std::uint64_t first = offset / toc.block_size;
            const std::uint64_t last = (offset + length - 1) / toc.block_size;
            if (last >= toc.block_count) utoc_truncated();
            first_block[chunk] = first;
            stored_[chunk] = stored_before[last + 1] - stored_before[first];
            next_ending[chunk] = ending_at[last];
            ending_at[last] = static_cast<std::uint32_t>(chunk);
        }
        stored_before = {};

        std::array<std::uint64_t, 256> last_seen{};
        std::array<int, 256> newer{}, older{};
        int newest = -1;
        std::array<bool, 256> listed{};
        std::unordered_map<MethodSet, std::uint32_t> interned{{MethodSet(), 0}};
        for (std::uint64_t block = 0; block < toc.block_count; ++block) {
            const int method = toc.block_record(block)[11];
            if (listed[method]) {  // unlink before moving to the front
                if (newer[method] >= 0) older[newer[method]] = older[method];
                if (older[method] >= 0) newer[older[method]] = newer[method];
                if (newest == method) newest = older[method];
            }
            listed[method] = true;
            last_seen[method] = block;
            newer[method] = -1;
            older[method] = newest;
            if (newest >= 0) newer[newest] = method;
            newest = method;
            for (std::uint32_t chunk = ending_at[block]; chunk != none; chunk = next_ending[chunk]) {
                MethodSet set;
                for (int m = newest; m >= 0 && last_seen[m] >= first_block[chunk]; m = older[m]) set.set(m);
                const auto found = interned.try_emplace(set, static_cast<std::uint32_t>(sets_.size()));
                if (found.second) sets_.push_back(set);
                set_of_[chunk] = found.first->second;
            }
        }
    }

    ChunkStats stats(std::uint64_t chunk) const {
        return {lengths_[chunk], stored_[chunk], sets_[set_of_[chunk]]};
    }

private:
    std::vector<std::int64_t> lengths_;
    std::vector<std::int64_t> stored_;
    std::vector<std::uint32_t> set_of_;
    std::vector<MethodSet> sets_;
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
MethodSet unnamed_chunk_totals(nlohmann::json& summary, const TocLayout& toc, const ChunkTable& table,
                               const std::vector<bool>& named, std::uint32_t version) {
    MethodSet methods;
    std::map<std::string, std::array<std::int64_t, 3>> by_type;
    std::array<std::int64_t, 3> totals{0, 0, 0};
    for (std::uint64_t chunk = 0; chunk < toc.entry_count; ++chunk) {
        if (named[chunk]) continue;
        const ChunkStats stats = table.stats(chunk);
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
    ReadBudget budget;
    return read_utoc(stream, file_size, summary, budget);
}

std::vector<Entry> read_utoc(std::istream& stream, std::int64_t file_size, nlohmann::json& summary, ReadBudget& budget) {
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
    // Every section, the skipped lists included, must end inside the body; counts from the header
    // are multiplied and added only where the result is known to fit.
    const auto body_size = static_cast<std::uint64_t>(body.size());
    const std::uint64_t records_end = checked_end(checked_end(0, toc.entry_count, 12, body_size), toc.entry_count, 10, body_size);
    const std::uint64_t blocks_pos = checked_end(checked_end(records_end, first_skip, 4, body_size), second_skip, 4, body_size);
    const std::uint64_t names_pos = checked_end(blocks_pos, toc.block_count, 12, body_size);
    if (name_length > utoc_max_method_name_length) utoc_truncated();
    const std::uint64_t names_end = checked_end(names_pos, name_count, name_length, body_size);
    toc.blocks_pos = static_cast<std::int64_t>(blocks_pos);

    toc.methods.push_back("None");
    for (std::uint64_t i = 0; i < name_count && i < utoc_max_useful_names; ++i) {
        toc.methods.push_back(slot_name(body.data() + names_pos + i * name_length, name_length));
        budget.charge_text(sizeof(std::string) + toc.methods.back().size());
    }
    std::int64_t p = static_cast<std::int64_t>(names_end);
    if (flags & utoc_flag_extra_section) {
        const std::int64_t extra = read_i32_at(toc.body, p);
        p += 4 + 2 * extra + 20 * static_cast<std::int64_t>(toc.block_count);
    }

    if (!(flags & utoc_flag_directory_index) || directory_size == 0) {
        summary["note"] = "no directory index (chunk-only container)";
        MethodSet block_methods;
        for (std::uint64_t block = 0; block < toc.block_count; ++block) block_methods.set(toc.block_record(block)[11]);
        summary["compression_methods"] = toc.method_names(block_methods);
        const ChunkTable table(toc);
        unnamed_chunk_totals(summary, toc, table, std::vector<bool>(toc.entry_count, false), version);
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
    const std::string mount_point = read_mount_point(cursor);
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
    for (std::int32_t i = 0; i < string_count; ++i) {
        strings.push_back(read_fstring(cursor));
        budget.charge_text(sizeof(std::string) + strings.back().size());
    }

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

    const ChunkTable table(toc);
    std::vector<Entry> entries;
    // Bounded by the directory index's bytes and by what the call may still keep.
    entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(file_count), budget.entries_left())));
    std::string full_path;
    std::vector<bool> named(toc.entry_count, false);
    MethodSet container_methods;
    std::unordered_map<MethodSet, std::string> compression_texts;
    const auto chunk_compression = [&](const MethodSet& set) -> const std::string& {
        auto found = compression_texts.find(set);
        if (found == compression_texts.end()) found = compression_texts.emplace(set, join_methods(toc.method_names(set))).first;
        return found->second;
    };
    // Every directory and file visit spends one unit: a cycle in a corrupt tree runs out.
    std::int64_t visits = directory_count + file_count;
    const auto spend = [&visits] {
        if (visits-- <= 0) utoc_truncated();
    };
    // The path of every directory visited is text the walk builds, and pending ones wait on the
    // stack: both are charged like the paths of entries.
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
            budget.charge_text(sizeof(decltype(stack)::value_type) + directory_path.size());
            for (std::uint32_t file = record.first_file; file != utoc_none;) {
                spend();
                const FileRecord file_record = file_at(file);
                if (file_record.chunk >= toc.entry_count) utoc_truncated();
                named[file_record.chunk] = true;
                const ChunkStats stats = table.stats(file_record.chunk);
                container_methods |= stats.methods;
                Entry entry = entry_named(mount_point, directory_path, string_at(file_record.name), full_path, budget);
                entry.bytes = stats.bytes;
                entry.stored_bytes = stats.stored_bytes;
                entry.compression = chunk_compression(stats.methods);
                budget.charge_text(entry.compression.size());
                entry.encrypted = false;
                entry.data_offset = -1;
                entries.push_back(std::move(entry));
                file = file_record.next_file;
            }
            if (record.first_child != utoc_none) stack.emplace_back(record.first_child, directory_path);
            directory = record.next_sibling;
        }
    }
    container_methods |= unnamed_chunk_totals(summary, toc, table, named, version);
    summary["compression_methods"] = toc.method_names(container_methods);
    return entries;
}

}  // namespace tessaron::pak
