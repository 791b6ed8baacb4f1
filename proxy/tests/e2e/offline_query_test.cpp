// The offline query tools end to end: dravik_proxy as a child process with no editor, its database
// folder on fixture indexes built from the schema files, answering over stdio.

#include <sys/stat.h>

#include <fstream>

#include "offline/index_db.h"
#include "offline_fixture.h"
#include "proxy_fixture.h"
#include "proxy_launch.h"

namespace e2e {
namespace {

class offline_query_test : public proxy_test {
protected:
  void SetUp() override {
    proxy_test::SetUp();
    db = root.path() / "db";
    std::filesystem::create_directories(db);
    offline_test::build_db(db / "EngineSource.db", "EngineSource.sql",
                           offline_test::engine_rows + offline_test::write_engine_tree(root.path() / "UE5"));
    offline_test::build_db(db / "ProjectIndex.db", "ProjectIndex.sql", offline_test::project_rows);
    set_env(env, "DRAVIK_DB_DIR", db.string());
  }

  nlohmann::json call(proxy_session& session, int id, const std::string& tool, const nlohmann::json& arguments) {
    const nlohmann::json reply = session.call(id, "tools/call", {{"name", tool}, {"arguments", arguments}});
    EXPECT_TRUE(reply.contains("result")) << reply.dump() << "\n" << log();
    return reply.contains("result") ? reply["result"] : nlohmann::json::object();
  }

  std::filesystem::path db;
};

TEST_F(offline_query_test, offline_namespaces_answer_without_editor) {
  proxy_session& session = start();

  const nlohmann::json uclass = call(session, 1, "cppreflect_query", {{"action", "get_uclass"}, {"params", {{"class_name", "APawn"}}}});
  EXPECT_EQ(uclass["isError"], false) << uclass.dump();
  EXPECT_EQ(uclass["structuredContent"]["uclass"]["parent_chain"], nlohmann::json({"AActor", "UObject"}));
  // The text keeps the engine's own key order.
  EXPECT_EQ(first_text({{"result", uclass}}).rfind("{\n  \"success\": true,\n  \"uclass\": {\n    \"class_name\": \"APawn\"", 0), 0u);

  // Paging through the tool: the cursor of one call continues the listing in the next.
  const nlohmann::json first = call(session, 2, "cppreflect_query", {{"action", "list_uproperties"}, {"limit", 3}});
  ASSERT_TRUE(first["structuredContent"].contains("next_cursor")) << first.dump();
  const nlohmann::json second = call(session, 3, "cppreflect_query",
                                     {{"action", "list_uproperties"}, {"params", {{"limit", 3}, {"cursor", first["structuredContent"]["next_cursor"]}}}});
  EXPECT_EQ(second["structuredContent"]["uproperties"].size(), 2u) << second.dump();

  const nlohmann::json search = call(session, 4, "project_query", {{"action", "search"}, {"params", {{"query", "rock"}}}});
  EXPECT_EQ(search["isError"], false) << search.dump();
  EXPECT_EQ(search["structuredContent"]["count"], 2);
  const nlohmann::json stats = call(session, 5, "project_query", {{"action", "get_stats"}});
  EXPECT_EQ(stats["structuredContent"]["assets"], 5);

  const nlohmann::json rpcs = call(session, 8, "network_query", {{"action", "list_rpc_functions"}});
  EXPECT_EQ(rpcs["structuredContent"]["rpcs"][0]["function_name"], "ServerMove") << rpcs.dump();
  const nlohmann::json decisions = call(session, 9, "decision_query", {{"action", "list_decisions"}});
  EXPECT_EQ(decisions["structuredContent"], nlohmann::json::parse(R"({"success":true,"decisions":[],"total_estimate":0})"));
  const nlohmann::json gates = call(session, 10, "risk_query", {{"action", "list_conditional_gates"}});
  EXPECT_EQ(gates["structuredContent"], nlohmann::json::parse(R"({"success":true,"gates":[]})"));
  const nlohmann::json source = call(session, 11, "source_query", {{"action", "search_source"}, {"query", "GetCount"}});
  EXPECT_EQ(source["isError"], false) << source.dump();
  EXPECT_EQ(first_text({{"result", source}}).rfind("=== Symbol Matches ===\n  [function] UWidget::GetCount (Engine/Source/", 0), 0u)
      << source.dump();
  const nlohmann::json file = call(session, 12, "source_query",
                                   {{"action", "read_file"}, {"params", {{"file_path", "Public/Widget.h"}, {"start_line", 9}}}});
  EXPECT_EQ(first_text({{"result", file}}), "--- Engine/Source/Runtime/Core/Public/Widget.h (lines 9-208) ---\n    9 | };\n");
  const nlohmann::json refused = call(session, 13, "source_query", {{"action", "read_file"}, {"file_path", "/etc/passwd"}});
  EXPECT_EQ(refused["isError"], true);
  EXPECT_NE(first_text({{"result", refused}}).find("lies outside the engine source and the project"), std::string::npos);
  // The header lint reads the named file of the engine tree; nothing outside it.
  const std::filesystem::path header = root.path() / "UE5" / "Engine" / "Source" / "Runtime" / "Core" / "Public" / "Loose.h";
  std::ofstream(header) << "#pragma once\nUFUNCTION(Exec)\nvoid Loose();\n";
  const nlohmann::json lint = call(session, 14, "source_query", {{"action", "lint_header"}, {"file_path", header.string()}});
  EXPECT_EQ(lint["isError"], false) << lint.dump();
  EXPECT_EQ(first_text({{"result", lint}}),
            "[error] L2 (reflected_member_in_non_reflected_type): UPROPERTY/UFUNCTION found but the file declares no "
            "reflected type (UCLASS/USTRUCT) \xE2\x80\x94 the macro will not be processed by UHT.\n");
  const nlohmann::json lint_refused = call(session, 15, "source_query", {{"action", "lint_header"}, {"params", {{"file_path", "/etc/passwd"}}}});
  EXPECT_EQ(lint_refused["isError"], true);
  EXPECT_NE(first_text({{"result", lint_refused}}).find("lies outside the engine source and the project"), std::string::npos);
  const nlohmann::json stub = call(session, 16, "source_query",
                                  {{"action", "generate_class_stub"}, {"parent", "AActor"}, {"class_name", "AMyActor"}, {"module", "MyGame"}});
  EXPECT_EQ(stub["isError"], false) << stub.dump();
  EXPECT_EQ(first_text({{"result", stub}}),
            "// === MyActor.h ===\n#pragma once\n\n#include \"CoreMinimal.h\"\n#include \"GameFramework/Actor.h\"\n"
            "#include \"MyActor.generated.h\"\n\nUCLASS()\nclass MYGAME_API AMyActor : public AActor\n{\n\tGENERATED_BODY()\n\n"
            "public:\n\tAMyActor();\n};\n\n// === MyActor.cpp ===\n#include \"MyActor.h\"\n\nAMyActor::AMyActor()\n{\n}\n\n");

  // Failures come back as tool errors with the engine's answer.
  const nlohmann::json missing = call(session, 6, "project_query", {{"action", "find_references"}, {"asset_path", "/Game/Nope"}});
  EXPECT_EQ(missing["isError"], true);
  EXPECT_EQ(missing["structuredContent"]["error"], "Asset not found: /Game/Nope");
  const nlohmann::json outside = call(session, 7, "cppreflect_query",
                                      {{"action", "list_class_specifiers"}, {"source_db", (root.path() / "EngineSource.db").string()}});
  EXPECT_EQ(outside["isError"], true);
  EXPECT_NE(first_text({{"result", outside}}).find("Database path refused"), std::string::npos) << outside.dump();
}

// With the recommended setup (DRAVIK_DB_DIR, no DRAVIK_UPROJECT) the proxy knows its project from
// the working folder: the source namespace reads and lints that project's headers.
TEST_F(offline_query_test, project_files_are_read_with_only_the_database_folder_set) {
  const std::filesystem::path game = work / "Game";
  write_file(game / "Game.uproject", "{}\n");
  const std::filesystem::path header = game / "Source" / "Game" / "Public" / "Thing.h";
  write_file(header, "#pragma once\nUFUNCTION(Exec)\nvoid Loose();\n");
  working_dir = game;
  proxy_session& session = start();

  const nlohmann::json file = call(session, 1, "source_query", {{"action", "read_file"}, {"file_path", header.string()}});
  EXPECT_EQ(file["isError"], false) << file.dump();
  EXPECT_EQ(first_text({{"result", file}}), "--- " + header.string() +
                                                " (lines 1-200) ---\n    1 | #pragma once\n    2 | UFUNCTION(Exec)\n    3 | void Loose();\n");
  const nlohmann::json lint = call(session, 2, "source_query", {{"action", "lint_header"}, {"file_path", header.string()}});
  EXPECT_EQ(lint["isError"], false) << lint.dump();
  EXPECT_NE(first_text({{"result", lint}}).find("reflected_member_in_non_reflected_type"), std::string::npos) << lint.dump();
  // Beside the project, nothing is read.
  const std::filesystem::path beside = work / "Other" / "Secret.h";
  write_file(beside, "secret\n");
  const nlohmann::json refused = call(session, 3, "source_query", {{"action", "read_file"}, {"file_path", beside.string()}});
  EXPECT_EQ(refused["isError"], true);
  EXPECT_NE(first_text({{"result", refused}}).find("lies outside the engine source and the project"), std::string::npos);
}

// A pipe in place of the engine index, and a project index whose assets never end: each call is
// answered with an error in its namespace's form, and a ping sent right behind them is answered.
TEST_F(offline_query_test, indexes_that_would_hold_the_proxy_are_answered_with_errors) {
  std::filesystem::remove(db / "EngineSource.db");
  ASSERT_EQ(::mkfifo((db / "EngineSource.db").c_str(), 0600), 0);
  offline_test::exec_sql_file(db / "ProjectIndex.db",
                              "ALTER TABLE assets RENAME TO assets_rows; CREATE VIEW assets AS WITH RECURSIVE again(n) AS "
                              "(SELECT 1 UNION ALL SELECT n + 1 FROM again) SELECT t.* FROM again CROSS JOIN assets_rows t;");
  proxy_session& session = start();

  session.send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                {"params", {{"name", "cppreflect_query"}, {"arguments", {{"action", "get_uclass"}, {"class_name", "APawn"}}}}}});
  session.send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"},
                {"params", {{"name", "project_query"}, {"arguments", {{"action", "find_by_type"}, {"asset_class", "Nope"}}}}}});
  session.send({{"jsonrpc", "2.0"}, {"id", 3}, {"method", "ping"}});
  const auto pong = session.reply_line(3);
  ASSERT_TRUE(pong) << log();
  EXPECT_EQ(nlohmann::json::parse(*pong)["result"], nlohmann::json::object());

  const auto piped = session.reply_line(1);
  ASSERT_TRUE(piped) << log();
  const nlohmann::json piped_result = nlohmann::json::parse(*piped)["result"];
  EXPECT_EQ(piped_result["isError"], true);
  if (proxy_under_wine()) {
    // Windows has no FIFOs in the file system: Wine shows the Windows build no file at that name.
    EXPECT_EQ(piped_result["structuredContent"]["error"].get<std::string>().rfind("Offline index not found: ", 0), 0u)
        << piped_result.dump();
  } else {
    EXPECT_EQ(piped_result["structuredContent"]["error"],
              "Failed to open database: " + (db / "EngineSource.db").string() + " \xE2\x80\x94 it is not a regular file");
  }
  const auto endless = session.reply_line(2);
  ASSERT_TRUE(endless) << log();
  const nlohmann::json endless_result = nlohmann::json::parse(*endless)["result"];
  EXPECT_EQ(endless_result["isError"], true);
  EXPECT_EQ(endless_result["structuredContent"]["error"], tq::query_timed_out_text);
}

// Calls that would hold the proxy with what they read: a source file of nothing but line feeds read
// to its last line, and a project index whose every row is a large value. Each is answered, and a
// ping sent right behind them is answered after them.
TEST_F(offline_query_test, reads_that_would_hold_much_are_bounded) {
  const std::filesystem::path feeds = root.path() / "UE5" / "Engine" / "Source" / "Runtime" / "Core" / "Private" / "Feeds.cpp";
  std::ofstream(feeds, std::ios::binary) << std::string(std::size_t{4} << 20, '\n');
  offline_test::exec_sql_file(db / "ProjectIndex.db",
                              "ALTER TABLE assets RENAME TO assets_rows; CREATE VIEW assets AS WITH RECURSIVE n(i) AS "
                              "(SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) SELECT a.id, a.package_path, "
                              "a.asset_name, a.asset_class, a.module_name, hex(zeroblob(1500000)) AS description "
                              "FROM n CROSS JOIN assets_rows a;");
  proxy_session& session = start();

  send_tool_call(session, 1, "source_query",
                 {{"action", "read_file"},
                  {"params", {{"file_path", feeds.string()}, {"start_line", 1}, {"end_line", 2147483647}}}});
  send_tool_call(session, 2, "project_query", {{"action", "find_by_type"}, {"asset_class", "StaticMesh"}, {"limit", 1000}});
  expect_ping_answered(session, 3);

  const nlohmann::json read_result = awaited_result(session, 1);
  EXPECT_EQ(read_result["isError"], false) << read_result.dump().substr(0, 300);
  const std::string text = read_result["content"][0]["text"];
  EXPECT_EQ(text.rfind("--- Engine/Source/Runtime/Core/Private/Feeds.cpp (lines 1-2147483647) ---\n    1 | \n    2 | \n", 0), 0u)
      << text.substr(0, 200);
  EXPECT_NE(text.find("[truncated: source text is capped at 512 KiB per call; ask for fewer lines]"), std::string::npos);

  const nlohmann::json rows_result = awaited_result(session, 2);
  EXPECT_EQ(rows_result["isError"], true);
  // 64 MiB of rows are made before the budget refuses them; a slow machine may meet the deadline
  // first, which bounds the call as well.
  const std::string error = rows_result["structuredContent"].value("error", "");
  EXPECT_TRUE(error == tq::query_too_large_text || error == tq::query_timed_out_text) << error;
}

}  // namespace
}  // namespace e2e
