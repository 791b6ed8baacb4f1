// The ship-readiness rules against entry lists, container summaries and fixture ini files.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <fstream>

#include "container_writer.h"
#include "pak/audit.h"

namespace {

using namespace tessaron::pak;

// A missing index path is derived from the game path by swapping its first segment for
// "Arena/Content": "/Game/Maps/Arena.umap" becomes "Arena/Content/Maps/Arena.umap". The path needs
// a second slash, because without one find gives npos and substr throws. Engine entries pass their
// own index path, since the default would place them under the game's content.
Entry entry_at(const std::string& path, std::string index_path = "") {
    Entry entry;
    entry.path = path;
    entry.index_path = index_path.empty() ? "Arena/Content" + path.substr(path.find('/', 1)) : index_path;
    return entry;
}

// The defaults describe a container that was read: one file and no "error" key. Rules that need a
// file listing can therefore run unless a test builds its own summary.
nlohmann::json container(const std::string& file, std::vector<std::string> methods, bool encrypted = false, int files = 1) {
    return {{"file", file}, {"index_encrypted", encrypted}, {"compression_methods", methods}, {"file_count", files}};
}

// Keeps the findings' order and duplicates, so comparing the whole list also catches a rule that
// fires unexpectedly or twice.
std::vector<std::string> rules_of(const nlohmann::json& findings) {
    std::vector<std::string> rules;
    for (const auto& finding : findings) rules.push_back(finding["rule"]);
    return rules;
}

// Game lines come first and engine lines second. Swapping them would still compile, as both are
// plain string lists.
ProjectIni ini_of(std::vector<std::string> game, std::vector<std::string> engine = {}) { return {game, engine}; }

TEST(Audit, CleanBuildHasNoFindings) {
    const nlohmann::json findings =
        audit_findings(nlohmann::json::array({container("a.pak", {"None"})}), {entry_at("/Game/Maps/Arena.umap"), entry_at("/Game/Maps/Test.umap")},
                       std::nullopt);
    // Compared with an empty array because a default json value is null, which would not be equal.
    EXPECT_EQ(findings, nlohmann::json::array());
}

// The expected 15 files are 1 under ThirdPersonBP, 2 under MyTutorials and 12 in the packs. They
// lie in 1 + 1 + 12 = 14 folders. Test.umap and the engine's Test folder must stay out of both
// numbers.
TEST(Audit, DevContentCountsTheFirstMatchingFolder) {
    std::vector<Entry> entries = {entry_at("/Game/ThirdPersonBP/Demo/Map.umap"), entry_at("/Game/MyTutorials/X.uasset"),
                                  entry_at("/Game/MyTutorials/Y.uasset"), entry_at("/Game/Maps/Test.umap"),
                                  entry_at("/Engine/Test/E.uasset", "Engine/Content/Test/E.uasset")};
    // Starting at 10 keeps each number two digits wide, so sorting by name matches counting order.
    // Twelve folders push the total past the ten evidence lines checked below.
    for (int i = 0; i < 12; ++i) entries.push_back(entry_at("/Game/Pack" + std::to_string(10 + i) + "/Temp/x.uasset"));
    const nlohmann::json findings = audit_findings(nlohmann::json::array({container("a.pak", {"None"})}), entries, std::nullopt);
    ASSERT_EQ(rules_of(findings), std::vector<std::string>{"dev_content"});
    const auto& finding = findings[0];
    EXPECT_EQ(finding["severity"], "warn");
    EXPECT_EQ(finding["message"], "15 files in 14 dev/test/demo folders are shipped. Exclude them via DirectoriesToNeverCook "
                                  "or remove the references that pull them in.");
    EXPECT_EQ(finding["evidence_total"], 14);
    // The evidence list stops at ten folders while evidence_total still reports all 14.
    EXPECT_EQ(finding["evidence"].size(), 10u);
    // The folder with the most files leads. Equal counts then go by name, which is why Pack10
    // comes before ThirdPersonBP although the latter was entered first.
    EXPECT_EQ(finding["evidence"][0], "/Game/MyTutorials (2 files)");
    EXPECT_EQ(finding["evidence"][1], "/Game/Pack10/Temp (1 files)");
}

// Euw.uasset has no underscore after the prefix and the engine file lies outside the game's
// content, so two of the four entries remain.
TEST(Audit, EditorUtilitiesOutsideTheEngine) {
    const std::vector<Entry> entries = {entry_at("/Game/EditorUtilities/Tool.uasset"), entry_at("/Game/UI/EUW_Menu.uasset"),
                                        entry_at("/Game/UI/Euw.uasset"),
                                        entry_at("/Engine/EditorUtility/X.uasset", "Engine/Content/EditorUtility/X.uasset")};
    const nlohmann::json findings = audit_findings(nlohmann::json::array({container("a.pak", {"None"})}), entries, std::nullopt);
    ASSERT_EQ(rules_of(findings), std::vector<std::string>{"editor_only_assets"});
    EXPECT_EQ(findings[0]["message"], "2 editor-utility files (EditorUtilities/, EUW_/EUB_/EUT_) are shipped.");
    EXPECT_EQ(findings[0]["evidence"], (nlohmann::json{"/Game/EditorUtilities/Tool.uasset", "/Game/UI/EUW_Menu.uasset"}));
}

TEST(Audit, IniRules) {
    const std::vector<Entry> entries = {entry_at("/Game/Maps/Arena.umap"),
                                        entry_at("/Engine/Maps/Entry.umap", "Engine/Content/Maps/Entry.umap"),
                                        entry_at("/Game/Localization/Game/de/Game.locres"),
                                        entry_at("/Game/Localization/Game/fr/Game.locres")};
    // Twenty-one lines are one more than the rule tolerates. The list of twenty below is cut from
    // the same lines to pin the other side of that limit.
    std::vector<std::string> cultures;
    for (int i = 0; i < 21; ++i) cultures.push_back("+CulturesToStage=c" + std::to_string(i));
    // An empty message means only the rule list is compared. An empty rule list is itself a check:
    // nothing may fire.
    struct ini_case {
        const char* name;
        std::vector<std::string> game, engine;
        std::vector<std::string> methods;
        std::vector<std::string> rules;
        std::string message;  // of the first finding, when given
    };
    std::vector<std::string> twenty(cultures.begin(), cultures.begin() + 20);
    // All cases share the entries above, whose two locres files give the "2 shipped" cultures. The
    // empty and the unterminated FilePath must be ignored, and the line starting with a semicolon
    // is not counted, which leaves 2 stale maps. Kraken satisfies a request for Oodle, and blanks
    // and empty items around Zlib are dropped.
    const ini_case cases[] = {
        {"maps present, including engine maps",
         {"+MapsToCook=(FilePath=\"/Game/Maps/Arena\")", "+MapsToCook=(FilePath=\"/Engine/Maps/Entry\")",
          "+MapsToCook=(FilePath=\"\")", "+MapsToCook=(FilePath=\"/Game/Open"},
         {}, {"None"}, {}, ""},
        {"a stale map",
         {"+MapsToCook=(FilePath=\"/Game/Maps/Old\")", "+MapsToCook=/Game/Maps/Old", "; +MapsToCook=/Game/X"},
         {}, {"None"}, {"maps_to_cook_missing"},
         "2 MapsToCook entries in DefaultGame.ini are not in the build (stale or renamed maps)."},
        {"21 cultures for 2 shipped", cultures, {}, {"None"}, {"cultures_overstaged"},
         "21 CulturesToStage entries but only 2 localized culture(s) shipped \xE2\x80\x94 trim CulturesToStage to the "
         "languages you translate."},
        {"20 cultures never fire", twenty, {}, {"None"}, {}, ""},
        {"Oodle asked, Oodle used", {"PakFileCompressionFormats=Oodle"}, {}, {"Kraken", "None"}, {}, ""},
        {"Zlib asked, Oodle used", {"PakFileCompressionFormats= Zlib ,,"}, {}, {"Oodle"}, {"compression_mismatch"},
         "Project ini asks for zlib but the containers use oodle \xE2\x80\x94 the setting is not taking effect."},
        {"only None used never fires", {"PakFileCompressionMethod=Zlib"}, {}, {"None"}, {}, ""},
        {"Spacewar in distribution", {"ForDistribution=True"}, {"SteamDevAppId=480"}, {"None"}, {"steam_test_appid"},
         "SteamDevAppId=480 (Valve's Spacewar test app) in a Shipping/distribution build."},
        {"Spacewar in development", {"BuildConfiguration=PPBC_Development"}, {"SteamDevAppId=480"}, {"None"}, {}, ""},
        {"Spacewar with blanks is not read", {"BuildConfiguration=PPBC_Shipping"}, {"SteamDevAppId = 480"}, {"None"}, {}, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> methods = c.methods;
        const nlohmann::json findings = audit_findings(nlohmann::json::array({container("a.pak", methods)}), entries, ini_of(c.game, c.engine));
        EXPECT_EQ(rules_of(findings), c.rules) << c.name;
        // EXPECT_EQ above does not stop the test, so an empty result has to be caught here before
        // findings[0] is read.
        if (!c.message.empty() && !findings.empty()) {
            EXPECT_EQ(findings[0]["message"], c.message) << c.name;
        }
    }
    // Without any readable container the map rule stays silent.
    const nlohmann::json unreadable = {{{"file", "a.pak"}, {"index_encrypted", true}, {"compression_methods", nlohmann::json::array()},
                                        {"file_count", 0}, {"error", "pak index is encrypted"}}};
    // The requested map is absent from the empty entry list, so the map rule would fire if it ran.
    // Only the encryption notice may appear.
    const nlohmann::json findings = audit_findings(unreadable, {}, ini_of({"+MapsToCook=/Game/Maps/Old"}));
    ASSERT_EQ(rules_of(findings), std::vector<std::string>{"index_encrypted"});
    EXPECT_EQ(findings[0]["severity"], "info");
    EXPECT_EQ(findings[0]["evidence"], nlohmann::json{"a.pak"});
    EXPECT_EQ(findings[0]["message"],
              "1 container index(es) are AES-encrypted \xE2\x80\x94 file listing unavailable (no key material is read).");
}

TEST(Audit, IniFilesWithByteOrderMarkAndCrlfReadTheSame) {
    pak_test::scratch_folder folder;
    const auto project = folder.path() / "Arena.uproject";
    pak_test::write_file(project, {});
    // The blank line and the padded last line check that empty lines are kept and that outer
    // blanks are trimmed.
    const std::string plain = "[/Script/UnrealEd.ProjectPackagingSettings]\n+MapsToCook=(FilePath=\"/Game/Maps/Old\")\n\n  ForDistribution=True  \n";
    std::string crlf = "\xEF\xBB\xBF";
    for (const char c : plain) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    pak_test::write_file(folder.path() / "Config" / "DefaultGame.ini", pak_test::bytes(crlf.begin(), crlf.end()));
    const ProjectIni ini = read_project_ini(project.string());
    // The mark must not stick to the section header and no carriage return may remain. The final
    // newline must not add a fifth, empty line.
    EXPECT_EQ(ini.game_lines, (std::vector<std::string>{"[/Script/UnrealEd.ProjectPackagingSettings]",
                                                         "+MapsToCook=(FilePath=\"/Game/Maps/Old\")", "", "ForDistribution=True"}));
    // No DefaultEngine.ini was written, so a missing file yields an empty list without spoiling
    // the game lines.
    EXPECT_TRUE(ini.engine_lines.empty());
    EXPECT_EQ(read_ini_lines((folder.path() / "none.ini").string()), std::vector<std::string>{});
}

#ifndef _WIN32
// Opening a pipe for reading normally blocks until a writer appears, and none does here. A reader
// that simply opened the path would hang the test run.
TEST(Audit, APipeInPlaceOfAnIniFileReadsAsNoFile) {
    pak_test::scratch_folder folder;
    const std::filesystem::path project = folder.path() / "Game.uproject";
    pak_test::write_file(project, {});
    std::filesystem::create_directories(folder.path() / "Config");
    // Asserted because without the pipe the file would merely be missing, and the check below
    // would pass for the wrong reason.
    ASSERT_EQ(::mkfifo((folder.path() / "Config" / "DefaultEngine.ini").c_str(), 0600), 0);
    EXPECT_TRUE(read_project_ini(project.string()).engine_lines.empty());
}
#endif

}  // namespace
