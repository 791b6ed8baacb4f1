// Finding the running editors through their instance files and choosing the one to relay to.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/editor_link.h"
#include "src/json.h"

namespace dravik_proxy {

// The live, valid instances in folder-listing order. Throws std::filesystem::filesystem_error
// when walking the folder fails (a missing folder is simply empty).
std::vector<editor_instance> scan_editor_instances();
// Reads one instance file; nothing when it is unreadable, malformed, names a non-loopback host,
// or has pid or port below 1. Liveness is not checked here.
std::optional<editor_instance> read_instance_file(const std::string& path);
// Loopback hosts only: 127.0.0.0/8, ::1 and localhost.
bool is_loopback_host(const std::string& host);

// The project file that the working directory belongs to, or empty.
std::string find_working_dir_uproject();

struct selection_outcome {
    bool several_editors_unselected = false;
    bool working_dir_project_not_open = false;
    // The editor chosen matches the working folder's project by its name only: an editor of the
    // project file itself that starts later takes over at the next request.
    bool matched_by_name_only = false;
};

std::optional<editor_instance> choose_editor_instance(const std::vector<editor_instance>& instances,
                                                      selection_outcome& outcome);
editor_instance pick_editor_instance(const std::vector<editor_instance>& candidates);
bool instance_matches_project(const editor_instance& instance, const std::string& lower_id);
// The instance's project file is the working directory's own (compared as path keys).
bool instance_has_working_dir_project_file(const editor_instance& instance);
// The instance names a project file that this machine has and that is not the working directory's
// own (after resolving links).
bool instance_names_another_project_file(const editor_instance& instance);
// The working directory's own project file, or a match of its project name by an instance that names
// no other project file here.
bool instance_matches_working_dir(const editor_instance& instance);

// Scans, chooses, applies and records; does nothing with an explicit URL. Returns the outcome of
// this selection (also kept for last_selection_outcome()).
selection_outcome route_to_editor();
// route_to_editor for callers that must go on when the instance folder cannot be listed: the
// failure is logged and no editor is routed.
selection_outcome route_to_editor_or_none();
// Routes again when the routed editor matched the working folder's project by name alone, so that an
// editor of the project file itself, started since, gets the request about to be sent.
void route_again_when_routed_by_name();
// The outcome flags of the latest selection on any thread.
selection_outcome last_selection_outcome();
void clear_selection_outcome();

void record_routed_editor(const editor_instance& instance);
// Checks a /health reply against the editor the probe was sent to; false after a mismatch, which
// drops that editor when it is still the routed one.
bool verify_editor_identity(const json& reply, const endpoint_copy& probed);
// Rejects the pid and routes again, but only while it is still the routed editor.
void drop_mismatched_editor(int pid, const std::string& reason);
// Whether a /health reply that verify_editor_identity accepted shows that the probed editor is its
// instance file's editor: only a reply that names the file's own pid does.
bool health_names_probed_editor(const json& reply, const endpoint_copy& probed);
// Remembers that the editor probed has shown it is its instance file's editor, unless routing has
// chosen another since the endpoint was copied.
void note_identity_shown(const endpoint_copy& probed);
// What one HTTP exchange with the routed editor showed about it.
enum class connection_verdict {
    answered_as_editor,  // an answer only the editor gives (a JSON-RPC reply, its /health)
    not_an_editor,       // another program answered on its port (no such route, or not the editor's JSON)
    refused,             // nothing listens on its port
    no_answer,           // no usable answer within the time limit, or the connection broke
};
// Remembers the verdict for the editor the exchange was sent to. An editor that answered is heard
// and loses any mark; one that refused, or let another program answer, or never answered at all, is
// marked, and loses to any matching editor that is not on the next route. A routed editor newly
// marked for a refusal or another program's answer makes the route look again at once. An editor
// heard before that stops answering is busy and stays unmarked.
void note_connection_outcome(const endpoint_copy& probed, connection_verdict verdict);
bool routed_editor_alive();
// Whether the process that now has the routed editor's pid began otherwise than the one routing
// chose: the editor ended and its pid went to another process (on Windows within seconds). Its
// instance file, left behind, then routes nowhere while that process lives; an editor that starts
// under the same pid writes its own and is routed to.
bool routed_pid_reused(int pid);
std::string live_editors_text();
std::string project_not_open_message();
std::string editor_exe_path();
std::string project_uproject_path();

}  // namespace dravik_proxy
