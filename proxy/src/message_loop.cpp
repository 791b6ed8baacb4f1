#include "src/message_loop.h"

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <cstdlib>
#include <thread>

#include "crash/crash_hint.h"
#include "builds/toolchain_preflight.h"
#include "platform/platform.h"
#include "src/background_calls.h"
#include "src/editor_link.h"
#include "src/editor_state.h"
#include "src/forwarding.h"
#include "src/health.h"
#include "src/initialize.h"
#include "src/json_scan.h"
#include "src/json_members.h"
#include "src/line_splitter.h"
#include "src/message_parse.h"
#include "src/replies.h"
#include "src/reply_meta.h"
#include "src/request_validation.h"
#include "src/routing.h"
#include "src/server_methods.h"
#include "src/settings.h"
#include "src/subscriptions.h"
#include "src/tasks_relay.h"
#include "src/text_utils.h"
#include "src/tool_call.h"
#include "src/tool_list.h"

namespace dravik_proxy {
namespace {

// A tools/call takes the message over: a large call is sent on as it came, not copied first.
std::string dispatch(json& message, const std::string& method, bool has_id) {
    if (method == "server/discover") return handle_server_discover(message);
    if (method == "subscriptions/listen") return handle_subscriptions_listen(message);
    if (method == "notifications/cancelled" && (handle_cancelled_notification(message) || cancel_background_call(message))) {
        return {};
    }
    if (method == "initialize") return handle_initialize(message);
    if (method == "notifications/initialized" || method == "initialized") {
        update_editor_state();
        return {};
    }
    if (method == "ping") return handle_ping(message);
    if (method == "tasks/get" || method == "tasks/update" || method == "tasks/cancel") {
        return handle_task_request(message, method);
    }
    // The editor matches method names without regard to case, so every spelling of tools/call
    // passes the call policies.
    if (equals_ignore_case_ascii(method, "tools/call")) return handle_tools_call(std::move(message));
    if (method == "resources/list" || method == "prompts/list" || method == "resources/templates/list") {
        return handle_list_request(message, method);
    }
    if (method == "resources/read" || method == "prompts/get") return forward_resource_request(message, has_id);
    const std::string reply = forward_to_editor(message, settings().request_timeout_s);
    if (!reply.empty()) return reply;
    if (!has_id) return {};
    if (std::string error = failed_forward_error(message["id"]); !error.empty()) return error;
    return jsonrpc_error(message["id"], -32601, "Method not found: " + method);
}

}  // namespace

std::string version_line(std::string_view source_hash) {
    const std::string hash(source_hash);
    return "{\"name\":\"dravik_proxy\",\"source_hash\":\"" + hash + "\",\"marker\":\"DRAVIK_PROXY_SOURCE_HASH=" +
           hash + "\"}";
}

namespace {

std::string answer_message(json message);

// The reply to one message. A notification (no "id") gets none, whatever its handler made; an id the
// parser holds only approximately goes back in the digits it came in.
std::string handle_message(json message, const std::string& id_text) {
    std::string reply = answer_message(std::move(message));
    if (!id_text.empty() && !reply.empty()) return replace_top_level_member(reply, "id", id_text);
    return reply;
}

std::string answer_message(json message) {
    // The id an internal error is answered with, read before a handler takes the message over.
    std::optional<json> request_id;
    try {
        // A batch is never passed on: the editor would run its calls without the proxy's policies.
        if (!message.is_object()) {
            log_line(message.is_array() ? "Refused a JSON-RPC batch: send one message per line"
                                        : "Refused a JSON value that is not a JSON-RPC message object");
            return jsonrpc_error(nullptr, -32600,
                                 message.is_array() ? "Invalid Request: batches are not supported; send one "
                                                      "JSON-RPC message per line"
                                                    : "Invalid Request: expected a JSON-RPC message object");
        }
        // The editor reads "id", "method" and "params" in any letter case: every spelling must meet
        // the proxy's handlers and policies, and a message that spells one twice means two things.
        for (const char* member : {"id", "method", "params"}) {
            if (spell_member_as(message, member)) continue;
            log_line(std::string("Refused a message that gives \"") + member +
                     "\" more than once in different letter case");
            const bool one_id = std::string_view(member) != "id" && message.contains("id");
            return jsonrpc_error(one_id ? message["id"] : json(), -32600,
                                 std::string("Invalid Request: \"") + member +
                                     "\" is given more than once in different letter case");
        }
        const bool has_id = message.contains("id");
        if (has_id) request_id = message["id"];
        // An answer must carry the id back, and an object, array or boolean is no id a client can match.
        if (has_id && !(message["id"].is_string() || message["id"].is_number() || message["id"].is_null())) {
            log_line("Refused a message whose id is not a string, a number or null");
            return jsonrpc_error(nullptr, -32600, "Invalid Request: id must be a string, a number or null");
        }
        if (message.contains("method") && !message["method"].is_string()) {
            log_line("Refused a message whose method is not a string");
            return jsonrpc_error(has_id ? message["id"] : json(), -32600, "Invalid Request: method must be a string");
        }
        // Without a method and an id the message is neither a request nor a notification, and a
        // client that sent it would wait for ever.
        if (!message.contains("method") && !has_id) {
            log_line("Refused a message without method and id");
            return jsonrpc_error(nullptr, -32600, "Invalid Request: a message needs a method");
        }
        const std::string method = json_string_arg(message, "method");
        if (std::string rejection = validate_request_meta(message); !rejection.empty()) return rejection;
        const bool stateless = declares_meta_protocol_version(message);
        if (stateless) per_request_client_seen().exchange(true);
        // The list reply itself tells whether the editor is up: no round trip is added before it. It
        // is written once with its metadata, as the editor's list is too large to read twice.
        if (method == "tools/list") {
            std::string list = handle_tools_list_with_meta(message, stateless);
            return has_id ? list : std::string();
        }
        const std::string reply = dispatch(message, method, has_id);
        // A notification runs as the request would, but nobody waits for an answer to it.
        if (reply.empty() || !has_id) return {};
        return add_reply_meta(reply, method, stateless);
    } catch (const std::exception& error) {
        log_line(std::string("Handler error: ") + error.what());
        if (!request_id && message.is_object() && message.contains("id")) request_id = message["id"];
        if (!request_id) return {};
        try {
            return jsonrpc_error(*request_id, -32603, std::string("Internal error: ") + to_valid_utf8(error.what()));
        } catch (const std::exception&) {
            return {};
        }
    }
}

// Answers one input line: at once, or on the background worker for the long proxy-local tools.
void answer_line(input_bytes line) {
    parsed_line parsed = parse_message_line(line.text());
    // The message holds all that the line says: a long line is not kept beside it.
    line = input_bytes();
    if (!parsed.refusal.empty()) {
        write_line(parsed.refusal);
        return;
    }
    if (!parsed.message) return;
    json& message = *parsed.message;
    if (runs_in_background(message)) {
        // The call counts for the repeat guard where the client sent it, not when the worker runs it.
        note_unguarded_tool_call();
        const json request_id = message.value("id", json());
        run_in_background(request_id, [message = std::move(message), id_text = parsed.id_text]() mutable {
            return handle_message(std::move(message), id_text);
        });
        return;
    }
    std::string reply = handle_message(std::move(message), parsed.id_text);
    if (!reply.empty()) write_line(std::move(reply));
}

}  // namespace

std::string handle_line(std::string line) {
    parsed_line parsed = parse_message_line(line);
    std::string().swap(line);
    if (!parsed.message) return std::move(parsed.refusal);
    return handle_message(std::move(*parsed.message), parsed.id_text);
}

void initialize_proxy_state() {
    proxy_settings& s = settings();
    s.session_id = make_session_id();
    load_settings_from_environment();
    if (s.explicit_url) {
        parse_editor_url(s.editor_url_text);
    } else {
        route_to_editor_or_none();
    }
    seed_crash_watermark();
    locate_skills(platform::executable_path());
    std::string url;
    {
        std::lock_guard lock(routing_mutex());
        url = link_state().url;
    }
    log_line("Started. Forwarding to " + url);
}

void start_background_threads() {
    std::thread(startup_toolchain_check).detach();
    std::thread(health_poll_thread).detach();
}

void run_message_loop(const std::function<void()>& after_first_reply) {
    line_splitter lines;
    char buffer[65536];
    bool replied_once = false;
    const auto answer = [&](input_bytes line) {
        answer_line(std::move(line));
        if (!replied_once) {
            replied_once = true;
            if (after_first_reply) after_first_reply();
        }
    };
    for (;;) {
        const std::size_t n = platform::read_stdin(buffer, sizeof(buffer));
        if (n == 0) {
            // A last line without its line feed is still handled.
            if (auto rest = lines.take_rest()) answer(std::move(*rest));
            break;
        }
        lines.append(buffer, n);
        while (auto line = lines.next_line()) answer(std::move(*line));
    }
    // Calls still running on the worker were read before the input ended: they get their answers.
    wait_for_background_calls();
    close_all_subscriptions();
    log_line("stdin closed, exiting");
}

int run_proxy(int argc, char** argv, std::string_view source_hash) {
    // Read before anything else, so that a bad value is reported even for --version.
    settings().request_timeout_s = read_request_timeout();
    settings().stale_nudge_s = read_stale_nudge_seconds();
    if (argc >= 2 && std::string_view(argv[1]) == "--version") {
        platform::write_stdout(version_line(source_hash) + "\n");
        return 0;
    }
    platform::set_binary_stdio();
    try {
        initialize_proxy_state();
    } catch (const std::invalid_argument& error) {
        log_line(std::string("Cannot start: ") + error.what());
        return 2;
    }
    // The first reply (usually initialize) does not wait for the threads: the health poll sleeps
    // its first cycles away and the toolchain check runs in the background either way.
    run_message_loop(start_background_threads);
    // The health and preflight threads are detached and may be mid-cycle: ending without static
    // destructors keeps them from touching state that is being torn down. Every write is unbuffered.
    std::_Exit(0);
}

}  // namespace dravik_proxy
