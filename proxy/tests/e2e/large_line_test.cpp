// A line of megabytes through the proxy: the call reaches the editor whole, the editor's answer of
// megabytes comes back whole, and a message written right behind the line in the same write is
// answered after it.

#include "proxy_fixture.h"

namespace e2e {
namespace {

class large_line_test : public proxy_test {};

// Text of `size` bytes from base64's alphabet, as an image or a sound travels in a call.
std::string base64_like(std::size_t size) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text(size, 'A');
  for (std::size_t i = 0; i < size; ++i) text[i] = alphabet[(i * 37 + i / 4096) % 64];
  return text;
}

TEST_F(large_line_test, large_call_and_the_message_behind_it_are_both_answered_in_order) {
  running_editor& editor = add_editor("Alpha");
  proxy_session& session = start();
  const std::string data = base64_like(std::size_t{4} << 20);
  const nlohmann::json call = {{"jsonrpc", "2.0"},
                               {"id", 1},
                               {"method", "tools/call"},
                               {"params", {{"name", "dravik_status"}, {"arguments", {{"data", data}, {"then", "the end"}}}}}};
  const nlohmann::json ping = {{"jsonrpc", "2.0"}, {"id", 2}, {"method", "ping"}};
  // One write: the ping comes in with the last bytes of the call.
  session.send_raw(call.dump() + "\n" + ping.dump() + "\n");

  const auto call_reply = session.reply_line(1);
  ASSERT_TRUE(call_reply) << log();
  for (const std::string& kept : session.kept()) {
    EXPECT_EQ(kept.find("\"result\""), std::string::npos) << "answered before the call: " << kept;
  }
  EXPECT_EQ(awaited_result(session, 2), nlohmann::json::object());

  // The editor got the call as the client wrote it, and its answer (which echoes the arguments)
  // came back whole.
  const auto received = editor.server.rpc_requests("tools/call");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].body, call.dump());
  const nlohmann::json reply = nlohmann::json::parse(*call_reply);
  EXPECT_EQ(reply["result"].value("isError", true), false);
  const nlohmann::json echoed = nlohmann::json::parse(first_text(reply), nullptr, false);
  ASSERT_TRUE(echoed.is_object()) << first_text(reply).substr(0, 200);
  EXPECT_EQ(echoed["arguments"], call["params"]["arguments"]);
}

}  // namespace
}  // namespace e2e
