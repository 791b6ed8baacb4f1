// The Windows process helpers and the compile lock's byte lock, run under Wine. Without arguments it
// runs every check and prints one line per failure and a summary; its exit code is the number of
// failures. The other modes are its own child processes:
//   process_probe sleep                 waits a minute
//   process_probe tree <depth> <folder>  writes its pid to <folder>/pid-<depth>, starts tree <depth-1>
//                                        detached (none at depth 0) and waits a minute
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "builds/compile_lock.h"
#include "platform/outside_file.h"
#include "platform/platform.h"
#include "platform/process_helpers.h"

namespace fs = std::filesystem;

namespace {

// Runs every helper against real processes and files, with this same executable serving as the
// children. main sends the child modes off before it makes the temp folder; a plain run makes the
// folder, passes it to each check that needs files, then deletes it. Results gather in the two
// counters below, which only check() changes. What the detached children do comes back through
// files in that folder (logs, an exit code, pids), so the checks poll for it instead of assuming
// an order.
int failures = 0;
int checks = 0;

// A failure is recorded but does not stop the run, so a caller whose next steps depend on the
// condition has to return by itself, as check_launcher does. The flush gets the line out even if a
// later check hangs.
void check(bool condition, const std::string& what) {
    ++checks;
    if (condition) return;
    ++failures;
    std::printf("FAIL: %s\n", what.c_str());
    std::fflush(stdout);
}

// A file that cannot be opened gives an empty string, which pid_from relies on while the file does
// not exist yet. Binary mode keeps CR LF as written.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits for a condition for up to 30 seconds: what a child does at once, under a slow Wine.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The condition is tested before the deadline, so it runs at least once and returns without
    // sleeping if it already holds.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string self_path() { return platform::executable_path().string(); }

int run_tree(int depth, const fs::path& folder) {
    if (depth > 0) {
        // The next level starts before this one writes its pid. Its result is not looked at here:
        // a level that failed to start shows up as a missing pid file, for which pid_from returns
        // 0.
        platform::spawn_detached(self_path(), {"tree", std::to_string(depth - 1), folder.string()},
                                 (folder / ("log-" + std::to_string(depth - 1))).string());
    }
    std::ofstream(folder / ("pid-" + std::to_string(depth))) << platform::current_pid() << "\n";
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
}

int pid_from(const fs::path& file) {
    std::string text;
    if (!eventually([&] {
            text = read_file(file);
            // The line feed marks a finished write: if "12" of "1234\n" is read, the poll goes on
            // instead of returning a wrong pid.
            return !text.empty() && text.back() == '\n';
        })) {
        return 0;
    }
    return std::stoi(text);
}

void check_quoting() {
    check(platform::quote_arg(L"") == L"\"\"", "quote_arg of the empty argument");
    // The last backslash is doubled because a single one before the closing quote would escape
    // that quote when the program splits its command line.
    check(platform::quote_arg(L"C:\\My Project\\") == L"\"C:\\My Project\\\\\"", "quote_arg of a trailing backslash");
    // The bytes C3 BC are one character, U+00FC, so 8 bytes become 7 wide characters.
    check(platform::utf8_to_wide("Sch\xc3\xbctze") == L"Sch\u00fctze", "utf8_to_wide");
}

// A fake build launcher through cmd, as build.run starts one: its log and its exit-code file.
void check_launcher(const fs::path& folder) {
    const fs::path launcher = folder / "build-1.bat";
    const fs::path rc = folder / "build-1.rc";
    // The redirection stands before the echo because cmd would read the 7 in "echo 7>file" as a
    // handle number and not as text to write.
    std::ofstream(launcher) << "@echo off\r\necho building %1\r\n> \"" << rc.string()
                            << "\" echo 7\r\nexit /b 7\r\n";
    const fs::path log = folder / "build-1.log";
    // The last argument holds a space, so it has to arrive quoted as one argument. cmd keeps the
    // quotes in %1, which is why the log is expected to show them.
    const platform::SpawnResult started = platform::spawn_detached("cmd", {"/c", launcher.string(), "My Game"}, log.string());
    check(started.ok, "cmd starts the launcher");
    if (!started.ok) return;
    check(eventually([&] { return !platform::process_alive(started.pid); }), "the launcher ends");
    check(read_file(log).find("building \"My Game\"") != std::string::npos, "the launcher's output is in its log: " + read_file(log));
    // Only the first character is compared, since echo ends its output with a line break.
    check(read_file(rc).substr(0, 1) == "7", "the launcher wrote its exit code: " + read_file(rc));

    check(!platform::spawn_detached("cmd", {"/c", "exit 0"}, (folder / "missing" / "x.log").string()).ok,
          "a log in a missing folder refuses the start");
    check(!platform::spawn_detached((folder / "no-such.exe").string(), {}, "").ok, "a missing program is not started");
}

void check_capture(const fs::path& folder) {
    // There is no space before the & because echo would print it, and the output would no longer
    // equal "hi\r\n".
    platform::CaptureResult result = platform::run_capture("cmd", {"/c", "echo hi& exit 5"}, 30000);
    check(result.exit_code == 5 && result.output == "hi\r\n" && !result.timed_out,
          "run_capture reads output and exit code: " + std::to_string(result.exit_code) + " " + result.output);

    const std::string missing = (folder / "no-such.exe").string();
    result = platform::run_capture(missing, {}, 30000);
    check(result.exit_code == 127 && result.error == "cannot start " + missing && result.output.empty(),
          "run_capture of a missing program: " + std::to_string(result.exit_code) + " " + result.error);

    // The child sleeps for a minute, far past this limit, so only the timeout can end the call
    // this early.
    result = platform::run_capture(self_path(), {"sleep"}, 500);
    check(result.timed_out && result.exit_code == 124, "run_capture times out with 124: " + std::to_string(result.exit_code));
}

void check_termination(const fs::path& folder) {
    check(!platform::process_alive(0) && !platform::process_alive(-5), "pids 0 and -5 are not alive");
    check(platform::process_start_time(platform::current_pid()) != 0, "this process has a start time");

    const platform::SpawnResult sleeper = platform::spawn_detached(self_path(), {"sleep"}, (folder / "sleep.log").string());
    check(sleeper.ok && platform::process_alive(sleeper.pid), "a sleeper starts");
    check(platform::process_image_path(sleeper.pid).find("process_probe") != std::string::npos,
          "the image path names the program: " + platform::process_image_path(sleeper.pid));
    check(platform::terminate_process_wait(sleeper.pid, 100), "terminate_process_wait ends it");
    check(eventually([&] { return !platform::process_alive(sleeper.pid); }), "the sleeper is gone");
    // Asking again for a process that has ended must count as success, so callers need not check
    // first.
    check(platform::terminate_process_wait(sleeper.pid, 100), "terminating a gone pid is true");

    const fs::path tree = folder / "tree";
    // The folder must exist before the start, because a log in a missing folder refuses it.
    fs::create_directories(tree);
    const platform::SpawnResult root = platform::spawn_detached(self_path(), {"tree", "2", tree.string()}, (tree / "log-2").string());
    check(root.ok, "the tree's root starts");
    // Both pids are read before the kill: these files are the only way to learn them, and they
    // prove that the whole tree is running by then.
    const int child = pid_from(tree / "pid-1");
    const int grandchild = pid_from(tree / "pid-0");
    check(child > 0 && grandchild > 0, "the tree has a child and a grandchild");
    check(platform::kill_process_tree(root.pid, 100), "kill_process_tree ends the root");
    // The kill's result is checked for the root alone, so each member is polled by its own pid. A
    // pid of 0 would pass here, but the check above has then already failed.
    for (int pid : {root.pid, child, grandchild}) {
        check(eventually([&] { return !platform::process_alive(pid); }), "tree member " + std::to_string(pid) + " is gone");
    }
}

void check_byte_lock(const fs::path& folder) {
    const fs::path lock = folder / "compile-lock-test.lock";
    // Held by pointer so that it can be released midway. The second guard ends with its block,
    // before that release, so the third competes with neither.
    auto first = std::make_unique<dravik_proxy::compile_lock_byte_guard>(lock, 5.0);
    check(first->locked(), "the first guard locks the byte");
    {
        dravik_proxy::compile_lock_byte_guard second(lock, 0.1);
        check(!second.locked(), "a second handle is refused the byte");
    }
    first.reset();
    dravik_proxy::compile_lock_byte_guard third(lock, 5.0);
    check(third.locked(), "the byte is free again once released");
}

// The Win32 side of the outside-file helper: regular files open and read within their bounds;
// folders, devices and missing files do not.
void check_outside_files(const fs::path& folder) {
    const fs::path plain = folder / "plain.txt";
    std::ofstream(plain, std::ios::binary) << "0123456789";
    const auto head = platform::read_outside_file(plain, 4);
    check(head.ok() && head.bytes == "0123" && head.truncated, "a regular file's head is read up to the bound");
    const auto tail = platform::read_outside_tail(plain, 3);
    check(tail.ok() && tail.bytes == "789" && tail.truncated, "a regular file's tail is read");
    const auto lines = platform::read_outside_lines(plain, 1, 1, 0, {100, 10});
    check(lines.status == platform::open_status::opened && lines.lines == std::vector<std::string>{"0123456789"},
          "a line range is read");
    check(platform::regular_file_status(folder) == platform::open_status::not_regular, "a folder is no regular file");
    // NUL can be opened like a file, so a successful open alone does not prove a regular one.
    check(platform::regular_file_status("NUL") == platform::open_status::not_regular, "the NUL device is no regular file");
    check(platform::regular_file_status(folder / "missing.txt") == platform::open_status::missing, "a missing file is missing");
    platform::outside_file_stream stream(plain);
    // Two back from the end of 10 bytes is offset 8, where "89" starts.
    stream.seekg(-2, std::ios::end);
    std::string end(2, '\0');
    stream.read(end.data(), 2);
    // A read that gets fewer than 2 bytes sets the stream's fail state, so testing the stream also
    // catches a short read.
    check(stream && end == "89", "the stream seeks from the end");
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Child modes return before the folder code below, so a child never creates or removes a probe
    // folder of its own.
    if (args.size() == 1 && args[0] == "sleep") {
        std::this_thread::sleep_for(std::chrono::minutes(1));
        return 0;
    }
    if (args.size() == 3 && args[0] == "tree") return run_tree(std::stoi(args[1]), args[2]);

    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    // The returned length leaves out the terminating null, so it is the string's exact size. The
    // pid in the name keeps runs at the same time apart.
    const fs::path folder = fs::path(std::wstring(temp, length)) / ("dravik-process-probe-" + std::to_string(platform::current_pid()));
    fs::create_directories(folder);
    check_quoting();
    check_launcher(folder);
    check_capture(folder);
    check_termination(folder);
    check_byte_lock(folder);
    check_outside_files(folder);
    std::error_code ec;
    // With the error code, a file that cannot be deleted neither throws nor changes the result.
    fs::remove_all(folder, ec);
    std::printf("%d checks, %d failed\n", checks, failures);
    return failures;
}
