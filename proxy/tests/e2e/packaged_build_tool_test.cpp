// pak.inspect end to end: dravik_proxy as a child process with no editor lists, audits and extracts
// a generated packaged build of a project over stdio.

#include "container_writer.h"
#include "proxy_fixture.h"

#include <fstream>

namespace e2e {
namespace {

class pak_inspect_e2e : public proxy_test {
protected:
  void SetUp() override {
    proxy_test::SetUp();
    project = work / "Arena" / "Arena.uproject";
    pak_test::write_file(project, {'{', '}'});
    paks = work / "Arena" / "Saved" / "StagedBuilds" / "Windows" / "Arena" / "Content" / "Paks";
    pak_test::pak_spec spec;
    spec.version = 11;
    spec.files = {
        pak_test::pak_file{.directory = "Content/Maps/", .name = "Arena.umap", .payload = "ARENA-MAP"},
        pak_test::pak_file{.directory = "Content/Maps/", .name = "Lobby.umap", .payload = std::string(64, 'l'),
                           .uncompressed = 640, .method = 1, .blocks = 1},
        pak_test::pak_file{.directory = "Content/UI/", .name = "EUW_Tools.uasset", .payload = "euw"},
    };
    pak_test::write_file(paks / "pakchunk0-Windows.pak", pak_test::make_pak(spec).data);
    pak_test::utoc_spec utoc;
    utoc.version = 7;
    utoc.files = {pak_test::utoc_file{.directory = "Arena/Content/Characters/", .name = "Hero.uasset", .length = 70000}};
    pak_test::write_file(paks / "pakchunk0-Windows.utoc", pak_test::make_utoc(utoc));
    const std::string ini = "[/Script/UnrealEd.ProjectPackagingSettings]\r\n+MapsToCook=(FilePath=\"/Game/Maps/Arena\")\r\n"
                            "+MapsToCook=(FilePath=\"/Game/Maps/Removed\")\r\n";
    pak_test::write_file(work / "Arena" / "Config" / "DefaultGame.ini", pak_test::bytes(ini.begin(), ini.end()));
    set_env(env, "DRAVIK_UPROJECT", project.string());
  }

  nlohmann::json inspect(proxy_session& session, int id, const nlohmann::json& arguments) {
    const nlohmann::json reply = session.call(id, "tools/call", {{"name", "pak.inspect"}, {"arguments", arguments}});
    EXPECT_TRUE(reply.contains("result")) << reply.dump() << "\n" << log();
    return reply.contains("result") ? reply["result"] : nlohmann::json::object();
  }

  std::filesystem::path project, paks;
};

TEST_F(pak_inspect_e2e, list_audit_and_extract_without_an_editor) {
  proxy_session& session = start();

  const nlohmann::json list = inspect(session, 1, {{"mode", "list"}});
  ASSERT_EQ(list["isError"], false) << list.dump();
  const nlohmann::json& report = list["structuredContent"];
  EXPECT_EQ(first_text({{"result", list}}), report.dump(2));
  EXPECT_EQ(report["path"], paks.string());
  EXPECT_EQ(report["totals"]["containers"], 2);
  std::vector<std::string> files;
  for (const auto& file : report["files"]) files.push_back(file["path"]);
  EXPECT_EQ(files, (std::vector<std::string>{"/Game/Characters/Hero.uasset", "/Game/Maps/Arena.umap", "/Game/Maps/Lobby.umap",
                                             "/Game/UI/EUW_Tools.uasset"}));
  EXPECT_EQ(report["containers"][0]["kind"], "pak");
  EXPECT_EQ(report["containers"][1]["kind"], "iostore");
  EXPECT_EQ(report["containers"][1]["version"], 7);

  const nlohmann::json audit = inspect(session, 2, {{"mode", "audit"}, {"project", project.string()}});
  std::vector<std::string> rules;
  for (const auto& finding : audit["structuredContent"]["findings"]) rules.push_back(finding["rule"]);
  EXPECT_EQ(rules, (std::vector<std::string>{"editor_only_assets", "maps_to_cook_missing"}));
  EXPECT_EQ(audit["structuredContent"]["findings"][1]["evidence"], nlohmann::json{"/Game/Maps/Removed"});
  EXPECT_FALSE(audit["structuredContent"].contains("files"));

  const nlohmann::json extract =
      inspect(session, 3, {{"mode", "audit"}, {"extract", {"/game/maps/arena.umap", "/Game/Maps/Lobby.umap", "/Game/../x"}}});
  const nlohmann::json& result = extract["structuredContent"];
  const auto out = work / "Arena" / "Saved" / "Dravik" / "PakExtract";
  EXPECT_EQ(result["out_dir"], out.string());
  ASSERT_EQ(result["extracted"].size(), 1u) << result.dump();
  std::ifstream written(out / "Game" / "Maps" / "Arena.umap", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "ARENA-MAP");
  EXPECT_EQ(result["extract_skipped"],
            (nlohmann::json{{{"path", "/Game/Maps/Lobby.umap"}, {"reason", "compressed (Zlib)"}},
                            {{"path", "/Game/../x"}, {"reason", "not found"}}}));

  const nlohmann::json outside = inspect(session, 4, {{"extract", {"/Game/Maps/Arena.umap"}}, {"out_dir", work.string()}});
  EXPECT_EQ(outside["isError"], true);
  EXPECT_EQ(first_text({{"result", outside}}),
            "out_dir must lie inside the project's Saved folder: " + (work / "Arena" / "Saved").string());

  const nlohmann::json listed = session.call(5, "tools/list");
  bool found = false;
  for (const auto& tool : listed["result"]["tools"]) {
    if (tool["name"] != "pak.inspect") continue;
    found = true;
    EXPECT_EQ(tool["inputSchema"]["additionalProperties"], false);
    EXPECT_EQ(tool["inputSchema"]["properties"]["mode"]["enum"], (nlohmann::json{"summary", "list", "audit"}));
    EXPECT_EQ(tool["annotations"]["idempotentHint"], true);
  }
  EXPECT_TRUE(found);
}

} // namespace
} // namespace e2e
