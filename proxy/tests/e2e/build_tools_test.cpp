// The build tools through dravik_proxy over stdio: build.run, build.status, build.cancel,
// build.package and build.cook with fake Windows programs (a cmd that carries out the launcher,
// Build.bat and RunUAT.bat that print their arguments and a scripted log), and the MCP task view of
// the same runs.

#include "proxy_fixture.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace e2e {
namespace {

using nlohmann::json;

// Passed as "_meta", this declares the tasks extension for one request. With it build.run answers
// with a task in state "working"; without it the same call answers with a plain tool result whose
// status is "running".
const json tasks_meta = json::parse(
    R"({"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{"extensions":{"io.modelcontextprotocol/tasks":{}}}})");

// Binary mode keeps "\r\n" as written, which the launcher and exit code checks compare byte for
// byte. A file that cannot be opened reads as an empty string, so script_arguments simply polls
// again while a log does not exist yet.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The permissions call replaces the copied mode with read, write and execute for the owner, so the
// copy can be run whatever mode the source file had.
void install_script(const std::filesystem::path& source, const std::filesystem::path& target) {
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(target, std::filesystem::perms::owner_all);
}

class build_tools_test : public proxy_test {
protected:
  // Cases adjust the environment, the scripted result and the hold file after this and before they
  // call start(), for example to take "SystemRoot" away again.
  void SetUp() override {
    proxy_test::SetUp();
    engine = root.path() / "UE_5.8";
    control = engine / "fake-control";
    const std::filesystem::path fakes = DRAVIK_FAKE_WINDOWS_DIR;
    const std::filesystem::path batch_files = engine / "Engine" / "Build" / "BatchFiles";
    // Build.bat and RunUAT.bat are copies of one fake, so script_arguments and the hold file work
    // the same way for compiles, packages and cooks.
    install_script(fakes / "engine_script", batch_files / "Build.bat");
    install_script(fakes / "engine_script", batch_files / "RunUAT.bat");
    install_script(fakes / "cmd", root.path() / "bin" / "cmd");
    std::filesystem::create_directories(control);
    project = work / "Proj" / "MyGame.uproject";
    write_file(project, "{}\n");
    // The fake directory goes in front, so a lookup of "cmd" finds the fake first, while the rest
    // of PATH stays usable for the tools the scripts need.
    set_env(env, "PATH", (root.path() / "bin").string() + ":" + std::string(std::getenv("PATH")));
    set_env(env, "DRAVIK_UE_ROOT", engine.string());
    // The fake cmd and engine scripts stand in for a Windows host.
    set_env(env, "SystemRoot", (root.path() / "Windows").string());
  }

  void TearDown() override {
    // Let every run still held end, so that no fake outlives the case.
    std::filesystem::remove(control / "hold");
    proxy_test::TearDown();
  }

  // The presence of the file is the signal. A held run still prints its arguments, so
  // script_arguments works during a hold, but it does not end, which keeps "running" stable for
  // the checks. All runs of a case share the one file, so release_builds lets them all go at once.
  void hold_builds() { write_file(control / "hold", ""); }
  void release_builds() { std::filesystem::remove(control / "hold"); }
  // Sets the exit code and log text for the fake engine script. Call it before the run it is meant
  // for; a case that never calls it gets runs that settle as "succeeded".
  void script(int exit_code, const std::string& log) {
    write_file(control / "exit_code", std::to_string(exit_code) + "\n");
    write_file(control / "log.txt", log);
  }

  // The launcher, exit code, record and lock files of the runs are looked up here. A case that
  // starts nothing may find no such directory, so those cases test for it before iterating.
  std::filesystem::path instances() const { return local_app_data / "Dravik" / "instances"; }

  json call_tool(const std::string& name, const json& arguments, bool with_tasks = false) {
    json params = {{"name", name}, {"arguments", arguments}};
    if (with_tasks) params["_meta"] = tasks_meta;
    return proxy->call(++next_id, "tools/call", params);
  }
  // Sends the request as a stateless client that declares the tasks extension. A client of the
  // session revision sends the same parameters without "_meta".
  json task_request(const std::string& method, const std::string& task_id) {
    return proxy->call(++next_id, method, {{"taskId", task_id}, {"_meta", tasks_meta}});
  }

  // The structured payload of a tool result (null when there is none).
  static json payload(const json& reply) {
    // Both keys are tested before they are read, because operator[] on a const json must not be
    // given a missing key.
    if (!reply.contains("result") || !reply["result"].contains("structuredContent")) return nullptr;
    return reply["result"]["structuredContent"];
  }

  // The arguments the fake engine script printed into the run's log, once it printed all of them.
  std::vector<std::string> script_arguments(const std::string& log_path) {
    // 1000 attempts with 10 ms between them bound the wait to roughly ten seconds plus the time
    // for the reads.
    for (int attempt = 0; attempt < 1000; ++attempt) {
      const std::string text = read_file(log_path);
      // The log is read while the script may still be writing it, so nothing is parsed until the
      // closing marker and its newline are there. Otherwise a partial argument list could be
      // returned.
      if (text.find("args end\n") != std::string::npos) {
        std::vector<std::string> arguments;
        std::size_t start = 0;
        while (start < text.size()) {
          const auto end = text.find('\n', start);
          // The marker was found with its newline, so each line up to it has an end. For "arg:
          // Win64" the prefix is 5 characters long and substr(5) yields "Win64"; lines without the
          // prefix are skipped.
          const std::string line = text.substr(start, end - start);
          if (line == "args end") break;
          if (line.rfind("arg: ", 0) == 0) arguments.push_back(line.substr(5));
          start = end + 1;
        }
        return arguments;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // This records a failure without stopping the case; the empty list then also fails the
    // caller's comparison.
    ADD_FAILURE() << "the engine script never printed its arguments into " << log_path;
    return {};
  }

  // Polls build.status until the run has left "running" (bounded); the last reply.
  json status_until_settled(const std::string& task_id) {
    json reply;
    for (int attempt = 0; attempt < 1000; ++attempt) {
      reply = call_tool("build.status", {{"task_id", task_id}});
      // Any status other than "running" ends the wait, including a missing one, so the caller must
      // still check which state was reached.
      if (payload(reply).value("status", "") != "running") return reply;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the build never left running: " << reply.dump();
    return reply;
  }

  // Counts the entries that name a holder of the compile lock: 1 while a compile or package runs,
  // 0 once it has ended. The extension is checked too, so other files with the same prefix do not
  // count. A missing directory counts as 0.
  std::size_t lock_holder_files() {
    std::size_t count = 0;
    if (!std::filesystem::exists(instances())) return count;
    for (const auto& entry : std::filesystem::directory_iterator(instances())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("compile-lock-", 0) == 0 && entry.path().extension() == ".json") ++count;
    }
    return count;
  }

  std::filesystem::path engine;
  std::filesystem::path control;
  std::filesystem::path project;
  // Incremented before each request, so the first id is 1 and no two requests of a case share one.
  int next_id = 0;
};

TEST_F(build_tools_test, a_compile_runs_to_its_end_and_reports_the_errors_of_its_log) {
  // The error line is indented and ends in "\r\n" on purpose: the report further down must hold it
  // without the leading spaces and the carriage return.
  script(6, "Building MyGameEditor...\r\n   C:\\Proj\\Source\\A.cpp(3): error C2065: 'x': undeclared identifier\r\n");
  hold_builds();
  start();
  const json started = call_tool("build.run", {{"project", project.string()}});
  const json run = payload(started);
  ASSERT_EQ(run.value("status", ""), "running") << started.dump();
  EXPECT_FALSE(started["result"]["isError"].get<bool>());
  const std::string task_id = run["task_id"];
  // 36 is the 4 characters of "bld_" plus 32 hexadecimal digits, the shape of the unknown id in
  // the refusals case.
  EXPECT_EQ(task_id.size(), 36u);
  // Only the project was passed. The target is the project's file name plus "Editor", so
  // MyGame.uproject gives "MyGameEditor"; platform and configuration are the defaults.
  EXPECT_EQ(run["target"], "MyGameEditor");
  EXPECT_EQ(run["platform"], "Win64");
  EXPECT_EQ(run["configuration"], "Development");
  EXPECT_EQ(script_arguments(run["log"]), (std::vector<std::string>{"MyGameEditor", "Win64", "Development",
                                                                    "-project=" + project.string(), "-waitmutex"}));
  // The launcher is a batch file with Windows line ends. "@echo off" has 9 characters and "\r\n"
  // adds 2, hence the 11.
  const std::string launcher = read_file(instances() / ("build-" + task_id + ".bat"));
  EXPECT_EQ(launcher.substr(0, 11), "@echo off\r\n");
  EXPECT_EQ(launcher.substr(launcher.size() - 2), "\r\n");

  const json running = payload(call_tool("build.status", {{"task_id", task_id}}));
  EXPECT_EQ(running["status"], "running");
  EXPECT_EQ(running["running"], true);
  // The exit code is left out while the run goes on, so a client cannot mistake a placeholder for
  // a result.
  EXPECT_FALSE(running.contains("exit_code"));
  EXPECT_EQ(lock_holder_files(), 1u);

  release_builds();
  const json settled = status_until_settled(task_id);
  const json report = payload(settled);
  // The status call itself worked, but isError follows the build: a failed build makes the reply
  // an error.
  EXPECT_TRUE(settled["result"]["isError"].get<bool>());
  EXPECT_EQ(report["status"], "failed");
  EXPECT_EQ(report["exit_code"], 6);
  EXPECT_EQ(report["errors"], json::array({"C:\\Proj\\Source\\A.cpp(3): error C2065: 'x': undeclared identifier"}));
  EXPECT_EQ(report["summary"], "C:\\Proj\\Source\\A.cpp(3): error C2065: 'x': undeclared identifier");
  EXPECT_NE(report["log_tail"].get<std::string>().find("Building MyGameEditor"), std::string::npos);
  // The exit code is followed by a space and a Windows line end, so whatever reads this file has
  // to allow for white space after the number.
  EXPECT_EQ(read_file(instances() / ("build-" + task_id + ".rc")), "6 \r\n");
  // The run's end freed the compile lock.
  EXPECT_EQ(lock_holder_files(), 0u);
}

TEST_F(build_tools_test, a_second_compile_waits_for_the_lock_until_the_first_is_cancelled) {
  hold_builds();
  start();
  // "clean" turns into "-clean" after the fixed arguments, and extra_args follow last in the order
  // given.
  const json first = payload(call_tool("build.run", {{"project", project.string()}, {"clean", true},
                                                     {"extra_args", {"-NoHotReload", "-verbose"}}}));
  ASSERT_EQ(first.value("status", ""), "running") << first.dump();
  const std::string task_id = first["task_id"];
  EXPECT_EQ(script_arguments(first["log"]),
            (std::vector<std::string>{"MyGameEditor", "Win64", "Development", "-project=" + project.string(),
                                      "-waitmutex", "-clean", "-NoHotReload", "-verbose"}));

  const json busy = call_tool("build.run", {{"project", project.string()}});
  const std::string busy_text = first_text(busy);
  EXPECT_TRUE(busy["result"]["isError"].get<bool>());
  // The holder named in the refusal is the pid that build.run reported for the first run, not the
  // pid of the test.
  const std::string expected_start = "A compile is already in progress (held by proxy pid " +
                                     std::to_string(first["pid"].get<int>()) + ", action build.run). please retry in ";
  // Only the start and the end of the text are compared, because the number of seconds between
  // them varies with time.
  EXPECT_EQ(busy_text.substr(0, expected_start.size()), expected_start) << busy_text;
  EXPECT_EQ(busy_text.substr(busy_text.size() - 5), " sec.");

  // The first run is still held here, so it cannot have finished by itself and "cancelled" can
  // only come from this call. The payload is compared as a whole, so an added field would fail
  // too.
  const json cancelled = call_tool("build.cancel", {{"task_id", task_id}});
  EXPECT_EQ(payload(cancelled), json({{"killed", true}, {"status", "cancelled"}, {"task_id", task_id}}));
  EXPECT_FALSE(cancelled["result"]["isError"].get<bool>());
  // The state is also written to the run's record on disk, with an end time.
  const json record = json::parse(read_file(instances() / ("build-" + task_id + ".json")));
  EXPECT_EQ(record["status"], "cancelled");
  EXPECT_TRUE(record.contains("ended"));
  // The launcher and the engine script it ran have ended.
  const std::filesystem::path launcher_proc = "/proc/" + std::to_string(first["pid"].get<int>());
  // On Linux the /proc entry vanishes only once the process has ended and been reaped. That may
  // lag behind the reply, so the check polls instead of looking once.
  for (int attempt = 0; attempt < 1000 && std::filesystem::exists(launcher_proc); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(std::filesystem::exists(launcher_proc));
  EXPECT_EQ(payload(call_tool("build.status", {{"task_id", task_id}}))["status"], "cancelled");

  // The lock is free again.
  release_builds();
  // The hold is gone by now, so this run can end by itself; "running" is what the reply says at
  // the moment of starting.
  const json second = payload(call_tool("build.run", {{"project", project.string()}}));
  EXPECT_EQ(second.value("status", ""), "running") << second.dump();
  EXPECT_EQ(payload(status_until_settled(second["task_id"]))["status"], "succeeded");
}

// A host that is not Windows cannot run the engine's build scripts: each starting tool says so plainly
// (not with Visual Studio instructions) and starts nothing, whatever the toolchain check would say.
TEST_F(build_tools_test, building_needs_a_windows_host) {
  unset_env(env, "SystemRoot");
  unset_env(env, "DRAVIK_TOOLCHAIN_PREFLIGHT");
  start();
  for (const char* tool : {"build.run", "build.package", "build.cook"}) {
    SCOPED_TRACE(tool);
    // Skipping the toolchain check rules it out as the source of the refusal, which leaves only
    // the host check.
    const json reply = call_tool(tool, {{"project", project.string()}, {"skip_toolchain_check", true}});
    EXPECT_TRUE(reply["result"]["isError"].get<bool>());
    EXPECT_EQ(first_text(reply),
              std::string(tool) + " needs a Windows host: the proxy compiles, cooks and packages through the engine's "
                                  "Windows build scripts (Build.bat, RunUAT.bat) and the Visual Studio toolchain, and "
                                  "this host is not Windows. Run the proxy on the Windows machine that has the engine, "
                                  "or build there. Nothing was started.");
  }
  if (std::filesystem::exists(instances())) {
    for (const auto& entry : std::filesystem::directory_iterator(instances())) {
      EXPECT_EQ(entry.path().filename().string().rfind("build-", 0), std::string::npos) << entry.path();
    }
  }
  EXPECT_EQ(lock_holder_files(), 0u);
}

TEST_F(build_tools_test, refusals_of_the_build_tools) {
  start();
  // The id has the right shape but belongs to no run. The path-like id in the table must get the
  // same answer, since ids become part of file names in the instances directory.
  const std::string unknown = "bld_0123456789abcdef0123456789abcdef";
  // Texts are compared whole. A task_id of the wrong type is answered like a missing one, and the
  // characters cmd would interpret are refused in extra_args, configuration and map_filter alike.
  const struct {
    const char* tool;
    json arguments;
    std::string text;
  } cases[] = {
      {"build.status", {{"task_id", 42}}, "task_id is required."},
      {"build.cancel", json::object(), "task_id is required."},
      {"build.status", {{"task_id", unknown}}, "Unknown build task_id: " + unknown},
      {"build.cancel", {{"task_id", "bld_../../x"}}, "Unknown build task_id: bld_../../x"},
      {"build.run", {{"project", project.string()}, {"extra_args", {1}}}, "extra_args must be an array of strings."},
      {"build.run", {{"project", (work / "Missing.uproject").string()}},
       "uproject not found: " + (work / "Missing.uproject").string()},
      {"build.run", json::object(),
       "No project known. Open the editor once so the proxy learns it, set DRAVIK_UPROJECT, or pass "
       "project=<path-to-.uproject>."},
      {"build.run", {{"project", project.string()}, {"extra_args", {"-x", "a&calc.exe"}}},
       "extra_args must not contain \" & | < > ^ % or a line break: the build runs through a cmd launcher script, "
       "which would interpret them."},
      {"build.run", {{"project", project.string()}, {"configuration", "Development\"|calc"}},
       "configuration must not contain \" & | < > ^ % or a line break: the build runs through a cmd launcher "
       "script, which would interpret them."},
      {"build.cook", {{"project", project.string()}, {"map_filter", {"/Game/%TEMP%"}}},
       "map_filter must not contain \" & | < > ^ % or a line break: the build runs through a cmd launcher script, "
       "which would interpret them."},
      {"build.cook", {{"project", project.string()}, {"map_filter", {"/Game/A", 2}}},
       "map_filter must be an array of strings."},
      {"build.package", {{"project", project.string()}, {"output_dir", (work / "Proj" / "Saved" / "StagedBuilds" / "Out").string()}},
       "output_dir " + (work / "Proj" / "Saved" / "StagedBuilds" / "Out").string() +
           " is inside the staging directory " + (work / "Proj" / "Saved" / "StagedBuilds").string() +
           ". UAT would archive the staged files onto themselves and delete them on retry. Pick another output_dir "
           "(default <Project>/Saved/Packaged)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // All rows go to the same proxy, so the checks after the loop cover what any of them might
    // have left behind.
    const json reply = call_tool(c.tool, c.arguments);
    EXPECT_EQ(first_text(reply), c.text);
    EXPECT_TRUE(reply["result"]["isError"].get<bool>());
  }
  // Nothing was started and no lock was taken.
  if (std::filesystem::exists(instances())) {
    for (const auto& entry : std::filesystem::directory_iterator(instances())) {
      EXPECT_EQ(entry.path().filename().string().rfind("build-", 0), std::string::npos) << entry.path();
    }
  }
  EXPECT_EQ(lock_holder_files(), 0u);
}

TEST_F(build_tools_test, missing_engine_scripts_are_named) {
  // Both scripts go at once, so each message shows which one its tool depends on: Build.bat for
  // build.run, RunUAT.bat for build.cook.
  std::filesystem::remove(engine / "Engine" / "Build" / "BatchFiles" / "Build.bat");
  std::filesystem::remove(engine / "Engine" / "Build" / "BatchFiles" / "RunUAT.bat");
  start();
  EXPECT_EQ(first_text(call_tool("build.run", {{"project", project.string()}})),
            "Build script not found: " + (engine / "Engine" / "Build" / "BatchFiles" / "Build.bat").string() +
                " -- check UE_ROOT.");
  EXPECT_EQ(first_text(call_tool("build.cook", {{"project", project.string()}})),
            "RunUAT not found: " + (engine / "Engine" / "Build" / "BatchFiles" / "RunUAT.bat").string() +
                " -- check UE_ROOT.");
}

TEST_F(build_tools_test, a_package_applies_the_packaging_settings_and_holds_the_lock_a_cook_does_not) {
  // Only bUseIoStore is set, yet "pak" is expected to be true and "-pak" to be passed: IoStore
  // brings the pak file with it. Without this file both are off, as the loose layout case shows.
  write_file(work / "Proj" / "Config" / "DefaultGame.ini",
             "[/Script/UnrealEd.ProjectPackagingSettings]\r\nbUseIoStore=True\r\n");
  // The editor on the same project is the reason for the note and for "-skipbuildeditor"; the
  // loose layout case has no editor and gets skip_build_editor false.
  add_editor("MyGame", project.string());
  hold_builds();
  start();
  const json package = payload(call_tool("build.package", {{"project", project.string()}, {"extra_args", {"-Compressed"}}}));
  ASSERT_EQ(package.value("status", ""), "running") << package.dump();
  const std::string archive = (work / "Proj" / "Saved" / "Packaged").string();
  EXPECT_EQ(package["kind"], "build.package");
  EXPECT_EQ(package["output_dir"], archive);
  // "compressed" stays false although "-Compressed" is passed in extra_args: this object reports
  // the project's settings, and the extra argument is merely appended to the command line.
  EXPECT_EQ(package["packaging"], json({{"compressed", false}, {"iostore", true}, {"pak", true}}));
  EXPECT_EQ(package["skip_build_editor"], true);
  EXPECT_FALSE(package.contains("warnings"));
  EXPECT_EQ(package["note"], "Editor pid " + std::to_string(editors.front().process.pid()) +
                                 " is running this project; UAT runs as a separate process (supported) but may "
                                 "contend for the DDC.");
  // The package is still held, so the archive directory is there before UAT has finished.
  EXPECT_TRUE(std::filesystem::is_directory(archive));
  EXPECT_EQ(script_arguments(package["log"]),
            (std::vector<std::string>{"BuildCookRun", "-project=" + project.string(), "-noP4", "-platform=Win64",
                                      "-utf8output", "-clientconfig=Development", "-cook", "-build", "-stage",
                                      "-package", "-archive", "-archivedirectory=" + archive, "-pak", "-iostore",
                                      "-skipbuildeditor", "-Compressed"}));

  // A second package is refused while the first holds the lock; a cook runs all the same.
  const std::string busy = first_text(call_tool("build.package", {{"project", project.string()}}));
  EXPECT_EQ(busy.rfind("A compile is already in progress (held by proxy pid " +
                           std::to_string(package["pid"].get<int>()) + ", action build.package)", 0),
            0u)
      << busy;
  // A cook does not use extra_args: the wrong type is accepted here, where build.run refuses it,
  // and nothing of it reaches the command line.
  const json cook = payload(call_tool("build.cook", {{"project", project.string()},
                                                     {"map_filter", {"/Game/Maps/A", "/Game/Maps/B"}},
                                                     {"extra_args", "not an array"}}));
  ASSERT_EQ(cook.value("status", ""), "running") << cook.dump();
  EXPECT_EQ(cook["configuration"], "");
  EXPECT_FALSE(cook.contains("packaging"));
  // The two maps are joined with "+" into one "-map=" argument, and there is no "-clientconfig",
  // in line with the empty configuration above.
  EXPECT_EQ(script_arguments(cook["log"]),
            (std::vector<std::string>{"BuildCookRun", "-project=" + project.string(), "-noP4", "-platform=Win64",
                                      "-utf8output", "-cook", "-skipbuild", "-nocompileeditor",
                                      "-map=/Game/Maps/A+/Game/Maps/B"}));

  release_builds();
  const json packaged = payload(status_until_settled(package["task_id"]));
  EXPECT_EQ(packaged["status"], "succeeded");
  EXPECT_EQ(packaged["output_dir"], archive);
  // Runs through RunUAT.bat have no compile target, so the tool's name is reported in its place.
  EXPECT_EQ(packaged["target"], "build.package");
  EXPECT_EQ(payload(status_until_settled(cook["task_id"]))["status"], "succeeded");
  EXPECT_EQ(lock_holder_files(), 0u);
}

TEST_F(build_tools_test, a_loose_layout_package_is_warned_about) {
  start();
  const json package = payload(call_tool("build.package", {{"project", project.string()}, {"configuration", "Shipping"},
                                                           {"skip_cook_if_possible", true}}));
  ASSERT_EQ(package.value("status", ""), "running") << package.dump();
  EXPECT_EQ(package["warnings"],
            json::array({"UsePakFile and bUseIoStore are off in the packaging settings, so this is a loose/Zen "
                         "streaming layout, not a self-contained build (UE 5.8's Zen archive references the local "
                         "zenserver). Pass extra_args [\"-pak\",\"-iostore\"] for a shippable build."}));
  EXPECT_EQ(package["skip_build_editor"], false);
  const auto arguments = script_arguments(package["log"]);
  // Guards the index below. The client configuration is the sixth argument, after BuildCookRun,
  // the project, "-noP4", the platform and "-utf8output".
  ASSERT_GE(arguments.size(), 6u);
  EXPECT_EQ(arguments[5], "-clientconfig=Shipping");
  // "-iterate" comes from skip_cook_if_possible. It is last because no extra_args were given.
  EXPECT_EQ(arguments.back(), "-iterate");
  EXPECT_EQ(payload(status_until_settled(package["task_id"]))["status"], "succeeded");
}

TEST_F(build_tools_test, build_tasks_through_mcp_tasks_get_and_cancel) {
  hold_builds();
  add_editor("MyGame", project.string());
  start();
  // With the tasks extension declared, the result is the task itself and not a tool result, so its
  // fields are read directly and not through payload().
  const json created = call_tool("build.run", {{"project", project.string()}}, true);
  const json& result = created["result"];
  ASSERT_EQ(result.value("status", ""), "working") << created.dump();
  EXPECT_EQ(result["resultType"], "task");
  EXPECT_EQ(result["pollIntervalMs"], 2000);
  // The warning about the editor on the same project is the task's message.
  EXPECT_EQ(result["statusMessage"].get<std::string>().rfind(
                "Editor pid " + std::to_string(editors.front().process.pid()) + " is running this project", 0),
            0u);
  const std::string task_id = result["taskId"];

  EXPECT_EQ(task_request("tasks/get", task_id)["result"]["status"], "working");
  const json cancelled = task_request("tasks/cancel", task_id);
  EXPECT_TRUE(cancelled.contains("result")) << cancelled.dump();
  const json after = task_request("tasks/get", task_id)["result"];
  EXPECT_EQ(after["status"], "cancelled");
  // A cancelled task carries no result; the completed one below does.
  EXPECT_FALSE(after.contains("result"));

  release_builds();
  // Set before the second run starts, so that run prints this log and exits with 0.
  script(0, "done\n");
  const std::string second = call_tool("build.run", {{"project", project.string()}}, true)["result"]["taskId"];
  json task;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    task = task_request("tasks/get", second)["result"];
    if (task.value("status", "") != "working") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Also fails if the loop ran out while the task was still "working". The task's word is
  // "completed", while the tool result nested in it keeps the build's own word, "succeeded".
  EXPECT_EQ(task["status"], "completed");
  EXPECT_EQ(task["result"]["isError"], false);
  EXPECT_EQ(task["result"]["structuredContent"]["status"], "succeeded");
  EXPECT_EQ(task["result"]["structuredContent"]["exit_code"], 0);
}

TEST_F(build_tools_test, a_session_client_reads_build_tasks_in_its_revisions_words) {
  // A client of the session revision (2025-11-25) declares nothing and reads "ttl" and "pollInterval"; its SDK
  // refuses a task without "ttl". A stateless request keeps "ttlMs" and "pollIntervalMs".
  hold_builds();
  start();
  // Started without declaring tasks, so the reply is a plain payload, yet its task_id is valid for
  // tasks/get and tasks/cancel.
  const std::string task_id = payload(call_tool("build.run", {{"project", project.string()}})).value("task_id", "");
  ASSERT_FALSE(task_id.empty());
  // Leaving out "_meta" is the only difference from task_request, so it alone decides which field
  // names come back.
  const auto session_request = [&](const std::string& method) {
    return proxy->call(++next_id, method, {{"taskId", task_id}});
  };
  struct row {
    const char* name;
    // Stored as a function so that the request is sent when its row is checked, not while the
    // table is built.
    std::function<json()> request;
    const char* ttl_key;
    const char* poll_key;
    const char* other_ttl_key;
    const char* other_poll_key;
  };
  const std::vector<row> rows = {
      {"session get", [&] { return session_request("tasks/get"); }, "ttl", "pollInterval", "ttlMs", "pollIntervalMs"},
      {"stateless get", [&] { return task_request("tasks/get", task_id); }, "ttlMs", "pollIntervalMs", "ttl", "pollInterval"},
  };
  for (const auto& r : rows) {
    const json task = r.request()["result"];
    EXPECT_EQ(task.value("status", ""), "working") << r.name << ": " << task.dump();
    EXPECT_EQ(task.value("taskId", ""), task_id) << r.name;
    // 86400000 ms is 24 * 60 * 60 * 1000, one day. A missing key falls back to null, which is
    // unequal to the number and so fails the check.
    EXPECT_EQ(task.value(r.ttl_key, json()), 86400000) << r.name << ": " << task.dump();
    EXPECT_EQ(task.value(r.poll_key, json()), 2000) << r.name;
    EXPECT_FALSE(task.contains(r.other_ttl_key)) << r.name;
    EXPECT_FALSE(task.contains(r.other_poll_key)) << r.name;
  }

  // The session revision's cancel result is the task itself, as it stands after the cancel.
  const json cancelled = session_request("tasks/cancel")["result"];
  EXPECT_EQ(cancelled.value("status", ""), "cancelled") << cancelled.dump();
  EXPECT_EQ(cancelled.value("taskId", ""), task_id);
  EXPECT_EQ(cancelled.value("ttl", json()), 86400000);
  EXPECT_FALSE(cancelled.contains("ttlMs"));
  EXPECT_EQ(session_request("tasks/get")["result"].value("status", ""), "cancelled");
}

TEST_F(build_tools_test, the_lock_of_a_long_package_is_renewed_while_it_runs) {
  // Short enough for the lock to run out within the case unless it is renewed.
  set_env(env, "DRAVIK_COMPILE_LOCK_TTL", "2");
  hold_builds();
  start();
  const json package = payload(call_tool("build.package", {{"project", project.string()}}));
  ASSERT_EQ(package.value("status", ""), "running") << package.dump();
  std::filesystem::path holder;
  for (const auto& entry : std::filesystem::directory_iterator(instances())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("compile-lock-", 0) == 0 && entry.path().extension() == ".json") holder = entry.path();
  }
  ASSERT_FALSE(holder.empty());
  const auto taken = json::parse(read_file(holder))["acquired_at"].get<long long>();
  // Well past the time-to-live the entry names the running package, renewed, and still refuses others.
  long long renewed = taken;
  // With a time-to-live of 2 and an entry taken at 100, the lock would lapse at 102. The loop
  // waits for a time of 103 or later, which only a renewal can write.
  for (int attempt = 0; attempt < 1000 && renewed < taken + 3; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The file may be read in the middle of being rewritten. Parsing without exceptions gives a
    // non-object for broken text, and the last good time is kept until the next attempt.
    const json entry = nlohmann::json::parse(read_file(holder), nullptr, false);
    if (entry.is_object()) renewed = entry.value("acquired_at", taken);
  }
  EXPECT_GE(renewed, taken + 3);
  // The first package is still held, so the refusal must come from the renewed entry, with the
  // same pid and action as at the start.
  const std::string busy = first_text(call_tool("build.package", {{"project", project.string()}}));
  EXPECT_EQ(busy.rfind("A compile is already in progress (held by proxy pid " +
                           std::to_string(package["pid"].get<int>()) + ", action build.package)", 0),
            0u)
      << busy;
}

}  // namespace
}  // namespace e2e
