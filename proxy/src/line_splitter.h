// Cutting standard input into lines as it arrives in blocks of any size.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace dravik_proxy {

// Every byte is looked at once on its way to a line feed, so a line of any length costs time in
// proportion to its length however it is split across reads.
class line_splitter {
public:
    void append(const char* data, std::size_t size);
    // The next complete line without its line feed, or nothing until more input arrives.
    std::optional<std::string> next_line();
    // At the end of input: the last line when it had no line feed, else nothing.
    std::optional<std::string> take_rest();
    // Bytes examined in the search for line feeds so far.
    std::size_t bytes_examined() const { return examined_; }

private:
    std::string pending_;
    std::size_t line_start_ = 0;  // where the next line begins in pending_
    std::size_t searched_ = 0;    // pending_ before this holds no line feed after line_start_
    std::size_t examined_ = 0;
};

}  // namespace dravik_proxy
