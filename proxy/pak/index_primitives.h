// The entry model of packaged-build containers and what both index readers share: bounded reads of
// the container file, a cursor over an in-memory index, the engine's serialised strings, the index
// and virtual path forms, and compression method names.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessaron::pak {

// One file of a container.
struct Entry {
    std::string path;        // virtual path, such as /Game/Maps/Arena.umap
    std::string index_path;  // mount point + directory + name as the index records them, normalised
    std::int64_t bytes = 0;
    std::int64_t stored_bytes = 0;
    std::string compression;
    bool encrypted = false;
    std::int64_t data_offset = -1;  // .pak payload offset; -1 for IoStore chunks
    // The container file's path: one copy for all of a container's entries, since a deep build
    // folder repeated in every entry would outgrow the index many times over. Null until the
    // container is read through read_container.
    std::shared_ptr<const std::string> container;

    // The container path, empty while none is set.
    const std::string& container_path() const;
};

struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Largest index section ever loaded: sizes read from a container are not trusted past it.
inline constexpr std::uint64_t max_index_read = 0x20000000;

inline constexpr const char* truncated_message = "index truncated or corrupt";

// Thrown when the containers of one call hold more than its budget allows: the call ends with a
// "too large" answer instead of taking the memory of the machine. Not a ParseError: the container
// may be sound, there is only too much of it.
struct TooLarge : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What one inspection may keep of all the containers it reads: a shared mount point or a deep
// directory chain repeats its text in every entry, so an index of a few kilobytes could expand into
// gigabytes. The readers charge every entry and every byte of text they keep or hold pending (paths,
// the directory walk's pending folders, string tables) to one budget shared by all containers of
// the call.
inline constexpr std::uint64_t default_max_entries = 2000000;
inline constexpr std::uint64_t default_max_text_bytes = std::uint64_t{256} << 20;
// One path may not pass this: no engine path comes near it, and every listing repeats it.
inline constexpr std::size_t max_entry_path = 4096;

class ReadBudget {
public:
    explicit ReadBudget(std::uint64_t max_entries = default_max_entries, std::uint64_t max_text_bytes = default_max_text_bytes)
        : max_entries_(max_entries), max_text_(max_text_bytes) {}
    // One more entry; throws TooLarge past the entry cap.
    void charge_entry();
    // Bytes of text or pending records; throws TooLarge past the byte cap.
    void charge_text(std::uint64_t bytes);
    std::uint64_t entries() const { return entries_; }
    std::uint64_t text_bytes() const { return text_; }
    std::uint64_t max_entries() const { return max_entries_; }
    std::uint64_t max_text_bytes() const { return max_text_; }
    std::uint64_t entries_left() const { return max_entries_ - entries_; }

private:
    std::uint64_t max_entries_;
    std::uint64_t max_text_;
    std::uint64_t entries_ = 0;
    std::uint64_t text_ = 0;
};

// `a` + `b`, and `count` x `size` added to a position: "index truncated or corrupt" when the result
// does not fit in 64 bits or passes `limit`.
std::uint64_t checked_end(std::uint64_t position, std::uint64_t count, std::uint64_t size, std::uint64_t limit);

// An entry named by mount point, directory and file name as an index stores them, with its index
// and virtual paths set; `scratch` is reused between calls. A path longer than max_entry_path is
// "index truncated or corrupt"; the entry and its texts are charged to `budget`.
Entry entry_named(std::string_view mount_point, std::string_view directory, std::string_view file_name,
                  std::string& scratch, ReadBudget& budget);

using Bytes = std::vector<std::uint8_t>;

struct ByteView {
    const std::uint8_t* data = nullptr;
    std::int64_t size = 0;
};

inline ByteView view_of(const Bytes& bytes) { return {bytes.data(), static_cast<std::int64_t>(bytes.size())}; }
// No bounds check: callers check.
inline ByteView sub_view(ByteView view, std::int64_t offset, std::int64_t length) {
    return {view.data + offset, length < 0 ? view.size - offset : length};
}

struct IndexCursor {
    const std::uint8_t* data = nullptr;
    std::int64_t size = 0;
    std::int64_t pos = 0;

    explicit IndexCursor(ByteView view) : data(view.data), size(view.size) {}
    // Throws unless `count` bytes are left at the position.
    void require(std::int64_t count) const;
    void skip(std::int64_t count);
    std::uint8_t read_u8();
    std::uint32_t read_u32();
    std::int64_t read_i64();
};

// Exactly `size` bytes at `offset` of a stream whose end lies at `file_size`.
Bytes read_range(std::istream& stream, std::int64_t offset, std::uint64_t size, std::int64_t file_size);

std::int32_t read_i32(IndexCursor& cursor);
std::int32_t read_i32_at(ByteView view, std::int64_t offset);
std::uint32_t read_u32_at(ByteView view, std::int64_t offset);
std::int64_t read_i64_at(ByteView view, std::int64_t offset);
// The engine's length-prefixed string: positive length Latin-1, negative UTF-16LE, NULs trimmed.
std::string read_fstring(IndexCursor& cursor);
// An index's mount point: "index truncated or corrupt" past max_entry_path, which every entry path
// repeats, so that an index listing no file cannot hand its whole size to the report as one text.
std::string read_mount_point(IndexCursor& cursor);

std::string latin1_to_utf8(std::string_view bytes);
std::string utf16le_to_utf8(std::string_view bytes);
// Invalid sequences become U+FFFD, one per offending lead byte.
std::string sanitize_utf8(std::string_view bytes);
std::string strip_trailing_nuls(std::string text);
void append_utf8(std::string& out, std::uint32_t code_point);

// Backslashes to "/", empty and leading ".." segments dropped.
std::string normalize_index_path(std::string_view path);
// The engine's mounted path (/Game/..., /Engine/..., /<Plugin>/...), or the normalised path.
std::string to_virtual_path(std::string_view path);
// The same for a path that normalize_index_path returned.
std::string virtual_path_of_normal(std::string normal);
std::vector<std::string> split_on(std::string_view text, char separator);

std::string compression_name(const std::vector<std::string>& methods, std::uint32_t index);
// Trimmed, lower case; the Oodle codecs all read "oodle".
std::string normalize_compression_name(std::string_view name);
std::string_view trim_ascii(std::string_view text);
std::string_view strip_slashes(std::string_view text);
std::string to_decimal(std::uint32_t value);
// A method-name slot: up to its first NUL byte, as Latin-1.
std::string slot_name(const std::uint8_t* slot, std::size_t length);

}  // namespace tessaron::pak
