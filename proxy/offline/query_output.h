// The answer channel of one offline query: the per-query output stream and the early exit.
#pragma once

#include <sstream>
#include <stdexcept>
#include <string>

namespace tq {

// Ends an action early; carries the complete answer text. What the action had written is dropped.
class QueryExit : public std::runtime_error {
public:
    explicit QueryExit(const std::string& answer) : std::runtime_error(answer) {}
};

// The output stream of the query running on this thread.
std::ostringstream& out();
[[noreturn]] void fail(const std::string& answer);

// Points out() at a fresh stream for its lifetime and restores the previous one afterwards.
class QueryOutputScope {
public:
    QueryOutputScope();
    ~QueryOutputScope();
    QueryOutputScope(const QueryOutputScope&) = delete;
    QueryOutputScope& operator=(const QueryOutputScope&) = delete;
    std::string text() const { return stream_.str(); }

private:
    std::ostringstream stream_;
    std::ostringstream* previous_;
};

}  // namespace tq
