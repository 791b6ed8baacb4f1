// The proxy's own HTTP/1.1 client: one request per connection with "Connection: close", one
// deadline over connect, send and receive, no redirects, no retries, no chunked answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// One exchange. extra_headers are complete lines, each ending in CR LF. The response is present
// exactly when the outcome is http_ok; outcome may be null.
std::optional<http_response> http_request(const std::string& method, const std::string& host, int port,
                                          const std::string& path, const std::string& body,
                                          std::int64_t limit_ms, const std::string& extra_headers,
                                          int* outcome);
std::optional<http_response> http_get(const std::string& host, int port, const std::string& path,
                                      std::int64_t limit_ms, const std::string& extra_headers, int* outcome);
std::optional<http_response> http_post(const std::string& host, int port, const std::string& path,
                                       const std::string& body, std::int64_t limit_ms,
                                       const std::string& extra_headers, int* outcome);

// The request text; an IPv6 address host is put in brackets in the Host header.
std::string build_http_request(const std::string& method, const std::string& host, int port,
                               const std::string& path, const std::string& body,
                               const std::string& extra_headers);

// Whether the bytes received so far make a whole answer (closed: the peer has closed).
bool http_response_complete(std::string_view buffer, bool closed);

struct http_parse_result {
    std::optional<http_response> response;
    std::string reason;  // why parsing failed, empty on success
};
http_parse_result parse_http_response(std::string_view raw);

// Host text that may go into a request: not empty, no white space or control characters.
bool is_safe_host_text(std::string_view host);

}  // namespace dravik_proxy
