// The one way the proxy opens files it did not write: pipes, devices, folders and swapped files
// are refused without waiting, and every read stops at its bound.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/outside_file.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::link_policy;
using platform::open_status;

// GoogleTest builds a new fixture object for each test, so dir_ is constructed anew every time.
// Several tests create a pipe called "fifo", and mkfifo fails on a name that exists, so they rely
// on not sharing a directory.
class OutsideFileTest : public ::testing::Test {
protected:
    fs::path at(const std::string& name) const { return dir_.path() / name; }
    void write(const std::string& name, const std::string& text) const { dir_.write(name, text); }
    test_support::temp_dir dir_;
};

TEST_F(OutsideFileTest, OnlyRegularFilesOpenAndNothingWaits) {
    write("plain.txt", "hello");
    // Nothing ever opens this pipe for writing, so a plain blocking open for reading would hang
    // the test instead of failing it.
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", at("zero-link"));
    // A link to a good file is what tells the two link policies apart: the same name opens under
    // follow and is not_regular under refuse.
    fs::create_symlink(at("plain.txt"), at("plain-link"));
    fs::create_directory(at("folder"));
    struct row {
        const char* name;
        link_policy links;
        open_status expected;
    };
    // A path that runs through a regular file, "plain.txt/below", counts as missing just like an
    // absent name or an absent folder. A link is judged by its target under follow, so zero-link
    // is refused for being a device, not for being a link.
    const row rows[] = {
        {"plain.txt", link_policy::follow, open_status::opened},
        {"plain-link", link_policy::follow, open_status::opened},
        {"plain-link", link_policy::refuse, open_status::not_regular},
        {"fifo", link_policy::follow, open_status::not_regular},
        {"zero-link", link_policy::follow, open_status::not_regular},
        {"folder", link_policy::follow, open_status::not_regular},
        {"missing.txt", link_policy::follow, open_status::missing},
        {"folder/missing/deeper.txt", link_policy::follow, open_status::missing},
        {"plain.txt/below", link_policy::follow, open_status::missing},
    };
    for (const row& each : rows) {
        SCOPED_TRACE(each.name);
        // The status check and the read must agree on every row, so a caller gets the same verdict
        // from either.
        EXPECT_EQ(platform::regular_file_status(at(each.name), each.links), each.expected);
        const auto read = platform::read_outside_file(at(each.name), 1024, each.links);
        EXPECT_EQ(read.status, each.expected);
        EXPECT_EQ(read.ok(), each.expected == open_status::opened);
        if (each.expected != open_status::opened) EXPECT_TRUE(read.bytes.empty());
    }
    // Leaving out the link policy means follow: the link's target is read.
    EXPECT_EQ(platform::read_outside_file(at("plain-link"), 1024).bytes, "hello");
    EXPECT_EQ(platform::regular_file_status("/dev/zero"), open_status::not_regular);
}

TEST_F(OutsideFileTest, HeadAndTailReadsStopAtTheirBound) {
    write("ten.txt", "0123456789");
    struct row {
        std::size_t bound;
        const char* head;
        bool head_truncated;
        const char* tail;
        bool tail_truncated;
    };
    // Truncated means that bytes were left out, not that the bound was filled: a bound of 10 on
    // this ten-byte file returns everything and reports false, while a bound of 0 returns nothing
    // and reports true.
    const row rows[] = {
        {0, "", true, "", true},
        {4, "0123", true, "6789", true},
        {10, "0123456789", false, "0123456789", false},
        {64, "0123456789", false, "0123456789", false},
    };
    for (const row& each : rows) {
        SCOPED_TRACE(each.bound);
        const auto head = platform::read_outside_file(at("ten.txt"), each.bound);
        EXPECT_TRUE(head.ok());
        EXPECT_EQ(head.bytes, each.head);
        EXPECT_EQ(head.truncated, each.head_truncated);
        const auto tail = platform::read_outside_tail(at("ten.txt"), each.bound);
        EXPECT_TRUE(tail.ok());
        EXPECT_EQ(tail.bytes, each.tail);
        EXPECT_EQ(tail.truncated, each.tail_truncated);
    }
}

TEST_F(OutsideFileTest, TailOfAHugeSparseFileReadsOnlyTheTail) {
    {
        // truncate works only on an existing file, so an empty one is made first; the temporary
        // stream closes at the end of the statement.
        std::ofstream(at("huge.log")) << "";
    }
    // Growing the file to 20 GiB leaves a hole that reads as zeros. The count is 64-bit because 20
    // << 30 does not fit in an int.
    ASSERT_EQ(::truncate(at("huge.log").c_str(), std::int64_t{20} << 30), 0);
    {
        // Opening for both in and out keeps the content, where out alone would cut the file back
        // to nothing. Writing five bytes from five before the end leaves the size unchanged, and
        // the closing scope flushes them before the read.
        std::fstream end(at("huge.log"), std::ios::in | std::ios::out | std::ios::binary);
        end.seekp(-5, std::ios::end);
        end << "last!";
    }
    const auto tail = platform::read_outside_tail(at("huge.log"), 8);
    EXPECT_TRUE(tail.ok());
    // A tail of 8 takes the 5 written bytes and the 3 zeros of the hole before them.
    EXPECT_EQ(tail.bytes, std::string(3, '\0') + "last!");
    const auto head = platform::read_outside_file(at("huge.log"), 1 << 20);
    EXPECT_EQ(head.bytes.size(), std::size_t{1} << 20);
    EXPECT_TRUE(head.truncated);
}

TEST_F(OutsideFileTest, LineRangesSkipAtMostTheBound) {
    write("lines.txt", "one\ntwo\r\nthree\nfour");
    // The bounds meant to cut by bytes are built from this overhead, so those rows do not depend
    // on its actual value.
    constexpr std::size_t line = platform::line_overhead_bytes;
    struct row {
        std::int64_t first;
        std::int64_t last;
        std::uint64_t max_skipped;
        platform::line_bound bound;
        std::vector<std::string> lines;
        bool skip_bound_hit;
        bool truncated;
    };
    const row rows[] = {
        {1, 2, 0, {1000, 10}, {"one", "two\r"}, false, false},
        {3, 99, 100, {1000, 10}, {"three", "four"}, false, false},
        {-4, 1, 0, {1000, 10}, {"one"}, false, false},
        {3, 4, 8, {1000, 10}, {}, true, false},  // "one\ntwo\r\n" is 9 bytes, one past the bound
        {3, 4, 9, {1000, 10}, {"three", "four"}, false, false},
        {2, 4, 100, {2 * line + 6, 10}, {"two\r", "th"}, false, true},
        {2, 4, 100, {2 * line + 3, 10}, {"two\r"}, false, true},  // no room for a third line's string
        {2, 4, 100, {1000, 2}, {"two\r", "three"}, false, true},
        {3, 4, 100, {1000, 2}, {"three", "four"}, false, false},  // exactly the lines allowed
        {7, 9, 100, {1000, 10}, {}, false, false},                // past the end
    };
    for (const row& each : rows) {
        SCOPED_TRACE(testing::Message() << each.first << " " << each.bound.max_bytes << " " << each.bound.max_lines);
        const auto read = platform::read_outside_lines(at("lines.txt"), each.first, each.last, each.max_skipped, each.bound);
        // Hitting the skip bound or starting past the end is still an opened file; only the flags
        // and the empty list tell these cases apart.
        EXPECT_EQ(read.status, open_status::opened);
        EXPECT_EQ(read.lines, each.lines);
        EXPECT_EQ(read.skip_bound_hit, each.skip_bound_hit);
        EXPECT_EQ(read.truncated, each.truncated);
    }
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    EXPECT_EQ(platform::read_outside_lines(at("fifo"), 1, 2, 100, {100, 10}).status, open_status::not_regular);
}

// Empty lines cost their line end and the string that holds each: a file of nothing but line feeds
// keeps no more lines, and holds no more, than its bound allows.
TEST_F(OutsideFileTest, EmptyLinesCountAgainstTheBound) {
    write("feeds.txt", std::string(std::size_t{1} << 20, '\n'));
    struct row {
        platform::line_bound bound;
        std::size_t lines;
    };
    // Each row lets one limit cut while the other stays out of reach; the file has 1,048,576
    // lines, more than either allows.
    const row rows[] = {
        {{64 * 1024, std::size_t{1} << 30}, 64 * 1024 / platform::line_overhead_bytes},
        {{std::size_t{1} << 30, 1000}, 1000},
    };
    for (const row& each : rows) {
        const auto read = platform::read_outside_lines(at("feeds.txt"), 1, INT64_MAX, 0, each.bound);
        EXPECT_EQ(read.lines.size(), each.lines);
        // Empty lines hold no text, so the total is purely the overhead times the number of lines.
        EXPECT_EQ(read.held_bytes, each.lines * platform::line_overhead_bytes);
        EXPECT_LE(read.held_bytes, each.bound.max_bytes);
        EXPECT_TRUE(read.truncated);
    }
}

// A file swapped for a pipe at any moment: the check is made on what was opened, so no read ever
// waits on the pipe, however the swaps fall between a look at the path and the open.
TEST_F(OutsideFileTest, AFileSwappedForAPipeIsNeverWaitedOn) {
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        for (int i = 0; !done; ++i) {
            // The error code overload keeps a failed rename from throwing, since an exception
            // leaving the thread would end the whole program.
            std::error_code ignored;
            if (i % 2 == 0) {
                std::ofstream(at("plain")) << "line\n";
                // Rename replaces the target in one step, and the stream has already closed, so a
                // reader finds either the complete "line\n" file or the pipe. It also frees the
                // source name for the next round.
                fs::rename(at("plain"), at("swapped"), ignored);
            } else {
                ::mkfifo(at("pipe").c_str(), 0600);
                fs::rename(at("pipe"), at("swapped"), ignored);
            }
        }
    });
    int regular = 0;
    int refused = 0;
    // Runs at least 20000 reads and then continues until both outcomes have been seen. Reads made
    // before the first rename find no file and count as neither.
    for (int i = 0; i < 20000 || regular == 0 || refused == 0; ++i) {
        const auto read = platform::read_outside_file(at("swapped"), 1024);
        if (read.ok() && read.bytes == "line\n") ++regular;
        if (read.status == open_status::not_regular) ++refused;
    }
    // Must be set before the join, because the swapper loops until it sees the flag.
    done = true;
    swapper.join();
    EXPECT_GT(regular, 0);
    EXPECT_GT(refused, 0);
}

TEST_F(OutsideFileTest, StreamSeeksLikeAFileStreamAndFailsOnAPipe) {
    std::string text;
    // The repeating alphabet makes a wrong offset visible: position 150001 is 7 past a multiple of
    // 26, so the four bytes read there are "hijk".
    for (int i = 0; i < 200000; ++i) text += static_cast<char>('a' + i % 26);
    write("data.bin", text);
    platform::outside_file_stream stream(at("data.bin"));
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream.size(), text.size());
    stream.seekg(0, std::ios::end);
    EXPECT_EQ(static_cast<std::int64_t>(stream.tellg()), static_cast<std::int64_t>(text.size()));
    stream.seekg(150001);
    char four[4];
    stream.read(four, 4);
    EXPECT_EQ(std::string(four, 4), text.substr(150001, 4));
    // Reading four bytes from 150001 must move the position to 150005.
    EXPECT_EQ(static_cast<std::int64_t>(stream.tellg()), 150005);
    stream.seekg(-3, std::ios::end);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string rest((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rest, text.substr(text.size() - 3));

    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    // Construction has to return although the pipe has no writer; the stream then tests false and
    // status() gives the reason.
    platform::outside_file_stream pipe(at("fifo"));
    EXPECT_FALSE(pipe);
    EXPECT_EQ(pipe.status(), open_status::not_regular);
}

}  // namespace
