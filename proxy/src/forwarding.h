// Sending one JSON-RPC message to the routed editor's MCP endpoint and judging its answer.
#pragma once

#include <optional>
#include <string>

#include "src/editor_link.h"
#include "src/json.h"

namespace dravik_proxy {

// Sends the message, written compactly, and returns the editor's reply text, or empty when there is
// nothing to relay. Never throws for network failures. Nothing is sent while automatic routing has
// no editor, nor to the port of a routed editor whose process has ended: routing looks again first,
// and again when the editor refuses the connection, so another editor of the project takes the
// request that never reached the first. The reply carries the message's own id as it was written;
// an answer that carries another request's id is not taken for it.
std::string forward_to_editor(const json& message, double limit_s);
// The same exchange for a caller that reads the reply anyway: the editor's reply parsed once (keys
// in ascending order), or a discarded value where forward_to_editor gives nothing.
json forward_to_editor_parsed(const json& message, double limit_s);
// The same exchange for a caller that reads the editor's reply text itself: the body as it came (its
// id already the request's), or nothing where forward_to_editor gives nothing.
std::optional<std::string> forward_to_editor_body(const json& message, double limit_s);
// Such a body parsed (keys in ascending order), or a discarded value, noting why it cannot be relayed.
json parse_editor_reply(const std::optional<std::string>& body);
// Text would silently become a JSON string.
std::string forward_to_editor(const char*, double) = delete;
std::string forward_to_editor(const std::string&, double) = delete;

// The HttpOutcome of the last forward on this thread (4 also for an error status without a
// JSON-RPC reply); 0 before the first.
int last_forward_outcome();
void set_last_forward_outcome(int outcome);
// Why the editor refused the last forward on this thread without running it (a body past its
// bounds, a request it could not read, answered with a null id); empty when it did not. The editor
// stays online then.
const std::string& last_forward_refusal();
// The JSON-RPC error (-32600) with the request's own id that says so.
std::string refused_request_error(const json& id);
// Why the editor's answer to the last forward on this thread could not be relayed (not JSON,
// nested too deep, too large, an empty 200 answer); empty when it was relayed or none came. The
// editor stays online then, and whatever the request asked for may have been done.
const std::string& last_forward_unrelayable();
// The JSON-RPC error (-32603) that tells a request's sender so.
std::string unrelayable_reply_error(const json& id);
// Why the last forward on this thread got no answer from an editor that had its request: the editor
// ended, or closed the connection, while it had it (a text such as "the Unreal Editor (pid 42) ended
// during the request"); empty otherwise. The request may have run, and is never sent again.
const std::string& last_forward_cut_off();
// Whether the last forward on this thread was never sent: routing named no editor that showed it is
// the one its instance file names, or the editor did not answer who it is within the time limit
// (the outcome is then timed out).
bool last_forward_not_sent();
// Whether the editor answered the last forward on this thread, though nothing was relayed (refused
// or unrelayable).
bool last_forward_heard_editor();
// The error a request other than a tool call gets after the last forward on this thread: refused,
// unrelayable or cut off; empty when it was none of them.
std::string failed_forward_error(const json& id);
// Closes the connection kept to the editor for forwards (tests start from a fresh process view).
void close_kept_editor_connection();
// What every caller tells the client then.
inline constexpr const char* too_large_for_editor_text = "the Unreal Editor refused the request as too large (HTTP 413)";

// Makes the instance the endpoint (under the routing mutex); false, changing nothing, when its pid
// was dropped after an identity mismatch since the scan that chose it.
bool apply_editor_instance(const editor_instance& instance);

// Makes the endpoint from an explicit DRAVIK_URL. Throws std::invalid_argument with a message for
// the user when the URL cannot be used (https, an unsafe host or path, a port that is no number).
void parse_editor_url(const std::string& text);

std::string session_header();
std::string header_line(const std::string& name, const json& value);
std::string mcp_headers(const std::string& text);
std::string mcp_headers_for(const json& message);

}  // namespace dravik_proxy
