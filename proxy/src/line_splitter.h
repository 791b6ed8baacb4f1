// Cutting standard input into lines as it arrives in blocks of any size.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dravik_proxy {

// Bytes in one buffer that grows in place where the system can (a large block is remapped, not
// copied), so that a line of many megabytes is written to memory once on its way in.
class input_bytes {
public:
    input_bytes() = default;
    explicit input_bytes(std::string_view text) { append(text.data(), text.size()); }
    input_bytes(input_bytes&& other) noexcept { swap(other); }
    input_bytes& operator=(input_bytes&& other) noexcept {
        input_bytes(std::move(other)).swap(*this);
        return *this;
    }
    input_bytes(const input_bytes&) = delete;
    input_bytes& operator=(const input_bytes&) = delete;
    ~input_bytes();

    std::string_view text() const { return {data_, size_}; }
    std::size_t size() const { return size_; }
    void append(const char* data, std::size_t size);
    // Keeps the first `size` bytes.
    void truncate(std::size_t size) { size_ = size; }
    // Drops the first `count` bytes.
    void drop_front(std::size_t count);
    void swap(input_bytes& other) noexcept;

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Every byte is looked at once on its way to a line feed, so a line of any length costs time in
// proportion to its length however it is split across reads.
class line_splitter {
public:
    void append(const char* data, std::size_t size);
    // The next complete line without its line feed, or nothing until more input arrives.
    std::optional<input_bytes> next_line();
    // At the end of input: the last line when it had no line feed, else nothing.
    std::optional<input_bytes> take_rest();
    // Bytes examined in the search for line feeds so far.
    std::size_t bytes_examined() const { return examined_; }

private:
    input_bytes pending_;
    std::size_t line_start_ = 0;  // where the next line begins in pending_
    std::size_t searched_ = 0;    // pending_ before this holds no line feed after line_start_
    std::size_t examined_ = 0;
};

}  // namespace dravik_proxy
