// Standard input cut into lines whatever the sizes of the blocks it arrives in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/line_splitter.h"

namespace {

using dravik_proxy::line_splitter;

// Feeds `input` in blocks of `block` bytes and collects every line, the unterminated rest last.
std::vector<std::string> split(const std::string& input, std::size_t block, line_splitter& lines) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < input.size(); at += block) {
        lines.append(input.data() + at, std::min(block, input.size() - at));
        while (auto line = lines.next_line()) out.emplace_back(line->text());
    }
    if (auto rest = lines.take_rest()) out.emplace_back(rest->text());
    return out;
}

TEST(line_splitter, LinesComeOutWholeWhateverTheBlockSize) {
    struct row {
        std::string input;
        std::vector<std::string> lines;
    };
    const std::vector<row> rows = {
        {"", {}},
        {"\n", {""}},
        {"a\nbc\n", {"a", "bc"}},
        {"a\r\n\nlast", {"a\r", "", "last"}},
        {"no line feed", {"no line feed"}},
        {"\n\n\n", {"", "", ""}},
    };
    for (const auto& r : rows) {
        for (std::size_t block : {1u, 2u, 3u, 7u, 64u}) {
            line_splitter lines;
            EXPECT_EQ(split(r.input, block, lines), r.lines) << "block " << block << " input " << r.input;
        }
    }
}

TEST(line_splitter, EveryByteIsSearchedOnce) {
    // One long line in small blocks, then many short lines: a search that started again from the
    // beginning of the pending text after every block would look at the long line's bytes over and
    // over.
    const std::string long_line(1 << 20, 'x');
    std::string input = long_line + "\n";
    for (int i = 0; i < 1000; ++i) input += "short line\n";
    line_splitter lines;
    const std::vector<std::string> out = split(input, 4096, lines);
    ASSERT_EQ(out.size(), 1001u);
    EXPECT_EQ(out.front(), long_line);
    EXPECT_EQ(out.back(), "short line");
    EXPECT_EQ(lines.bytes_examined(), input.size());
}

}  // namespace
