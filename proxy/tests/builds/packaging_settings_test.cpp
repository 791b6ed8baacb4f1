/*
 * Checks how the packaging flags are read from the engine's BaseGame.ini and the project's
 * DefaultGame.ini, and checks the helpers for staging folders, path containment, launcher scripts
 * and arguments unfit for cmd. For the flags, the fixture rebuilds a small engine and project tree
 * under root(), writes the ini files a case asks for and compares the resulting JSON. The project
 * file is applied after the engine file, so its values win. The remaining tests work on path and
 * argument text alone and need no files.
 */
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include "build_fixture.h"
#include "builds/build_launch.h"
#include "builds/packaging_settings.h"

namespace build_tests {
namespace {

using namespace dravik_proxy;

class packaging_settings_test : public build_test {
protected:
    std::filesystem::path engine() { return root() / "UE"; }
    std::filesystem::path project() { return root() / "Proj" / "MyGame.uproject"; }
    // Writes the given ini files and returns the settings read from them; nullopt leaves that file
    // out.
    json read(const std::optional<std::string>& base, const std::optional<std::string>& game) {
        // Both trees go first, so a file from the previous case cannot leak into this one.
        std::filesystem::remove_all(engine());
        std::filesystem::remove_all(root() / "Proj");
        if (base) write_text(engine() / "Engine" / "Config" / "BaseGame.ini", *base);
        if (game) write_text(root() / "Proj" / "Config" / "DefaultGame.ini", *game);
        return packaging_settings(engine().string(), project().string());
    }
};

// The expected JSON has exactly these three members; an extra or missing one makes the comparison
// fail.
json flags(bool compressed, bool iostore, bool pak) {
    return {{"compressed", compressed}, {"iostore", iostore}, {"pak", pak}};
}

const std::string section = "[/Script/UnrealEd.ProjectPackagingSettings]\n";

#ifndef _WIN32
TEST_F(packaging_settings_test, a_pipe_in_place_of_the_project_ini_reads_as_no_file) {
    // Called for its side effect: it leaves an engine ini that turns pak on and no project ini.
    read(section + "UsePakFile=True\n", std::nullopt);
    std::filesystem::create_directories(root() / "Proj" / "Config");
    // Opening a pipe for reading blocks until someone writes, so code that opened it like a normal
    // file would hang here. The flags expected below come from the engine file alone.
    ASSERT_EQ(::mkfifo((root() / "Proj" / "Config" / "DefaultGame.ini").c_str(), 0600), 0);
    EXPECT_EQ(packaging_settings(engine().string(), project().string()), flags(false, false, true));
}
#endif

TEST_F(packaging_settings_test, settings_come_from_the_packaging_section_of_both_files) {
    const struct {
        const char* name;
        std::optional<std::string> base;
        std::optional<std::string> game;
        json expected;
    } cases[] = {
        {"no files", std::nullopt, std::nullopt, flags(false, false, false)},
        {"IoStore alone turns pak on", std::nullopt, section + "bUseIoStore=True\n", flags(false, true, true)},
        {"compression needs pak", std::nullopt, section + "bCompressed=True\n", flags(false, false, false)},
        {"all three", section + "UsePakFile=True\nbCompressed=True\n", section + "bUseIoStore=true\n",
         flags(true, true, true)},
        {"the project overrides the engine (off)", section + "UsePakFile=True\n", section + "UsePakFile=False\n",
         flags(false, false, false)},
        {"the project overrides the engine (on)", section + "UsePakFile=False\n", section + "UsePakFile=TRUE\n",
         flags(false, false, true)},
        {"plus prefix, blanks and CR", std::nullopt, section + "  +UsePakFile = True \r\n", flags(false, false, true)},
        {"commented setting", std::nullopt, section + ";UsePakFile=True\n", flags(false, false, false)},
        {"value 1 is not true", std::nullopt, section + "UsePakFile=1\n", flags(false, false, false)},
        {"header in other case", std::nullopt, "[/script/unrealed.PROJECTPACKAGINGSETTINGS]\nUsePakFile=True\n",
         flags(false, false, true)},
        {"other section", std::nullopt, "[/Script/Engine.GameSettings]\nUsePakFile=True\n", flags(false, false, false)},
        {"section ended by another header", std::nullopt, section + "[Other]\nUsePakFile=True\n",
         flags(false, false, false)},
        {"byte-order mark", std::nullopt, "\xEF\xBB\xBF" + section + "UsePakFile=True\n", flags(false, false, true)},
        {"a section does not carry into the next file", section, "UsePakFile=True\n", flags(false, false, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.base, c.game), c.expected);
    }
}

TEST_F(packaging_settings_test, the_staging_folder_is_the_default_or_the_first_staging_argument) {
    const std::string project_text = project().string();
    // Without a staging argument the folder lies beside the project file, under
    // Saved/StagedBuilds.
    EXPECT_EQ(staged_builds_dir(project_text, {}), (root() / "Proj" / "Saved" / "StagedBuilds").string());
    // The first of the two arguments wins, its name is matched without letter case, and the quotes
    // around its value are removed.
    EXPECT_EQ(staged_builds_dir(project_text, {"-pak", "-StagingDirectory=\"" + (root() / "My Stage").string() + "\"",
                                               "-stagingdirectory=/elsewhere"}),
              (root() / "My Stage").string());
    // The value is normalised: a/../b becomes b.
    EXPECT_EQ(staged_builds_dir(project_text, {"-stagingdirectory=" + (root() / "a" / ".." / "b").string()}),
              (root() / "b").string());
}

TEST_F(packaging_settings_test, path_within_compares_path_keys) {
    const std::string staging = (root() / "Proj" / "Saved" / "StagedBuilds").string();
    const struct {
        std::string path;
        bool within;
    } cases[] = {
        {staging, true},
        {staging + "/Windows", true},
        {(root() / "Proj" / "Saved" / "." / "StagedBuilds" / "x" / "..").string(), true},
        {(root() / "Proj" / "Saved" / "StagedBuilds2").string(), false},
        {(root() / "Proj" / "Saved" / "Packaged").string(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(path_within(c.path, staging), c.within) << c.path;
    // Keys are compared without letter case.
    EXPECT_TRUE(path_within(root().string() + "/PROJ/saved/stagedbuilds/x", staging));
}

TEST_F(packaging_settings_test, launcher_script_paths_are_under_the_engine_batch_files) {
    // A trailing slash on the engine path must not end up doubled in the result.
    EXPECT_EQ(runuat_path("/opt/UE"), "/opt/UE/Engine/Build/BatchFiles/RunUAT.bat");
    EXPECT_EQ(runuat_path("/opt/UE/"), "/opt/UE/Engine/Build/BatchFiles/RunUAT.bat");
    EXPECT_EQ(build_bat_path("/opt/UE"), "/opt/UE/Engine/Build/BatchFiles/Build.bat");
}

TEST(build_launch_arguments, texts_that_cmd_would_interpret_are_refused) {
    const struct {
        std::string value;
        bool refused;
    } cases[] = {
        {"-project=C:\\My Projects\\Game.uproject", false},
        {"-map=/Game/A+/Game/B", false},
        {"Development", false},
        {"-x=\"quoted\"", true},
        {"a&calc.exe", true},
        {"a|b", true},
        {"<in", true},
        {"out>", true},
        {"a^b", true},
        {"%PATH%", true},
        {"line\nbreak", true},
        {"cr\rbreak", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(has_cmd_metacharacter(c.value), c.refused) << c.value;
        // The value under test comes second in the second list, behind harmless ones, so the check
        // has to look at every value of every argument.
        const std::string refusal = cmd_metacharacter_refusal({{"map_filter", {"/Game/A"}}, {"extra_args", {"-ok", c.value}}});
        // An empty text means that nothing was refused.
        EXPECT_EQ(refusal.empty(), !c.refused) << c.value;
        if (c.refused) {
            // Finding the text at position 0 means the refusal starts with the name of the
            // argument at fault, extra_args, and not map_filter.
            EXPECT_EQ(refusal.rfind("extra_args must not contain", 0), 0u) << refusal;
        }
    }
}

}  // namespace
}  // namespace build_tests
