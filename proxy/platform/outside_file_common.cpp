// The bounded reads of outside files, built on outside_file's positioned reads.
#include <algorithm>
#include <cstdint>
#include <ios>
#include <string_view>
#include <utility>

#include "platform/outside_file.h"

namespace platform {

namespace {

// Each reader here opens its path through outside_file::open, hands back the status that gave, and
// loops over read_at with an offset it keeps itself, because one call may return fewer bytes than
// asked. Heads and tails of a file land in one string. Line ranges pass chunk by chunk through
// line_range_reader, whose feed says when to stop and whose finish then gives up the result. The
// stream class puts the same positioned reads behind a std::streambuf. A file that does not open
// yields an empty result, or a failed stream, with the status telling why.
constexpr std::size_t outside_chunk_bytes = 64 * 1024;

}  // namespace

// Only close() differs between the platforms; owning and moving the handle is the same on both.
outside_file::~outside_file() { close(); }

// The source is left with -1, so its destructor closes nothing and the handle has one owner.
outside_file::outside_file(outside_file&& other) noexcept : handle_(other.handle_), size_(other.size_) {
    other.handle_ = -1;
}

// Closes the handle held so far before taking the other one; without the self check, assigning an
// object to itself would close the very handle it keeps.
outside_file& outside_file::operator=(outside_file&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        size_ = other.size_;
        other.handle_ = -1;
    }
    return *this;
}

open_status regular_file_status(const std::filesystem::path& path, link_policy links) {
    open_status status = open_status::missing;
    // The returned file is a temporary, so its handle is closed again at the end of this
    // statement; only the status stays.
    outside_file::open(path, status, links);
    return status;
}

outside_read read_outside_file(const std::filesystem::path& path, std::size_t max_bytes, link_policy links) {
    outside_read result;
    const outside_file file = outside_file::open(path, result.status, links);
    if (!file.is_open()) return result;
    // The size seen at open only sizes the buffer: the file may grow or shrink while it is read.
    result.bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), max_bytes)));
    char chunk[outside_chunk_bytes];
    std::uint64_t offset = 0;
    // With max_bytes at 100000 the first full read takes 65536 bytes and the next asks for 34464.
    // A bound of 0 skips the loop and leaves the probe below to tell whether the file holds
    // anything.
    while (result.bytes.size() < max_bytes) {
        const std::size_t wanted = std::min(sizeof(chunk), max_bytes - result.bytes.size());
        const long long got = file.read_at(offset, chunk, wanted);
        if (got < 0) {
            result.read_failed = true;
            return result;
        }
        // The end came before the bound, so truncated stays false and no probe is needed.
        if (got == 0) return result;
        result.bytes.append(chunk, static_cast<std::size_t>(got));
        offset += static_cast<std::uint64_t>(got);
    }
    // One byte past the bound tells a file of exactly max_bytes from a longer one.
    char probe = 0;
    result.truncated = file.read_at(offset, &probe, 1) > 0;
    return result;
}

outside_read read_outside_tail(const std::filesystem::path& path, std::size_t last_bytes, link_policy links) {
    outside_read result;
    const outside_file file = outside_file::open(path, result.status, links);
    if (!file.is_open()) return result;
    const std::uint64_t size = file.size();
    // The window is fixed by the size seen at open: of 100 bytes with last_bytes 30, start is 70
    // and bytes 70 to 99 are read. A file shorter than last_bytes is read from 0.
    const std::uint64_t start = size > last_bytes ? size - last_bytes : 0;
    result.truncated = start > 0;
    result.bytes.resize(static_cast<std::size_t>(size - start));
    std::size_t filled = 0;
    while (filled < result.bytes.size()) {
        const long long got = file.read_at(start + filled, result.bytes.data() + filled, result.bytes.size() - filled);
        if (got < 0) {
            result.read_failed = true;
            break;
        }
        if (got == 0) break;  // the file shrank since it was opened
        filled += static_cast<std::size_t>(got);
    }
    // Drops the zero bytes that resize put in and no read replaced, after a failure as well as
    // after a shrink.
    result.bytes.resize(filled);
    return result;
}

line_range_reader::line_range_reader(std::int64_t first, std::int64_t last, std::uint64_t max_skipped, line_bound bound)
    : first_(std::max<std::int64_t>(first, 1)), last_(last), max_skipped_(max_skipped), bound_(bound) {}

// Pays for one more kept line before any of its text; false when the bound has no room for it.
bool line_range_reader::start_line() {
    // held_bytes never passes max_bytes, so the unsigned subtraction cannot wrap. The line count
    // needs no allowance for an unfinished line, since feed calls this only when none is open.
    if (result_.lines.size() == bound_.max_lines || bound_.max_bytes - result_.held_bytes < line_overhead_bytes) {
        result_.truncated = true;
        stopped_ = true;
        return false;
    }
    result_.held_bytes += line_overhead_bytes;
    in_line_ = true;
    return true;
}

// Takes one piece per turn, up to a line feed or the end of the input. A line that spans two calls
// waits in line_ with in_line_ set, so its overhead is paid once.
bool line_range_reader::feed(std::string_view bytes) {
    while (!bytes.empty() && !done()) {
        const std::size_t feed = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, feed);
        const std::size_t used = feed == std::string_view::npos ? bytes.size() : feed + 1;
        if (number_ < first_) {
            skipped_ += used;
            if (skipped_ > max_skipped_) {
                result_.skip_bound_hit = true;
                stopped_ = true;
                return false;
            }
        } else {
            // A line is opened only when a byte of it arrives, if just its line feed, so input
            // ending in a line feed yields no empty line after it.
            if (!in_line_ && !start_line()) return false;
            const std::size_t room = bound_.max_bytes - result_.held_bytes;
            // With room for 5 bytes, "abcdefgh" is kept as "abcde". A piece that fits exactly is
            // no overflow. Clearing in_line_ keeps finish from adding the cut line a second time.
            if (piece.size() > room) {
                line_.append(piece.substr(0, room));
                result_.held_bytes += room;
                result_.lines.push_back(std::move(line_));
                line_.clear();
                in_line_ = false;
                result_.truncated = true;
                stopped_ = true;
                return false;
            }
            result_.held_bytes += piece.size();
            line_.append(piece);
            if (feed != std::string_view::npos) {
                result_.lines.push_back(std::move(line_));
                line_.clear();
                in_line_ = false;
            }
        }
        if (feed != std::string_view::npos) ++number_;
        bytes.remove_prefix(used);
    }
    return !done();
}

// Moves the result out, so call it once, after the last feed. When the input broke off, the
// unfinished line is dropped, though its cost remains in held_bytes.
outside_lines line_range_reader::finish(bool input_complete) {
    // The last line of input that does not end in a line feed.
    if (in_line_ && input_complete) result_.lines.push_back(std::move(line_));
    in_line_ = false;
    line_.clear();
    return std::move(result_);
}

outside_lines read_outside_lines(const std::filesystem::path& path, std::int64_t first, std::int64_t last,
                                 std::uint64_t max_skipped, line_bound bound) {
    open_status status = open_status::missing;
    const outside_file file = outside_file::open(path, status, link_policy::follow);
    line_range_reader reader(first, last, max_skipped, bound);
    bool read_failed = false;
    char chunk[outside_chunk_bytes];
    std::uint64_t offset = 0;
    while (file.is_open()) {
        const long long got = file.read_at(offset, chunk, sizeof(chunk));
        // The status stays opened; lines completed before the failure are still returned, and
        // read_failed marks the break.
        if (got < 0) read_failed = true;
        if (got <= 0) break;
        offset += static_cast<std::uint64_t>(got);
        if (!reader.feed(std::string_view(chunk, static_cast<std::size_t>(got)))) break;
    }
    outside_lines result = reader.finish(!read_failed);
    result.status = status;
    result.read_failed = read_failed;
    return result;
}

// ---- outside_file_stream ----------------------------------------------------------------------

class outside_file_stream::buffer : public std::streambuf {
public:
    explicit buffer(outside_file file) : file_(std::move(file)) {}
    std::uint64_t size() const { return file_.size(); }

protected:
    // Refills the whole buffer from next_. At the end or on a read error the pointers and start_
    // stay as they were, so the position seekoff works out remains right; the stream sees both
    // cases as end of file.
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const long long got = file_.read_at(next_, data_, sizeof(data_));
        if (got <= 0) return traits_type::eof();
        start_ = next_;
        next_ += static_cast<std::uint64_t>(got);
        setg(data_, data_, data_ + got);
        return traits_type::to_int_type(*gptr());
    }

    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
        // The reader's position, not that of the next read: with start_ at 65536 and 10 bytes
        // consumed it is 65546, while next_ may be far ahead.
        const std::int64_t current = static_cast<std::int64_t>(start_) + (gptr() - eback());
        std::int64_t base = 0;
        if (dir == std::ios_base::cur) base = current;
        if (dir == std::ios_base::end) base = static_cast<std::int64_t>(file_.size());
        return seek_to(base, off);
    }

    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
        return seek_to(0, off_type(pos));
    }

private:
    // Each seek empties the get area, even one that only asks for the position, so the next read
    // fetches from target again. A target past the end is accepted and shows as end of file on
    // that read.
    pos_type seek_to(std::int64_t base, off_type off) {
        const std::int64_t target = base + static_cast<std::int64_t>(off);
        if (target < 0 || (off > 0 && target < base)) return pos_type(off_type(-1));
        start_ = next_ = static_cast<std::uint64_t>(target);
        setg(data_, data_, data_);
        return pos_type(off_type(target));
    }

    outside_file file_;
    char data_[outside_chunk_bytes];
    std::uint64_t start_ = 0;  // file offset of data_[0]
    std::uint64_t next_ = 0;   // file offset of the next read
};

outside_file_stream::outside_file_stream(const std::filesystem::path& path, link_policy links)
    : std::istream(nullptr) {
    outside_file file = outside_file::open(path, status_, links);
    if (!file.is_open()) {
        setstate(std::ios_base::failbit);
        return;
    }
    buffer_ = std::make_unique<buffer>(std::move(file));
    rdbuf(buffer_.get());
}

// Defined here, where buffer is a complete type, because the unique_ptr has to delete it.
outside_file_stream::~outside_file_stream() = default;

std::uint64_t outside_file_stream::size() const { return buffer_ ? buffer_->size() : 0; }

}  // namespace platform
