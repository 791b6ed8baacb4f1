// The launcher process a build record names. A pid alone is not enough: once the launcher has
// ended, the system may give its pid to an unrelated program, which must neither keep the run
// "running" nor be killed by build.cancel.
#pragma once

#include "src/json.h"

namespace dravik_proxy {

// Stores the image path and start time of the just-started launcher in its record.
void record_launcher_identity(json& record, int pid);
// The record's launcher still runs: its pid is alive and, where the record stored an image path or
// a start time, the process behind the pid has the same.
bool launcher_alive(const json& record);

}  // namespace dravik_proxy
