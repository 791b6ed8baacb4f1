// Proxy-local tools that read whole packaged builds or large captures (pak.inspect,
// profile.analyze) take seconds; they run on one worker thread, in the order they came, so that the
// message loop goes on answering ping, the editor relay and everything else meanwhile. Their replies
// are written when ready, through the same line writer as every other line.
#pragma once

#include <functional>

#include "src/json.h"

namespace dravik_proxy {

// A tools/call of one of those tools (by the name as given; any other spelling runs in the loop).
bool runs_in_background(const json& message);
// Queues the answer of the request with this id for the worker, which starts on first use and
// writes each answer as a line. Calls run one at a time, in order.
void run_in_background(const json& request_id, std::function<std::string()> answer);
// For notifications/cancelled: true when it names a call of the worker. A call still waiting is
// dropped; the one running finishes, but its answer is not written.
bool cancel_background_call(const json& notification);
// True on the worker's own thread.
bool on_background_worker();
// Returns once every queued job has ended.
void wait_for_background_calls();

}  // namespace dravik_proxy
