// Writes small .pak and .utoc containers from lists of entries, for tests, the benchmark and fuzz
// seeds: every supported format version, encoded and full entries, compressed blocks, flags.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sstream>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "pak/index_primitives.h"

namespace pak_test {

using bytes = std::vector<std::uint8_t>;

struct pak_file {
    std::string directory;  // as the index stores it, ending in "/" (such as "Content/Maps/")
    std::string name;       // UTF-8
    std::string payload;    // the stored bytes (written after the entry's record)
    std::int64_t uncompressed = -1;  // -1: the payload's size
    std::uint32_t method = 0;
    std::uint32_t blocks = 0;  // with a method other than 0
    bool encrypted = false;
    bool full_entry = false;     // a full entry record (negative location) instead of an encoded one
    bool extra_word = false;     // encoded: the six low bits all set, four more bytes follow
    bool wide_fields = false;    // encoded: int64 fields even where uint32 would do
    std::optional<std::int32_t> location;  // written instead of the real location
    std::optional<std::int64_t> offset;    // written instead of the real record offset
};

struct pak_spec {
    std::uint32_t version = 11;
    std::uint32_t magic = 0x5A6F12E1;
    std::string mount_point = "../../../Arena/";
    std::array<std::string, 5> methods{"Zlib", "Oodle", "", "", ""};
    bool encrypted_index = false;
    bool full_directory_index = true;
    bool skip_flag = false;
    std::vector<pak_file> files;
    std::uint32_t extra_full_entries = 0;  // unreferenced full records after the referenced ones
};

// The container's bytes, and where its payloads start (the offset of each file's entry record).
struct pak_image {
    bytes data;
    std::vector<std::int64_t> record_offsets;
    std::int64_t index_offset = 0;
};
pak_image make_pak(const pak_spec& spec);

struct utoc_file {
    std::string directory;  // below the mount point, ending in "/" (such as "Content/Maps/"), or ""
    std::string name;
    std::uint64_t length = 0;
    std::vector<std::uint8_t> block_methods{0};  // cycled over the chunk's blocks
    std::uint32_t block_stored = 100;            // compressed size of each block
};

struct utoc_chunk {  // a chunk no file names
    std::uint8_t type = 2;
    std::uint64_t length = 0;
    std::uint8_t method = 0;
    std::uint32_t block_stored = 100;
};

struct utoc_spec {
    std::uint32_t version = 8;
    std::string magic = "-==--==--==--==-";
    std::uint32_t header_size = 144;
    std::uint32_t block_record_size = 12;
    std::string mount_point = "../../../";
    std::vector<std::string> methods{"Oodle", "Zlib"};
    std::uint32_t method_slot = 32;  // bytes per method-name slot
    std::uint32_t block_size = 65536;
    std::uint8_t flags = 8;  // 2 encrypted, 4 extra section, 8 directory index
    std::uint32_t first_skip = 0;
    std::uint32_t second_skip = 0;
    std::int32_t extra_h = 3;
    std::vector<utoc_file> files;
    std::vector<utoc_chunk> unnamed;
    std::optional<bytes> directory_index;  // written instead of the one built from `files`
};
bytes make_utoc(const utoc_spec& spec);

// Pieces of a directory index, for hand-made trees.
struct utoc_directory_record {
    std::uint32_t name, first_child, next_sibling, first_file;
};
struct utoc_file_record {
    std::uint32_t name, next_file, chunk;
};
bytes make_utoc_directory_index(const std::string& mount_point, const std::vector<utoc_directory_record>& directories,
                                const std::vector<utoc_file_record>& files, const std::vector<std::string>& strings);

// A table of contents made of exactly these chunk records and block records, with no directory
// index unless one is given (flag 8 then): chunks may overlap and share blocks as no packer lays
// them out, which the writer above never does.
struct utoc_raw_chunk {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint8_t type = 2;
};
struct utoc_raw_block {
    std::uint32_t stored = 0;
    std::uint8_t method = 0;
};
bytes make_utoc_raw(const std::vector<utoc_raw_chunk>& chunks, const std::vector<utoc_raw_block>& blocks,
                    std::uint32_t block_size, const std::vector<std::string>& methods, const bytes& directory_index = {});

// Overwrites the little-endian 32-bit value at `offset` (a header field of a container).
void patch_u32(bytes& data, std::size_t offset, std::uint32_t value);

void put_u32(bytes& out, std::uint32_t value);
void put_i64(bytes& out, std::int64_t value);
// The engine's serialised string: 8-bit when ASCII, else UTF-16LE with a negative length.
void put_fstring(bytes& out, const std::string& utf8);

void write_file(const std::filesystem::path& path, const bytes& data);

// A fresh folder under the system's temporary folder, removed with everything in it.
using scratch_folder = e2e::temp_folder;

// What one index reader made of some bytes: its entries, the summary it wrote and its parse error.
struct reader_outcome {
    std::vector<tessaron::pak::Entry> entries;
    nlohmann::json summary = nlohmann::json::object();
    std::string error;
};

template <class Reader>
reader_outcome read_with(Reader reader, const bytes& data) {
    reader_outcome outcome;
    std::istringstream stream(std::string(data.begin(), data.end()));
    try {
        outcome.entries = reader(stream, static_cast<std::int64_t>(data.size()), outcome.summary);
    } catch (const tessaron::pak::ParseError& error) {
        outcome.error = error.what();
    }
    return outcome;
}

}  // namespace pak_test
