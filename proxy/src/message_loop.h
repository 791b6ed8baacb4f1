// The proxy's entry: start-up, background threads and the one-message-at-a-time stdin loop.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace dravik_proxy {

// The whole program: --version, start-up, threads, loop. Returns the exit status.
int run_proxy(int argc, char** argv, std::string_view source_hash);

// The one-line --version answer.
std::string version_line(std::string_view source_hash);

// Start-up without threads or the loop: settings from the environment, session id, first route
// (or the explicit URL), skills lookup, the "Started" log line. Throws std::invalid_argument when
// DRAVIK_URL cannot be used.
void initialize_proxy_state();
void start_background_threads();

// Handles one input line (without its line feed) and returns the line to write, or empty when
// nothing is to be written. Never throws.
std::string handle_line(std::string line);

// Reads standard input until it ends, handling and answering each line; then closes the open
// subscriptions and logs "stdin closed, exiting". `after_first_reply` runs once, after the first
// line has been handled and its reply written.
void run_message_loop(const std::function<void()>& after_first_reply = {});

}  // namespace dravik_proxy
