// pak.inspect end to end: dravik_proxy as a child process with no editor lists, audits and extracts
// a generated packaged build of a project over stdio.

#include "container_writer.h"
#include "proxy_fixture.h"

#include <fstream>

namespace e2e {
namespace {

// Stages a small packaged build of a project named Arena under the work folder and asks for it
// through inspect(). The tests share these files but start their own proxy, so whatever SetUp
// writes must be on disk, and the environment set, before start() launches the child.
class pak_inspect_e2e : public proxy_test {
protected:
  void SetUp() override {
    // This override replaces the base SetUp, so it has to call it itself, and first: the lines
    // below already build on the work folder.
    proxy_test::SetUp();
    project = work / "Arena" / "Arena.uproject";
    pak_test::write_file(project, {'{', '}'});
    paks = work / "Arena" / "Saved" / "StagedBuilds" / "Windows" / "Arena" / "Content" / "Paks";
    pak_test::pak_spec spec;
    spec.version = 11;
    // The three entries take different ways through the tests: Arena.umap is stored plain and can
    // be extracted, Lobby.umap is 64 stored bytes declared as 640 under method 1 and is expected
    // back as "compressed (Zlib)", and EUW_Tools.uasset only has to be listed.
    spec.files = {
        pak_test::pak_file{.directory = "Content/Maps/", .name = "Arena.umap", .payload = "ARENA-MAP"},
        pak_test::pak_file{.directory = "Content/Maps/", .name = "Lobby.umap", .payload = std::string(64, 'l'),
                           .uncompressed = 640, .method = 1, .blocks = 1},
        pak_test::pak_file{.directory = "Content/UI/", .name = "EUW_Tools.uasset", .payload = "euw"},
    };
    pak_test::write_file(paks / "pakchunk0-Windows.pak", pak_test::make_pak(spec).data);
    // The second container shares the pak's base name but holds another file. Its directory starts
    // with the project name where the pak's start at Content, and both are expected under /Game/.
    pak_test::utoc_spec utoc;
    utoc.version = 7;
    utoc.files = {pak_test::utoc_file{.directory = "Arena/Content/Characters/", .name = "Hero.uasset", .length = 70000}};
    pak_test::write_file(paks / "pakchunk0-Windows.utoc", pak_test::make_utoc(utoc));
    // Of the two maps named here only Arena is in the pak, so the audit has exactly one missing
    // map to report, /Game/Maps/Removed.
    const std::string ini = "[/Script/UnrealEd.ProjectPackagingSettings]\r\n+MapsToCook=(FilePath=\"/Game/Maps/Arena\")\r\n"
                            "+MapsToCook=(FilePath=\"/Game/Maps/Removed\")\r\n";
    pak_test::write_file(work / "Arena" / "Config" / "DefaultGame.ini", pak_test::bytes(ini.begin(), ini.end()));
    set_env(env, "DRAVIK_UPROJECT", project.string());
  }

  nlohmann::json inspect(proxy_session& session, int id, const nlohmann::json& arguments) {
    const nlohmann::json reply = session.call(id, "tools/call", {{"name", "pak.inspect"}, {"arguments", arguments}});
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. A reply without a result fails the test here and yields an empty object.
    EXPECT_TRUE(reply.contains("result")) << reply.dump() << "\n" << log();
    return reply.contains("result") ? reply["result"] : nlohmann::json::object();
  }

  std::filesystem::path project, paks;
};

TEST_F(pak_inspect_e2e, list_audit_and_extract_without_an_editor) {
  proxy_session& session = start();

  // No path is given: the proxy has to get from DRAVIK_UPROJECT to the Paks folder, which the
  // check of report["path"] confirms.
  const nlohmann::json list = inspect(session, 1, {{"mode", "list"}});
  ASSERT_EQ(list["isError"], false) << list.dump();
  const nlohmann::json& report = list["structuredContent"];
  EXPECT_EQ(first_text({{"result", list}}), report.dump(2));
  EXPECT_EQ(report["path"], paks.string());
  EXPECT_EQ(report["totals"]["containers"], 2);
  std::vector<std::string> files;
  for (const auto& file : report["files"]) files.push_back(file["path"]);
  // The files of both containers come as one list ordered by path, so Hero.uasset stands first
  // although its container is second.
  EXPECT_EQ(files, (std::vector<std::string>{"/Game/Characters/Hero.uasset", "/Game/Maps/Arena.umap", "/Game/Maps/Lobby.umap",
                                             "/Game/UI/EUW_Tools.uasset"}));
  EXPECT_EQ(report["containers"][0]["kind"], "pak");
  EXPECT_EQ(report["containers"][1]["kind"], "iostore");
  EXPECT_EQ(report["containers"][1]["version"], 7);

  const nlohmann::json audit = inspect(session, 2, {{"mode", "audit"}, {"project", project.string()}});
  std::vector<std::string> rules;
  for (const auto& finding : audit["structuredContent"]["findings"]) rules.push_back(finding["rule"]);
  EXPECT_EQ(rules, (std::vector<std::string>{"editor_only_assets", "maps_to_cook_missing"}));
  // The braces make a JSON array of one string, so the evidence must hold the removed map and
  // nothing else.
  EXPECT_EQ(audit["structuredContent"]["findings"][1]["evidence"], nlohmann::json{"/Game/Maps/Removed"});
  EXPECT_FALSE(audit["structuredContent"].contains("files"));

  // One call, three outcomes. The lower-case path still finds Arena.umap, which is written under
  // the container's own spelling; Lobby.umap is skipped as compressed; the path with ".." matches
  // no entry. A skipped file doesn't turn the call into an error.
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

  // The work folder is a parent of Saved, not a part of it, so the whole call fails instead of
  // listing a skipped file.
  const nlohmann::json outside = inspect(session, 4, {{"extract", {"/Game/Maps/Arena.umap"}}, {"out_dir", work.string()}});
  EXPECT_EQ(outside["isError"], true);
  EXPECT_EQ(first_text({{"result", outside}}),
            "out_dir must lie inside the project's Saved folder: " + (work / "Arena" / "Saved").string());

  const nlohmann::json listed = session.call(5, "tools/list");
  // Without this flag a tool absent from the list would pass, since the checks in the loop would
  // never run.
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

// A pak of `entry_count` files: enough that an inspection takes a while under the sanitizers.
static std::filesystem::path write_large_pak(const std::filesystem::path& work, int entry_count) {
  // The pak lies outside the Arena project, so the tests name it by path.
  const std::filesystem::path big = work / "Big" / "pakchunk0-Windows.pak";
  pak_test::pak_spec spec;
  spec.version = 11;
  spec.files.reserve(entry_count);
  for (int i = 0; i < entry_count; ++i) {
    // 500 files share a directory: entry 499 goes to Set0, entry 500 to Set1, and 20000 entries
    // fill Set0 to Set39.
    spec.files.push_back(pak_test::pak_file{.directory = "Content/Props/Set" + std::to_string(i / 500) + "/",
                                            .name = "SM_Prop_" + std::to_string(i) + ".uasset"});
  }
  pak_test::write_file(big, pak_test::make_pak(spec).data);
  return big;
}

// A large build takes the inspection seconds: meanwhile the proxy answers ping and relays tool calls to
// the editor, and the inspection's answer follows when it is ready. Input that ends while an
// inspection runs still gets its answer before the proxy exits.
TEST_F(pak_inspect_e2e, other_requests_are_answered_while_a_large_inspection_runs) {
  constexpr int entry_count = 20000;
  const std::filesystem::path big = write_large_pak(work, entry_count);
  add_editor("Arena", project.string());
  proxy_session& session = start();
  // An answered ping shows that the proxy is up and reading, so its startup has no part in the
  // order measured below.
  ASSERT_TRUE(session.call_line(0, "ping"));

  const auto request = [](int id, const std::string& method, const nlohmann::json& params) {
    return nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
  };
  session.send(request(1, "tools/call", {{"name", "pak.inspect"}, {"arguments", {{"path", big.string()}, {"mode", "audit"}}}}));
  session.send(request(2, "ping", nlohmann::json::object()));
  session.send(request(3, "tools/call", {{"name", "dravik_status"}, {"arguments", nlohmann::json::object()}}));
  std::vector<int> order;
  nlohmann::json inspection;
  // Lines are taken as they arrive, not looked up by id, because the order of the answers is what
  // is tested. Messages without an id are notifications and don't count towards the three.
  while (order.size() < 3) {
    const auto line = session.next_line(std::chrono::seconds(180));
    ASSERT_TRUE(line) << "answered so far: " << order.size() << "\n" << log();
    const nlohmann::json reply = nlohmann::json::parse(*line);
    if (!reply.contains("id")) continue;
    order.push_back(reply["id"].get<int>());
    if (order.back() == 1) inspection = reply;
  }
  // Sent as 1, 2, 3: the ping and the relayed call must both overtake the inspection that was sent
  // first.
  EXPECT_EQ(order, (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(inspection["result"]["isError"], false) << inspection.dump().substr(0, 2000);
  EXPECT_EQ(inspection["result"]["structuredContent"]["totals"]["files"], entry_count);

  // Nothing waits for this answer before finish() ends the input, so the inspection is still owed
  // when the proxy sees its stdin close.
  session.send(request(4, "tools/call", {{"name", "pak.inspect"}, {"arguments", {{"path", big.string()}, {"mode", "audit"}}}}));
  EXPECT_EQ(session.finish(std::chrono::seconds(180)), 0);
  // The proxy has exited by now and the line is already written, so a short wait is enough.
  const auto last = session.next_line(std::chrono::seconds(5));
  ASSERT_TRUE(last) << log();
  EXPECT_EQ(nlohmann::json::parse(*last)["id"], 4);
  EXPECT_TRUE(logged("stdin closed, exiting"));
}

// A client that gives up on an inspection cancels it: a cancelled call no longer holds up the calls
// queued behind it for as long as it would have run, and it gets no answer.
TEST_F(pak_inspect_e2e, a_cancelled_inspection_gets_no_answer_and_holds_up_nothing) {
  constexpr int entry_count = 20000;
  const std::filesystem::path big = write_large_pak(work, entry_count);
  proxy_session& session = start();
  ASSERT_TRUE(session.call_line(0, "ping"));

  const auto inspect_request = [](int id, const std::filesystem::path& path) {
    return nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                          {"params", {{"name", "pak.inspect"}, {"arguments", {{"path", path.string()}, {"mode", "audit"}}}}}};
  };
  const auto cancel = [](int id) {
    // A notification has no id of its own and gets no reply; the call it cancels is named by
    // requestId in params.
    return nlohmann::json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"},
                          {"params", {{"requestId", id}, {"reason", "the user gave up"}}}};
  };
  session.send(inspect_request(1, big));
  session.send(inspect_request(2, big));  // waits behind the first
  session.send(cancel(2));
  session.send(inspect_request(3, paks));
  session.send(inspect_request(4, big));  // runs when the cancel comes
  std::vector<int> order;
  // Reading stops at answer 3, so an answer to the cancelled call 2 would have to show up in order
  // before it.
  while (order.empty() || order.back() != 3) {
    const auto line = session.next_line(std::chrono::seconds(180));
    ASSERT_TRUE(line) << "answered so far: " << order.size() << "\n" << log();
    const nlohmann::json reply = nlohmann::json::parse(*line);
    if (!reply.contains("id")) continue;
    order.push_back(reply["id"].get<int>());
    if (order.back() == 3) {
      EXPECT_EQ(reply["result"]["isError"], false) << reply.dump().substr(0, 2000);
      // Three files from the pak and one from the utoc.
      EXPECT_EQ(reply["result"]["structuredContent"]["totals"]["files"], 4);
      // Inspections are answered one after another, so the answer to 3 means that 4 is next.
      // Cancelling here rather than up front reaches it while it runs, and the size of its pak
      // leaves time for that.
      session.send(cancel(4));
    }
  }
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  EXPECT_EQ(session.finish(std::chrono::seconds(180)), 0);
  // Drains what is left after the exit. Notifications may still come, but a message with an id
  // would be an answer to call 4.
  while (const auto line = session.next_line(std::chrono::seconds(1))) {
    const nlohmann::json reply = nlohmann::json::parse(*line);
    EXPECT_FALSE(reply.contains("id")) << reply.dump().substr(0, 300);
  }
}

} // namespace
} // namespace e2e
