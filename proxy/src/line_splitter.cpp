#include "src/line_splitter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace dravik_proxy {

input_bytes::~input_bytes() { std::free(data_); }

void input_bytes::swap(input_bytes& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
}

void input_bytes::append(const char* data, std::size_t size) {
    if (size == 0) return;
    if (capacity_ - size_ < size) {
        // Doubling keeps the number of growths small; realloc grows a large block without copying it.
        const std::size_t wanted = std::max({size_ + size, capacity_ * 2, std::size_t{256}});
        void* grown = std::realloc(data_, wanted);
        if (grown == nullptr) throw std::bad_alloc();
        data_ = static_cast<char*>(grown);
        capacity_ = wanted;
    }
    std::memcpy(data_ + size_, data, size);
    size_ += size;
}

void input_bytes::drop_front(std::size_t count) {
    count = std::min(count, size_);
    if (count == 0) return;
    std::memmove(data_, data_ + count, size_ - count);
    size_ -= count;
}

void line_splitter::append(const char* data, std::size_t size) {
    // Lines already handed out are dropped before the buffer grows, so it holds at most one
    // partial line besides the new block.
    if (line_start_ > 0) {
        pending_.drop_front(line_start_);
        searched_ -= line_start_;
        line_start_ = 0;
    }
    pending_.append(data, size);
}

std::optional<input_bytes> line_splitter::next_line() {
    const std::string_view text = pending_.text();
    const std::size_t from = std::max(searched_, line_start_);
    const std::size_t newline = text.find('\n', from);
    if (newline == std::string_view::npos) {
        examined_ += text.size() - from;
        searched_ = text.size();
        return std::nullopt;
    }
    examined_ += newline + 1 - from;
    const std::size_t rest_at = newline + 1;
    if (newline - line_start_ >= text.size() - rest_at) {
        // A line longer than what follows it leaves in the buffer it arrived in, and what follows is
        // copied instead: a long line is never copied whole, nor held twice.
        input_bytes rest(text.substr(rest_at));
        input_bytes line = std::move(pending_);
        line.truncate(newline);
        line.drop_front(line_start_);
        pending_ = std::move(rest);
        line_start_ = searched_ = 0;
        return line;
    }
    input_bytes line(text.substr(line_start_, newline - line_start_));
    line_start_ = rest_at;
    searched_ = line_start_;
    return line;
}

std::optional<input_bytes> line_splitter::take_rest() {
    if (line_start_ >= pending_.size()) {
        pending_ = input_bytes();
        line_start_ = searched_ = 0;
        return std::nullopt;
    }
    input_bytes rest = std::move(pending_);
    rest.drop_front(line_start_);
    line_start_ = searched_ = 0;
    return rest;
}

}  // namespace dravik_proxy
