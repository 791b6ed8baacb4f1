#include "src/http_client.h"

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

bool send_all(platform::socket_t sock, const std::string& data, const deadline_clock& clock) {
    std::size_t sent = 0;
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

bool receive_http_response(platform::socket_t sock, std::string& buffer, const deadline_clock& clock) {
    bool closed = false;
    char chunk[8192];
    while (!http_response_complete(buffer, closed) && !closed) {
        if (clock.expired()) return false;
        if (platform::wait_socket(sock, false, clock.remaining_ms()) != platform::wait_status::ready) return false;
        const auto result = platform::recv_some(sock, chunk, sizeof(chunk));
        if (result.count > 0) {
            buffer.append(chunk, static_cast<std::size_t>(result.count));
        } else if (result.count == 0) {
            closed = true;
        } else if (!result.would_block) {
            return false;
        }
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
                               const std::string& extra_headers) {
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
    request += "\r\nConnection: close\r\n";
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

std::optional<http_response> http_request(const std::string& method, const std::string& host, int port,
                                          const std::string& path, const std::string& body,
                                          std::int64_t limit_ms, const std::string& extra_headers,
                                          int* outcome) {
    const auto set_outcome = [&](int value) {
        if (outcome != nullptr) *outcome = value;
    };
    set_outcome(http_ok);
    const deadline_clock clock(limit_ms);
    // A host that could split the request line is never sent.
    if (!is_safe_host_text(host)) {
        set_outcome(http_connect_failed);
        return std::nullopt;
    }
    const platform::socket_t sock = connect_with_deadline(host, port, clock);
    if (sock == platform::invalid_socket) {
        set_outcome(clock.expired() ? http_timed_out : http_connect_failed);
        return std::nullopt;
    }
    const std::string request = build_http_request(method, host, port, path, body, extra_headers);
    if (!send_all(sock, request, clock)) {
        platform::close_socket(sock);
        set_outcome(clock.expired() ? http_timed_out : http_send_failed);
        return std::nullopt;
    }
    std::string buffer;
    buffer.reserve(4096);
    if (!receive_http_response(sock, buffer, clock)) {
        platform::close_socket(sock);
        set_outcome(clock.expired() ? http_timed_out : http_bad_reply);
        return std::nullopt;
    }
    platform::close_socket(sock);
    auto parsed = parse_http_response(buffer);
    if (!parsed.response) {
        set_outcome(http_bad_reply);
        log_line("HTTP parse failed (" + parsed.reason + "): " + buffer.substr(0, 200));
        return std::nullopt;
    }
    return std::move(parsed.response);
}

std::optional<http_response> http_get(const std::string& host, int port, const std::string& path,
                                      std::int64_t limit_ms, const std::string& extra_headers, int* outcome) {
    return http_request("GET", host, port, path, std::string(), limit_ms, extra_headers, outcome);
}

std::optional<http_response> http_post(const std::string& host, int port, const std::string& path,
                                       const std::string& body, std::int64_t limit_ms,
                                       const std::string& extra_headers, int* outcome) {
    return http_request("POST", host, port, path, body, limit_ms, extra_headers, outcome);
}

}  // namespace dravik_proxy
