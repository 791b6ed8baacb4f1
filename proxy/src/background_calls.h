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
// Queues the job for the worker, which starts on first use. Jobs run one at a time, in order.
void run_in_background(std::function<void()> job);
// Returns once every queued job has ended.
void wait_for_background_calls();

}  // namespace dravik_proxy
