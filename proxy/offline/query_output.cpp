/*
 * Keeps one current stream per thread for out(); QueryOutputScope installs its own and puts the
 * previous one back, so scopes nest, and out() without one throws.
 */
#include "offline/query_output.h"

namespace tq {

namespace {
thread_local std::ostringstream* current_query_stream = nullptr;
}

std::ostringstream& out() {
    if (!current_query_stream) throw std::logic_error("tq::out() used outside an offline query");
    return *current_query_stream;
}

void fail(const std::string& answer) { throw QueryExit(answer); }

QueryOutputScope::QueryOutputScope() : previous_(current_query_stream) { current_query_stream = &stream_; }

QueryOutputScope::~QueryOutputScope() { current_query_stream = previous_; }

}  // namespace tq
