// profile.analyze in process: which capture it reads, its arguments, its refusals, and the client
// paths it confines to the project folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "profile/csv_capture.h"
#include "profile/profile_tool.h"
#include "src/settings.h"

namespace {

using namespace dravik_proxy;
namespace fs = std::filesystem;

// Three data rows under one header row, so an analysis of this text reports a frame_count of 3;
// the header is not a frame.
const std::string capture_text = "FrameTime,GameThreadTime,Tick\n16,10,1\n18,11,2\n90,12,3\n";

// Missing parent folders are created first, because an ofstream makes only the file. Binary mode
// keeps each newline as the single byte given, and the temporary stream closes at the end of its
// statement, so a caller can set the file's time straight afterwards.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Fixture that gives each test its own project tree under a temporary folder and points the
// process-wide settings at it. The handler takes no settings argument, so tests steer it by
// changing what settings() refers to, and TearDown must put that back for the tests that follow.
class profile_tool : public ::testing::Test {
protected:
    void SetUp() override {
        // The copy has to be taken before the first change below, since TearDown writes it back
        // whole.
        saved_settings = settings();
        project_dir = root.path() / "Game";
        uproject = project_dir / "Game.uproject";
        profiling = project_dir / "Saved" / "Profiling";
        write_file(uproject, "{}");
        settings().uproject_override = uproject.string();
        // Leaves the override as the one configured project, so a test that clears the override as
        // well reaches the state where no project is known.
        settings().working_dir_uproject.clear();
    }
    // Runs before the members are destroyed, so the process has left the temporary tree by the
    // time root goes out of scope.
    void TearDown() override {
        settings() = saved_settings;
        fs::current_path(saved_cwd);
    }

    // The parsed reply to a call with these arguments.
    static json call(const json& arguments, const json& id = 7) {
        json request = {{"jsonrpc", "2.0"}, {"method", "tools/call"}, {"params", {{"name", "profile.analyze"}}}};
        // A null id leaves the member out altogether, which is how a test sends a request without
        // one.
        if (!id.is_null()) request["id"] = id;
        // Null means no "arguments" member at all, a different request from one carrying an empty
        // object; the numeric test sends both.
        if (!arguments.is_null()) request["params"]["arguments"] = arguments;
        return json::parse(handle_profile_analyze(request));
    }
    static std::string text_of(const json& reply) { return reply["result"]["content"][0]["text"].get<std::string>(); }
    static bool is_error(const json& reply) { return reply["result"]["isError"].get<bool>(); }
    // Returns the path the handler reports having read, which is how the tests learn which file
    // was chosen. An unexpected error prints the full reply.
    static std::string analysed_path(const json& reply) {
        EXPECT_FALSE(is_error(reply)) << reply.dump();
        return reply["result"]["structuredContent"].value("csv_path", "");
    }
    // Writes the file first and then sets its time, because writing would reset it. The age is
    // counted back from now, so a negative age lies in the future: -5 gives a time five seconds
    // after now. The name may include a sub-folder.
    void capture(const std::string& name, int age_s, const std::string& text = capture_text) {
        write_file(profiling / name, text);
        fs::last_write_time(profiling / name, now - std::chrono::seconds(age_s));
    }

    e2e::temp_folder root{"dravik-profile"};
    fs::path project_dir;
    fs::path uproject;
    fs::path profiling;
    // Taken once per test, so two captures given the same age get exactly equal times and the
    // tie-break on names can be tested.
    const fs::file_time_type now = fs::file_time_type::clock::now();
    proxy_settings saved_settings;
    // Initialised when the fixture is constructed, before a test body can change the working
    // folder.
    fs::path saved_cwd = fs::current_path();
};

TEST_F(profile_tool, PicksTheNewestCaptureInTheProfilingFolder) {
    struct row {
        const char* name;
        std::vector<std::pair<std::string, int>> captures;  // name and age in seconds
        std::string chosen;
    };
    // In the tie row pie_a and pie_b are both 3 s old and pie_c is 4 s old, so the name decides
    // between the first two and pie_b wins. In the last row every decoy is 100 s newer than
    // pie_0.csv, so a single wrong match on case, prefix or suffix would change the result.
    const std::vector<row> rows = {
        {"newest wins", {{"pie_1.csv", 10}, {"pie_2.csv", 0}, {"pie_3.csv", 5}}, "pie_2.csv"},
        {"equal times: greater name", {{"pie_b.csv", 3}, {"pie_a.csv", 3}, {"pie_c.csv", 4}}, "pie_b.csv"},
        {"names compared case-sensitively",
         {{"pie_0.csv", 100}, {"PIE_1.csv", 0}, {"pie_1.CSV", 0}, {"pie1.csv", 0}, {"xpie_1.csv", 0}, {"pie_1.csv.bak", 0}},
         "pie_0.csv"},
    };
    for (const auto& r : rows) {
        // Captures left from the row before could win: pie_2.csv with age 0 would beat everything
        // in the second row.
        fs::remove_all(profiling);
        for (const auto& [name, age] : r.captures) capture(name, age);
        EXPECT_EQ(analysed_path(call(json::object())), (profiling / r.chosen).string()) << r.name;
    }

    // A folder with a capture's name, a sub-folder's captures and a dangling link are no candidates;
    // a link to a capture is followed.
    fs::remove_all(profiling);
    // At 50 s this is older than each of the entries added next, so it is chosen only if all of
    // them are passed over.
    capture("pie_old.csv", 50);
    fs::create_directories(profiling / "pie_x.csv");
    capture("sub/pie_9.csv", 0);
    fs::create_symlink(root.path() / "missing.csv", profiling / "pie_zz.csv");
    EXPECT_EQ(analysed_path(call(json::object())), (profiling / "pie_old.csv").string());
    write_file(root.path() / "elsewhere.csv", capture_text);
    fs::create_symlink(root.path() / "elsewhere.csv", profiling / "pie_link.csv");
    // The link wins through its target's time, which is fresh, while the reply names the link
    // itself and not the file it leads to.
    EXPECT_EQ(analysed_path(call(json::object())), (profiling / "pie_link.csv").string());

    // A capture written between two calls is picked up by the second.
    capture("pie_new.csv", -5);
    // The age of -5 is needed because elsewhere.csv was written after now was taken; an age of 0
    // would leave the new capture older than the link's target.
    EXPECT_EQ(analysed_path(call(json::object())), (profiling / "pie_new.csv").string());
}

TEST_F(profile_tool, ProjectArgumentAndItsRefusals) {
    capture("pie_1.csv", 0);
    const fs::path other = root.path() / "Other";
    write_file(other / "Saved" / "Profiling" / "pie_2.csv", capture_text);

    // The argument wins over the proxy's project. A folder stands for a file inside its parent, so
    // its parent's captures are read; a text ending in a separator names its own folder as parent.
    EXPECT_EQ(analysed_path(call({{"project", (other / "Other.uproject").string()}})),
              (other / "Saved" / "Profiling" / "pie_2.csv").string());
    // The Content folder is never created; only the parent of the given text matters.
    EXPECT_EQ(analysed_path(call({{"project", (other / "Content").string()}})),
              (other / "Saved" / "Profiling" / "pie_2.csv").string());
    EXPECT_EQ(analysed_path(call({{"project", other.string() + "/"}})),
              (other / "Saved" / "Profiling" / "pie_2.csv").string());
    // Not a string, or empty: the proxy's project.
    EXPECT_EQ(analysed_path(call({{"project", 5}})), (profiling / "pie_1.csv").string());
    EXPECT_EQ(analysed_path(call({{"project", ""}})), (profiling / "pie_1.csv").string());

    const json missing = call({{"project", (root.path() / "Nowhere" / "N.uproject").string()}});
    EXPECT_TRUE(is_error(missing));
    EXPECT_EQ(text_of(missing), "No pie_*.csv found in " + (root.path() / "Nowhere" / "Saved" / "Profiling").string() + ".");
    // Here Profiling is a plain file, and the answer is the same as for a folder that doesn't
    // exist.
    write_file(root.path() / "File" / "Saved" / "Profiling", "not a folder");
    EXPECT_EQ(text_of(call({{"project", (root.path() / "File" / "F.uproject").string()}})),
              "No pie_*.csv found in " + (root.path() / "File" / "Saved" / "Profiling").string() + ".");

    // SetUp already emptied the working-folder project, so this removes the last source of a
    // project.
    settings().uproject_override.clear();
    const json unknown = call(json::object());
    EXPECT_TRUE(is_error(unknown));
    EXPECT_EQ(text_of(unknown),
              "No project known, so the newest pie_*.csv can't be located. Open the editor once so the proxy learns "
              "the project, set DRAVIK_UPROJECT, or pass csv_path=<path-to-pie_*.csv>.");
    EXPECT_FALSE(unknown["result"].contains("structuredContent"));
}

TEST_F(profile_tool, CsvPathWinsAndIsMadeAbsolute) {
    capture("pie_1.csv", 0);
    write_file(project_dir / "Captures" / "run.csv", capture_text);
    // The relative path below resolves against the working folder, so the test moves there;
    // TearDown moves back.
    fs::current_path(project_dir);

    // Relative to the working folder; the reply shows the absolute path that was read.
    const json relative = call({{"csv_path", "Captures/run.csv"}, {"project", "/elsewhere/X.uproject"}});
    EXPECT_EQ(analysed_path(relative), (project_dir / "Captures" / "run.csv").string());
    EXPECT_EQ(relative["result"]["structuredContent"]["frame_count"], 3);

    const json missing = call({{"csv_path", "Captures/none.csv"}});
    EXPECT_TRUE(is_error(missing));
    // A path inside the project that names no file gets the read error, not a refusal, and the
    // message shows the absolute form.
    EXPECT_EQ(text_of(missing), "Could not read csv " + (project_dir / "Captures" / "none.csv").string() + ".");

    // An empty or non-string csv_path counts as absent.
    EXPECT_EQ(analysed_path(call({{"csv_path", ""}})), (profiling / "pie_1.csv").string());
    EXPECT_EQ(analysed_path(call({{"csv_path", 3}})), (profiling / "pie_1.csv").string());
}

TEST_F(profile_tool, NumericArgumentsAndTheReply) {
    // Eleven stats besides FrameTime, which is why a huge top_n yields 11 entries: FrameTime is
    // not listed among the hot stats.
    capture("pie_1.csv", 0, "FrameTime,a,b,c,d,e,f,g,h,i,j,k\n10,1,2,3,4,5,6,7,8,9,10,11\n10,1,2,3,4,5,6,7,8,9,10,11\n");
    struct row {
        json arguments;
        std::size_t hot_stats;
        std::string basis;
    };
    // Numbers are cut toward zero and held at zero or above: 2.9 gives 2 and -2 gives 0. Strings
    // and booleans are ignored, leaving the default of 10. A numeric hitch_ms of 0 is a real
    // threshold and reads "explicit", while the string "0" counts as absent. Arguments that are
    // null or an array behave like an empty object.
    const std::vector<row> rows = {
        {json::object(), 10, "floor_50ms"},
        {{{"top_n", 2.9}}, 2, "floor_50ms"},
        {{{"top_n", "5"}}, 10, "floor_50ms"},
        {{{"top_n", -2}}, 0, "floor_50ms"},
        {{{"top_n", 1e12}}, 11, "floor_50ms"},
        {{{"top_n", true}}, 10, "floor_50ms"},
        {{{"hitch_ms", 0}}, 10, "explicit"},
        {{{"hitch_ms", "0"}}, 10, "floor_50ms"},
        {{{"hitch_ms", 7.5}, {"top_n", 3u}}, 3, "explicit"},
        {nullptr, 10, "floor_50ms"},
        {json::array({1}), 10, "floor_50ms"},
    };
    for (const auto& r : rows) {
        const json reply = call(r.arguments);
        // Fatal, unlike the checks below, because those read a payload that an error reply lacks.
        ASSERT_FALSE(is_error(reply)) << r.arguments.dump();
        const json& result = reply["result"]["structuredContent"];
        EXPECT_EQ(result["hot_stats"].size(), r.hot_stats) << r.arguments.dump();
        EXPECT_EQ(result["hitches"]["threshold_basis"], r.basis) << r.arguments.dump();
    }
    // worst_n counts like top_n; hitch_ms 0 makes both frames hitches.
    const json worst = call({{"hitch_ms", 0}, {"worst_n", 1.7}})["result"]["structuredContent"]["hitches"];
    EXPECT_EQ(worst["count"], 2);
    // The limit of 1.7 becomes 1 and shortens only the list; the count above still covers both
    // frames.
    EXPECT_EQ(worst["worst"].size(), 1u);

    // The id is echoed (null when absent); the text is the payload with an indent of 2.
    const json reply = call(json::object(), "abc");
    EXPECT_EQ(reply["id"], "abc");
    EXPECT_EQ(json::parse(text_of(reply)), reply["result"]["structuredContent"]);
    EXPECT_EQ(text_of(reply), reply["result"]["structuredContent"].dump(2));
    EXPECT_TRUE(call(json::object(), nullptr)["id"].is_null());
}

TEST_F(profile_tool, DegenerateCapturesAreResultsNotErrors) {
    capture("pie_1.csv", 0, "FrameTime,GPUTime\n");
    const json reply = call(json::object());
    EXPECT_FALSE(is_error(reply));
    EXPECT_EQ(reply["result"]["structuredContent"]["status"], "header_only");
    // The age of -1 makes this zero-byte file newer than pie_1.csv, so the second call reads it
    // instead.
    capture("pie_2.csv", -1, "");
    EXPECT_EQ(call(json::object())["result"]["structuredContent"]["status"], "empty");
}

// A capture with a line past what any capture holds is refused, not read whole.
TEST_F(profile_tool, OverlongLinesAreRefused) {
    capture("pie_1.csv", 0, "FrameTime\n16\n" + std::string(csv_max_line_bytes + 1, '1'));
    const json reply = call(json::object());
    EXPECT_TRUE(is_error(reply));
    EXPECT_EQ(text_of(reply), "Could not read csv " + (profiling / "pie_1.csv").string() +
                                  ": line 3 is longer than 16 MiB, more than any line of a capture holds.");
}

TEST_F(profile_tool, CsvPathIsConfinedToRegularCsvFilesInTheProject) {
    write_file(project_dir / "Saved" / "Profiling" / "pie_1.csv", capture_text);
    // The extension is accepted in either case here, unlike in the search for the newest
    // pie_*.csv.
    write_file(project_dir / "Captures" / "upper.CSV", capture_text);
    write_file(project_dir / "Notes" / "notes.txt", "FrameTime\n1\n");
    write_file(root.path() / "Secret" / "keys.csv", "FrameTime,Events\n90,secret\n");
    fs::create_directories(project_dir / "Captures" / "folder.csv");
    // The link sits inside the project but its target doesn't, so the refusal shows that links are
    // resolved before the location is judged.
    fs::create_symlink(root.path() / "Secret" / "keys.csv", project_dir / "Captures" / "escape.csv");
    // The link's name ends in .csv and its target's in .txt; the target's extension is the one
    // that counts.
    fs::create_symlink(project_dir / "Notes" / "notes.txt", project_dir / "Captures" / "notes.csv");
    const std::string outside = "lies outside the project folder '" + project_dir.string() + "'";

    struct row {
        std::string csv_path;
        std::string refusal;  // empty: analysed
    };
    // A ".." is fine as long as the resolved path stays inside, as the third row shows.
    // /etc/passwd fails on location though it also lacks the extension, so location is reported
    // first. In the last row the NUL is built as a one-character string, because a literal
    // containing it would be cut short when appended; to a C file call that path would end at
    // notes.txt.
    const std::vector<row> rows = {
        {(project_dir / "Saved" / "Profiling" / "pie_1.csv").string(), ""},
        {(project_dir / "Captures" / "upper.CSV").string(), ""},
        {(project_dir / "Captures" / ".." / "Saved" / "Profiling" / "pie_1.csv").string(), ""},
        {(root.path() / "Secret" / "keys.csv").string(), outside},
        {(project_dir / ".." / "Secret" / "keys.csv").string(), outside},
        {(project_dir / "Captures" / "escape.csv").string(), outside},
        {"/etc/passwd", outside},
        {(project_dir / "Notes" / "notes.txt").string(), "it must name a .csv file."},
        {uproject.string(), "it must name a .csv file."},
        {(project_dir / "Captures" / "notes.csv").string(), "it must name a .csv file."},
        {(project_dir / "Captures" / "folder.csv").string(), "it is not a regular file."},
        {(project_dir / "Notes" / "notes.txt").string() + std::string(1, '\0') + ".csv", "it contains a NUL byte."},
    };
    for (const auto& r : rows) {
        const json reply = call({{"csv_path", r.csv_path}});
        if (r.refusal.empty()) {
            EXPECT_EQ(reply["result"]["structuredContent"]["status"], "ok") << r.csv_path << " " << reply.dump();
            continue;
        }
        EXPECT_TRUE(is_error(reply)) << r.csv_path;
        // A find anchored at position 0 is a prefix test. The refusal quotes the path as the
        // client sent it, not as resolved.
        EXPECT_EQ(text_of(reply).rfind("Refused csv_path '" + r.csv_path + "': ", 0), 0u) << text_of(reply);
        EXPECT_NE(text_of(reply).find(r.refusal), std::string::npos) << text_of(reply);
        EXPECT_FALSE(reply["result"].contains("structuredContent")) << r.csv_path;
    }

    // The client's own project argument does not move the root.
    const json moved = call({{"csv_path", (root.path() / "Secret" / "keys.csv").string()},
                             {"project", (root.path() / "Secret" / "S.uproject").string()}});
    // The project argument would put keys.csv inside its own folder. It picks where the newest
    // capture is searched for, but the root for csv_path comes from the settings alone.
    EXPECT_NE(text_of(moved).find(outside), std::string::npos) << text_of(moved);

    // The project found in the working folder is a root too; with none known, nothing is read.
    settings().uproject_override.clear();
    settings().working_dir_uproject = uproject.string();
    EXPECT_EQ(analysed_path(call({{"csv_path", (project_dir / "Captures" / "upper.CSV").string()}})),
              (project_dir / "Captures" / "upper.CSV").string());
    settings().working_dir_uproject.clear();
    const json unknown = call({{"csv_path", (project_dir / "Captures" / "upper.CSV").string()}});
    // The same path was accepted just above, so only the loss of the project causes this refusal.
    EXPECT_TRUE(is_error(unknown));
    EXPECT_NE(text_of(unknown).find("no project is known"), std::string::npos) << text_of(unknown);
}

TEST_F(profile_tool, SchemaEntry) {
    const json entry = profile_analyze_schema();
    EXPECT_EQ(entry["name"], "profile.analyze");
    EXPECT_EQ(entry["annotations"], json({{"destructiveHint", false}, {"idempotentHint", true}, {"readOnlyHint", true}}));
    EXPECT_EQ(entry["inputSchema"]["additionalProperties"], false);
    // With no "required" list every argument is optional, matching the calls above that pass none.
    EXPECT_FALSE(entry["inputSchema"].contains("required"));
    std::vector<std::string> types;
    for (const auto& [name, property] : entry["inputSchema"]["properties"].items()) {
        types.push_back(name + ":" + property["type"].get<std::string>());
    }
    // The expected names are alphabetical because the json type iterates object members in key
    // order, not in the order the schema adds them.
    EXPECT_EQ(types, std::vector<std::string>({"csv_path:string", "hitch_ms:number", "project:string",
                                               "top_n:integer", "worst_n:integer"}));
    // Only the opening of the description is pinned; the text after it can change freely.
    EXPECT_EQ(entry["description"].get<std::string>().rfind("[profile.* -- proxy-local CSV analysis] Parse an "
                                                           "FCsvProfiler capture",
                                                           0),
              0u);
}

}  // namespace
