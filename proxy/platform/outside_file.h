// Files the proxy did not write itself (instance files, logs, settings, indexes, source files,
// captures, containers) can be anything a path can name: a pipe with no writer, a device that never
// ends, a file swapped between a check and an open. They are opened only through here: without
// waiting, then checked on the opened handle itself to be a regular file, and read with a byte
// bound. outside_file_posix.cpp and outside_file_win32.cpp open and read; outside_file_common.cpp
// builds the bounded reads on top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The bound for the small files the proxy reads whole (settings, instance files, records): far
// above any real one, small enough to hold in memory.
inline constexpr std::size_t max_outside_text_bytes = std::size_t{16} << 20;

enum class open_status {
    opened,
    missing,      // no such file (or a folder on its way is missing)
    not_regular,  // a folder, a pipe, a device, a socket; a link where links are refused
    failed,       // it exists but could not be opened (permissions, I/O)
};

enum class link_policy { follow, refuse };

// One open regular file, read by position; the size is the one seen when it was opened.
class outside_file {
public:
    outside_file() = default;
    ~outside_file();
    outside_file(outside_file&& other) noexcept;
    outside_file& operator=(outside_file&& other) noexcept;
    outside_file(const outside_file&) = delete;
    outside_file& operator=(const outside_file&) = delete;

    static outside_file open(const std::filesystem::path& path, open_status& status,
                             link_policy links = link_policy::follow);

    bool is_open() const { return handle_ != -1; }
    std::uint64_t size() const { return size_; }
    // Up to `count` bytes at `offset`: the number read, 0 at the end of the file, -1 on an error.
    long long read_at(std::uint64_t offset, char* data, std::size_t count) const;

private:
    void close();
    std::intptr_t handle_ = -1;
    std::uint64_t size_ = 0;
};

// What the path names, found by opening it as above and closing it again: for a reader that must
// hand the path itself to a library (SQLite opens its database file on its own).
open_status regular_file_status(const std::filesystem::path& path, link_policy links = link_policy::follow);

struct outside_read {
    open_status status = open_status::missing;
    std::string bytes;
    // The file held more than was read (the head of a file past the bound, or the part before a tail).
    bool truncated = false;
    bool read_failed = false;  // opened, but a read failed part way
    bool ok() const { return status == open_status::opened && !read_failed; }
};

// The file's first bytes, at most max_bytes of them.
outside_read read_outside_file(const std::filesystem::path& path, std::size_t max_bytes,
                               link_policy links = link_policy::follow);
// The file's last bytes, at most last_bytes of them.
outside_read read_outside_tail(const std::filesystem::path& path, std::size_t last_bytes,
                               link_policy links = link_policy::follow);

// What a list of lines may hold. A kept line costs its text, one byte for its line end and the
// string that holds it, so a file of empty lines is bounded as well as one of long lines.
struct line_bound {
    std::size_t max_bytes = 0;
    std::size_t max_lines = 0;
};
inline constexpr std::size_t line_overhead_bytes = sizeof(std::string) + 1;

// Lines first..last (1-based, inclusive), each without its line break (a carriage return before it
// is kept).
struct outside_lines {
    open_status status = open_status::missing;
    std::vector<std::string> lines;  // the line numbered first, then the following ones
    std::size_t held_bytes = 0;      // what the lines cost against the bound
    bool skip_bound_hit = false;     // the input ran on past max_skipped bytes before reaching `first`
    bool truncated = false;          // stopped at the bound before `last` or the end of the input
    bool read_failed = false;
};

// Cuts bytes fed in pieces into the lines first..last, reading at most max_skipped bytes before the
// first of them and keeping no more than the bound; the last line kept may be cut short.
class line_range_reader {
public:
    line_range_reader(std::int64_t first, std::int64_t last, std::uint64_t max_skipped, line_bound bound);
    // The next bytes; false once no more are wanted (past `last`, or a bound was met).
    bool feed(std::string_view bytes);
    // Ends the input: a last line without a line feed counts, unless the input broke off.
    outside_lines finish(bool input_complete = true);

private:
    bool start_line();
    bool done() const { return stopped_ || number_ > last_; }

    outside_lines result_;
    std::int64_t first_;
    std::int64_t last_;
    std::uint64_t max_skipped_;
    line_bound bound_;
    std::int64_t number_ = 1;
    std::uint64_t skipped_ = 0;
    std::string line_;
    bool in_line_ = false;
    bool stopped_ = false;
};

// The lines first..last of the file, as line_range_reader keeps them.
outside_lines read_outside_lines(const std::filesystem::path& path, std::int64_t first, std::int64_t last,
                                 std::uint64_t max_skipped, line_bound bound);

// A seekable input stream over an outside_file, for readers written against std::istream. A file
// that is no regular one leaves the stream failed, as a missing file leaves an std::ifstream.
class outside_file_stream : public std::istream {
public:
    explicit outside_file_stream(const std::filesystem::path& path, link_policy links = link_policy::follow);
    ~outside_file_stream() override;
    open_status status() const { return status_; }
    std::uint64_t size() const;

private:
    class buffer;
    std::unique_ptr<buffer> buffer_;
    open_status status_ = open_status::missing;
};

}  // namespace platform
