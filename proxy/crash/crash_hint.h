// The one-time crash hint: a new crash dump (newer than the watermark, young, and not older than the
// routed editor) is announced once, in the next relayed tool result or the not-available reply.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "src/json.h"

namespace dravik_proxy {

inline constexpr double crash_hint_max_age_s = 86400;
// A dump this much older than the routed editor's start belongs to an earlier session.
inline constexpr double crash_hint_editor_grace_s = 10800;

// One per process. Its lock is crash_triage_mutex(), under which routing also records the routed
// editor's start (editor_started_at()).
struct CrashHintState {
    double watermark = 0;  // last-write time of the newest dump already known
    std::atomic<bool> seeded{false};
};
CrashHintState& crash_hint_state();
// The routed editor's start time, read under the lock; nothing before the first routed editor.
std::optional<double> crash_hint_editor_start();
void reset_crash_hint_state_for_tests();

void seed_crash_watermark();
std::optional<json> fresh_crash_hint();
// The reply with the hint's text item first in "content" and the hint under
// "structuredContent"."crash_hint"; unchanged when there is nothing to announce or the reply is not
// a plain tool result. The reply is taken over, so a long one is not copied when it stays as it is.
std::string attach_crash_hint(std::string reply_text);

}  // namespace dravik_proxy
