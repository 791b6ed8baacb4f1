/*
 * Checks the stored records of build runs: how task ids are formed, how a record is written and
 * read back, and how an ended run is settled from its exit-code file. A record and its exit code
 * lie side by side in the private instance folder, as build-ID.json and build-ID.rc. The settling
 * tests hand finalize_build_record a record, which it changes in place, and then look at that
 * record, the stored file or the project's compile lock. The remaining tests cover the lookup by
 * project, the engine root and the launcher script that produces the exit-code file.
 */
#include <regex>

#include "build_fixture.h"
#include "builds/build_records.h"
#include "builds/compile_lock.h"
#include "src/tasks_relay.h"

namespace build_tests {
namespace {

using namespace dravik_proxy;

const std::string id_a = "bld_0123456789abcdef0123456789abcdef";
const std::string id_b = "bld_fedcba9876543210fedcba9876543210";

class build_records_test : public build_test {
protected:
    // A running record of task id_a whose launcher is `pid`, with its exit-code file holding `rc`
    // (no file when nullopt).
    json running_record(int pid, const std::optional<std::string>& rc) {
        const auto rc_path = instances() / ("build-" + id_a + ".rc");
        // With nullopt nothing is written, but a file from an earlier call is not removed either;
        // a test that loops over cases must delete it itself.
        if (rc) write_text(rc_path, *rc);
        // Stored, as the record of a started run is: a finisher settles the stored record.
        const json record = {{"task_id", id_a}, {"status", "running"}, {"pid", pid},
                             {"rc", rc_path.string()}, {"uproject", (root() / "P" / "P.uproject").string()},
                             {"started", now - 30}, {"holds_lock", false}};
        // The caller gets a separate copy: members it adds or erases afterwards are in its own
        // record, not in the stored one, until a finisher writes back.
        write_build_record(id_a, record);
        return record;
    }
};

// The form is exact: the prefix and 32 lower-case hexadecimal digits. The regex is matched against
// the whole string, so extra characters at either end fail too.
TEST_F(build_records_test, task_ids_have_the_exact_form_and_differ) {
    const std::regex form("bld_[0-9a-f]{32}");
    const std::string first = new_build_task_id();
    const std::string second = new_build_task_id();
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_TRUE(std::regex_match(second, form)) << second;
    EXPECT_TRUE(is_build_task_id(first));
    EXPECT_NE(first, second);
}

// The members are given in another order than they are expected in, so the exact text shows that
// keys are sorted, that no blanks are added and that é stays as UTF-8 instead of becoming an
// escape. The member zz_other stands for one this code has no use for; it must survive the round
// trip.
TEST_F(build_records_test, a_record_is_stored_compactly_in_key_order_and_reads_back_with_unknown_members) {
    json record = {{"task_id", id_a}, {"status", "running"}, {"pid", 42}, {"zz_other", {1, 2}}, {"uproject", "C:/é/P.uproject"}};
    write_build_record(id_a, record);
    const std::string stored = read_text(instances() / ("build-" + id_a + ".json"));
    EXPECT_EQ(stored, R"({"pid":42,"status":"running","task_id":")" + id_a +
                          R"(","uproject":"C:/é/P.uproject","zz_other":[1,2]})");
    EXPECT_EQ(read_build_record(id_a), std::optional<json>(record));
    // No temporary file is left beside it.
    std::size_t files = 0;
    // A count of one means the record alone is in the folder; a left-over temporary file would
    // make it two.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(instances())) ++files;
    EXPECT_EQ(files, 1u);
}

// The id becomes part of a file name, so the form check is what keeps a path such as the one with
// ../ steps inside the folder. A refused write is silent, hence the look at the empty folder
// afterwards.
TEST_F(build_records_test, ids_that_are_not_of_the_task_form_never_name_a_file) {
    const std::vector<std::string> bad_ids = {
        "",
        "bld_",
        "bld_0123456789ABCDEF0123456789abcdef",   // upper-case digits
        "bld_0123456789abcdef0123456789abcde",    // 31 digits
        "bld_0123456789abcdef0123456789abcdef0",  // 33 digits
        "bld_../../../../tmp/escaped",
        "xyz_0123456789abcdef0123456789abcdef",
        "bld_0123456789abcdef0123456789abcdeg",
    };
    for (const auto& id : bad_ids) {
        SCOPED_TRACE(id);
        write_build_record(id, json{{"task_id", id}});
        EXPECT_FALSE(read_build_record(id).has_value());
    }
    EXPECT_TRUE(std::filesystem::is_empty(instances()));
    // A file that exists under such a name is not read either.
    write_text(instances() / "build-bld_0123456789ABCDEF0123456789abcdef.json", R"({"status":"running"})");
    EXPECT_FALSE(read_build_record("bld_0123456789ABCDEF0123456789abcdef").has_value());
}

// A caller sees one outcome, nothing, for a missing file, broken JSON and valid JSON that is not
// an object. It therefore never has to check the type of what it gets back.
TEST_F(build_records_test, unreadable_records_read_as_nothing) {
    const struct {
        const char* name;
        std::optional<std::string> content;
    } cases[] = {{"missing", std::nullopt}, {"not JSON", "{\"status\":"}, {"empty", ""},
                 {"an array", "[1,2]"},      {"a number", "7"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = instances() / ("build-" + id_a + ".json");
        // Clears what the previous case wrote; removing a file that is not there is no error.
        std::filesystem::remove(path);
        if (c.content) write_text(path, *c.content);
        EXPECT_FALSE(read_build_record(id_a).has_value());
    }
}

// The write neither throws nor makes the folder again, so a caller cannot learn from it that the
// record was not stored.
TEST_F(build_records_test, a_write_into_a_missing_folder_is_silent) {
    std::filesystem::remove_all(instances());
    write_build_record(id_a, json{{"task_id", id_a}});
    EXPECT_FALSE(std::filesystem::exists(instances()));
}

// The exit code is read leniently at its end: "0 \r\n" counts as 0 and "-1\r\n" as -1. Only 0
// means success. Empty, absent or non-numeric content gives "failed" without an exit_code member,
// so readers must not expect that member on each failed run. The case with pid 0 shows that 0
// counts as an ended launcher.
TEST_F(build_records_test, finalisation_settles_an_ended_run_from_its_exit_code_file) {
    const int gone = ended_pid();
    const struct {
        const char* name;
        int pid;
        std::optional<std::string> rc;
        const char* status;
        std::optional<int> exit_code;
    } cases[] = {
        {"zero with a blank and CR LF", gone, "0 \r\n", "succeeded", 0},
        {"minus one", gone, "-1\r\n", "failed", -1},
        {"six", 0, "6\n", "failed", 6},
        // A launcher that never wrote its exit code (killed, crashed) did not succeed.
        {"empty exit-code file", gone, "", "failed", std::nullopt},
        {"no exit-code file", gone, std::nullopt, "failed", std::nullopt},
        {"no number", gone, "ECHO is off.\r\n", "failed", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed for the case without an exit-code file, which would otherwise find the text of
        // the case before it.
        std::filesystem::remove(instances() / ("build-" + id_a + ".rc"));
        json record = running_record(c.pid, c.rc);
        // The status comes back as the return value and also in the record, together with the end
        // time from the test clock.
        EXPECT_EQ(finalize_build_record(record), c.status);
        EXPECT_EQ(record["status"], c.status);
        EXPECT_EQ(record["ended"], now);
        EXPECT_EQ(record.contains("exit_code"), c.exit_code.has_value());
        if (c.exit_code) {
            EXPECT_EQ(record["exit_code"], *c.exit_code);
        }
        // The settled record is written back.
        EXPECT_EQ(read_build_record(id_a), std::optional<json>(record));
    }
}

// Two conditions have to hold before a run is settled: its status is "running" and its launcher is
// gone. Each case breaks one of them. The records are not stored beforehand, so a file that
// appears would prove a needless write.
TEST_F(build_records_test, finalisation_leaves_live_and_settled_runs_alone) {
    const std::string own_image = platform::process_image_path(platform::current_pid());
    const struct {
        const char* name;
        json record;
    } cases[] = {
        {"live launcher", {{"status", "running"}, {"pid", platform::current_pid()}}},
        {"live launcher whose identity matches",
         {{"status", "running"}, {"pid", platform::current_pid()}, {"launcher_image", own_image},
          {"launcher_start", platform::process_start_time(platform::current_pid())}}},
        {"succeeded, whatever its pid", {{"status", "succeeded"}, {"pid", 0}}},
        {"cancelled", {{"status", "cancelled"}, {"pid", ended_pid()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json record = c.record;
        record["task_id"] = id_a;
        // The whole text is compared, so an added member such as `ended` is caught as well as a
        // changed status.
        const std::string before = record.dump();
        EXPECT_EQ(finalize_build_record(record), record["status"].get<std::string>());
        EXPECT_EQ(record.dump(), before);
        EXPECT_FALSE(std::filesystem::exists(instances() / ("build-" + id_a + ".json")));
    }
}

// Systems hand out pids again, so a live pid alone proves nothing. The image path and the start
// time are each enough to show a different process; a difference of 1 in the start time suffices.
// The run then counts as ended and its exit code 0 makes it "succeeded".
TEST_F(build_records_test, a_pid_reused_by_another_program_does_not_keep_the_run_running) {
    // The pid is alive (this test), but it is not the launcher the record started.
    const struct {
        const char* name;
        json identity;
    } cases[] = {
        {"other image", {{"launcher_image", "C:\\Windows\\System32\\cmd.exe"}}},
        {"other start time", {{"launcher_start", platform::process_start_time(platform::current_pid()) + 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json record = running_record(platform::current_pid(), "0\r\n");
        record.update(c.identity);
        EXPECT_EQ(finalize_build_record(record), "succeeded");
    }
}

// Releasing needs both the run's claim and the right holder. A record without holds_lock counts as
// holding the lock; only an explicit false leaves it. A lock held by another session stays even
// when the record claims it, or one session's finished build would open the project to a second
// compile.
TEST_F(build_records_test, finalisation_releases_the_lock_of_this_session_when_the_run_held_it) {
    const std::string project = (root() / "P" / "P.uproject").string();
    const struct {
        const char* name;
        std::optional<bool> holds_lock;
        std::string lock_holder;
        bool released;
    } cases[] = {
        {"holds_lock missing", std::nullopt, "session-under-test", true},
        {"holds_lock true", true, "session-under-test", true},
        {"holds_lock false", false, "session-under-test", false},
        {"another session's lock", true, "other-session", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases that expect no release leave the holder file behind, and the next acquire needs a
        // free lock.
        std::filesystem::remove(compile_lock_holder_path(project));
        ASSERT_TRUE(compile_lock_acquire(project, c.lock_holder, "proxy", "build.run", 1800, platform::current_pid())
                        .acquired);
        json record = running_record(ended_pid(), "0\r\n");
        // The helper sets holds_lock to false, so it is erased first to make the missing case a
        // real one.
        record.erase("holds_lock");
        if (c.holds_lock) record["holds_lock"] = *c.holds_lock;
        EXPECT_EQ(finalize_build_record(record), "succeeded");
        EXPECT_EQ(std::filesystem::exists(compile_lock_holder_path(project)), !c.released);
    }
}

// A string `kind` decides alone: "build.package" is no compile even with an editor target beside
// it. Without a usable kind, as with the number 5, the target is looked at, and there only
// "build.package" and "build.cook" rule a compile out. A record with neither member counts as a
// compile.
TEST_F(build_records_test, compile_records_are_told_by_kind_then_by_target) {
    const struct {
        json record;
        bool compile;
    } cases[] = {
        {{{"kind", "build.run"}}, true},
        {{{"kind", "build.package"}, {"target", "MyGameEditor"}}, false},
        {{{"kind", "build.cook"}}, false},
        {{{"target", "MyGameEditor"}}, true},
        {{{"target", "build.package"}}, false},
        {{{"target", "build.cook"}}, false},
        {json::object(), true},
        {{{"kind", 5}, {"target", "build.cook"}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_compile_build_record(c.record), c.compile) << c.record.dump();
}

// A record's time is its end if it has one, else its start: the first record counts as 200 and
// beats the second, started at 150. The records at 900 would win if they were not skipped for
// their kind, their target, their project or a file name that does not end in .json. The broken
// file must not stop the search.
TEST_F(build_records_test, the_latest_compile_record_of_a_project_is_found_by_its_newest_time) {
    const std::string project = (root() / "Proj" / "MyGame.uproject").string();
    // The same project with a "." step and other letter case, as another caller might spell it.
    const std::string other_spelling = (root() / "Proj" / "." / "MYGAME.uproject").string();
    const auto write = [&](const std::string& name, const json& record) {
        write_text(instances() / name, record.dump());
    };
    const std::string ended_at_200 = "bld_00000000000000000000000000000001";
    write("build-" + ended_at_200 + ".json",
          {{"task_id", ended_at_200}, {"kind", "build.run"}, {"uproject", project}, {"started", 100}, {"ended", 200}});
    write("build-bld_00000000000000000000000000000002.json",
          {{"kind", "build.run"}, {"uproject", other_spelling}, {"started", 150}});
    write("build-bld_00000000000000000000000000000003.json",
          {{"kind", "build.package"}, {"uproject", project}, {"started", 900}});
    write("build-bld_00000000000000000000000000000004.json",
          {{"target", "build.cook"}, {"uproject", project}, {"started", 900}});
    write("build-bld_00000000000000000000000000000005.json",
          {{"kind", "build.run"}, {"uproject", (root() / "Other" / "MyGame.uproject").string()}, {"started", 900}});
    write("build-bld_00000000000000000000000000000006.json.tmp.123",
          {{"kind", "build.run"}, {"uproject", project}, {"started", 900}});
    write_text(instances() / "build-bld_00000000000000000000000000000007.json", "{not json");

    const auto latest = latest_build_record(project);
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ((*latest)["task_id"], ended_at_200);
    EXPECT_FALSE(latest_build_record((root() / "Nowhere.uproject").string()).has_value());
    // With the folder itself gone the lookup still answers with nothing instead of throwing.
    std::filesystem::remove_all(instances());
    EXPECT_FALSE(latest_build_record(project).has_value());
}

// The setting wins over the editor program and loses its trailing separators, but keeps its
// backslashes. From the program path the root is what precedes Engine/Binaries/Win64, written with
// forward slashes: the program under D:\UE gives "D:/UE". If nothing precedes it, or the path
// lacks those folders, the root is empty.
TEST_F(build_records_test, the_engine_root_comes_from_the_setting_or_the_editor_program) {
    const struct {
        const char* configured;
        const char* editor_exe;
        const char* root;
    } cases[] = {
        {"C:\\UE_5.8\\\\", "", "C:\\UE_5.8"},
        {"/opt/UE//", "", "/opt/UE"},
        {"C:\\UE_5.8", "D:\\Other\\Engine\\Binaries\\Win64\\UnrealEditor.exe", "C:\\UE_5.8"},
        {"", "D:\\UE\\Engine\\Binaries\\Win64\\UnrealEditor.exe", "D:/UE"},
        {"", "/Engine/Binaries/Win64/UnrealEditor.exe", ""},
        {"", "C:\\Tools\\UnrealEditor.exe", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.editor_exe);
        settings().engine_root_override = c.configured;
        settings().ue_exe_override = c.editor_exe;
        EXPECT_EQ(engine_root(), c.root);
    }
    EXPECT_EQ(host_platform(), "Win64");
}

// Without `call` the batch file would not return to this script, and the line that stores the exit
// code would never run. The blank before ">" ends up in the file, which is why the finisher has to
// accept "0 \r\n". Quoting keeps "My Game.uproject" one argument.
TEST_F(build_records_test, the_launcher_has_three_crlf_lines_with_every_argument_quoted) {
    const auto bat = instances() / "build-x.bat";
    ASSERT_TRUE(write_launcher_script(bat.string(), "C:\\UE\\Engine\\Build\\BatchFiles\\Build.bat",
                                      {"MyGameEditor", "Win64", "-project=C:\\P\\My Game.uproject"}, "C:\\i\\build-x.rc"));
    EXPECT_EQ(read_text(bat),
              "@echo off\r\n"
              "call \"C:\\UE\\Engine\\Build\\BatchFiles\\Build.bat\" \"MyGameEditor\" \"Win64\" "
              "\"-project=C:\\P\\My Game.uproject\"\r\n"
              "echo %ERRORLEVEL% > \"C:\\i\\build-x.rc\"\r\n");
    // A folder that does not exist makes the writer return false, so the caller can tell before it
    // starts anything.
    EXPECT_FALSE(write_launcher_script((root() / "missing" / "x.bat").string(), "s", {}, "r"));
}

}  // namespace
}  // namespace build_tests
