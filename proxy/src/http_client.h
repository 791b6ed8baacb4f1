// The proxy's own HTTP/1.1 client: one deadline over connect, send and receive, no redirects, no
// chunked answers, and an answer bounded in size. An exchange either opens a connection for itself
// ("Connection: close") or borrows the one kept in an http_connection_slot, so that a relayed call
// costs one HTTP exchange and no TCP set-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik_proxy {

struct http_response {
    int status = 0;
    std::string body;
};

enum http_outcome : int {
    http_ok = 0,
    http_connect_failed = 1,
    http_send_failed = 2,
    http_timed_out = 3,
    http_bad_reply = 4,
};

// The status line and headers of an answer end within this many bytes, or the answer is refused.
inline constexpr std::size_t max_reply_head_bytes = 64 * 1024;
// The largest answer read, head and body together: far beyond any tool result (an image or a mesh
// travels as a file path, not as bytes), and small enough that a peer which never stops sending
// cannot exhaust the proxy's memory.
inline constexpr std::size_t default_max_reply_bytes = std::size_t{256} << 20;

// One idle connection to one endpoint, kept between exchanges. An exchange takes it out for its own
// length, so two threads never share a socket; one that finds the slot empty opens its own and
// leaves it here afterwards when the slot is free again.
class http_connection_slot {
public:
    http_connection_slot() = default;
    http_connection_slot(const http_connection_slot&) = delete;
    http_connection_slot& operator=(const http_connection_slot&) = delete;
    ~http_connection_slot() { close(); }

    // The kept connection when it leads to host:port; -1 (platform::invalid_socket) otherwise. A
    // connection to another endpoint is closed.
    std::intptr_t take(const std::string& host, int port);
    // Keeps the connection for the next exchange with host:port, or closes it when one is kept already.
    void put_back(std::intptr_t sock, const std::string& host, int port);
    void close();

private:
    std::mutex mutex_;
    std::intptr_t sock_ = -1;
    std::string host_;
    int port_ = 0;
};

// A request body: one text, or parts sent one after the other, so that a large body is sent from
// where its parts lie rather than gathered first. The texts must outlive the exchange.
class http_body {
public:
    // Not explicit: wherever a request takes a text, the text is its body.
    http_body(const std::string& text) : parts_{std::string_view(text)}, size_(text.size()) {}
    http_body(const char* text) : http_body(std::vector<std::string_view>{text}) {}
    explicit http_body(std::vector<std::string_view> parts);
    std::size_t size() const { return size_; }
    const std::vector<std::string_view>& parts() const { return parts_; }

private:
    std::vector<std::string_view> parts_;
    std::size_t size_ = 0;
};

// Whether an answer (its status and body) is the reply to the request just sent. One that is not
// (a stray second answer the peer left on a kept connection) is passed over, and the next answer on
// the connection is read in its place.
using answer_check = std::function<bool(int status, std::string_view body)>;
// Asked before a new connection is opened; false opens none and the exchange ends as connect_failed
// (a kept connection still leads to the peer it was opened to).
using connect_check = std::function<bool()>;
// Asked before a request goes once more on a new connection after its kept connection ended without
// a byte of an answer; false ends the exchange there.
using send_again_check = std::function<bool()>;

// What a caller asks of one exchange beyond the request itself; every member may be left empty.
struct http_exchange_checks {
    // Why an answer that arrived could not be used (too large, not parseable, the reply to another
    // request); empty when none arrived or the exchange succeeded.
    std::string* unusable_answer = nullptr;
    answer_check belongs;
    connect_check may_connect;
    send_again_check may_send_again;
    // Set when the whole request was handed to a connection at least once, whatever came of it: the
    // peer may have read it, and may have acted on it.
    bool* delivered = nullptr;
};

// One exchange. extra_headers are complete lines, each ending in CR LF. The response is present
// exactly when the outcome is http_ok; outcome may be null. With `keep`, the connection kept there
// is reused when it is still open, and the connection is left there after an answer that allows it;
// a kept connection that ends before any byte of an answer (a peer closing it as idle just as the
// request went out) is replaced once by a new one, and the request sent again there, unless
// checks.may_send_again says no.
std::optional<http_response> http_request(const std::string& method, const std::string& host, int port,
                                          const std::string& path, const http_body& body,
                                          std::int64_t limit_ms, const std::string& extra_headers,
                                          int* outcome, http_connection_slot* keep = nullptr,
                                          const http_exchange_checks& checks = {});
std::optional<http_response> http_get(const std::string& host, int port, const std::string& path,
                                      std::int64_t limit_ms, const std::string& extra_headers, int* outcome,
                                      http_connection_slot* keep = nullptr);
std::optional<http_response> http_post(const std::string& host, int port, const std::string& path,
                                       const http_body& body, std::int64_t limit_ms,
                                       const std::string& extra_headers, int* outcome,
                                       http_connection_slot* keep = nullptr, const http_exchange_checks& checks = {});

// The request text; an IPv6 address host is put in brackets in the Host header. keep_alive leaves
// out "Connection: close".
std::string build_http_request(const std::string& method, const std::string& host, int port,
                               const std::string& path, const std::string& body,
                               const std::string& extra_headers, bool keep_alive = false);

// Whether the bytes received so far make a whole answer (closed: the peer has closed). Interim
// answers (1xx but 101) before it are passed over; 1xx, 204 and 304 answers have no body.
bool http_response_complete(std::string_view buffer, bool closed);

struct http_parse_result {
    std::optional<http_response> response;
    std::string reason;  // why parsing failed, empty on success
};
http_parse_result parse_http_response(std::string_view raw);

// Host text that may go into a request: not empty, no white space or control characters.
bool is_safe_host_text(std::string_view host);

// The answer size bound in bytes (default_max_reply_bytes unless a test lowers it).
std::size_t max_reply_bytes();
void set_max_reply_bytes_for_tests(std::size_t bytes);

}  // namespace dravik_proxy
