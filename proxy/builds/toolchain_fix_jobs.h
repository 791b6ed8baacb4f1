// Automatic toolchain fixes: interactive installers through the shell (elevated when asked) and
// background runs with their output in a log, each with one record file per issue in the instances
// folder so that a fix is not started twice.
#pragma once

#include <string>
#include <vector>

#include "src/json.h"

namespace dravik_proxy {

// Starts the automatic fixes of the issues, annotating their "fix" objects in place ("argv" and
// "elevate" removed, "status" and for background runs "job_log" added); the background-run records.
json launch_auto_fixes(json& issues, const std::string& instances_dir);
// "launched", "already_launched" or "launch_failed".
std::string launch_gui_fix(const std::string& issue_id, const std::vector<std::string>& argv, bool elevate,
                           const std::string& instances_dir);
// The record of the run now going on (started now or still running), or the unwritten failure.
json run_fix_job(const std::string& issue_id, const std::vector<std::string>& argv, const std::string& instances_dir);
// The record with "status" "finished" once its running process is gone.
json refresh_fix_job(const json& record);

}  // namespace dravik_proxy
