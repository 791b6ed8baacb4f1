// Discovery and routing over real instance files in a temporary user folder, with live and dead
// processes behind them.
#include <gtest/gtest.h>
#include <ctime>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/editor_start_time.h"
#include "src/editor_state.h"
#include "src/forwarding.h"
#include "src/health.h"
#include "src/http_client.h"
#include "src/message_loop.h"
#include "src/paths.h"
#include "src/routing.h"
#include "src/time_utils.h"
#include "test_support.h"

namespace {

using namespace dravik_proxy;
using namespace test_support;

// A running child process that stands for a second editor; ended and reaped at the end.
class live_child {
public:
    live_child() : pid_(platform::spawn_process({"sleep", "30"})) {}
    ~live_child() { platform::terminate_process(pid_); }
    int pid() const { return pid_; }

private:
    int pid_;
};

class routing : public proxy_test {
protected:
    temp_dir user;
    env_var local_app_data{"LOCALAPPDATA", user.path().string()};

    void write_instance(const std::string& file, const json& content) {
        user.write(std::filesystem::path("Dravik") / "instances" / file, content.dump());
    }
    void write_raw_instance(const std::string& file, const std::string& content) {
        user.write(std::filesystem::path("Dravik") / "instances" / file, content);
    }
    static json instance(int pid, int port, const std::string& project, const std::string& started = "",
                         const std::string& uproject = "") {
        json doc = {{"pid", pid}, {"port", port}, {"host", "127.0.0.1"}, {"project_name", project}};
        if (!started.empty()) doc["started"] = started;
        if (!uproject.empty()) doc["uproject_path"] = uproject;
        return doc;
    }
    // A "started" text that an editor running now could have written: not ahead of now, nor before
    // its process began by more than the seconds a start time is allowed to be off.
    static std::string started_in(int seconds_from_now) {
        return format_iso8601_utc(static_cast<std::int64_t>(std::time(nullptr)) + seconds_from_now);
    }
    static std::vector<int> pids(const std::vector<editor_instance>& list) {
        std::vector<int> out;
        for (const auto& entry : list) out.push_back(entry.pid);
        return out;
    }
    int routed_pid() {
        std::lock_guard lock(routing_mutex());
        return link_state().routed_pid;
    }
};

TEST_F(routing, UserFolderFollowsLocalAppDataThenTheSettingsFolder) {
    EXPECT_EQ(instances_dir(), user.path() / "Dravik" / "instances");
    env_var empty_local("LOCALAPPDATA", "");
    env_var xdg("XDG_CONFIG_HOME", "/tmp/xdg-config");
    EXPECT_EQ(instances_dir(), std::filesystem::path("/tmp/xdg-config/Dravik/instances"));
    env_var no_xdg("XDG_CONFIG_HOME", std::nullopt);
    env_var home("HOME", "/home/someone");
    EXPECT_EQ(instances_dir(), std::filesystem::path("/home/someone/.config/Dravik/instances"));
    // The editor ignores a relative XDG_CONFIG_HOME, so the proxy must too, or they look in two places.
    env_var relative_xdg("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(instances_dir(), std::filesystem::path("/home/someone/.config/Dravik/instances"));
    env_var empty_home("HOME", "");
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(instances_dir(), std::filesystem::path(account->pw_dir) / ".config" / "Dravik" / "instances");
}

TEST_F(routing, ScanListsOnlyValidLiveLoopbackInstances) {
    const int me = platform::current_pid();
    const int gone = dead_pid();
    write_instance("dravik-1.json", instance(me, 9417, "Good"));
    write_instance("dravik-2.json", instance(gone, 9418, "Dead"));
    write_instance("dravik-3.json", instance(0, 9419, "PidZero"));
    write_instance("dravik-4.json", instance(me, 0, "PortZero"));
    write_instance("dravik-5.json", json{{"pid", std::to_string(me)}, {"port", 9420}});
    write_raw_instance("dravik-6.json", "[1,2,3]");
    write_instance("Dravik-7.json", instance(me, 9421, "CapitalPrefix"));
    write_instance("dravik-8.JSON", instance(me, 9422, "CapitalExtension"));
    write_instance("dravik-9.json", json{{"pid", me}, {"port", 9423}, {"host", ""}, {"project_name", "EmptyHost"}});
    write_instance("dravik-10.json", json{{"pid", me}, {"port", 9424}, {"host", "192.168.1.5"}});
    write_instance("dravik-11.json", json{{"pid", me}, {"port", 9425}, {"host", "127.0.0.1\r\nX: y"}});
    write_instance("dravik-12.json", json{{"pid", me}, {"port", 9426}, {"host", "evil.example"}});
    write_instance("dravik-13.json", json{{"pid", me}, {"port", 9427}, {"host", 5}});
    write_raw_instance("dravik-14.json", "{\"pid\":" + std::to_string(me) + ",\"port\":9428} trailing text");
    write_raw_instance("dravik-15.json", "{broken");
    write_instance("other-16.json", instance(me, 9429, "WrongPrefix"));
    // Nothing writes to it, so reading it would block the proxy for good.
    ASSERT_EQ(::mkfifo((instances_dir() / "dravik-17.json").c_str(), 0600), 0);

    auto found = scan_editor_instances();
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.port < b.port; });
    std::vector<int> ports;
    for (const auto& entry : found) ports.push_back(entry.port);
    EXPECT_EQ(ports, (std::vector<int>{9417, 9423, 9428}));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[1].host, "127.0.0.1");
}

TEST_F(routing, LoopbackHosts) {
    const std::vector<std::pair<std::string, bool>> rows = {
        {"127.0.0.1", true}, {"127.1.2.3", true}, {"localhost", true}, {"LOCALHOST", true}, {"::1", true},
        {"128.0.0.1", false}, {"127.0.0.256", false}, {"127.0.0", false}, {"0127.0.0.1", false},
        {"10.0.0.1", false}, {"::2", false}, {"example.com", false}, {"127.0.0.1.nip.io", false},
    };
    for (const auto& [host, expected] : rows) EXPECT_EQ(is_loopback_host(host), expected) << host;
}

TEST_F(routing, SelectionRules) {
    const auto a = editor_instance{101, 1, "127.0.0.1", "Alpha", "/p/Alpha/Alpha.uproject", "2024-01-01T00:00:00Z"};
    const auto b = editor_instance{102, 2, "127.0.0.1", "Beta", "/p/Beta/Beta.uproject", "2024-01-02T00:00:00Z"};
    const auto b2 = editor_instance{103, 3, "127.0.0.1", "Beta", "/p/Beta/Beta.uproject", "2024-01-03T00:00:00Z"};
    struct row {
        std::string name;
        int instance_pid;
        std::string project_filter;
        std::string working_dir_project;
        bool any_project;
        int routed;
        std::vector<editor_instance> instances;
        std::optional<int> chosen;
        bool several;
        bool not_open;
    };
    const std::vector<row> rows = {
        {"empty list", 0, "", "", false, 0, {}, std::nullopt, false, false},
        {"instance pid", 102, "", "", false, 0, {a, b}, 102, false, false},
        {"instance pid with no match routes nowhere", 999, "", "", false, 0, {a}, std::nullopt, false, false},
        {"project filter by name", 0, "beta", "", false, 0, {a, b, b2}, 103, false, false},
        {"project filter by stem", 0, "alpha", "", false, 0, {a, b}, 101, false, false},
        {"project filter by whole path", 0, "/p/beta/beta.uproject", "", false, 0, {a, b}, 102, false, false},
        {"project filter without match", 0, "gamma", "", false, 0, {a, b}, std::nullopt, false, false},
        {"one editor, no working project", 0, "", "", false, 0, {b}, 102, false, false},
        {"two editors, nothing routed", 0, "", "", false, 0, {a, b}, std::nullopt, true, false},
        {"two editors, one routed", 0, "", "", false, 101, {a, b}, 101, false, false},
        {"any project ignores the working project", 0, "", "gamma", true, 0, {a}, 101, false, false},
        {"working project not open", 0, "", "gamma", false, 0, {a, b}, std::nullopt, false, true},
        {"working project newest wins", 0, "", "beta", false, 0, {a, b, b2}, 103, false, false},
        {"routed editor stays chosen", 0, "", "beta", false, 102, {a, b, b2}, 102, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto& s = settings();
        s.instance_pid = r.instance_pid;
        s.project_filter = r.project_filter;
        s.working_dir_project = r.working_dir_project;
        s.working_dir_uproject.clear();
        s.any_project = r.any_project;
        {
            std::lock_guard lock(routing_mutex());
            link_state().routed_pid = r.routed;
        }
        selection_outcome outcome;
        const auto chosen = choose_editor_instance(r.instances, outcome);
        EXPECT_EQ(chosen ? std::optional<int>(chosen->pid) : std::nullopt, r.chosen);
        EXPECT_EQ(outcome.several_editors_unselected, r.several);
        EXPECT_EQ(outcome.working_dir_project_not_open, r.not_open);
    }
}

TEST_F(routing, ACheckoutsEditorStandsForTheWorkingFoldersProjectOnlyWhenItNamesNoOtherProjectFile) {
    // Checkouts of one project "Game" in several folders. The working folder's own project file is
    // the only one that counts; a name match stands only for an editor that names no project file
    // this machine has (none at all, or one that is no file here).
    user.write("own/Game.uproject", "{}");
    user.write("other/Game.uproject", "{}");
    // On a file system that tells letter case apart, "OWN" is another folder than "own".
    user.write("OWN/Game.uproject", "{}");
    std::filesystem::create_directories(user.path() / "linked-parent");
    std::filesystem::create_directory_symlink(user.path() / "own", user.path() / "linked-parent" / "own");
    const std::string own = (user.path() / "own" / "Game.uproject").string();
    const std::string other = (user.path() / "other" / "Game.uproject").string();
    const std::string own_through_link = (user.path() / "linked-parent" / "own" / "Game.uproject").string();
    const std::string nowhere = (user.path() / "gone" / "Game.uproject").string();
    const std::string other_in_capitals = (user.path() / "OWN" / "Game.uproject").string();
    const auto editor = [](int pid, const std::string& uproject, const char* started) {
        return editor_instance{pid, pid, "127.0.0.1", "Game", uproject, started};
    };
    struct row {
        std::string name;
        std::vector<editor_instance> instances;
        std::optional<int> chosen;
        bool by_name;
    };
    const std::vector<row> rows = {
        {"own project file", {editor(1, own, "2025-01-01T00:00:00Z")}, 1, false},
        {"own file opened through a linked folder", {editor(1, own_through_link, "2025-01-01T00:00:00Z")}, 1, false},
        {"own file wins over a newer other checkout",
         {editor(1, own, "2025-01-01T00:00:00Z"), editor(2, other, "2025-06-01T00:00:00Z")}, 1, false},
        {"another checkout's project file alone", {editor(2, other, "2025-06-01T00:00:00Z")}, std::nullopt, false},
        {"another checkout whose folder differs in letter case only",
         {editor(2, other_in_capitals, "2025-06-01T00:00:00Z")}, std::nullopt, false},
        {"own file named in other letter case", {editor(1, (user.path() / "own" / "GAME.uproject").string(), "2025-01-01T00:00:00Z")},
         1, false},
        {"another checkout beside a name match without a path",
         {editor(2, other, "2025-06-01T00:00:00Z"), editor(3, "", "2025-01-01T00:00:00Z")}, 3, true},
        {"no project path: the name", {editor(3, "", "2025-01-01T00:00:00Z")}, 3, true},
        {"a path that is no file here: the name", {editor(4, nowhere, "2025-01-01T00:00:00Z")}, 4, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto& s = settings();
        s.working_dir_uproject = own;
        s.working_dir_project = "game";
        selection_outcome outcome;
        const auto chosen = choose_editor_instance(r.instances, outcome);
        EXPECT_EQ(chosen ? std::optional<int>(chosen->pid) : std::nullopt, r.chosen);
        EXPECT_EQ(outcome.working_dir_project_not_open, !r.chosen.has_value());
        EXPECT_EQ(outcome.matched_by_name_only, r.by_name);
    }
}

TEST_F(routing, InstanceFileItsEditorCannotHaveWrittenLosesToAnyOther) {
    // An editor writes its file once its server runs, after its process began, with the time it did.
    // A file whose time lies before the start of the process now under its pid was left by an editor
    // whose pid went to that process; one whose time is no time or lies ahead was written by no
    // editor. Such a file, though the newest by its text, loses to another editor's; alone it is
    // still tried (a clock stepped far ahead since the editor started looks the same).
    live_child other_process;
    const int me = platform::current_pid();
    const auto began = platform::process_start_unix_seconds(other_process.pid());
    ASSERT_TRUE(began.has_value());
    const auto at = [&](double seconds_after_start) {
        return format_iso8601_utc(static_cast<std::int64_t>(*began + seconds_after_start));
    };
    struct row {
        std::string name;
        std::string started;  // of the other process's file; this process's own gives no time
        bool alone;
        int chosen;
    };
    const int other = other_process.pid();
    const std::vector<row> rows = {
        {"written after its process began", at(2), false, other},
        {"written as its process began", at(0), false, other},
        {"written an hour before its process began", at(-3600), false, me},
        {"written a minute before its process began", at(-60), false, me},
        {"written an hour ahead of now", started_in(3600), false, me},
        {"a start time that is no time", "soon", false, me},
        {"written an hour before its process began, alone", at(-3600), true, other},
    };
    settings().project_filter = "game";
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove_all(user.path() / "Dravik" / "instances");
        {
            std::lock_guard lock(routing_mutex());
            link_state().routed_pid = 0;
        }
        if (!r.alone) write_instance("dravik-me.json", instance(me, 9700, "Game"));
        write_instance("dravik-other.json", instance(other, 9701, "Game", r.started));
        route_to_editor();
        EXPECT_EQ(routed_pid(), r.chosen);
    }
}

TEST_F(routing, PickPrefersTheLaterStartTextAndTheEarlierOnTies) {
    const auto make = [](int pid, const char* started) { return editor_instance{pid, 1, "127.0.0.1", "", "", started}; };
    EXPECT_EQ(pick_editor_instance({make(1, "2024-01-01T00:00:00Z"), make(2, "2024-01-01T00:00:01Z")}).pid, 2);
    EXPECT_EQ(pick_editor_instance({make(1, "2024-01-01"), make(2, "2024-01-01T")}).pid, 2);  // prefix is smaller
    EXPECT_EQ(pick_editor_instance({make(1, "x"), make(2, "x")}).pid, 1);
}

TEST_F(routing, WorkingFolderProjectIsFoundUpwardsUnlessAmbiguous) {
    user.write("game/MyGame.uproject", "{}");
    user.write("game/Source/Deep/Deeper/keep.txt", "");
    {
        scoped_cwd cwd(user.path() / "game" / "Source" / "Deep" / "Deeper");
        EXPECT_EQ(std::filesystem::path(find_working_dir_uproject()),
                  std::filesystem::canonical(user.path() / "game" / "MyGame.uproject"));
    }
    user.write("game/Source/Two/A.uproject", "{}");
    user.write("game/Source/Two/B.uproject", "{}");
    {
        scoped_cwd cwd(user.path() / "game" / "Source" / "Two");
        EXPECT_EQ(find_working_dir_uproject(), "");
    }
    user.write("caps/Game.UPROJECT", "{}");
    {
        scoped_cwd cwd(user.path() / "caps");
        EXPECT_EQ(find_working_dir_uproject(), "");
    }
}

TEST_F(routing, RouteAppliesRecordsAndKeepsTheRoutedEditor) {
    live_child second;
    const int me = platform::current_pid();
    const std::int64_t started = static_cast<std::int64_t>(std::time(nullptr));
    const std::string started_text = format_iso8601_utc(started);
    write_instance("dravik-a.json", instance(me, 9601, "Game", started_text.substr(0, 19) + ".5Z", "/p/Game/Game.uproject"));
    settings().project_filter = "game";
    route_to_editor();
    {
        std::lock_guard lock(routing_mutex());
        const auto& link = link_state();
        EXPECT_EQ(link.routed_pid, me);
        EXPECT_EQ(link.port, 9601);
        EXPECT_EQ(link.url, "http://127.0.0.1:9601/mcp");
        EXPECT_EQ(link.learned_uproject_path, "/p/Game/Game.uproject");
        EXPECT_EQ(link.learned_exe_pid, me);
        EXPECT_EQ(link.learned_exe_path, platform::executable_path().string());
    }
    {
        std::lock_guard lock(crash_triage_mutex());
        EXPECT_EQ(editor_started_at(), static_cast<double>(started));  // the start time is UTC
    }
    EXPECT_EQ(output.count_logs("Routing to editor pid=" + std::to_string(me) + " project='Game' port=9601"), 1);

    // A newer editor of the same project does not take over a routed one; routing again logs nothing.
    write_instance("dravik-b.json", instance(second.pid(), 9602, "Game", started_in(0)));
    route_to_editor();
    EXPECT_EQ(routed_pid(), me);
    EXPECT_EQ(output.count_logs("Routing to editor"), 1);
    EXPECT_EQ(project_uproject_path(), "/p/Game/Game.uproject");
}

TEST_F(routing, ProcessGivenTheRoutedEditorsPidGetsNoRequest) {
    // The routed editor ended, its instance file stayed (as after a crash), its pid went to another
    // process, and another project's editor now listens on its port. The pid is alive, but the
    // process under it began otherwise than the one routing chose. A test cannot make the system
    // hand a pid on, so the row shifts the start routing noted instead. An editor of the project
    // that starts under that pid writes its own instance file, and is routed to.
    struct row {
        std::string name;
        std::uint64_t start_shift;
        std::string new_file_started;  // an instance file written since routing, when not empty
        bool relayed;
    };
    const std::vector<row> rows = {
        {"the process routing chose", 0, "", true},
        {"another process under its pid", 1, "", false},
        {"an editor of the project started under its pid", 1, started_in(0), true},
    };
    const int me = platform::current_pid();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        reset_proxy_state_for_tests();
        fake_editor on_the_port;
        on_the_port.on_health = [me] { return fake_editor::answer{200, json{{"pid", me}}.dump()}; };
        write_instance("dravik-me.json",
                       instance(me, on_the_port.port(), "Game", started_in(-2), "/p/Game/Game.uproject"));
        settings().project_filter = "game";
        route_to_editor();
        ASSERT_EQ(routed_pid(), me);
        {
            std::lock_guard lock(routing_mutex());
            ASSERT_NE(link_state().routed_start, 0u);
            link_state().routed_start += r.start_shift;
        }
        if (!r.new_file_started.empty()) {
            write_instance("dravik-me.json",
                           instance(me, on_the_port.port(), "Game", r.new_file_started, "/p/Game/Game.uproject"));
        }
        // Another process under the pid: neither the call that finds out nor any after it reaches the
        // port, and the editor is not running. A new editor under the pid gets both calls.
        for (int id = 1; id <= 2; ++id) {
            const std::string reply = forward_to_editor(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}}, 10.0);
            EXPECT_EQ(reply.empty(), !r.relayed) << id;
        }
        EXPECT_EQ(on_the_port.mcp_bodies().size(), r.relayed ? 2u : 0u);
        EXPECT_EQ(routed_editor_alive(), r.relayed);
        EXPECT_EQ(routed_pid(), r.relayed ? me : 0);
        route_to_editor();
        EXPECT_EQ(routed_pid(), r.relayed ? me : 0);
    }
}

TEST_F(routing, EditorThatDoesNotAnswerAsOneLosesToOneThatAnswers) {
    // A stale instance file: a live process (a recycled pid) and a port where no editor answers,
    // started last. Its port may be closed, held by another program's HTTP server, or silent.
    live_child stale_process;
    fake_editor live;
    live.on_health = [] { return fake_editor::answer{200, json{{"pid", platform::current_pid()}}.dump()}; };
    raw_http_server other_program(raw_http_server::reply_with(
        "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nNot Found"));
    raw_http_server silent([](platform::socket_t, const std::string&) { return false; });
    ASSERT_TRUE(other_program.ok() && silent.ok());
    settings().timing.health_probe_limit_ms = 300;
    const int me = platform::current_pid();
    write_instance("dravik-live.json", instance(me, live.port(), "Game", started_in(-2)));
    settings().project_filter = "game";

    struct row {
        std::string name;
        int stale_port;
        std::string log;  // empty: the route moves only on the next routing, without a word
        std::function<void()> meet_it;
    };
    const auto probe = [] { EXPECT_FALSE(probe_editor_health()); };
    // A request refused at the connection, or not sent where another program answered the look at
    // "/health", never reached an editor: the one routing finds next gets it.
    const auto forward_reaches_live = [&live] {
        const std::size_t before = live.mcp_bodies().size();
        EXPECT_EQ(forward_to_editor(json::parse(R"({"jsonrpc":"2.0","id":1,"method":"x"})"), 2.0),
                  R"({"id":1,"jsonrpc":"2.0","result":{}})");
        EXPECT_EQ(live.mcp_bodies().size(), before + 1);
    };
    const int closed = closed_port();
    const std::vector<row> rows = {
        {"closed port, health probe", closed, "refuses connections", probe},
        {"closed port, forward", closed, "refuses connections", forward_reaches_live},
        {"another program's 404, health probe", other_program.port(), "is answered by another program", probe},
        {"another program's 404, forward", other_program.port(), "is answered by another program", forward_reaches_live},
        // Silence may be an editor busy from its start: only the next route looks elsewhere.
        {"no answer, health probe", silent.port(), "", probe},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        {
            std::lock_guard lock(routing_mutex());
            link_state().unanswering_editors.clear();
            link_state().heard_editors.clear();
        }
        write_instance("dravik-stale.json", instance(stale_process.pid(), r.stale_port, "Game", started_in(0)));
        apply_editor_instance(editor_instance{stale_process.pid(), r.stale_port, "127.0.0.1", "Game", "", started_in(0)});
        output.clear();
        r.meet_it();
        if (!r.log.empty()) {
            EXPECT_EQ(routed_pid(), me);
            EXPECT_EQ(output.count_logs("editor pid=" + std::to_string(stale_process.pid()) + " " + r.log +
                                        " on port " + std::to_string(r.stale_port)),
                      1);
        }
        // The live editor stays chosen on every later route.
        route_to_editor();
        EXPECT_EQ(routed_pid(), me);
    }

    for (const std::string& request : other_program.requests()) EXPECT_EQ(request.rfind("POST", 0), std::string::npos) << request;

    // Alone, the marked editor is still tried, and an answer from it clears the mark.
    std::filesystem::remove(user.path() / "Dravik" / "instances" / "dravik-live.json");
    route_to_editor();
    EXPECT_EQ(routed_pid(), stale_process.pid());
    note_connection_outcome(endpoint_copy{"127.0.0.1", silent.port(), "/mcp", "/health", stale_process.pid(), ""},
                            connection_verdict::answered_as_editor);
    std::lock_guard lock(routing_mutex());
    EXPECT_EQ(link_state().unanswering_editors.size(), 0u);
}

TEST_F(routing, EditorHeardBeforeThatStopsAnsweringIsBusyNotStale) {
    // Two editors of one project; the routed one answered once and then its game thread blocks.
    live_child busy_process;
    fake_editor other;
    raw_http_server busy([](platform::socket_t sock, const std::string& request) {
        if (request.rfind("GET /health", 0) == 0 && request.find("X-First: 1") != std::string::npos) {
            send_bytes(sock, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
            return true;
        }
        return false;
    });
    ASSERT_TRUE(busy.ok());
    write_instance("dravik-busy.json", instance(busy_process.pid(), busy.port(), "Game", started_in(0)));
    write_instance("dravik-other.json", instance(platform::current_pid(), other.port(), "Game", started_in(-2)));
    settings().project_filter = "game";
    route_to_editor();
    ASSERT_EQ(routed_pid(), busy_process.pid());
    const endpoint_copy endpoint = copy_endpoint();
    ASSERT_TRUE(http_get("127.0.0.1", busy.port(), "/health", 2000, "X-First: 1\r\n", nullptr));
    note_connection_outcome(endpoint, connection_verdict::answered_as_editor);

    settings().timing.health_probe_limit_ms = 300;
    EXPECT_FALSE(probe_editor_health());
    EXPECT_EQ(forward_to_editor(json::parse(R"({"jsonrpc":"2.0","id":1,"method":"x"})"), 0.3), "");
    route_to_editor();
    EXPECT_EQ(routed_pid(), busy_process.pid());
    EXPECT_EQ(output.count_logs("preferring another editor"), 0);
}

TEST_F(routing, NoEditorKeepsNoTargetForForwards) {
    EXPECT_FALSE(route_to_editor().several_editors_unselected);
    {
        std::lock_guard lock(routing_mutex());
        EXPECT_EQ(link_state().url, "http://127.0.0.1:1/mcp");
        EXPECT_EQ(link_state().routed_pid, 0);
    }
    // An editor that was routed and then went away: its endpoint is kept, but nothing goes there.
    fake_editor stale;
    live_child editor_process;
    write_instance("dravik-x.json", instance(editor_process.pid(), stale.port(), "Game"));
    route_to_editor();
    EXPECT_EQ(routed_pid(), editor_process.pid());
    std::filesystem::remove(user.path() / "Dravik" / "instances" / "dravik-x.json");
    route_to_editor();
    EXPECT_EQ(routed_pid(), 0);
    EXPECT_EQ(forward_to_editor(json::parse(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"), 2.0), "");
    EXPECT_FALSE(probe_editor_health());
    EXPECT_TRUE(stale.requests().empty());
}

TEST_F(routing, IdentityMismatchDropsTheEditorOnceAndNeverForwardsToIt) {
    live_child impostor;
    fake_editor editor;
    write_instance("dravik-i.json", instance(impostor.pid(), editor.port(), "Game", "", "/p/Game/Game.uproject"));
    route_to_editor();
    ASSERT_EQ(routed_pid(), impostor.pid());

    // Separators may differ; letter case may not.
    EXPECT_TRUE(verify_editor_identity(json{{"pid", impostor.pid()}, {"uproject_path", "\\p\\\\Game/Game.uproject"}}, copy_endpoint()));
    EXPECT_TRUE(verify_editor_identity(json::array(), copy_endpoint()));
    EXPECT_TRUE(verify_editor_identity(json{{"pid", "12"}}, copy_endpoint()));

    EXPECT_FALSE(verify_editor_identity(json{{"pid", impostor.pid() + 100000}}, copy_endpoint()));
    EXPECT_EQ(output.count_logs("editor identity mismatch on pid=" + std::to_string(impostor.pid())), 1);
    EXPECT_EQ(routed_pid(), 0);  // the scan skips the rejected pid
    EXPECT_FALSE(routed_editor_alive());
    // Nor does a route chosen from a scan made before the drop (on another thread) reach it again.
    EXPECT_FALSE(apply_editor_instance(editor_instance{impostor.pid(), editor.port(), "127.0.0.1", "Game", "/p/Game/Game.uproject", ""}));
    EXPECT_EQ(routed_pid(), 0);

    use_routed_editor(editor.port(), impostor.pid(), "/p/Game/Game.uproject");
    EXPECT_FALSE(verify_editor_identity(json{{"uproject_path", "/P/Game/Game.uproject"}}, copy_endpoint()));
    EXPECT_EQ(output.count_logs("editor identity mismatch"), 1);  // the same pid is not logged twice
    EXPECT_EQ(routed_pid(), 0);

    editor.on_mcp = [](const json&) { return fake_editor::answer{200, "{}"}; };
    EXPECT_EQ(forward_to_editor(json::parse(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"), 2.0), "");
    EXPECT_TRUE(editor.requests().empty());
}

TEST_F(routing, EditorShowsWhoItIsOncePerRouteBeforeItGetsARequest) {
    // One look at "/health" when routing chooses an editor, none per request; a look that another
    // route's editor answered, or that the route has left since, shows nothing of the route now.
    const int me = platform::current_pid();
    fake_editor first;
    fake_editor second;
    for (fake_editor* editor : {&first, &second}) {
        editor->on_health = [me] { return fake_editor::answer{200, json{{"pid", me}, {"uproject_path", "/p/Game/Game.uproject"}}.dump()}; };
    }
    const auto looks = [](fake_editor& editor) {
        std::size_t count = 0;
        for (const auto& request : editor.requests()) count += request.path == "/health";
        return count;
    };
    const auto forward = [] {
        return forward_to_editor(json::parse(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"), 5.0);
    };
    settings().project_filter = "game";
    write_instance("dravik-me.json", instance(me, first.port(), "Game", started_in(-2), "/p/Game/Game.uproject"));
    route_to_editor();
    for (int request = 0; request < 3; ++request) EXPECT_NE(forward(), "");
    EXPECT_EQ(looks(first), 1u);
    EXPECT_EQ(first.mcp_bodies().size(), 3u);
    // Routing again to the same editor keeps what it showed.
    route_to_editor();
    EXPECT_NE(forward(), "");
    EXPECT_EQ(looks(first), 1u);

    // The editor starts again on another port: a new route, one new look.
    write_instance("dravik-me.json", instance(me, second.port(), "Game", started_in(0), "/p/Game/Game.uproject"));
    route_to_editor();
    const endpoint_copy before_the_look = copy_endpoint();
    EXPECT_FALSE(before_the_look.identity_shown);
    EXPECT_NE(forward(), "");
    EXPECT_NE(forward(), "");
    EXPECT_EQ(looks(second), 1u);

    // A health probe's answer is that look too.
    write_instance("dravik-me.json", instance(me, first.port(), "Game", started_in(0), "/p/Game/Game.uproject"));
    route_to_editor();
    EXPECT_TRUE(probe_editor_health());
    EXPECT_NE(forward(), "");
    EXPECT_EQ(looks(first), 2u);

    // What an editor of an earlier route showed does not count for the route now.
    note_identity_shown(before_the_look);
    EXPECT_TRUE(copy_endpoint().identity_shown);  // the probe's, for this route
    write_instance("dravik-me.json", instance(me, second.port(), "Game", started_in(0), "/p/Game/Game.uproject"));
    route_to_editor();
    note_identity_shown(before_the_look);
    EXPECT_FALSE(copy_endpoint().identity_shown);
    EXPECT_NE(forward(), "");
    EXPECT_EQ(looks(second), 2u);
}

TEST_F(routing, HealthReplyIsCheckedAgainstTheEditorItWasSentTo) {
    live_child probed_editor;
    const int next_pid = platform::current_pid();
    fake_editor probed;
    fake_editor next;
    std::atomic<int> reported_pid{0};
    probed.on_health = [&] {
        // The route moves to another editor while this probe is out.
        apply_editor_instance(editor_instance{next_pid, next.port(), "127.0.0.1", "Next", "/p/Next/Next.uproject", ""});
        return fake_editor::answer{200, json{{"pid", reported_pid.load()}, {"uproject_path", "/p/Game/Game.uproject"}}.dump()};
    };
    struct row {
        int reported;
        bool probe_ok;
    };
    for (const row r : {row{probed_editor.pid(), true}, row{probed_editor.pid() + 100000, false}}) {
        SCOPED_TRACE(r.reported);
        use_routed_editor(probed.port(), probed_editor.pid(), "/p/Game/Game.uproject");
        reported_pid = r.reported;
        EXPECT_EQ(probe_editor_health(), r.probe_ok);
        // The answer of the editor that was probed never drops the one routed since.
        EXPECT_EQ(routed_pid(), next_pid);
        std::lock_guard lock(routing_mutex());
        EXPECT_EQ(link_state().rejected_editor_pids.size(), 0u);
    }
    EXPECT_EQ(output.count_logs("editor identity mismatch"), 0);
}

TEST_F(routing, InstanceFolderThatCannotBeListedMeansNoEditor) {
    // A file where the instance folder should be: listing it fails, also for root.
    user.write("Dravik/instances", "not a folder");
    EXPECT_THROW(scan_editor_instances(), std::filesystem::filesystem_error);  // the health cycle logs it
    const selection_outcome outcome = route_to_editor_or_none();
    EXPECT_FALSE(outcome.several_editors_unselected || outcome.working_dir_project_not_open);
    EXPECT_EQ(output.count_logs("Cannot read the editor instance folder ("), 1);
    EXPECT_EQ(routed_pid(), 0);
    {
        std::lock_guard lock(routing_mutex());
        EXPECT_EQ(link_state().url, "http://127.0.0.1:1/mcp");
    }
    output.clear();
    reset_proxy_state_for_tests();
    EXPECT_NO_THROW(initialize_proxy_state());
    EXPECT_EQ(output.count_logs("Started. Forwarding to http://127.0.0.1:1/mcp"), 1);
}

TEST_F(routing, RejectedPidsStayBoundedAndForgetEndedProcesses) {
    {
        std::lock_guard lock(routing_mutex());
        for (int pid = 1000000; pid < 1000000 + 500; ++pid) link_state().rejected_editor_pids.insert(pid);
        EXPECT_EQ(link_state().rejected_editor_pids.size(), rejected_pid_set::capacity);
        link_state().rejected_editor_pids.insert(platform::current_pid());
    }
    route_to_editor();  // prunes pids whose process has ended
    std::lock_guard lock(routing_mutex());
    EXPECT_EQ(link_state().rejected_editor_pids.size(), 1u);
    EXPECT_TRUE(link_state().rejected_editor_pids.contains(platform::current_pid()));
}

TEST_F(routing, AliveFollowsTheRoutedProcessOrTheProbe) {
    use_routed_editor(1, platform::current_pid());
    EXPECT_TRUE(routed_editor_alive());
    use_routed_editor(1, dead_pid());
    EXPECT_FALSE(routed_editor_alive());
    use_routed_editor(1, 0);
    EXPECT_FALSE(routed_editor_alive());
    use_explicit_endpoint(1);
    editor_reachable().store(true);
    EXPECT_TRUE(routed_editor_alive());
    editor_reachable().store(false);
    EXPECT_FALSE(routed_editor_alive());
}

TEST_F(routing, TextsNameTheLiveEditors) {
    const int me = platform::current_pid();
    write_instance("dravik-t.json", instance(me, 9700, "Game", "", "/p/Game/Game.uproject"));
    EXPECT_EQ(live_editors_text(),
              "\n  - pid " + std::to_string(me) + "  port 9700  project 'Game'  (/p/Game/Game.uproject)");
    settings().working_dir_uproject = "/w/Other/Other.uproject";
    EXPECT_EQ(project_not_open_message(),
              "This MCP server's working directory belongs to Unreal project 'Other' (/w/Other/Other.uproject), but "
              "no running editor has it open. Set DRAVIK_PROJECT=<name> or DRAVIK_INSTANCE=<pid> in this server's env "
              "to target one of these on purpose, or DRAVIK_ANY_PROJECT=1 to turn this check off. Live editors:" +
                  live_editors_text());
    settings().ue_exe_override = "/opt/UnrealEditor";
    EXPECT_EQ(editor_exe_path(), "/opt/UnrealEditor");
}

}  // namespace
