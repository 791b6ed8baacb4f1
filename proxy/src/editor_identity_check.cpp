#include "src/editor_identity_check.h"

#include "src/forwarding.h"
#include "src/http_client.h"
#include "src/routing.h"

namespace dravik_proxy {

identity_check_end check_editor_identity(const endpoint_copy& endpoint, std::int64_t limit_ms) {
    int outcome = http_ok;
    // A connection of its own: the editor that answers is the one a new connection reaches now.
    const auto response =
        http_get(endpoint.host, endpoint.port, endpoint.health_path, limit_ms, session_header(), &outcome);
    if (!response) {
        if (outcome == http_connect_failed) {
            note_connection_outcome(endpoint, connection_verdict::refused);
            return identity_check_end::refused;
        }
        note_connection_outcome(endpoint, connection_verdict::no_answer);
        return outcome == http_timed_out ? identity_check_end::no_answer : identity_check_end::no_identity;
    }
    const json reply = response->status == 200 ? parse_json_or_discarded(response->body) : json(json::value_t::discarded);
    if (!reply.is_object()) {
        // The editor answers this route with a JSON object; an error status may be its own trouble.
        const bool another_program = response->status == 200 || response->status == 404 || response->status == 405;
        note_connection_outcome(endpoint, another_program ? connection_verdict::not_an_editor : connection_verdict::no_answer);
        return another_program ? identity_check_end::not_an_editor : identity_check_end::no_identity;
    }
    if (!verify_editor_identity(reply, endpoint)) return identity_check_end::another_editor;
    if (!health_names_probed_editor(reply, endpoint)) {
        note_connection_outcome(endpoint, connection_verdict::not_an_editor);
        return identity_check_end::not_an_editor;
    }
    note_connection_outcome(endpoint, connection_verdict::answered_as_editor);
    note_identity_shown(endpoint);
    return identity_check_end::shown;
}

}  // namespace dravik_proxy
