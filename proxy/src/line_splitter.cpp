#include "src/line_splitter.h"

#include <algorithm>
#include <utility>

namespace dravik_proxy {

void line_splitter::append(const char* data, std::size_t size) {
    // Lines already handed out are dropped before the buffer grows, so it holds at most one
    // partial line besides the new block.
    if (line_start_ > 0) {
        pending_.erase(0, line_start_);
        searched_ -= line_start_;
        line_start_ = 0;
    }
    pending_.append(data, size);
}

std::optional<std::string> line_splitter::next_line() {
    const std::size_t from = std::max(searched_, line_start_);
    const std::size_t newline = pending_.find('\n', from);
    if (newline == std::string::npos) {
        examined_ += pending_.size() - from;
        searched_ = pending_.size();
        return std::nullopt;
    }
    examined_ += newline + 1 - from;
    std::string line = pending_.substr(line_start_, newline - line_start_);
    line_start_ = newline + 1;
    searched_ = line_start_;
    return line;
}

std::optional<std::string> line_splitter::take_rest() {
    if (line_start_ >= pending_.size()) {
        pending_.clear();
        line_start_ = searched_ = 0;
        return std::nullopt;
    }
    std::string rest = pending_.substr(line_start_);
    pending_.clear();
    line_start_ = searched_ = 0;
    return rest;
}

}  // namespace dravik_proxy
