// crash.restart_editor: the gates that keep a restart safe and wanted, then the old editor ended and
// a new one started on the same project.
#pragma once

#include <optional>
#include <string>

#include "src/json.h"

namespace dravik_proxy {

std::string handle_crash_restart_editor(const json& request);
// Ends a play-in-editor run of the routed editor; true only when one was going and was seen to end.
bool stop_pie_if_active(double deadline_s);

// Why the newest compile of the project forbids a restart (running, or failed), or nothing.
std::optional<std::string> restart_build_gate_refusal(const std::string& uproject_path);

// Whether the live process `pid` is the editor that wrote the dump: same program, started before
// the dump was written. A pid reused by another program is no editor at all.
enum class old_editor_identity { crashed_editor, other_program, started_after_dump, unverifiable };
old_editor_identity identify_old_editor(int pid, const std::string& editor_exe, std::optional<double> dump_mtime);

}  // namespace dravik_proxy
