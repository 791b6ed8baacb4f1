#include "src/forwarding.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/platform.h"
#include "src/constants.h"
#include "src/editor_identity_check.h"
#include "src/editor_state.h"
#include "src/http_client.h"
#include "src/json_scan.h"
#include "src/json_write.h"
#include "src/process_info.h"
#include "src/replies.h"
#include "src/request_validation.h"
#include "src/routing.h"
#include "src/settings.h"
#include "src/text_utils.h"

namespace dravik_proxy {
namespace {
thread_local int last_outcome_on_thread = 0;
thread_local std::string last_refusal_on_thread;
thread_local std::string last_unrelayable_on_thread;
thread_local std::string last_cut_off_on_thread;
thread_local bool last_not_sent_on_thread = false;

// The one connection kept to the editor for forwards (the health probe keeps its own).
http_connection_slot forward_connection;

struct reply_line {
    std::optional<std::string> line;
    std::string unrelayable;  // why there is no line
};

// The editor's body as one reply line: JSON laid out over several lines (line feeds can only be
// white space between its tokens) is written again compactly in the editor's member order.
// Nothing when the body is not JSON, which no client could take as a reply, or nests deeper than
// the proxy serialises safely.
std::string too_deep_reason() { return "it nests deeper than " + std::to_string(max_json_depth) + " levels"; }

reply_line as_reply_line(std::string body) {
    const bool one_line = body.find('\n') == std::string::npos && body.find('\r') == std::string::npos;
    if (one_line && json_text_valid(body, max_json_depth)) return {std::move(body), {}};
    if (!json_nesting_within(body, max_json_depth)) {
        return {std::nullopt, too_deep_reason()};
    }
    if (one_line) return {std::nullopt, "it is not JSON"};
    const ordered_json parsed = ordered_json::parse(body, nullptr, false);
    if (parsed.is_discarded()) return {std::nullopt, "it is not JSON"};
    return {parsed.dump(), {}};
}

// The editor answered, but nothing of it can reach the client: the editor is up, and whatever the
// request asked for may have been done.
std::string unrelayable_reply(const std::string& reason) {
    set_last_forward_outcome(http_bad_reply);
    last_unrelayable_on_thread = reason;
    editor_online().exchange(1);
    log_line("Dravik answered, but its reply cannot be relayed: " + reason);
    return {};
}
}  // namespace

int last_forward_outcome() { return last_outcome_on_thread; }

void set_last_forward_outcome(int outcome) { last_outcome_on_thread = outcome; }

const std::string& last_forward_refusal() { return last_refusal_on_thread; }

const std::string& last_forward_unrelayable() { return last_unrelayable_on_thread; }

const std::string& last_forward_cut_off() { return last_cut_off_on_thread; }

bool last_forward_not_sent() { return last_not_sent_on_thread; }

bool last_forward_heard_editor() { return !last_refusal_on_thread.empty() || !last_unrelayable_on_thread.empty(); }

std::string cut_off_request_error(const json& id) {
    return jsonrpc_error(id, -32603,
                         "Internal error: " + last_cut_off_on_thread +
                             " before it answered; what the request asked for may have been done in the editor: "
                             "check the project's state before sending it again");
}

std::string unrelayable_reply_error(const json& id) {
    return jsonrpc_error(id, -32603,
                         "Internal error: the Unreal Editor answered, but its reply could not be relayed (" +
                             last_unrelayable_on_thread +
                             "); what the request asked for may have been done in the editor");
}

std::string refused_request_error(const json& id) {
    return jsonrpc_error(id, -32600, "Invalid Request: " + last_refusal_on_thread);
}

std::string failed_forward_error(const json& id) {
    if (!last_refusal_on_thread.empty()) return refused_request_error(id);
    if (!last_unrelayable_on_thread.empty()) return unrelayable_reply_error(id);
    if (!last_cut_off_on_thread.empty()) return cut_off_request_error(id);
    return {};
}

void close_kept_editor_connection() { forward_connection.close(); }

std::string session_header() {
    const std::string& id = settings().session_id;
    return id.empty() ? std::string() : "X-Tessaron-Session: " + id + "\r\n";
}

std::string header_line(const std::string& name, const json& value) {
    if (!value.is_string()) return {};
    const std::string& text = value.get_ref<const std::string&>();
    if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return {};
    return name + ": " + text + "\r\n";
}

std::string mcp_headers(const std::string& text) {
    // Callers send compact JSON, which writes a key as plain text: without the key in the text
    // there is nothing to parse for.
    if (text.find(meta_key_protocol_version) == std::string::npos) return {};
    return mcp_headers_for(parse_json_or_discarded(text));
}

std::string mcp_headers_for(const json& message) {
    if (!message.is_object() || !declares_meta_protocol_version(message)) return {};
    const json meta = request_meta(message);
    std::string headers = header_line("MCP-Protocol-Version", meta[std::string("io.modelcontextprotocol/protocolVersion")]);
    const std::string method = json_string_arg(message, "method");
    headers += header_line("Mcp-Method", method);
    if (const auto key = mcp_name_param(method)) {
        const auto params = message.find("params");
        if (params != message.end() && params->is_object() && params->contains(*key)) {
            headers += header_line("Mcp-Name", (*params)[*key]);
        }
    }
    return headers;
}

namespace {

// The id a forwarded request carries, as the proxy wrote it; none for a notification.
struct sent_id {
    bool present = false;
    json value;
    std::string text;
};

sent_id sent_id_of(const json& message) {
    sent_id sent;
    if (!message.is_object()) return sent;
    const auto id = message.find("id");
    if (id == message.end()) return sent;
    sent.present = true;
    sent.value = *id;
    sent.text = id->dump();
    return sent;
}

// The editor keeps every number as a double, so an id comes back as the same double, not always
// in the same digits.
bool same_id(const json& echoed, const json& sent) {
    if (echoed.is_string() || sent.is_string()) return echoed == sent;
    if (echoed.is_number() && sent.is_number()) return echoed.get<double>() == sent.get<double>();
    return echoed.is_null() && sent.is_null();
}

// Whether an answer is the reply to the request sent: a reply to another request carries another id.
// A null id is the editor's own when it could not read the request's.
bool answers_request(const sent_id& sent, std::string_view body) {
    if (!sent.present) return true;
    const auto span = top_level_member(body, "id");
    if (!span) return true;
    const std::string_view echoed = body.substr(span->offset, span->length);
    if (echoed == "null" || echoed == sent.text) return true;
    return same_id(parse_json_or_discarded(echoed), sent.value);
}

// A JSON-RPC error without the id of a request that had one: the editor refused the request unread.
// `id` is where the body gives its id.
std::optional<std::string> refusal_in(const sent_id& sent, const std::string& body, const std::optional<text_span>& id) {
    if (!sent.present || sent.value.is_null()) return std::nullopt;
    if (!id || body.compare(id->offset, id->length, "null") != 0) return std::nullopt;
    const auto error = top_level_member(body, "error");
    if (!error) return std::nullopt;
    return json_string_arg(parse_json_or_discarded(std::string_view(body).substr(error->offset, error->length)), "message");
}

// Why a reply cannot stand as the answer to a request that has an id, which the client matches it
// by: without the id at its top level, or without a result or an error, no client takes it and the
// request would wait for ever. Empty when it can; text that is no JSON is left to the check of the
// reply's text. `id` is where the body gives its id; the result or error is looked up by name only,
// its value (a tool list, a large tool result) not walked.
std::string reply_shape_problem(std::string_view body, const std::optional<text_span>& id) {
    const bool has_id = id.has_value();
    if (has_id && (has_top_level_member(body, "result") || has_top_level_member(body, "error"))) return {};
    if (!json_text_valid(body, max_json_depth)) return {};
    const std::size_t first = body.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || body[first] != '{') return "it is no JSON-RPC reply object";
    return has_id ? "it has neither a result nor an error" : "it carries no id";
}

// Whether a new connection may go to the endpoint's port: not when the routed editor's process has
// ended (its pid alive again as another process counts as ended), since whatever listens there now
// (another project's editor) is not it. A kept connection
// leads to the editor it was opened to and needs no such look.
bool routed_editor_lives(const endpoint_copy& endpoint) {
    if (settings().explicit_url || endpoint.routed_pid <= 0) return true;
    return process_alive(endpoint.routed_pid) && !routed_pid_reused(endpoint.routed_pid);
}

// Whether a request may go once more after its kept connection ended unanswered: only to the editor
// process it went to, still alive and still the one routing names. That connection may have ended
// because the editor closed it as idle, which never began the request, or because the editor ended
// while running it; sent anywhere else, it would run twice, perhaps in another checkout.
bool still_the_editor_sent_to(const endpoint_copy& sent_to) {
    const endpoint_copy now = copy_endpoint();
    return now.routed_pid == sent_to.routed_pid && now.host == sent_to.host && now.port == sent_to.port &&
           routed_editor_lives(sent_to);
}

// How many editors one request asks who they are, as routing moves on from one that is not its
// instance file's editor; each such editor is dropped or marked, so routing never comes back to it.
constexpr int max_identity_checks = 4;

// Nothing goes to an editor found through an instance file before its own /health has named the
// file's pid and project file since routing chose it: after a crash the file's pid may belong to
// another process, and any editor, of any project, may have opened on its port since. One look when
// the route changes, none per call. An editor that is not the file's is dropped or marked, and an
// editor that routing finds instead is asked in turn. The look waits as long as the request would
// (an editor whose game thread is busy answers late); its time comes off the request's limit.
// False when the request goes nowhere, with the outcome and the editor's state noted.
bool editor_shown_before_sending(endpoint_copy& endpoint, std::int64_t& limit_ms) {
    for (int checks = 0;; ++checks) {
        if (settings().explicit_url || endpoint.identity_shown) return true;
        if (endpoint.routed_pid <= 0 || checks == max_identity_checks) break;
        const auto began = std::chrono::steady_clock::now();
        const identity_check_end end = check_editor_identity(endpoint, limit_ms);
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        limit_ms = std::max<std::int64_t>(0, limit_ms - spent.count());
        if (end == identity_check_end::shown) {
            endpoint.identity_shown = true;
            // A connection kept from an earlier route leads to whatever had the port then.
            forward_connection.close();
            if (limit_ms > 0) return true;
        }
        // No answer in time (or one that took all of it): a busy editor, and the request was not sent.
        if (end == identity_check_end::no_answer || end == identity_check_end::shown) {
            set_last_forward_outcome(http_timed_out);
            last_not_sent_on_thread = true;
            if (routed_editor_alive()) {
                log_line("Dravik busy -- the editor did not answer who it is within its time limit; the request "
                         "was not sent");
            } else {
                editor_online().exchange(0);
                log_line("Dravik unreachable");
            }
            return false;
        }
        // Another editor, another program or no one answered: the request may go to an editor that
        // routing finds now, once that one has shown who it is.
        const auto same_editor = [&endpoint](const endpoint_copy& now) {
            return now.routed_pid == endpoint.routed_pid && now.port == endpoint.port && now.host == endpoint.host &&
                   !now.identity_shown;
        };
        endpoint_copy now = copy_endpoint();
        if (same_editor(now)) {
            route_to_editor_or_none();
            now = copy_endpoint();
        }
        if (same_editor(now)) break;
        endpoint = now;
    }
    set_last_forward_outcome(http_connect_failed);
    last_not_sent_on_thread = true;
    editor_online().exchange(0);
    log_line("Dravik unreachable -- no editor has shown it is the one its instance file names; the request was "
             "not sent");
    return false;
}

// The editor's answer body when it is a reply to relay; otherwise nothing, with the outcome, the
// editor's state and the reason already noted.
std::optional<std::string> exchange_with_editor(const json& message, double limit_s) {
    last_refusal_on_thread.clear();
    last_unrelayable_on_thread.clear();
    last_cut_off_on_thread.clear();
    last_not_sent_on_thread = false;
    route_again_when_routed_by_name();
    const sent_id sent = sent_id_of(message);
    // A long string of the message is sent from where it lies in the message, not copied for it.
    const json_text_pieces text(message);
    const http_body body(text.parts());
    const std::string headers = session_header() + mcp_headers_for(message);
    const double limit_ms_double = std::floor(limit_s * 1000.0);
    auto limit_ms = static_cast<std::int64_t>(limit_ms_double > 0 ? limit_ms_double : 0);
    const answer_check belongs = [&sent](int, std::string_view body) { return answers_request(sent, body); };
    endpoint_copy endpoint = copy_endpoint();
    bool editor_ended = false;
    const connect_check may_connect = [&] {
        editor_ended = !routed_editor_lives(endpoint);
        return !editor_ended;
    };
    std::optional<http_response> response;
    int outcome = http_ok;
    std::string unusable;
    bool delivered = false;
    http_exchange_checks checks;
    checks.unusable_answer = &unusable;
    checks.belongs = belongs;
    checks.may_connect = may_connect;
    checks.may_send_again = [&] { return still_the_editor_sent_to(endpoint); };
    checks.delivered = &delivered;
    for (int attempt = 0;; ++attempt) {
        // With automatic routing and no editor chosen, the last endpoint may belong to an editor that
        // was dropped (or to another process on a reused port): nothing is sent there.
        if (!settings().explicit_url && endpoint.routed_pid <= 0) {
            set_last_forward_outcome(http_connect_failed);
            editor_online().exchange(0);
            log_line("Dravik unreachable");
            return std::nullopt;
        }
        if (!editor_shown_before_sending(endpoint, limit_ms)) return std::nullopt;
        response = http_post(endpoint.host, endpoint.port, endpoint.mcp_path, body, limit_ms, headers, &outcome,
                             &forward_connection, checks);
        // Once an editor may have the request, it goes nowhere else.
        if (response || outcome != http_connect_failed || delivered) break;
        if (editor_ended) {
            log_line("Routed editor pid=" + std::to_string(endpoint.routed_pid) + " has ended -- routing again");
        } else {
            // A forward that gets no answer says nothing the health probe does not: only a refusal counts.
            note_connection_outcome(endpoint, connection_verdict::refused);
        }
        if (attempt > 0 || settings().explicit_url) break;
        // Nothing reached the editor: another editor of the project that routing now finds gets it.
        route_to_editor_or_none();
        const endpoint_copy rerouted = copy_endpoint();
        // The same pid after the routed editor ended is an editor that has started under it since.
        const bool same_editor =
            !editor_ended && rerouted.routed_pid == endpoint.routed_pid && rerouted.port == endpoint.port;
        if (rerouted.routed_pid <= 0 || same_editor) break;
        endpoint = rerouted;
        editor_ended = false;
    }
    set_last_forward_outcome(outcome);
    if (!response && !unusable.empty()) {
        note_connection_outcome(endpoint, connection_verdict::answered_as_editor);
        unrelayable_reply(unusable);
        return std::nullopt;
    }
    if (!response && delivered && outcome != http_timed_out) {
        const bool ended = !routed_editor_lives(endpoint);
        const std::string editor = "the Unreal Editor" + (endpoint.routed_pid > 0 ? " (pid " + std::to_string(endpoint.routed_pid) + ")" : std::string());
        last_cut_off_on_thread = editor + (ended ? " ended during the request" : " closed its connection during the request");
        editor_online().exchange(0);
        log_line("Dravik " + std::string(ended ? "ended" : "closed its connection") +
                 " while it had the request -- not sending it again");
        return std::nullopt;
    }
    if (!response) {
        if (outcome == http_timed_out && routed_editor_alive()) {
            log_line("Dravik busy -- request timed out after " + std::to_string(static_cast<long long>(limit_s)) +
                     "s against a live editor process");
            return std::nullopt;
        }
        editor_online().exchange(0);
        log_line("Dravik unreachable");
        return std::nullopt;
    }
    // A notification is acknowledged with 202 and no body: the editor answered, nothing to relay.
    if ((response->status == 200 || response->status == 202) && response->body.empty()) {
        note_connection_outcome(endpoint, connection_verdict::answered_as_editor);
        editor_online().exchange(1);
        // A request with an id (a null one too) that the editor took for a notification may have run.
        if (response->status == 200) {
            last_unrelayable_on_thread = "it is empty";
        } else if (sent.present) {
            last_unrelayable_on_thread = "it is no reply (HTTP 202)";
        }
        return std::nullopt;
    }
    const bool relay = response->status == 200 || is_jsonrpc_response(response->body);
    if (relay) {
        note_connection_outcome(endpoint, connection_verdict::answered_as_editor);
        editor_online().exchange(1);
        // The id is looked up once: a reply's id may follow its whole result.
        const std::optional<text_span> id_span =
            sent.present ? top_level_member(response->body, "id") : std::optional<text_span>();
        if (sent.present) {
            if (const std::string problem = reply_shape_problem(response->body, id_span); !problem.empty()) {
                unrelayable_reply(problem);
                return std::nullopt;
            }
        }
        if (const auto refused = refusal_in(sent, response->body, id_span)) {
            set_last_forward_outcome(http_bad_reply);
            const std::string reason = response->status == 413 ? std::string(too_large_for_editor_text)
                                                                : "the Unreal Editor refused the request (HTTP " +
                                                                      std::to_string(response->status) + ")";
            last_refusal_on_thread = refused->empty() ? reason : reason + ": " + *refused;
            log_line("Dravik refused the request unread: " + last_refusal_on_thread);
            return std::nullopt;
        }
        if (response->status != 200) {
            log_line("Dravik returned HTTP " + std::to_string(response->status) + " with a JSON-RPC reply -- relaying");
        }
        // The reply carries the request's id exactly as the client sent it, not the editor's digits.
        if (id_span && response->body.compare(id_span->offset, id_span->length, sent.text) != 0) {
            return replace_top_level_member(response->body, "id", sent.text);
        }
        return std::move(response->body);
    }
    set_last_forward_outcome(http_bad_reply);
    // The editor is up and refused only this request's size: the next, smaller one goes through.
    if (response->status == 413) {
        note_connection_outcome(endpoint, connection_verdict::answered_as_editor);
        last_refusal_on_thread = too_large_for_editor_text;
        editor_online().exchange(1);
        log_line("Dravik returned HTTP 413 \xE2\x80\x94 the request of " + std::to_string(text.size()) +
                 " bytes is too large for the editor");
        return std::nullopt;
    }
    // The editor answers /mcp with JSON-RPC; no such route means another program holds the port.
    if (response->status == 404 || response->status == 405) {
        note_connection_outcome(endpoint, connection_verdict::not_an_editor);
    }
    editor_online().exchange(0);
    log_line("Dravik returned HTTP " + std::to_string(response->status) + " \xE2\x80\x94 not a JSON-RPC reply");
    return std::nullopt;
}

}  // namespace

std::string forward_to_editor(const json& message, double limit_s) {
    std::optional<std::string> body = exchange_with_editor(message, limit_s);
    if (!body) return {};
    reply_line line = as_reply_line(std::move(*body));
    if (!line.line) return unrelayable_reply(line.unrelayable);
    return std::move(*line.line);
}

std::optional<std::string> forward_to_editor_body(const json& message, double limit_s) {
    return exchange_with_editor(message, limit_s);
}

json forward_to_editor_parsed(const json& message, double limit_s) {
    return parse_editor_reply(exchange_with_editor(message, limit_s));
}

json parse_editor_reply(const std::optional<std::string>& body) {
    if (!body) return json(json::value_t::discarded);
    if (!json_nesting_within(*body, max_json_depth)) {
        unrelayable_reply(too_deep_reason());
        return json(json::value_t::discarded);
    }
    json parsed = json::parse(*body, nullptr, false);
    if (parsed.is_discarded()) unrelayable_reply("it is not JSON");
    return parsed;
}

bool apply_editor_instance(const editor_instance& instance) {
    const std::uint64_t start = platform::process_start_time(instance.pid);
    std::lock_guard lock(routing_mutex());
    editor_link_state& link = link_state();
    if (link.rejected_editor_pids.contains(instance.pid)) return false;
    // What the editor showed holds for the route that chose it, not for another file or process.
    const bool same_editor = link.routed_pid == instance.pid && link.routed_start == start &&
                             link.host == instance.host && link.port == instance.port &&
                             link.routed_started == instance.started && link.routed_uproject_path == instance.uproject_path;
    if (!same_editor) {
        ++link.route_generation;
        link.routed_identity_shown = false;
    }
    link.host = instance.host;
    link.port = instance.port;
    link.mcp_path = "/mcp";
    link.health_path = "/health";
    const bool ipv6 = instance.host.find(':') != std::string::npos;
    link.url = "http://" + (ipv6 ? "[" + instance.host + "]" : instance.host) + ":" +
               std::to_string(instance.port) + "/mcp";
    link.routed_pid = instance.pid;
    link.routed_start = start;
    link.routed_started = instance.started;
    link.routed_uproject_path = instance.uproject_path;
    return true;
}

namespace {
bool has_unsafe_url_character(const std::string& text) {
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7F) return true;
    }
    return false;
}
}  // namespace

void parse_editor_url(const std::string& text) {
    if (text.rfind("https://", 0) == 0) {
        throw std::invalid_argument("DRAVIK_URL '" + text +
                                    "' uses https://, but the proxy speaks plain HTTP to the local editor; "
                                    "use http:// with the editor's loopback address, e.g. http://127.0.0.1:9417/mcp");
    }
    if (has_unsafe_url_character(text)) {
        throw std::invalid_argument("DRAVIK_URL must not contain spaces or control characters (CR, LF, ...)");
    }
    std::string rest = text.rfind("http://", 0) == 0 ? text.substr(7) : text;
    const auto slash = rest.find('/');
    const std::string host_part = slash == std::string::npos ? rest : rest.substr(0, slash);
    const std::string path = slash == std::string::npos ? "/mcp" : rest.substr(slash);

    std::string host;
    std::string port_text;
    bool has_port = false;
    if (!host_part.empty() && host_part.front() == '[') {
        // A bracketed IPv6 literal, optionally followed by ":port".
        const auto close = host_part.find(']');
        if (close == std::string::npos) throw std::invalid_argument("DRAVIK_URL has an unclosed '[' in its host");
        host = host_part.substr(1, close - 1);
        const std::string after = host_part.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') throw std::invalid_argument("DRAVIK_URL has text after its IPv6 host");
            has_port = true;
            port_text = after.substr(1);
        }
    } else {
        const auto colon = host_part.find(':');
        host = colon == std::string::npos ? host_part : host_part.substr(0, colon);
        if (colon != std::string::npos) {
            has_port = true;
            port_text = host_part.substr(colon + 1);
        }
    }
    if (!is_safe_host_text(host)) throw std::invalid_argument("DRAVIK_URL '" + text + "' names no host");
    int port = 80;
    if (has_port) {
        const auto parsed = parse_c_int(port_text);
        const bool digits_only =
            !port_text.empty() && port_text.find_first_not_of("0123456789") == std::string::npos;
        if (!parsed || !digits_only || *parsed < 1 || *parsed > 65535) {
            throw std::invalid_argument("DRAVIK_URL '" + text + "' has a port that is not a number in 1..65535");
        }
        port = *parsed;
    }
    std::string health_path = "/health";
    if (path.size() >= 4) {
        const auto last_mcp = path.rfind("/mcp");
        if (last_mcp != std::string::npos) health_path = path.substr(0, last_mcp) + "/health";
    }
    editor_link_state& link = link_state();
    link.url = text;
    link.host = host;
    link.port = port;
    link.mcp_path = path;
    link.health_path = health_path;
    link.routed_pid = 0;
}

}  // namespace dravik_proxy
