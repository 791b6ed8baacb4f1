// The fake editor as a program of its own, for clients outside this build (the MCP SDK test).
// Usage: fake_editor_server [--port-file PATH] [--project NAME] [--uproject PATH] [--print-port]
// It serves until it gets SIGTERM or SIGINT, or its standard input closes. Its own pid is the
// editor's pid in "/health".

#include "fake_editor.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace {

int wake_pipe[2] = {-1, -1};

void on_signal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t ignored = ::write(wake_pipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv) {
  std::string project = "Alpha";
  std::string uproject;
  std::string port_file;
  bool print_port = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "missing value after " << arg << "\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--project") project = value();
    else if (arg == "--uproject") uproject = value();
    else if (arg == "--port-file") port_file = value();
    else if (arg == "--print-port") print_port = true;
    else if (arg == "--port") {
      if (value() != "0") {
        std::cerr << "only --port 0 (a free port) is supported\n";
        return 2;
      }
    } else {
      std::cerr << "unknown argument " << arg << "\n";
      return 2;
    }
  }

  if (::pipe(wake_pipe) != 0) return 1;
  struct sigaction action {};
  action.sa_handler = on_signal;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);

  e2e::fake_editor editor(e2e::editor_identity{static_cast<int>(::getpid()), uproject, project});
  if (!port_file.empty()) {
    std::ofstream(port_file + ".tmp") << editor.port() << "\n";
    std::rename((port_file + ".tmp").c_str(), port_file.c_str());
  }
  if (print_port) {
    std::printf("%d\n", editor.port());
    std::fflush(stdout);
  }

  // Standard input closing (the parent went away) ends the server as a signal does.
  std::thread stdin_watch([] {
    char buffer[256];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    on_signal(0);
  });
  stdin_watch.detach();

  char byte;
  while (::read(wake_pipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
  editor.stop();
  return 0;
}
