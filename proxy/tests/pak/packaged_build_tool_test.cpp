// pak.inspect over a generated packaged build: argument rules, the report's parts per mode, the
// default build folder, and where extraction may write.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "container_writer.h"
#include "pak/packaged_build_tool.h"
#include "src/settings.h"

namespace {

using dravik_proxy::run_pak_inspect;
using pak_test::pak_file;
namespace fs = std::filesystem;

class PakInspectTest : public ::testing::Test {
protected:
    void SetUp() override {
        project = folder.path() / "Arena" / "Arena.uproject";
        pak_test::write_file(project, {'{', '}'});
        paks = folder.path() / "Arena" / "Saved" / "Packaged" / "Windows" / "Arena" / "Content" / "Paks";
        pak_test::pak_spec spec;
        for (int i = 0; i < 250; ++i) {
            spec.files.push_back(pak_file{.directory = "Content/Props/", .name = "P" + std::to_string(1000 + i) + ".uasset",
                                          .payload = std::string(static_cast<std::size_t>(i % 7), 'p')});
        }
        spec.files.push_back(pak_file{.directory = "Content/Maps/", .name = "Arena.umap", .payload = std::string(500, 'm')});
        spec.files.push_back(pak_file{.directory = "Content/StarterContent/", .name = "Chair.uasset", .payload = "c"});
        pak_test::write_file(paks / "pakchunk0-Windows.pak", pak_test::make_pak(spec).data);
        pak_test::utoc_spec utoc;
        utoc.files = {pak_test::utoc_file{.directory = "Arena/Content/Maps/", .name = "Arena_Io.umap", .length = 10}};
        utoc.unnamed = {pak_test::utoc_chunk{.type = 2, .length = 5}, pak_test::utoc_chunk{.type = 6, .length = 5, .block_stored = 300}};
        pak_test::write_file(paks / "global.utoc", pak_test::make_utoc(utoc));
        const std::string ini = "+MapsToCook=(FilePath=\"/Game/Maps/Gone\")\n";
        pak_test::write_file(folder.path() / "Arena" / "Config" / "DefaultGame.ini", pak_test::bytes(ini.begin(), ini.end()));
    }

    void TearDown() override { dravik_proxy::set_inspect_limits_for_tests(std::nullopt); }

    nlohmann::json report(const nlohmann::json& arguments, const std::string& project_path) {
        auto outcome = run_pak_inspect(arguments, project_path);
        if (outcome.index() == 1) {
            ADD_FAILURE() << std::get<1>(outcome);
            return nullptr;
        }
        return std::get<0>(outcome);
    }
    std::string error(const nlohmann::json& arguments, const std::string& project_path = "") {
        auto outcome = run_pak_inspect(arguments, project_path);
        return outcome.index() == 1 ? std::get<1>(outcome) : "(report)";
    }

    pak_test::scratch_folder folder;
    fs::path project, paks;
};

TEST_F(PakInspectTest, ArgumentErrors) {
    const std::string p = project.string();
    struct error_case {
        nlohmann::json arguments;
        std::string project;
        std::string error;
    };
    const error_case cases[] = {
        {{{"mode", 5}}, p, "mode must be one of summary|list|audit."},
        {{{"mode", true}}, p, "mode must be one of summary|list|audit."},
        {{{"mode", "Summary"}}, p, "mode must be one of summary|list|audit."},
        {{{"filter", 3}}, p, "filter must be a string."},
        {{{"extract", "x"}}, p, "extract must be an array of strings."},
        {{{"extract", {1}}}, p, "extract must be an array of strings."},
        {{{"out_dir", 1}}, p, "out_dir must be a string."},
        {{{"path", {1}}}, p, "path must be a string."},
        {nlohmann::json::object(), "",
         "No project known, so no default build dir. Pass path=<.pak|.utoc|build dir>, project=<.uproject>, or open the editor once."},
        {{{"path", (folder.path() / "missing").string()}}, "", "path not found: " + (folder.path() / "missing").string()},
        {{{"path", folder.path().string() + "/Arena/Config"}}, "",
         "No .pak or .utoc files under " + (folder.path() / "Arena" / "Config").string() + "."},
        {{{"path", paks.string()}, {"extract", {"/Game/Maps/Arena.umap"}}}, "", "extract needs out_dir=<dir> (no project to default to)."},
        {{{"path", paks.string()}, {"extract", {"/Game/Maps/Arena.umap"}}, {"out_dir", "/tmp"}}, "",
         "extract writes only inside a project's Saved folder and no project is known: pass project=<.uproject>."},
        {{{"extract", {"/Game/Maps/Arena.umap"}}, {"out_dir", (folder.path() / "Arena" / "Content").string()}}, p,
         "out_dir must lie inside the project's Saved folder: " + (folder.path() / "Arena" / "Saved").string()},
        {{{"extract", {"/Game/Maps/Arena.umap"}}, {"out_dir", "../../elsewhere"}}, p,
         "out_dir must lie inside the project's Saved folder: " + (folder.path() / "Arena" / "Saved").string()},
    };
    for (const auto& c : cases) EXPECT_EQ(error(c.arguments, c.project), c.error) << c.arguments.dump();
    fs::remove_all(folder.path() / "Arena" / "Saved");
    EXPECT_EQ(error(nlohmann::json::object(), p),
              "No .pak/.utoc found under " + (folder.path() / "Arena/Saved/Packaged").string() + " or " +
                  (folder.path() / "Arena/Saved/StagedBuilds").string() + " \xE2\x80\x94 run build.package first or pass path.");
}

TEST_F(PakInspectTest, SummaryOfTheNewestBuild) {
    const nlohmann::json r = report({{"mode", ""}, {"limit", 0}, {"extract", nlohmann::json::array()}}, project.string());
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["tool"], "pak.inspect");
    EXPECT_EQ(r["mode"], "summary");
    EXPECT_EQ(r["path"], paks.string());
    ASSERT_EQ(r["containers"].size(), 2u);
    EXPECT_FALSE(r["containers"][0].contains("_unnamed_by_type"));
    EXPECT_EQ(r["totals"]["containers"], 2);
    EXPECT_EQ(r["totals"]["files"], 253);
    EXPECT_EQ(r["totals"]["unnamed_chunks"], 2);
    EXPECT_EQ(r["unnamed_by_type"], (nlohmann::json{{{"type", "ContainerHeader"}, {"chunks", 1}, {"bytes", 5}, {"stored_bytes", 300}},
                                                     {{"type", "BulkData"}, {"chunks", 1}, {"bytes", 5}, {"stored_bytes", 100}}}));
    EXPECT_EQ(r["largest"].size(), 1u);  // limit 0 acts as 1
    EXPECT_EQ(r["largest"][0]["path"], "/Game/Maps/Arena.umap");
    EXPECT_EQ(r["truncated"], false);
    EXPECT_EQ(r["matched_files"], 253);
    EXPECT_FALSE(r.contains("files"));
    EXPECT_FALSE(r.contains("notes"));
    EXPECT_FALSE(r.contains("extracted"));
    std::vector<std::string> rules;
    for (const auto& finding : r["findings"]) rules.push_back(finding["rule"]);
    EXPECT_EQ(rules, (std::vector<std::string>{"dev_content", "maps_to_cook_missing"}));
    EXPECT_EQ(r["by_folder"][0]["folder"], "/Game/Props");
}

TEST_F(PakInspectTest, ListAuditFilterAndClamps) {
    const nlohmann::json list = report({{"mode", "list"}, {"path", paks.string() + "/"}, {"group_depth", -3}}, "");
    EXPECT_EQ(list["files"].size(), 200u);
    EXPECT_EQ(list["truncated"], true);
    EXPECT_EQ(list["largest"].size(), 200u);
    EXPECT_EQ(list["by_folder"][0]["folder"], "/Game");
    EXPECT_EQ(list["notes"], nlohmann::json{"ini rules skipped: no project (pass project=<.uproject>)."});
    EXPECT_EQ(list["path"], paks.string());

    const nlohmann::json audit = report({{"mode", "audit"}}, project.string());
    for (const char* absent : {"by_folder", "largest", "files", "matched_files", "truncated"}) EXPECT_FALSE(audit.contains(absent));

    const nlohmann::json filtered = report({{"mode", "list"}, {"filter", "nothing-matches"}}, project.string());
    EXPECT_EQ(filtered["matched_files"], 0);
    EXPECT_EQ(filtered["by_folder"], nlohmann::json::array());
    EXPECT_EQ(filtered["totals"]["files"], 253);
    EXPECT_EQ(filtered["findings"].size(), 2u);

    const nlohmann::json globbed = report({{"mode", "list"}, {"filter", "/game/maps/*"}, {"group_depth", 99}}, project.string());
    EXPECT_EQ(globbed["matched_files"], 2);
    EXPECT_EQ(globbed["files"][0]["path"], "/Game/Maps/Arena.umap");
    EXPECT_EQ(globbed["files"][1]["path"], "/Game/Maps/Arena_Io.umap");

    EXPECT_EQ(dravik_proxy::json_int_clamped({{"d", 2.9}}, "d", 2, 0, 16), 2);
    EXPECT_EQ(dravik_proxy::json_int_clamped({{"d", "3"}}, "d", 2, 0, 16), 2);
    EXPECT_EQ(dravik_proxy::json_int_clamped({{"d", 99}}, "d", 2, 0, 16), 16);
    EXPECT_EQ(dravik_proxy::json_int_clamped({{"d", 1e300}}, "d", 2, 0, 16), 16);
    EXPECT_EQ(dravik_proxy::json_int_clamped({{"d", 18446744073709551615u}}, "d", 2, 0, 16), 16);
    EXPECT_EQ(dravik_proxy::json_int_clamped({{"d", true}}, "d", 2, 0, 16), 2);
}

// The bound on entries and text spans the whole call: two containers that each fit may not fit
// together, and the call says so instead of taking the memory.
TEST_F(PakInspectTest, ContainersOfOneCallShareOneBound) {
    const auto defaults = dravik_proxy::default_inspect_limits();
    dravik_proxy::set_inspect_limits_for_tests(dravik_proxy::inspect_limits{300, defaults.max_text_bytes, defaults.max_listing_bytes});
    EXPECT_EQ(report({{"path", paks.string()}, {"mode", "audit"}}, "")["totals"]["files"], 253);
    // Another name, so no duplicate copy either.
    fs::copy_file(paks / "pakchunk0-Windows.pak", paks / "pakchunk1-Windows.pak");
    EXPECT_EQ(error({{"path", paks.string()}, {"mode", "audit"}}),
              "Too large to inspect in one call: the containers list more than 300 files (" + paks.string() +
                  "). Pass path=<a single .pak/.utoc> or a narrower build folder.");
    EXPECT_EQ(report({{"path", (paks / "pakchunk1-Windows.pak").string()}, {"mode", "audit"}}, "")["totals"]["files"], 252);

    dravik_proxy::set_inspect_limits_for_tests(dravik_proxy::inspect_limits{300, 5000, defaults.max_listing_bytes});
    EXPECT_EQ(error({{"path", paks.string()}, {"mode", "audit"}}),
              "Too large to inspect in one call: the containers' paths and names take more than 0 MiB (" + paks.string() +
                  "). Pass path=<a single .pak/.utoc> or a narrower build folder.");
}

// Listings repeat every path they show: bounded before they are built, whatever limit asks for.
TEST_F(PakInspectTest, ListingsPastTheirBoundAreRefused) {
    const auto defaults = dravik_proxy::default_inspect_limits();
    dravik_proxy::set_inspect_limits_for_tests(dravik_proxy::inspect_limits{defaults.max_entries, defaults.max_text_bytes, 40000});
    const std::string p = project.string();
    const std::string refusal =
        "Too large: the report's listings would take more than 40000 bytes. Pass a smaller limit, a filter, a smaller "
        "group_depth or mode=audit.";
    EXPECT_EQ(error({{"mode", "list"}, {"limit", 100000}}, p), refusal);
    EXPECT_EQ(error({{"mode", "summary"}, {"limit", 100000}}, p), refusal);
    EXPECT_EQ(report({{"mode", "list"}, {"limit", 20}}, p)["files"].size(), 20u);
    EXPECT_EQ(report({{"mode", "audit"}}, p)["totals"]["files"], 253);
}

TEST_F(PakInspectTest, ExtractionInsideSaved) {
    const nlohmann::json first = report({{"mode", "audit"}, {"extract", {"/Game/Maps/Arena.umap", "/Game/Maps/Arena_Io.umap"}}},
                                        project.string());
    const fs::path root = folder.path() / "Arena" / "Saved" / "Dravik" / "PakExtract";
    EXPECT_EQ(first["out_dir"], root.string());
    ASSERT_EQ(first["extracted"].size(), 1u);
    EXPECT_EQ(first["extract_skipped"][0]["reason"], "iostore chunk (extraction not supported)");
    EXPECT_EQ(fs::file_size(root / "Game" / "Maps" / "Arena.umap"), 500u);

    const nlohmann::json chosen = report({{"extract", {"/Game/Maps/Arena.umap"}}, {"out_dir", "Mine"}}, project.string());
    EXPECT_EQ(chosen["out_dir"], (folder.path() / "Arena" / "Saved" / "Mine").string());
    EXPECT_EQ(chosen["extracted"].size(), 1u);
    const nlohmann::json again = report({{"extract", {"/Game/Maps/Arena.umap"}}, {"out_dir", "Mine"}}, project.string());
    EXPECT_EQ(again["extract_skipped"][0]["reason"], "already exists (not overwritten)");
}

// The client's project argument would otherwise choose which Saved folder extraction writes into.
TEST_F(PakInspectTest, ExtractionWritesOnlyIntoTheServedProject) {
    const dravik_proxy::proxy_settings saved_settings = dravik_proxy::settings();
    dravik_proxy::settings().uproject_override = project.string();
    dravik_proxy::settings().working_dir_uproject.clear();
    const fs::path elsewhere = folder.path() / "Elsewhere" / "Other.uproject";
    pak_test::write_file(elsewhere, {'{', '}'});
    const auto call = [&](const nlohmann::json& arguments) {
        return nlohmann::json::parse(dravik_proxy::handle_pak_inspect(
            {{"jsonrpc", "2.0"}, {"id", 7}, {"method", "tools/call"}, {"params", {{"name", "pak.inspect"}, {"arguments", arguments}}}}));
    };
    const nlohmann::json refused =
        call({{"path", paks.string()}, {"project", elsewhere.string()}, {"extract", {"/Game/Maps/Arena.umap"}}});
    EXPECT_TRUE(refused["result"]["isError"].get<bool>()) << refused.dump();
    EXPECT_NE(refused["result"]["content"][0]["text"].get<std::string>().find("project the proxy serves"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder.path() / "Elsewhere" / "Saved"));

    const nlohmann::json listed = call({{"path", paks.string()}, {"project", elsewhere.string()}});
    EXPECT_FALSE(listed["result"]["isError"].get<bool>()) << listed.dump();
    const nlohmann::json same = call({{"project", project.string()}, {"extract", {"/Game/Maps/Arena.umap"}}});
    EXPECT_FALSE(same["result"]["isError"].get<bool>()) << same.dump();
    EXPECT_TRUE(fs::exists(folder.path() / "Arena" / "Saved" / "Dravik" / "PakExtract" / "Game" / "Maps" / "Arena.umap"));
    dravik_proxy::settings() = saved_settings;
}

TEST_F(PakInspectTest, DuplicatesAndProjectsThatAreNotFiles) {
    fs::create_directories(paks / "Mac.app");
    fs::copy_file(paks / "pakchunk0-Windows.pak", paks / "Mac.app" / "pakchunk0-Windows.pak");
    const nlohmann::json r = report({{"mode", "audit"}}, (folder.path() / "Arena").string() + "/Missing.uproject");
    EXPECT_EQ(r["totals"]["containers"], 2);
    EXPECT_EQ(r["notes"], (nlohmann::json{"ini rules skipped: no project (pass project=<.uproject>).",
                                          "skipped 1 duplicate container copies (same name, size and trailing bytes, e.g. the "
                                          ".app bundle copy of a Mac build)."}));
}

}  // namespace

namespace {

// Entry sizes come from the container: huge ones saturate the report's sums instead of overflowing.
TEST(PakInspectTotals, HugeEntrySizesSaturate) {
    pak_test::scratch_folder folder;
    pak_test::pak_spec spec;
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    for (const char* name : {"A.uasset", "B.uasset"}) {
        spec.files.push_back(pak_file{.directory = "Content/", .name = name, .payload = "x", .uncompressed = most, .method = 1,
                                      .blocks = 1, .full_entry = true});
    }
    const fs::path pak = folder.path() / "Huge.pak";
    pak_test::write_file(pak, pak_test::make_pak(spec).data);
    pak_test::write_file(folder.path() / "Other.pak", pak_test::make_pak(spec).data);
    const auto outcome = run_pak_inspect({{"mode", "list"}, {"path", folder.path().string()}}, "");
    ASSERT_EQ(outcome.index(), 0u) << std::get<1>(outcome);
    const nlohmann::json& report = std::get<0>(outcome);
    EXPECT_EQ(report["totals"]["uncompressed_bytes"], most);
    EXPECT_EQ(report["totals"]["stored_bytes"], 4);
    ASSERT_FALSE(report["by_folder"].empty()) << report.dump();
    EXPECT_EQ(report["by_folder"][0]["bytes"], most);
}

}  // namespace
