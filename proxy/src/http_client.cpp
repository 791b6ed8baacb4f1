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

// Sends all of `data`.
bool send_all(platform::socket_t sock, std::string_view data, const deadline_clock& clock) {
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

// At most this many answers that belong to no request sent are passed over in one exchange.
constexpr int max_passed_over_answers = 8;

// An answer whose head ends this many interim answers (100 Continue, 103 Early Hints) is refused.
constexpr int max_interim_answers = 16;

// The number after the first space of a status line, up to the next space; nothing when unreadable.
std::optional<int> status_code_in(std::string_view status_line) {
    const auto first_space = status_line.find(' ');
    if (first_space == std::string_view::npos) return std::nullopt;
    const auto code_end = status_line.find(' ', first_space + 1);
    return parse_c_int(status_line.substr(
        first_space + 1, code_end == std::string_view::npos ? std::string_view::npos : code_end - first_space - 1));
}

// The status code of a head (status line and headers); 0 when unreadable.
int status_code_of(std::string_view head) { return status_code_in(head.substr(0, head.find("\r\n"))).value_or(0); }

// An interim answer precedes the answer to the request (a 101 switches protocols: it is final).
bool is_interim_status(int status) { return status >= 100 && status < 200 && status != 101; }

// Answers that never carry a body, whatever their headers say.
bool is_bodiless_status(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

// One answer as it arrives. The end of the head is looked for only in bytes not searched before and
// the head is read once, so that an answer costs time in proportion to its length; the size bounds
// stop a peer that never ends its head or its body. Interim answers before it are passed over, and
// so can be a complete answer that was not the one waited for: the next begins where it ends.
class answer_reader {
public:
    std::string buffer;
    bool closed = false;

    void append(const char* data, std::size_t size) {
        buffer.append(data, size);
        find_head();
    }

    // Where the answer being read begins in the buffer.
    std::size_t start() const { return start_; }

    bool complete() const {
        if (head_end_ == std::string::npos) return false;
        if (chunked_ || bodiless_) return true;
        if (!length_) return closed;
        return buffer.size() - (head_end_ + 4) >= static_cast<unsigned long long>(*length_);
    }

    // A complete answer that is not chunked and has a readable status: its body can be judged.
    bool judgeable() const { return complete() && !chunked_ && status_ != 0; }
    // A complete answer whose end is known without the peer's close: it can be passed over.
    bool framed() const { return complete() && !chunked_ && (bodiless_ || length_); }
    int status() const { return status_; }
    // The body of a framed answer.
    std::string_view body() const {
        return std::string_view(buffer).substr(head_end_ + 4, answer_end() - (head_end_ + 4));
    }

    // The whole length of an answer framed by its Content-Length, once its head is read.
    std::optional<std::size_t> declared_size() const {
        if (head_end_ == std::string::npos || bodiless_ || !length_) return std::nullopt;
        if (static_cast<unsigned long long>(*length_) > max_reply_bytes()) return std::nullopt;
        return head_end_ + 4 + static_cast<std::size_t>(*length_);
    }

    // Passes over the framed answer read so far; the bytes after it begin the next one.
    void pass_over() {
        start_ = answer_end();
        searched_ = start_;
        head_end_ = std::string::npos;
        chunked_ = false;
        bodiless_ = false;
        status_ = 0;
        length_.reset();
        find_head();
    }

    // Why reading must stop before the answer is complete; empty while it may go on.
    std::string over_bound() const {
        const std::size_t bound = max_reply_bytes();
        if (interim_answers_ > max_interim_answers) {
            return "more than " + std::to_string(max_interim_answers) + " interim answers";
        }
        if (head_end_ == std::string::npos) {
            if (buffer.size() - start_ > max_reply_head_bytes) {
                return "head longer than " + std::to_string(max_reply_head_bytes) + " bytes";
            }
            if (buffer.size() > bound) return "answer longer than the bound of " + std::to_string(bound) + " bytes";
            return {};
        }
        if (!bodiless_ && length_ &&
            static_cast<unsigned long long>(*length_) > bound - std::min(bound, head_end_ + 4)) {
            return "Content-Length of " + std::to_string(*length_) + " bytes is over the bound of " +
                   std::to_string(bound) + " bytes";
        }
        if (buffer.size() > bound) return "answer longer than the bound of " + std::to_string(bound) + " bytes";
        return {};
    }

    // Whether the connection may carry the next exchange: the answer was framed by its length (or
    // has no body) and read to its last byte and no further, and the peer neither closed nor asked to.
    bool leaves_connection_reusable() const {
        if (closed || !framed() || buffer.size() != answer_end()) return false;
        const std::string_view head = std::string_view(buffer).substr(start_, head_end_ - start_);
        if (head.rfind("HTTP/1.1 ", 0) != 0 || status_ == 101) return false;
        const auto connection = find_header(head, "connection");
        return !(connection && lists_token(*connection, "close"));
    }

private:
    std::size_t answer_end() const {
        if (bodiless_) return head_end_ + 4;
        if (!length_) return buffer.size();
        return std::min(buffer.size(), head_end_ + 4 + static_cast<std::size_t>(*length_));
    }

    void find_head() {
        while (head_end_ == std::string::npos && interim_answers_ <= max_interim_answers) {
            const auto at = buffer.find("\r\n\r\n", std::max(searched_, start_));
            if (at == std::string::npos) {
                searched_ = std::max(start_, buffer.size() < 3 ? std::size_t{0} : buffer.size() - 3);
                return;
            }
            const std::string_view head = std::string_view(buffer).substr(start_, at - start_);
            const int status = status_code_of(head);
            if (is_interim_status(status)) {
                ++interim_answers_;
                start_ = at + 4;
                searched_ = start_;
                continue;
            }
            head_end_ = at;
            status_ = status;
            // A chunked answer is not relayed; waiting for the peer to close would hold the call (and
            // every message behind it) until the deadline.
            chunked_ = uses_chunked_encoding(head);
            bodiless_ = is_bodiless_status(status);
            length_ = declared_content_length(head);
        }
    }

    std::size_t start_ = 0;
    std::size_t searched_ = 0;
    std::size_t head_end_ = std::string::npos;
    int interim_answers_ = 0;
    int status_ = 0;
    bool chunked_ = false;
    bool bodiless_ = false;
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
            if (const auto size = answer.declared_size(); size && *size > answer.buffer.capacity()) {
                answer.buffer.reserve(*size);
            }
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

namespace {

// The request line and headers, up to and with the blank line.
std::string http_request_head(const std::string& method, const std::string& host, int port, const std::string& path,
                              std::size_t body_size, const std::string& extra_headers, bool keep_alive,
                              std::size_t room_for_body) {
    std::string head;
    head.reserve(room_for_body + extra_headers.size() + 256);
    head += method;
    head += ' ';
    head += path;
    head += " HTTP/1.1\r\n";
    head += "Host: ";
    head += is_ipv6_literal(host) ? "[" + host + "]" : host;
    head += ':';
    head += std::to_string(port);
    head += "\r\nUser-Agent: TessaronProxy/1.1\r\n";
    if (body_size != 0) head += "Content-Type: application/json\r\n";
    head += "Content-Length: ";
    head += std::to_string(body_size);
    head += keep_alive ? "\r\n" : "\r\nConnection: close\r\n";
    head += extra_headers;
    head += "\r\n";
    return head;
}

// A body up to this size goes out in one buffer with the head; a larger one is sent from where it
// lies, so that a large request is not copied for the sending.
constexpr std::size_t max_copied_body_bytes = 64 * 1024;

struct outgoing_request {
    std::string head;                                      // with the body when that is small
    const std::vector<std::string_view>* body = nullptr;  // the body's parts, when it is large
};

outgoing_request outgoing_request_for(const std::string& method, const std::string& host, int port,
                                      const std::string& path, const http_body& body,
                                      const std::string& extra_headers, bool keep_alive) {
    const bool apart = body.size() > max_copied_body_bytes;
    outgoing_request request{http_request_head(method, host, port, path, body.size(), extra_headers, keep_alive,
                                               apart ? 0 : body.size())};
    if (apart) {
        request.body = &body.parts();
    } else {
        for (const std::string_view part : body.parts()) request.head += part;
    }
    return request;
}

bool send_request(platform::socket_t sock, const outgoing_request& request, const deadline_clock& clock) {
    if (!send_all(sock, request.head, clock)) return false;
    if (request.body == nullptr) return true;
    for (const std::string_view part : *request.body) {
        if (!send_all(sock, part, clock)) return false;
    }
    return true;
}

}  // namespace

std::string build_http_request(const std::string& method, const std::string& host, int port,
                               const std::string& path, const std::string& body,
                               const std::string& extra_headers, bool keep_alive) {
    std::string request =
        http_request_head(method, host, port, path, body.size(), extra_headers, keep_alive, body.size());
    request += body;
    return request;
}

http_body::http_body(std::vector<std::string_view> parts) : parts_(std::move(parts)) {
    for (const std::string_view part : parts_) size_ += part.size();
}

bool http_response_complete(std::string_view buffer, bool closed) {
    answer_reader answer;
    answer.closed = closed;
    answer.append(buffer.data(), buffer.size());
    return answer.complete();
}

namespace {

// Where the body of the answer in `raw` lies, or why it cannot be read; nothing is copied.
struct answer_layout {
    int status = 0;
    std::size_t body_offset = 0;
    std::size_t body_length = 0;
    std::string reason;  // empty when the answer can be read
};

answer_layout layout_of_answer(std::string_view raw) {
    answer_layout layout;
    std::size_t skipped = 0;
    for (int interim = 0;; ++interim) {
        const auto header_end = raw.size() < 4 ? std::string_view::npos : raw.find("\r\n\r\n");
        if (header_end == std::string_view::npos) {
            layout.reason = "no header terminator";
            return layout;
        }
        const auto status_end = raw.find("\r\n");
        const std::string_view status_line = raw.substr(0, status_end);
        if (status_line.empty() || status_line.find(' ') == std::string_view::npos) {
            layout.reason = "malformed status line";
            return layout;
        }
        const auto parsed_code = status_code_in(status_line);
        if (!parsed_code) {
            layout.reason = "bad status code";
            return layout;
        }
        const int code = *parsed_code;
        // What follows an interim answer is the answer to the request.
        if (is_interim_status(code)) {
            if (interim == max_interim_answers) {
                layout.reason = "more than " + std::to_string(max_interim_answers) + " interim answers";
                return layout;
            }
            raw.remove_prefix(header_end + 4);
            skipped += header_end + 4;
            continue;
        }
        const std::string_view header_block = status_end + 2 <= header_end
                                                  ? raw.substr(status_end + 2, header_end - (status_end + 2))
                                                  : std::string_view();
        if (uses_chunked_encoding(header_block)) {
            layout.reason = "chunked transfer encoding is not supported";
            return layout;
        }
        layout.status = code;
        layout.body_offset = skipped + header_end + 4;
        layout.body_length = raw.size() - (header_end + 4);
        if (is_bodiless_status(code)) {
            layout.body_length = 0;
        } else if (const auto length = declared_content_length(header_block)) {
            if (static_cast<unsigned long long>(*length) > layout.body_length) {
                layout.reason = "body shorter than Content-Length (" + std::to_string(layout.body_length) + " of " +
                                std::to_string(*length) + " bytes)";
                return layout;
            }
            layout.body_length = static_cast<std::size_t>(*length);
        }
        return layout;
    }
}

}  // namespace

http_parse_result parse_http_response(std::string_view raw) {
    http_parse_result result;
    const answer_layout layout = layout_of_answer(raw);
    if (!layout.reason.empty()) {
        result.reason = layout.reason;
        return result;
    }
    result.response = http_response{layout.status, std::string(raw.substr(layout.body_offset, layout.body_length))};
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
                                          const std::string& path, const http_body& body,
                                          std::int64_t limit_ms, const std::string& extra_headers,
                                          int* outcome, http_connection_slot* keep,
                                          const http_exchange_checks& checks) {
    std::string* const unusable_answer = checks.unusable_answer;
    const answer_check& belongs = checks.belongs;
    const auto set_outcome = [&](int value) {
        if (outcome != nullptr) *outcome = value;
    };
    const auto unusable = [&](const std::string& reason) {
        set_outcome(http_bad_reply);
        if (unusable_answer != nullptr) *unusable_answer = reason;
        return std::nullopt;
    };
    set_outcome(http_ok);
    if (unusable_answer != nullptr) unusable_answer->clear();
    const deadline_clock clock(limit_ms);
    // A host that could split the request line is never sent.
    if (!is_safe_host_text(host)) {
        set_outcome(http_connect_failed);
        return std::nullopt;
    }
    const outgoing_request request =
        outgoing_request_for(method, host, port, path, body, extra_headers, keep != nullptr);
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
            if (checks.may_connect && !checks.may_connect()) {
                set_outcome(http_connect_failed);
                return std::nullopt;
            }
            sock = connect_with_deadline(host, port, clock);
            if (sock == platform::invalid_socket) {
                set_outcome(clock.expired() ? http_timed_out : http_connect_failed);
                return std::nullopt;
            }
        }
        const bool sent_all = send_request(sock, request, clock);
        if (sent_all && checks.delivered != nullptr) *checks.delivered = true;
        answer_reader answer;
        receive_status received = receive_status::failed;
        // A peer that stops reading may have answered first (a body it refuses as too large): that
        // answer, not the broken send, says what happened.
        if (sent_all || !clock.expired()) received = receive_http_response(sock, answer, clock);
        // An answer left over from an earlier exchange is not this request's: the one after it is. A
        // new connection carried no earlier exchange, so there an answer that is not the reply is the
        // peer's only answer, and nothing better follows it.
        int passed_over = 0;
        bool foreign = false;
        while (belongs && received == receive_status::complete && answer.judgeable() &&
               !belongs(answer.status(), answer.body())) {
            if (!reused || !answer.framed() || ++passed_over > max_passed_over_answers) {
                foreign = true;
                break;
            }
            log_line("Passed over an HTTP " + std::to_string(answer.status()) +
                     " answer that is not the reply to the request just sent");
            answer.pass_over();
            received = receive_http_response(sock, answer, clock);
        }
        const bool reusable = keep != nullptr && sent_all && !foreign && received == receive_status::complete &&
                              answer.leaves_connection_reusable();
        if (reusable) {
            keep->put_back(sock, host, port);
        } else {
            platform::close_socket(sock);
        }
        // An idle connection is closed only between requests: a kept one that ends before any byte
        // of an answer came back never began this request, which goes once more on a new connection.
        // A peer that ended meanwhile ends such a connection too, perhaps while running the request:
        // the caller says whether the peer is still the one it was sent to.
        if (reused && answer.buffer.empty() && received != receive_status::too_large && !clock.expired() &&
            (!sent_all || !checks.may_send_again || checks.may_send_again())) {
            log_line("The kept connection to " + host + ":" + std::to_string(port) +
                     " closed before an answer; sending the request again on a new connection");
            continue;
        }
        if (foreign || (passed_over > 0 && answer.start() == answer.buffer.size() && answer.closed)) {
            log_line("HTTP answer refused: it is not the reply to the request just sent");
            return unusable("its answer is the reply to another request");
        }
        if (received == receive_status::too_large) {
            const std::string reason = answer.over_bound();
            log_line("HTTP answer refused (" + reason + "): " + answer.buffer.substr(answer.start(), 200));
            return unusable("its answer is too large (" + reason + ")");
        }
        if (received == receive_status::failed) {
            set_outcome(clock.expired() ? http_timed_out : (sent_all ? http_bad_reply : http_send_failed));
            return std::nullopt;
        }
        const std::string_view raw = std::string_view(answer.buffer).substr(answer.start());
        const answer_layout layout = layout_of_answer(raw);
        if (!layout.reason.empty()) {
            if (!sent_all) {
                set_outcome(clock.expired() ? http_timed_out : http_send_failed);
                return std::nullopt;
            }
            log_line("HTTP parse failed (" + layout.reason + "): " + std::string(raw.substr(0, 200)));
            if (raw.empty()) {
                set_outcome(http_bad_reply);
                return std::nullopt;
            }
            return unusable("its answer could not be read (" + layout.reason + ")");
        }
        // The body is taken out of the buffer it arrived in, not copied.
        http_response response{layout.status, std::move(answer.buffer)};
        response.body.erase(0, answer.start() + layout.body_offset);
        response.body.resize(layout.body_length);
        return response;
    }
}

std::optional<http_response> http_get(const std::string& host, int port, const std::string& path,
                                      std::int64_t limit_ms, const std::string& extra_headers, int* outcome,
                                      http_connection_slot* keep) {
    return http_request("GET", host, port, path, std::string(), limit_ms, extra_headers, outcome, keep);
}

std::optional<http_response> http_post(const std::string& host, int port, const std::string& path,
                                       const http_body& body, std::int64_t limit_ms,
                                       const std::string& extra_headers, int* outcome,
                                       http_connection_slot* keep, const http_exchange_checks& checks) {
    return http_request("POST", host, port, path, body, limit_ms, extra_headers, outcome, keep, checks);
}

}  // namespace dravik_proxy
