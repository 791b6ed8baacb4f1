// profile.analyze end to end: dravik_proxy as a child process answers it itself, with or without an
// editor, from the project it was given or learnt from the routed editor.

#include "proxy_fixture.h"

namespace e2e {
namespace {

// Three frames and a closing metadata row, which must not count as a fourth. The game thread
// averages (10+40+11)/3, about 20.3 ms, against about 12.3 for the GPU and 8.3 for the render
// thread, in line with the expected game_thread_bound. Tick gives the hot stat: mean (1+2+3)/3 =
// 2, maximum 3.
const std::string capture_text = "FrameTime,GameThreadTime,RenderThreadTime,GPUTime,Events,Tick\r\n"
                                 "16,10,8,12,,1\r\n"
                                 "95,40,9,13,Load Map,2\r\n"
                                 "17,11,8,12,,3\r\n"
                                 "[HasHeaderRowAtEnd],1\r\n";

// Has no SetUp of its own: the tests differ in how the proxy comes to know its project, so each
// lays out its files, environment and editor before start().
class profile_analyze_test : public proxy_test {
protected:
  nlohmann::json analyze(proxy_session& session, int id, const nlohmann::json& arguments) {
    const nlohmann::json reply = session.call(id, "tools/call", {{"name", "profile.analyze"}, {"arguments", arguments}});
    EXPECT_TRUE(reply.contains("result")) << reply.dump() << "\n" << log();
    if (!reply.contains("result")) return nlohmann::json::object();
    // A copy, so that the two fields can be taken out and the rest compared as a whole with
    // tool_error_result(). Erasing a key that isn't there does nothing.
    nlohmann::json result = reply["result"];
    result.erase("_meta"); // the proxy's reply metadata, checked elsewhere
    result.erase("resultType");
    return result;
  }
};

TEST_F(profile_analyze_test, analyses_the_newest_capture_without_an_editor) {
  const std::filesystem::path project = add_project_file("Game/Game.uproject");
  const std::filesystem::path profiling = work / "Game" / "Saved" / "Profiling";
  write_file(profiling / "pie_1.csv", "FrameTime\n1\n");
  write_file(profiling / "pie_2.csv", capture_text);
  // Two files written back to back can get the same time. Moving pie_1.csv an hour back makes
  // pie_2.csv the newest beyond doubt.
  std::filesystem::last_write_time(profiling / "pie_1.csv",
                                   std::filesystem::last_write_time(profiling / "pie_2.csv") - std::chrono::hours(1));
  set_env(env, "DRAVIK_UPROJECT", project.string());
  // The relative csv_path further down is resolved against this folder.
  working_dir = work / "Game";
  proxy_session& session = start();

  const nlohmann::json list = session.call(1, "tools/list");
  // Stays null if the tool isn't listed, which the is_object() check then catches.
  nlohmann::json entry;
  for (const auto& tool : list["result"]["tools"])
    if (tool["name"] == "profile.analyze") entry = tool;
  ASSERT_TRUE(entry.is_object()) << list.dump();
  EXPECT_EQ(entry["annotations"]["readOnlyHint"], true);
  EXPECT_EQ(entry["inputSchema"]["properties"]["top_n"]["type"], "integer");

  const nlohmann::json newest = analyze(session, 2, nlohmann::json::object());
  EXPECT_EQ(newest["isError"], false) << newest.dump();
  const nlohmann::json& result = newest["structuredContent"];
  EXPECT_EQ(result["csv_path"], (profiling / "pie_2.csv").string());
  EXPECT_EQ(result["status"], "ok");
  EXPECT_EQ(result["frame_count"], 3);
  EXPECT_EQ(result["bound"]["verdict"], "game_thread_bound");
  // frame_index counts from 0, so the 95 ms frame in the second row is frame 1.
  EXPECT_EQ(result["hitches"]["worst"], nlohmann::json::parse(R"([{"events":"Load Map","frame_index":1,"frame_time_ms":95.0}])"));
  EXPECT_EQ(result["hot_stats"], nlohmann::json::parse(R"([{"max_ms":3.0,"mean_ms":2.0,"stat":"Tick"}])"));
  EXPECT_EQ(nlohmann::json::parse(first_text({{"result", newest}})), result);

  // A relative csv_path against the proxy's working folder; a path outside the project is refused
  // before anything is read.
  const nlohmann::json chosen = analyze(session, 3, {{"csv_path", "Saved/Profiling/pie_1.csv"}, {"top_n", 2.9}});
  // The relative path comes back absolute, and the single frame shows that the older file was
  // read. The fractional top_n of 2.9 is accepted although the schema says integer.
  EXPECT_EQ(chosen["structuredContent"]["csv_path"], (profiling / "pie_1.csv").string());
  EXPECT_EQ(chosen["structuredContent"]["frame_count"], 1);
  // The content is a valid capture, so only its place outside the project can be the reason for
  // the refusal.
  write_file(root.path() / "outside.csv", capture_text);
  const nlohmann::json refused = analyze(session, 4, {{"csv_path", (root.path() / "outside.csv").string()}});
  EXPECT_EQ(refused, tool_error_result("Refused csv_path '" + (root.path() / "outside.csv").string() +
                                       "': it lies outside the project folder '" + (work / "Game").string() +
                                       "'; only captures inside the project can be analysed."));
  // Inside the project but absent: this passes the folder check and fails at reading, with a
  // different message.
  const nlohmann::json missing = analyze(session, 5, {{"csv_path", "Saved/Profiling/pie_9.csv"}});
  EXPECT_EQ(missing, tool_error_result("Could not read csv " + (profiling / "pie_9.csv").string() + "."));
}

TEST_F(profile_analyze_test, uses_the_routed_editors_project_and_is_never_forwarded) {
  running_editor& editor = add_editor("Alpha");
  // DRAVIK_UPROJECT isn't set in this test; the capture goes into the project that the editor
  // itself reports.
  const std::filesystem::path project_dir = std::filesystem::path(editor.server.identity().uproject_path).parent_path();
  write_file(project_dir / "Saved" / "Profiling" / "pie_run.csv", capture_text);
  proxy_session& session = start();

  // With a threshold of 0 the frames of 16, 95 and 17 ms all count as hitches, hence 3, and the
  // basis is reported as explicit because the caller gave the value.
  const nlohmann::json reply = analyze(session, 1, {{"hitch_ms", 0}});
  EXPECT_EQ(reply["isError"], false) << reply.dump() << "\n" << log();
  EXPECT_EQ(reply["structuredContent"]["csv_path"], (project_dir / "Saved" / "Profiling" / "pie_run.csv").string());
  EXPECT_EQ(reply["structuredContent"]["hitches"]["count"], 3);
  EXPECT_EQ(reply["structuredContent"]["hitches"]["threshold_basis"], "explicit");
  // The editor only serves to name the project; the call itself must not reach it.
  EXPECT_TRUE(editor.server.rpc_requests("tools/call").empty());
}

TEST_F(profile_analyze_test, without_a_project_it_says_how_to_name_one) {
  proxy_session& session = start();
  EXPECT_EQ(analyze(session, 1, nlohmann::json::object()),
            tool_error_result("No project known, so the newest pie_*.csv can't be located. Open the editor once so the "
                              "proxy learns the project, set DRAVIK_UPROJECT, or pass csv_path=<path-to-pie_*.csv>."));
}

// A capture with no line feed at all is refused without being held whole, and a ping sent right
// behind the call is answered after it.
TEST_F(profile_analyze_test, a_capture_without_line_feeds_is_refused) {
  const std::filesystem::path project = add_project_file("Game/Game.uproject");
  const std::filesystem::path capture = work / "Game" / "Saved" / "Profiling" / "pie_1.csv";
  // resize_file needs an existing file, so an empty one is written first and then grown. At 64 MiB
  // it is four times the 16 MiB limit on a line.
  write_file(capture, "");
  std::filesystem::resize_file(capture, std::uintmax_t{64} << 20); // 64 MiB of zero bytes
  set_env(env, "DRAVIK_UPROJECT", project.string());
  proxy_session& session = start();

  // analyze() would wait for the reply before the ping could be sent, so the call is sent and
  // awaited in separate steps, and the two metadata fields are erased here again.
  send_tool_call(session, 1, "profile.analyze", nlohmann::json::object());
  expect_ping_answered(session, 2);
  nlohmann::json result = awaited_result(session, 1);
  result.erase("_meta");
  result.erase("resultType");
  EXPECT_EQ(result, tool_error_result("Could not read csv " + capture.string() +
                                      ": line 1 is longer than 16 MiB, more than any line of a capture holds."));
}

} // namespace
} // namespace e2e
