// Returns the proxy's process-wide state to how a fresh process starts (tests, fuzzers, benches).
#pragma once

namespace dravik_proxy {

// Settings, editor link, editor state, held lists, subscriptions, duplicate-call memory, the
// editor start time, the crash-hint watermark and the last forward outcome of the calling thread.
// Output sinks and the test clocks are left alone.
void reset_proxy_state_for_tests();

// Closes the connections the proxy keeps to the editor (forwards and the health probe), as a
// test's editor goes away: a server that waits for its open connections stops at once.
void close_kept_editor_connections_for_tests();

}  // namespace dravik_proxy
