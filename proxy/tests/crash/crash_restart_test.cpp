// crash.restart_editor as a table of decisions: the gates, the old editor (which is killed only when
// it is the program that wrote the dump and started before it), the toolchain gate, the start of a
// fake editor program and the wait for it to answer.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "builds/toolchain_preflight.h"
#include "crash/crash_restart.h"
#include "crash_fixture.h"
#include "src/paths.h"

namespace {

using namespace dravik_proxy;
using namespace crash_fixture;
using test_support::fake_editor;

// Real time, not a fixture time: the dump's file time is weighed against the start times of real
// processes, which come from the operating system.
double wall_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A process that stays until the test ends it (and reaps it).
class live_process {
public:
    explicit live_process(const std::vector<std::string>& argv) : pid_(platform::spawn_process(argv)) {}
    ~live_process() { platform::terminate_process(pid_); }
    int pid() const { return pid_; }

private:
    int pid_;
};

class crash_restart : public crash_test {
protected:
    // Moved by hand. SetUp routes the proxy's sleeps into it, so waits of up to two minutes take
    // no real time and their length can be measured exactly.
    test_support::manual_clock steady;
    // Switches the toolchain checks off, so the other gates can be tested on a host without a
    // toolchain. The broken-toolchain test unsets the variable again.
    test_support::env_var preflight_off{"DRAVIK_TOOLCHAIN_PREFLIGHT", "0"};
    // A Windows host, as far as the proxy can tell on this one.
    test_support::env_var windows{"SystemRoot", (root.path() / "Windows").string()};
    fake_editor editor;
    // The editor program: a copy of the shell, so that its processes show this path as their image.
    fs::path editor_exe = root.path() / "UE" / "Engine" / "Binaries" / "Win64" / "UnrealEditor";
    // The existence of this file is the proof that a new editor was started; tests for refusals
    // check that it is absent.
    fs::path started_log = root.path() / "started.txt";
    // The actions the fake editor received, in order. An empty list shows that a refusal came
    // before the proxy even asked about a play session.
    std::vector<std::string> editor_actions;
    bool pie_active = false;

    void SetUp() override {
        crash_test::SetUp();
        fs::create_directories(editor_exe.parent_path());
        fs::copy_file("/bin/sh", editor_exe);
        fs::permissions(editor_exe, fs::perms::owner_all, fs::perm_options::add);
        // The restart launches this program with the project file as its argument. Because the
        // program is a shell, it runs the project file as a script.
        settings().ue_exe_override = path_to_utf8(editor_exe);
        // The new editor runs the project file as its script: it notes that it started, with what.
        write_file(project_dir / "Proj.uproject", "echo \"$0\" >> '" + started_log.string() + "'\n", wall_now());
        test_support::use_explicit_endpoint(editor.port());
        editor.on_mcp = [this](const json& request) {
            const std::string action = request["params"]["arguments"].value("action", "");
            editor_actions.push_back(action);
            // stop_play is answered with an empty object but clears pie_active, so the poll after
            // it reports that the session has ended.
            json answer = json::object();
            if (action == "is_pie_active") answer["active"] = pie_active;
            if (action == "stop_play") pie_active = false;
            return fake_editor::answer{
                200, json{{"jsonrpc", "2.0"}, {"id", request["id"]},
                          {"result", {{"content", {{{"type", "text"}, {"text", answer.dump()}}}}}}}.dump()};
        };
        // A sleep moves the manual clock and returns at once. A negative wait counts as zero, so
        // the clock cannot run backwards.
        set_steady_sleep_for_tests([this](double seconds) { steady.advance(seconds > 0 ? seconds : 0); });
        // A check result kept from an earlier test would otherwise answer for this one, whatever
        // its environment says.
        clear_preflight_cache();
    }
    void TearDown() override {
        // The installed function captures this fixture, so it has to go before the fixture is
        // destroyed.
        set_steady_sleep_for_tests({});
        crash_test::TearDown();
    }
    // The second command keeps the shell alive as its own process. Some shells replace themselves
    // with the last command they run; with a plain "sleep 30" the image path would become that of
    // sleep, and the process would no longer pass for the editor.
    std::string start_editor_script() const { return "sleep 30; exit 0"; }
    // A started process runs the editor program once the fork has replaced its image (bounded wait).
    void wait_for_editor_image(int pid) const {
        // Up to 400 waits of 5 ms, two seconds in all. These are real sleeps, since the manual
        // clock has no influence on another process.
        for (int i = 0; i < 400 && platform::process_image_path(pid) != editor_exe.string(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A fatal failure leaves this helper only; the calling test goes on.
        ASSERT_EQ(platform::process_image_path(pid), editor_exe.string());
    }

    // Calls the handler directly, without the general tool-call path, and returns the whole reply.
    // The decision is in result.structuredContent, and isError tells a refusal from a restart.
    json call(const json& arguments = json::object()) {
        const json request = {{"jsonrpc", "2.0"}, {"id", 5}, {"method", "tools/call"},
                              {"params", {{"name", "crash.restart_editor"}, {"arguments", arguments}}}};
        return json::parse(handle_crash_restart_editor(request));
    }
    // The project path the started editor was given, once it has noted it (bounded wait).
    // The first line the started editor wrote; the file appears before its line is complete.
    std::string started_with() const {
        std::string text;
        // Up to 200 waits of 25 ms, five seconds in all. The script echoes $0, which for a shell
        // running a script is the script path as it was given, so the line shows the exact
        // argument. If nothing arrives in time the result is empty and the caller's comparison
        // fails.
        for (int i = 0; i < 200 && text.find('\n') == std::string::npos; ++i) {
            std::ifstream in(started_log);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (text.find('\n') == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return text.substr(0, text.find('\n'));
    }
};

const std::string origin_refusal_unknown =
    "Crash origin is 'unknown' (only 'game' restarts automatically). Pause and report to the user \xE2\x80\x94 "
    "restarting will not help and may mask the bug. Pass force:true to override after explicit user request.";

// The rows follow the gates: a known program, a dump, the project setting, then the origin. force
// does not override the disabled setting. An allow_restart_on_crash that is not a boolean counts
// as disabled, and a missing crash_origin reads as 'unknown'.
TEST_F(crash_restart, gates_before_anything_is_touched) {
    struct row {
        std::string name;
        std::optional<json> dump;  // nothing: no dump file
        json arguments;
        bool paths_known;
        std::string reason;
    };
    const row rows[] = {
        {"unknown program", json{{"crash_origin", "game"}}, json::object(), false,
         "Engine exe / uproject unknown \xE2\x80\x94 the proxy auto-discovers them from a live editor, but none has been "
         "seen this session. Open the editor once (so the proxy can learn its path), or set DRAVIK_UE_EXE / "
         "DRAVIK_UPROJECT, then retry."},
        {"no dump", std::nullopt, json::object(), true,
         "No crash recorded (live_crash.json missing). Use editor.restart for a normal restart when the editor is alive."},
        {"restarts disabled, forced", json{{"crash_origin", "game"}, {"allow_restart_on_crash", false}},
         json{{"force", true}}, true, "Allow Restart On Crash is disabled in project settings."},
        {"restarts set to a text", json{{"crash_origin", "game"}, {"allow_restart_on_crash", "yes"}}, json::object(),
         true, "Allow Restart On Crash is disabled in project settings."},
        {"no origin", json{{"allow_restart_on_crash", true}}, json::object(), true, origin_refusal_unknown},
        {"engine origin", json{{"crash_origin", "engine"}}, json{{"force", false}}, true,
         "Crash origin is 'engine' (only 'game' restarts automatically). Pause and report to the user \xE2\x80\x94 "
         "restarting will not help and may mask the bug. Pass force:true to override after explicit user request."},
    };
    for (const auto& r : rows) {
        // The row without a dump must not find the one written by the row before it.
        fs::remove(dump_file());
        if (r.dump) write_dump(*r.dump, wall_now());
        // Clearing the program path alone is enough to close the first gate; the project path
        // stays set.
        settings().ue_exe_override = r.paths_known ? path_to_utf8(editor_exe) : "";
        const json reply = call(r.arguments);
        const json result = reply["result"]["structuredContent"];
        EXPECT_EQ(reply["result"]["isError"], true) << r.name;
        // The whole object is compared, so a refusal at these gates must not carry members such as
        // stopped_pie or toolchain.
        EXPECT_EQ(result, (json{{"restarting", false}, {"killed_old_pid", nullptr}, {"new_pid", nullptr},
                                {"ready", false}, {"refused", true}, {"reason", r.reason}}))
            << r.name;
    }
    // Checked once for all rows together: no row started a program or sent the editor a request.
    EXPECT_FALSE(fs::exists(started_log));
    EXPECT_TRUE(editor_actions.empty());
}

// The old process is killed only when the dump names it by an integer pid, it is alive, it runs
// the editor program and it started before the dump was written. When the pid leads to no such
// editor, the restart goes on without a kill. An editor younger than the dump is refused instead,
// because it is not the one that crashed.
TEST_F(crash_restart, old_editor_decisions) {
    // A live process with a different image. It stands for a pid that the system has given to
    // another program, and it must outlive all the rows.
    live_process sleeper({"sleep", "30"});
    live_process* old_editor = nullptr;
    // Held by pointer because the destructor ends the process. A vector of plain objects would
    // copy them when it grows, and destroying the old copies would kill editors still in use.
    std::vector<std::unique_ptr<live_process>> editors;
    const auto new_old_editor = [&] {
        editors.push_back(std::make_unique<live_process>(
            std::vector<std::string>{editor_exe.string(), "-c", start_editor_script()}));
        old_editor = editors.back().get();
        wait_for_editor_image(old_editor->pid());
        return old_editor->pid();
    };
    const int dead = test_support::dead_pid();

    struct decided {
        std::string name;
        // A function, so that the editor starts when its row runs. Starting it while the table is
        // built would put its start well before the row's dump time is taken.
        std::function<json()> pid;  // the dump's "editor_pid"; null: no member
        double dump_age_s;          // the dump's last write, seconds before now; -1: after the editor started
        bool killed;
        std::string refusal;  // empty: the new editor is started
    };
    const std::vector<decided> rows = {
        {"no pid", [] { return json(nullptr); }, -1, false, ""},
        {"pid zero", [] { return json(0); }, -1, false, ""},
        {"negative pid", [] { return json(-4); }, -1, false, ""},
        {"pid as a float", [&] { return json(static_cast<double>(sleeper.pid())); }, -1, false, ""},
        {"gone", [&] { return json(dead); }, -1, false, ""},
        {"pid reused by another program", [&] { return json(sleeper.pid()); }, -1, false, ""},
        {"the crashed editor", [&] { return json(new_old_editor()); }, -1, true, ""},
        {"an editor started after the dump", [&] { return json(new_old_editor()); }, 100, false,
         "started after live_crash.json was written"},
    };
    for (const auto& r : rows) {
        fs::remove(started_log);
        old_editor = nullptr;
        // Must come before write_dump, as this call may start the editor whose start time is
        // compared with the dump's.
        const json pid = r.pid();
        json dump = {{"crash_origin", "game"}};
        if (!pid.is_null()) dump["editor_pid"] = pid;
        // For -1 this is now + 1, one second in the future, so an editor started just before is
        // clearly older than the dump. For 100 it is now - 100, so the same fresh editor is
        // younger than the dump and the restart is refused.
        write_dump(dump, wall_now() - (r.dump_age_s < 0 ? -1 : r.dump_age_s));
        const json reply = call();
        const json result = reply["result"]["structuredContent"];
        if (!r.refusal.empty()) {
            EXPECT_EQ(reply["result"]["isError"], true) << r.name;
            EXPECT_NE(result.value("reason", "").find(r.refusal), std::string::npos) << r.name << result.dump();
            EXPECT_EQ(result["killed_old_pid"], nullptr) << r.name;
        } else {
            EXPECT_EQ(reply["result"]["isError"], false) << r.name << result.dump();
            EXPECT_EQ(result["restarting"], true) << r.name;
            EXPECT_EQ(result["ready"], true) << r.name;
            EXPECT_EQ(result["refused"], false) << r.name;
            EXPECT_EQ(result["reason"], nullptr) << r.name;
            EXPECT_TRUE(result["new_pid"].is_number_integer()) << r.name;
            // Waiting for the line also makes sure that this row's editor has written its note
            // before the next row removes the file.
            EXPECT_EQ(started_with(), path_to_utf8(project_dir / "Proj.uproject")) << r.name;
            EXPECT_EQ(result["killed_old_pid"], r.killed ? pid : json(nullptr)) << r.name;
        }
        // The play session is looked at only on the way to a kill, so the member is absent when no
        // process was killed.
        EXPECT_EQ(result.contains("stopped_pie"), r.killed) << r.name;
        if (old_editor) {
            EXPECT_EQ(platform::process_alive(old_editor->pid()), !r.killed) << r.name;
        }
    }
    EXPECT_TRUE(platform::process_alive(sleeper.pid()));
}

// On a host that cannot run the Windows editor and its toolchain checks, the tool says so before it
// stops anything: the crashed editor's process is left alone and nothing is started.
TEST_F(crash_restart, a_host_that_is_not_windows_is_refused_before_anything_is_stopped) {
    test_support::env_var not_windows{"SystemRoot", std::nullopt};
    live_process old_editor({editor_exe.string(), "-c", start_editor_script()});
    wait_for_editor_image(old_editor.pid());
    // Game origin, a matching image and a dump one second after the start: on a Windows host this
    // editor would be killed, so the refusal can only come from the host check.
    write_dump(json{{"crash_origin", "game"}, {"editor_pid", old_editor.pid()}}, wall_now() + 1);
    // force does not open this gate.
    for (const json& arguments : {json::object(), json{{"force", true}}}) {
        const json reply = call(arguments);
        const json result = reply["result"]["structuredContent"];
        EXPECT_EQ(reply["result"]["isError"], true);
        EXPECT_EQ(result["reason"],
                  "crash.restart_editor needs a Windows host: it starts the engine's Windows editor after checking the "
                  "Windows toolchain, and this host is not Windows. Nothing was stopped; restart the editor on its own "
                  "machine.");
        EXPECT_EQ(result["killed_old_pid"], nullptr);
        EXPECT_FALSE(result.contains("stopped_pie"));
        EXPECT_TRUE(platform::process_alive(old_editor.pid()));
    }
    EXPECT_TRUE(editor_actions.empty());
    EXPECT_FALSE(fs::exists(started_log));
}

TEST_F(crash_restart, a_live_play_session_is_stopped_before_the_kill) {
    live_process old_editor({editor_exe.string(), "-c", start_editor_script()});
    wait_for_editor_image(old_editor.pid());
    pie_active = true;
    write_dump(json{{"crash_origin", "game"}, {"editor_pid", old_editor.pid()}}, wall_now() + 1);
    const json result = call()["result"]["structuredContent"];
    EXPECT_EQ(result["stopped_pie"], true);
    EXPECT_EQ(result["killed_old_pid"], old_editor.pid());
    // The question, the stop and one poll that sees the session ended, all before the kill.
    // Stopping first gives the session a chance to end in order, which a killed process cannot do.
    EXPECT_EQ(editor_actions, (std::vector<std::string>{"is_pie_active", "stop_play", "is_pie_active"}));
    EXPECT_FALSE(platform::process_alive(old_editor.pid()));
}

// This editor accepts stop_play but goes on reporting an active session. The wait must end at its
// deadline and report false, not block the restart for good.
TEST_F(crash_restart, play_session_that_never_ends_is_logged_and_the_kill_goes_on) {
    editor.on_mcp = [this](const json& request) {
        editor_actions.push_back(request["params"]["arguments"].value("action", ""));
        return fake_editor::answer{
            200, json{{"jsonrpc", "2.0"}, {"id", request["id"]},
                      {"result", {{"content", {{{"type", "text"}, {"text", R"({"active":true})"}}}}}}}.dump()};
    };
    EXPECT_FALSE(stop_pie_if_active(5.0));
    EXPECT_EQ(output.count_logs("PIE did not tear down before the deadline \xE2\x80\x94 terminating anyway."), 1);
    // 250 ms polls over a 5-second deadline.
    EXPECT_EQ(std::count(editor_actions.begin(), editor_actions.end(), "is_pie_active"), 21);
}

TEST_F(crash_restart, a_poll_without_active_counts_as_ended) {
    int polls = 0;
    editor.on_mcp = [&](const json& request) {
        const std::string action = request["params"]["arguments"].value("action", "");
        // The counter moves only on is_pie_active, because && skips its right side for other
        // actions. So the first question gets true, and stop_play and later polls get an empty
        // object.
        const std::string text = action == "is_pie_active" && polls++ == 0 ? R"({"active":true})" : "{}";
        return fake_editor::answer{
            200, json{{"jsonrpc", "2.0"}, {"id", request["id"]},
                      {"result", {{"content", {{{"type", "text"}, {"text", text}}}}}}}.dump()};
    };
    EXPECT_TRUE(stop_pie_if_active(5.0));
}

// A health check that fails until the end is not a refusal. The program has been started, so
// isError stays false and only ready tells the caller that the editor did not answer.
TEST_F(crash_restart, an_editor_that_never_answers_is_started_but_not_ready) {
    editor.on_health = [] { return fake_editor::answer{503, "{}"}; };
    write_dump(json{{"crash_origin", "game"}}, wall_now());
    const double before = steady_seconds();
    const json reply = call();
    const json result = reply["result"]["structuredContent"];
    EXPECT_EQ(reply["result"]["isError"], false);
    EXPECT_EQ(result["restarting"], true);
    EXPECT_EQ(result["ready"], false);
    EXPECT_EQ(result["refused"], false);
    // The proxy waits 120 seconds for the editor. The two seconds above that leave room for the
    // last poll to run past the deadline.
    EXPECT_GE(steady_seconds() - before, 120.0);
    EXPECT_LT(steady_seconds() - before, 122.0);
}

// The path is known, so the first gate lets it pass although the file does not exist. The failure
// shows up at the spawn and is reported with the path.
TEST_F(crash_restart, a_program_that_cannot_start_is_refused) {
    settings().ue_exe_override = path_to_utf8(root.path() / "missing" / "UnrealEditor");
    write_dump(json{{"crash_origin", "game"}}, wall_now());
    const json reply = call();
    EXPECT_EQ(reply["result"]["isError"], true);
    EXPECT_EQ(reply["result"]["structuredContent"]["reason"],
              "Failed to spawn '" + path_to_utf8(root.path() / "missing" / "UnrealEditor") + "'.");
}

TEST_F(crash_restart, a_broken_toolchain_is_refused_unless_forced) {
    // A Windows host with nothing installed: the launch check finds the runtime missing.
    test_support::env_var preflight_on{"DRAVIK_TOOLCHAIN_PREFLIGHT", std::nullopt};
    test_support::env_var system_root{"SystemRoot", (root.path() / "Windows").string()};
    test_support::env_var program_files{"ProgramFiles(x86)", (root.path() / "PF86").string()};
    write_dump(json{{"crash_origin", "game"}}, wall_now());
    const json refused = call();
    const json result = refused["result"]["structuredContent"];
    // Fatal, because the next line indexes a toolchain member that exists only in this refusal;
    // reading a missing key from a const object is undefined behaviour.
    ASSERT_EQ(refused["result"]["isError"], true) << result.dump();
    EXPECT_EQ(result["toolchain"]["ok"], false);
    // rfind with position 0 can match only at the start, so this is a test for the prefix.
    EXPECT_EQ(result["reason"].get<std::string>().rfind("The editor would fail to start.\n", 0), 0u);
    EXPECT_NE(result["reason"].get<std::string>().find(
                  "\nRetry once auto-fixes finish / the user ran the listed commands (force:true skips this check)."),
              std::string::npos);
    EXPECT_FALSE(fs::exists(started_log));

    // The same environment and the same dump: force skips the toolchain check, and the restart
    // runs through to a ready editor.
    const json forced = call({{"force", true}});
    EXPECT_EQ(forced["result"]["isError"], false) << forced.dump();
    EXPECT_EQ(forced["result"]["structuredContent"]["ready"], true);
}

// A force that is not a boolean is neither converted nor ignored. The caller gets a message that
// names the argument.
TEST_F(crash_restart, bad_force_is_answered_not_thrown) {
    const json reply = call({{"force", "yes"}});
    EXPECT_EQ(reply["result"]["content"][0]["text"], "crash.restart_editor: 'force' must be true or false.");
}

}  // namespace

namespace {

using namespace dravik_proxy;
using namespace crash_fixture;

// Adds build records to the restart fixture. The restart reads them to find out whether the
// project's last compile leaves an editor that can start.
class crash_restart_build_gate : public crash_restart {
protected:
    int record_count = 0;
    // Takes the record by value, so the members added here do not end up in the caller's row.
    // Status, times, pid and paths stay as the row gave them.
    std::string write_record(json record, const std::string& uproject) {
        // The counter runs on through all the rows of a test, so ids do not repeat even though the
        // directory is emptied between rows.
        const std::string id = "bld_" + std::string(31, '0') + std::to_string(++record_count);
        record["task_id"] = id;
        record["uproject"] = uproject;
        record["kind"] = "build.run";
        record["holds_lock"] = false;
        write_file(instances_dir() / ("build-" + id + ".json"), record.dump(), wall_now());
        return id;
    }
    std::string project() const { return path_to_utf8(project_dir / "Proj.uproject"); }
};

// A running or failed newest build stops the restart, while cancelled, finished and succeeded ones
// let it go on, as does force. A record that still says running is not taken at its word: when its
// launcher is dead, the code file decides.
TEST_F(crash_restart_build_gate, the_newest_compile_decides) {
    const fs::path log = root.path() / "build.log";
    std::string log_text;
    // Five errors, indented and ending in CR LF. The expected reason quotes the first three
    // without the carriage return, and the first one also serves as the headline.
    for (int i = 1; i <= 5; ++i) log_text += "  Foo.cpp(" + std::to_string(i) + "): error C2065: bad " + std::to_string(i) + "\r\n";
    write_file(log, "Building...\n" + log_text, wall_now());
    live_process launcher({"sleep", "30"});
    const int dead = test_support::dead_pid();
    const fs::path rc = root.path() / "build.rc";
    // The exit code left by the launcher that has ended. The trailing newline must not disturb the
    // reading: the expected reason says "exit code 2". A failed record with neither code nor log
    // is reported as -1.
    write_file(rc, "2\n", wall_now());

    struct row {
        std::string name;
        json record;        // null: no record
        bool forced;
        std::string reason;  // empty: the restart goes on; "@" stands for the record's task id
    };
    const std::string failed_tail =
        ". Relaunching now will hang on UE's 'Missing Modules' / 'could not be compiled' startup dialogs (they fire "
        "before the Dravik plugin loads, so they can't be auto-dismissed). Fix the errors, run build.run({clean:true}), "
        "wait for 'succeeded', then restart. Pass force:true to override.";
    const row rows[] = {
        {"no record", nullptr, false, ""},
        {"running", json{{"status", "running"}, {"pid", launcher.pid()}, {"started", 10}}, false,
         "A build is still in progress for this project (task @). Wait for build.status to report 'succeeded', then "
         "retry (or pass force:true to override)."},
        {"failed with errors", json{{"status", "failed"}, {"exit_code", 2}, {"log", path_to_utf8(log)}, {"started", 10}},
         false,
         "The last build FAILED (task @): Foo.cpp(1): error C2065: bad 1" + failed_tail +
             "\nFirst errors:\n  Foo.cpp(1): error C2065: bad 1\n  Foo.cpp(2): error C2065: bad 2\n  Foo.cpp(3): error "
             "C2065: bad 3"},
        {"failed without a log", json{{"status", "failed"}, {"started", 10}}, false,
         "The last build FAILED (task @): exit code -1" + failed_tail},
        {"launcher ended with a failing code", json{{"status", "running"}, {"pid", dead}, {"rc", path_to_utf8(rc)}, {"started", 10}},
         false, "The last build FAILED (task @): exit code 2" + failed_tail},
        {"failed, forced", json{{"status", "failed"}, {"started", 10}}, true, ""},
        {"cancelled", json{{"status", "cancelled"}, {"started", 10}}, false, ""},
        {"finished", json{{"status", "finished"}, {"started", 10}}, false, ""},
        {"succeeded", json{{"status", "succeeded"}, {"started", 10}}, false, ""},
    };
    for (const auto& r : rows) {
        std::error_code ignored;
        // All rows use a start of 10, so a record left from the row before would compete with the
        // current one for the newest.
        fs::remove_all(instances_dir(), ignored);
        std::string id;
        if (!r.record.is_null()) {
            // An older failed build of this project and a newer failed one of another project do not count.
            write_record(json{{"status", "failed"}, {"started", 1}, {"ended", 2}}, project());
            // Its start of 50 is later than the row's 10, so nothing but the project path keeps it
            // from being chosen.
            write_record(json{{"status", "failed"}, {"started", 50}}, "/elsewhere/Other.uproject");
            id = write_record(r.record, project());
        }
        // Without an editor_pid there is no old editor to judge, so the outcome depends on the
        // build record alone.
        write_dump(json{{"crash_origin", "game"}}, wall_now());
        const json reply = call(r.forced ? json{{"force", true}} : json::object());
        const json result = reply["result"]["structuredContent"];
        if (r.reason.empty()) {
            EXPECT_EQ(reply["result"]["isError"], false) << r.name << result.dump();
            continue;
        }
        std::string expected = r.reason;
        // Puts the id generated for this row into the text. A refusal text in the table needs an
        // '@': without one, find returns npos and replace throws.
        expected.replace(expected.find('@'), 1, id);
        EXPECT_EQ(reply["result"]["isError"], true) << r.name;
        EXPECT_EQ(result["reason"], expected) << r.name;
    }
}

}  // namespace
