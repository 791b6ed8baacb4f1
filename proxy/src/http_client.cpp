#include "src/http_client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <vector>

#include "platform/platform.h"
#include "src/replies.h"
#include "src/text_utils.h"

namespace dravik_proxy {
namespace {

using steady = std::chrono::steady_clock;

struct deadline_clock {
    std::int64_t deadline_ns;

    explicit deadline_clock(std::int64_t limit_ms) {
        const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch());
        const std::int64_t max_ms = (LLONG_MAX - now.count()) / 1'000'000;
        const std::int64_t bounded = limit_ms < 0 ? 0 : (limit_ms > max_ms ? max_ms : limit_ms);
        deadline_ns = now.count() + bounded * 1'000'000;
    }

    // Whole milliseconds left, 0 once the deadline has passed.
    int remaining_ms() const {
        const auto now =
            std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch()).count();
        if (now >= deadline_ns) return 0;
        const std::int64_t ms = (deadline_ns - now) / 1'000'000;
        return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    }

    bool expired() const { return remaining_ms() < 1; }
};

platform::socket_t connect_with_deadline(const std::string& host, int port, const deadline_clock& clock) {
    const auto addresses = platform::resolve_tcp(host, port);
    for (const auto& address : addresses) {
        if (clock.expired()) return platform::invalid_socket;
        const platform::socket_t sock = platform::open_nonblocking_socket(address);
        if (sock == platform::invalid_socket) continue;
        const auto status = platform::start_connect(sock, address);
        if (status == platform::connect_status::connected) return sock;
        if (status == platform::connect_status::in_progress &&
            platform::wait_socket(sock, true, clock.remaining_ms()) == platform::wait_status::ready &&
            platform::pending_socket_error(sock) == 0) {
            return sock;
        }
        platform::close_socket(sock);
    }
    return platform::invalid_socket;
}

// Sends the whole request; `sent` tells how many bytes the connection accepted.
bool send_all(platform::socket_t sock, const std::string& data, const deadline_clock& clock, std::size_t& sent) {
    sent = 0;
    while (sent < data.size()) {
        if (clock.expired()) return false;
        const auto result = platform::send_some(sock, data.data() + sent, data.size() - sent);
        if (result.count > 0) {
            sent += static_cast<std::size_t>(result.count);
            continue;
        }
        if (result.count < 0 && result.would_block &&
            platform::wait_socket(sock, true, clock.remaining_ms()) == platform::wait_status::ready) {
            continue;
        }
        return false;
    }
    return true;
}

// The header lines between the status line and the blank line, split at CR LF.
std::vector<std::string_view> header_lines(std::string_view header_block) {
    std::vector<std::string_view> lines;
    while (!header_block.empty()) {
        const auto end = header_block.find("\r\n");
        lines.push_back(header_block.substr(0, end));
        if (end == std::string_view::npos) break;
        header_block.remove_prefix(end + 2);
    }
    return lines;
}

// The value of the first header with this name (compared without letter case), leading spaces
// and tabs skipped; nullopt when no header has that name.
std::optional<std::string_view> find_header(std::string_view header_block, std::string_view name) {
    for (std::string_view line : header_lines(header_block)) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (!equals_ignore_case_ascii(line.substr(0, colon), name)) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        return value;
    }
    return std::nullopt;
}

// A usable Content-Length: a number that is not negative; nullopt when absent or unusable.
std::optional<long long> declared_content_length(std::string_view header_block) {
    const auto value = find_header(header_block, "content-length");
    if (!value || value->empty()) return std::nullopt;
    const auto parsed = parse_c_long_long(*value);
    if (!parsed || *parsed < 0) return std::nullopt;
    return parsed;
}

bool uses_chunked_encoding(std::string_view header_block) {
    for (std::string_view line : header_lines(header_block)) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (!equals_ignore_case_ascii(line.substr(0, colon), "transfer-encoding")) continue;
        std::string_view codings = line.substr(colon + 1);
        while (!codings.empty()) {
            const auto comma = codings.find(',');
            if (to_lower_ascii(trim_blanks(codings.substr(0, comma))) == "chunked") return true;
            if (comma == std::string_view::npos) break;
            codings.remove_prefix(comma + 1);
        }
    }
    return false;
}

bool is_ipv6_literal(const std::string& host) { return host.find(':') != std::string::npos; }

// Whether a comma-separated header value lists this token (ASCII case ignored).
bool lists_token(std::string_view value, std::string_view token) {
    while (!value.empty()) {
        const auto comma = value.find(',');
        if (equals_ignore_case_ascii(trim_blanks_view(value.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

std::atomic<std::size_t> reply_bound{default_max_reply_bytes};

// One answer as it arrives. The end of the head is looked for only in bytes not searched before and
// the head is read once, so that an answer costs time in proportion to its length; the size bounds
// stop a peer that never ends its head or its body.
class answer_reader {
public:
    std::string buffer;
    bool closed = false;

    void append(const char* data, std::size_t size) {
        buffer.append(data, size);
        if (head_end_ != std::string::npos) return;
        const auto at = buffer.find("\r\n\r\n", searched_);
        if (at == std::string::npos) {
            searched_ = buffer.size() < 3 ? 0 : buffer.size() - 3;
            return;
        }
        head_end_ = at;
        const std::string_view head = std::string_view(buffer).substr(0, at);
        // A chunked answer is not relayed; waiting for the peer to close would hold the call (and
        // every message behind it) until the deadline.
        chunked_ = uses_chunked_encoding(head);
        length_ = declared_content_length(head);
        if (length_ && static_cast<unsigned long long>(*length_) <= max_reply_bytes()) {
            buffer.reserve(head_end_ + 4 + static_cast<std::size_t>(*length_));
        }
    }

    bool complete() const {
        if (head_end_ == std::string::npos) return false;
        if (chunked_) return true;
        if (!length_) return closed;
        return buffer.size() - (head_end_ + 4) >= static_cast<unsigned long long>(*length_);
    }

    // Why reading must stop before the answer is complete; empty while it may go on.
    std::string over_bound() const {
        const std::size_t bound = max_reply_bytes();
        if (head_end_ == std::string::npos) {
            if (buffer.size() > max_reply_head_bytes) {
                return "head longer than " + std::to_string(max_reply_head_bytes) + " bytes";
            }
            return {};
        }
        if (length_ && static_cast<unsigned long long>(*length_) > bound - std::min(bound, head_end_ + 4)) {
            return "Content-Length of " + std::to_string(*length_) + " bytes is over the bound of " +
                   std::to_string(bound) + " bytes";
        }
        if (buffer.size() > bound) return "answer longer than the bound of " + std::to_string(bound) + " bytes";
        return {};
    }

    // Whether the connection may carry the next exchange: the answer was framed by its length and
    // read to its last byte and no further, and the peer neither closed nor asked to.
    bool leaves_connection_reusable() const {
        if (closed || chunked_ || head_end_ == std::string::npos || !length_) return false;
        if (buffer.size() != head_end_ + 4 + static_cast<std::size_t>(*length_)) return false;
        const std::string_view head = std::string_view(buffer).substr(0, head_end_);
        if (head.rfind("HTTP/1.1 ", 0) != 0) return false;
        const std::string_view status = head.substr(9, 3);
        if (!status.empty() && status.front() == '1') return false;
        const auto connection = find_header(head, "connection");
        return !(connection && lists_token(*connection, "close"));
    }

private:
    std::size_t searched_ = 0;
    std::size_t head_end_ = std::string::npos;
    bool chunked_ = false;
    std::optional<long long> length_;
};

enum class receive_status { complete, failed, too_large };

receive_status receive_http_response(platform::socket_t sock, answer_reader& answer, const deadline_clock& clock) {
    char chunk[65536];
    while (!answer.complete() && !answer.closed) {
        if (!answer.over_bound().empty()) return receive_status::too_large;
        if (clock.expired()) return receive_status::failed;
        if (platform::wait_socket(sock, false, clock.remaining_ms()) != platform::wait_status::ready) {
            return receive_status::failed;
        }
        const auto result = platform::recv_some(sock, chunk, sizeof(chunk));
        if (result.count > 0) {
            answer.append(chunk, static_cast<std::size_t>(result.count));
        } else if (result.count == 0) {
            answer.closed = true;
        } else if (!result.would_block) {
            return receive_status::failed;
        }
    }
    if (!answer.over_bound().empty()) return receive_status::too_large;
    return receive_status::complete;
}

// A kept connection that has anything to read (the peer's close, a reset, stray bytes) cannot carry
// the next request.
bool idle_and_open(platform::socket_t sock) {
    return platform::wait_socket(sock, false, 0) == platform::wait_status::timed_out;
}

}  // namespace

bool is_safe_host_text(std::string_view host) {
    if (host.empty()) return false;
    for (unsigned char c : host) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

std::string build_http_request(const std::string& method, const std::string& host, int port,
                               const std::string& path, const std::string& body,
                               const std::string& extra_headers, bool keep_alive) {
    std::string request;
    request.reserve(body.size() + extra_headers.size() + 256);
    request += method;
    request += ' ';
    request += path;
    request += " HTTP/1.1\r\n";
    request += "Host: ";
    request += is_ipv6_literal(host) ? "[" + host + "]" : host;
    request += ':';
    request += std::to_string(port);
    request += "\r\nUser-Agent: TessaronProxy/1.1\r\n";
    if (!body.empty()) request += "Content-Type: application/json\r\n";
    request += "Content-Length: ";
    request += std::to_string(body.size());
    request += keep_alive ? "\r\n" : "\r\nConnection: close\r\n";
    request += extra_headers;
    request += "\r\n";
    request += body;
    return request;
}

bool http_response_complete(std::string_view buffer, bool closed) {
    if (buffer.size() <= 3) return false;
    const auto header_end = buffer.find("\r\n\r\n");
    if (header_end == std::string_view::npos) return false;
    const auto length = declared_content_length(buffer.substr(0, header_end));
    if (!length) return closed;
    return buffer.size() - (header_end + 4) >= static_cast<unsigned long long>(*length);
}

http_parse_result parse_http_response(std::string_view raw) {
    http_parse_result result;
    const auto header_end = raw.size() < 4 ? std::string_view::npos : raw.find("\r\n\r\n");
    if (header_end == std::string_view::npos) {
        result.reason = "no header terminator";
        return result;
    }
    const auto status_end = raw.find("\r\n");
    const std::string_view status_line = raw.substr(0, status_end);
    const auto first_space = status_line.find(' ');
    if (status_line.empty() || first_space == std::string_view::npos) {
        result.reason = "malformed status line";
        return result;
    }
    const auto code_end = status_line.find(' ', first_space + 1);
    const std::string_view code_text = status_line.substr(
        first_space + 1, code_end == std::string_view::npos ? std::string_view::npos : code_end - first_space - 1);
    const auto code = parse_c_int(code_text);
    if (!code) {
        result.reason = "bad status code";
        return result;
    }
    const std::string_view header_block =
        status_end + 2 <= header_end ? raw.substr(status_end + 2, header_end - (status_end + 2)) : std::string_view();
    if (uses_chunked_encoding(header_block)) {
        result.reason = "chunked transfer encoding is not supported";
        return result;
    }
    std::string_view body = raw.substr(header_end + 4);
    if (const auto length = declared_content_length(header_block)) {
        if (static_cast<unsigned long long>(*length) > body.size()) {
            result.reason = "body shorter than Content-Length (" + std::to_string(body.size()) + " of " +
                            std::to_string(*length) + " bytes)";
            return result;
        }
        body = body.substr(0, static_cast<std::size_t>(*length));
    }
    result.response = http_response{*code, std::string(body)};
    return result;
}

std::size_t max_reply_bytes() { return reply_bound.load(); }

void set_max_reply_bytes_for_tests(std::size_t bytes) {
    reply_bound.store(bytes == 0 ? default_max_reply_bytes : bytes);
}

std::intptr_t http_connection_slot::take(const std::string& host, int port) {
    std::lock_guard lock(mutex_);
    const platform::socket_t sock = sock_;
    sock_ = platform::invalid_socket;
    if (sock != platform::invalid_socket && (host != host_ || port != port_)) {
        platform::close_socket(sock);
        return platform::invalid_socket;
    }
    return sock;
}

void http_connection_slot::put_back(std::intptr_t sock, const std::string& host, int port) {
    std::lock_guard lock(mutex_);
    if (sock_ != platform::invalid_socket) {
        platform::close_socket(sock);
        return;
    }
    sock_ = sock;
    host_ = host;
    port_ = port;
}

void http_connection_slot::close() {
    std::lock_guard lock(mutex_);
    platform::close_socket(sock_);
    sock_ = platform::invalid_socket;
}

std::optional<http_response> http_request(const std::string& method, const std::string& host, int port,
                                          const std::string& path, const std::string& body,
                                          std::int64_t limit_ms, const std::string& extra_headers,
                                          int* outcome, http_connection_slot* keep,
                                          std::string* unusable_answer) {
    const auto set_outcome = [&](int value) {
        if (outcome != nullptr) *outcome = value;
    };
    set_outcome(http_ok);
    if (unusable_answer != nullptr) unusable_answer->clear();
    const deadline_clock clock(limit_ms);
    // A host that could split the request line is never sent.
    if (!is_safe_host_text(host)) {
        set_outcome(http_connect_failed);
        return std::nullopt;
    }
    const std::string request = build_http_request(method, host, port, path, body, extra_headers, keep != nullptr);
    // At most two attempts: a kept connection that turns out closed is replaced once by a new one,
    // and only when the request cannot have reached the peer.
    for (int attempt = 0;; ++attempt) {
        platform::socket_t sock = platform::invalid_socket;
        bool reused = false;
        if (keep != nullptr && attempt == 0 && !clock.expired()) {
            sock = keep->take(host, port);
            if (sock != platform::invalid_socket && !idle_and_open(sock)) {
                platform::close_socket(sock);
                sock = platform::invalid_socket;
            }
            reused = sock != platform::invalid_socket;
        }
        if (sock == platform::invalid_socket) {
            sock = connect_with_deadline(host, port, clock);
            if (sock == platform::invalid_socket) {
                set_outcome(clock.expired() ? http_timed_out : http_connect_failed);
                return std::nullopt;
            }
        }
        std::size_t sent = 0;
        const bool sent_all = send_all(sock, request, clock, sent);
        if (!sent_all && reused && sent == 0 && !clock.expired()) {
            platform::close_socket(sock);
            continue;
        }
        answer_reader answer;
        receive_status received = receive_status::failed;
        // A peer that stops reading may have answered first (a body it refuses as too large): that
        // answer, not the broken send, says what happened.
        if (sent_all || !clock.expired()) received = receive_http_response(sock, answer, clock);
        const bool reusable = keep != nullptr && sent_all && received == receive_status::complete &&
                              answer.leaves_connection_reusable();
        if (reusable) {
            keep->put_back(sock, host, port);
        } else {
            platform::close_socket(sock);
        }
        // A GET changes nothing: one sent on a kept connection that closed under it is sent again.
        if (reused && method == "GET" && answer.buffer.empty() && received != receive_status::too_large &&
            !clock.expired()) {
            continue;
        }
        if (received == receive_status::too_large) {
            set_outcome(http_bad_reply);
            const std::string reason = answer.over_bound();
            if (unusable_answer != nullptr) *unusable_answer = "its answer is too large (" + reason + ")";
            log_line("HTTP answer refused (" + reason + "): " + answer.buffer.substr(0, 200));
            return std::nullopt;
        }
        if (received == receive_status::failed) {
            set_outcome(clock.expired() ? http_timed_out : (sent_all ? http_bad_reply : http_send_failed));
            return std::nullopt;
        }
        auto parsed = parse_http_response(answer.buffer);
        if (!parsed.response) {
            if (!sent_all) {
                set_outcome(clock.expired() ? http_timed_out : http_send_failed);
                return std::nullopt;
            }
            set_outcome(http_bad_reply);
            if (unusable_answer != nullptr && !answer.buffer.empty()) {
                *unusable_answer = "its answer could not be read (" + parsed.reason + ")";
            }
            log_line("HTTP parse failed (" + parsed.reason + "): " + answer.buffer.substr(0, 200));
            return std::nullopt;
        }
        return std::move(parsed.response);
    }
}

std::optional<http_response> http_get(const std::string& host, int port, const std::string& path,
                                      std::int64_t limit_ms, const std::string& extra_headers, int* outcome,
                                      http_connection_slot* keep) {
    return http_request("GET", host, port, path, std::string(), limit_ms, extra_headers, outcome, keep);
}

std::optional<http_response> http_post(const std::string& host, int port, const std::string& path,
                                       const std::string& body, std::int64_t limit_ms,
                                       const std::string& extra_headers, int* outcome,
                                       http_connection_slot* keep, std::string* unusable_answer) {
    return http_request("POST", host, port, path, body, limit_ms, extra_headers, outcome, keep, unusable_answer);
}

}  // namespace dravik_proxy
