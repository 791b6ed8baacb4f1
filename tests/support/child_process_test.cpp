// The child-process helper that every end-to-end test starts its programs with.

#include "child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

namespace e2e {
namespace {

using namespace std::chrono_literals;

TEST(child_process_test, lines_environment_and_exit_status) {
  child_process process(launch_options{"/bin/sh", {"-c", "echo \"$GREETING\"; read line; echo \"got $line\"; echo oops >&2; exit 3"},
                                       {{"GREETING", "hello there"}, {"PATH", "/usr/bin:/bin"}}, "/"});
  EXPECT_EQ(process.read_line(20s), "hello there");
  process.write("ping\n");
  EXPECT_EQ(process.read_line(20s), "got ping");
  EXPECT_EQ(process.wait_exit(20s), std::optional<int>(3));
  EXPECT_TRUE(process.exited());
  EXPECT_TRUE(process.wait_stderr("oops", 20s));
  EXPECT_FALSE(process.read_line(0ms));
}

// A process the child started may keep its pipes open after the child has ended (Wine's services
// hold the pipes of the program that started them): what the child wrote is still read whole, and
// the output counts as ended without waiting for that process.
TEST(child_process_test, output_ends_with_the_child_not_with_what_holds_its_pipes) {
  child_process process(launch_options{
      "/bin/sh", {"-c", "sleep 120 & echo $!; printf 'last line'; printf 'to stderr' >&2"}, {{"PATH", "/usr/bin:/bin"}}, {}});
  const auto holder = process.read_line(20s);
  ASSERT_TRUE(holder);
  ASSERT_EQ(process.wait_exit(20s), std::optional<int>(0));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(process.read_line(60s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "the output was taken to end only with the holder";
  EXPECT_TRUE(process.stdout_closed());
  EXPECT_EQ(process.unterminated_output(), "last line");
  EXPECT_TRUE(process.wait_stderr("to stderr", 20s)) << "standard error has its own reader, which may come later";
  ::kill(std::stoi(*holder), SIGKILL);
}

TEST(child_process_test, signal_ends_the_child) {
  child_process process(launch_options{"/bin/sleep", {"120"}, {{"PATH", "/usr/bin:/bin"}}, {}});
  EXPECT_FALSE(process.exited());
  process.signal(SIGTERM);
  EXPECT_EQ(process.wait_exit(20s), std::optional<int>(128 + SIGTERM));
}

TEST(child_process_test, environment_changes_override_this_process) {
  ::setenv("DRAVIK_CHILD_TEST", "parent", 1);
  const environment env = current_environment({{"DRAVIK_CHILD_TEST", "child"}, {"DRAVIK_CHILD_EXTRA", "x"}});
  child_process process(launch_options{"/bin/sh", {"-c", "echo \"$DRAVIK_CHILD_TEST $DRAVIK_CHILD_EXTRA\""}, env, {}});
  EXPECT_EQ(process.read_line(20s), "child x");
  ::unsetenv("DRAVIK_CHILD_TEST");
}

TEST(child_process_test, ended_process_pid_names_no_process) {
  const int pid = ended_process_pid();
  EXPECT_GT(pid, 0);
  EXPECT_NE(::kill(pid, 0), 0);
}

} // namespace
} // namespace e2e
