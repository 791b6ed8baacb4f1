// tools/call: forwarding to the editor, relaying its reply with the reply metadata, the editor's
// error statuses and broken answers, time-outs, and the proxy's own call policies.

#include "proxy_fixture.h"

#include <atomic>
#include <memory>
#include <regex>

namespace e2e {
namespace {

// Runs the proxy against scripted editor servers and checks both ends of each tools/call: the line
// the client gets back, and the requests the editor recorded. A test adds its editors, installs
// reply handlers and sets environment variables, then calls start(), because the proxy is launched
// with that environment. Replies that must pass through unchanged are compared as text with
// relayed(), while the proxy's own refusals go through expect_tool_error(). The tests share the
// fixture's env, editors and proxy, so those that loop over several set-ups clear the editors and
// drop the proxy between rounds.
class tool_call_test : public proxy_test {};

// In the nlohmann initialiser, a list whose elements are all pairs beginning with a string becomes
// an object, so this gives {"name":...,"arguments":...}. The arguments are always written, even
// when empty, and no _meta is added; tests that need _meta build their params by hand.
nlohmann::json call_params(const std::string& name, const nlohmann::json& arguments) {
  return {{"name", name}, {"arguments", arguments}};
}

// The editor's reply as the client must see it: the editor's bytes, key order kept, with the
// metadata appended to the result.
std::string relayed(const std::string& editor_body, const std::string& project, const std::string& status = "online") {
  // ordered_json keeps members in the order they were read. Plain json would sort them, and the
  // text comparison in the callers would then fail for any editor reply that is not already
  // sorted.
  nlohmann::ordered_json reply = nlohmann::ordered_json::parse(editor_body);
  // A JSON-RPC error has no result to carry metadata, so the expected line is the given text
  // itself, not a re-serialised copy. Callers must therefore pass such a body already in its
  // one-line form.
  if (!reply.contains("result") || !reply["result"].is_object()) return editor_body;
  nlohmann::ordered_json& result = reply["result"];
  // Metadata the editor sent itself is kept and stays in front. Assigning to a key that already
  // exists changes its value but not its place; new keys go to the end in the order written here.
  nlohmann::ordered_json meta = result.contains("_meta") ? result["_meta"] : nlohmann::ordered_json::object();
  meta["editor_status"] = status;
  meta["project_name"] = project;
  meta["dev.dravik/editor_status"] = status;
  meta["dev.dravik/project_name"] = project;
  meta["io.modelcontextprotocol/serverInfo"] = {{"name", "dravik-proxy"}, {"version", "1.2.0"}};
  result["_meta"] = meta;
  // Comes after _meta on purpose: the result is compared as text, so the order of these two
  // additions matters. A resultType from the editor is left as it is.
  if (!result.contains("resultType")) result["resultType"] = "complete";
  // dump() without an indent writes a single line and leaves non-ASCII characters as UTF-8, so a
  // pretty-printed editor body ends up in the same form as a compact one.
  return reply.dump();
}

// A tool error as the client must see it, apart from the editor status, which a health probe may
// change at any moment.
void expect_tool_error(const nlohmann::json& reply, const std::string& text, const std::string& project = "") {
  // A failed ASSERT returns from this helper only; the test that called it carries on with its
  // next statement.
  ASSERT_TRUE(reply.is_object() && reply.contains("result")) << reply.dump();
  nlohmann::json result = reply["result"];
  // Copied before the erase below, so that the rest of the result can be compared as a whole. On a
  // result without _meta, operator[] adds a null member, which the erase removes again; a project
  // check would then throw, since value() needs an object.
  const nlohmann::json meta = result["_meta"];
  result.erase("_meta");
  nlohmann::json expected = tool_error_result(text);
  expected["resultType"] = "complete";
  EXPECT_EQ(result, expected) << "got text: " << first_text(reply);
  // An empty project means that the project name is not checked, which suits replies given when no
  // editor was found or where the name is not the point of the test.
  if (!project.empty()) {
    EXPECT_EQ(meta.value("project_name", ""), project);
  }
}

// Follows one call through the proxy in both directions, then uses a second call and a health
// probe to show that the session id is the same on every kind of request.
TEST_F(tool_call_test, forwarded_call_is_relayed_with_reply_metadata) {
  running_editor& editor = add_editor("Alpha");
  // Unusual key order, non-ASCII text and structured content must pass untouched.
  const std::string editor_body =
      "{\"result\":{\"isError\":false,\"content\":[{\"text\":\"R\xC3\xA9sum\xC3\xA9 \xE2\x80\x94 ok\",\"type\":\"text\"}],"
      "\"structuredContent\":{\"z\":1,\"a\":[]}},\"jsonrpc\":\"2.0\",\"id\":11}";
  // Only dravik_status gets the fixed body. Other tools fall through to the default reply, which
  // the mesh_query call further down needs in order to read the session id out of its answer.
  editor.server.on("tools/call", [&](const nlohmann::json& message, const http_request_record& request) {
    if (message["params"]["name"] != "dravik_status") return editor.server.default_rpc_reply(message, request);
    http_reply reply;
    reply.body = editor_body;
    return reply;
  });
  proxy_session& session = start();
  // The request id must be 11 because the fixed editor body carries that id. call_line gives the
  // raw line, so a change in key order or in the encoding of the accented text shows up here,
  // where a parsed comparison would miss a change of order.
  EXPECT_EQ(session.call_line(11, "tools/call", call_params("dravik_status", {{"verbose", true}})),
            relayed(editor_body, "Alpha"));

  auto calls = editor.server.rpc_requests("tools/call");
  // Exactly one request: the proxy neither dropped the call nor sent it twice. It is an ASSERT
  // because calls[0] is read next.
  ASSERT_EQ(calls.size(), 1u);
  const http_request_record& call = calls[0];
  EXPECT_EQ(call.method, "POST");
  EXPECT_EQ(call.target, "/mcp");
  EXPECT_EQ(call.version, "HTTP/1.1");
  // Members stand in alphabetical order at each level, the order in which nlohmann::json writes an
  // object.
  EXPECT_EQ(call.body, R"({"id":11,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"verbose":true},"name":"dravik_status"}})");
  std::vector<std::string> header_names;
  // The names are collected in order and compared as one list, so an added, missing or moved
  // header fails the test, not just a wrong value.
  for (const auto& header : call.headers) header_names.push_back(header.first);
  // No "Connection: close": the proxy keeps its connection to the editor for the next request.
  EXPECT_EQ(header_names, (std::vector<std::string>{"Host", "User-Agent", "Content-Type", "Content-Length",
                                                    "X-Tessaron-Session"}));
  EXPECT_EQ(call.header("Host"), "127.0.0.1:" + std::to_string(editor.server.port()));
  EXPECT_EQ(call.header("User-Agent"), "TessaronProxy/1.1");
  EXPECT_EQ(call.header("Content-Type"), "application/json");
  EXPECT_EQ(call.header("Content-Length"), std::to_string(call.body.size()));
  EXPECT_EQ(call.header("Connection"), std::nullopt);
  const std::string session_id = call.header("X-Tessaron-Session").value_or("");
  // regex_match must cover the whole id: two groups of lower-case hex digits of any length, then
  // exactly 16 upper-case ones. For example, 1a2f-0c9-00000000DEADBEEF matches, but the same id
  // with a lower-case last group does not.
  EXPECT_TRUE(std::regex_match(session_id, std::regex("[0-9a-f]+-[0-9a-f]+-[0-9A-F]{16}"))) << session_id;

  // The session id stays the same for the life of the proxy, and reaches the editor's tool.
  const nlohmann::json second = session.call(12, "tools/call", call_params("mesh_query", {{"action", "list"}}));
  // The tool's text is itself a JSON document inside the reply, hence the second parse.
  const nlohmann::json action_result = nlohmann::json::parse(first_text(second), nullptr, false);
  EXPECT_EQ(action_result.value("_tessaron_session_id", ""), session_id) << second.dump();

  // A health probe carries the session header, a zero length and no body type.
  session.send(nlohmann::json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  // A notification has no id and gets no reply to wait for, so the test waits until the editor has
  // recorded a probe before it looks at the requests.
  ASSERT_TRUE(editor.server.wait_for("GET /health", 1, reply_wait));
  http_request_record probe;
  // Keeps overwriting probe, so the last GET on record is the one examined.
  for (const auto& record : editor.server.requests())
    if (record.method == "GET") probe = record;
  EXPECT_EQ(probe.target, "/health");
  EXPECT_EQ(probe.header("X-Tessaron-Session"), session_id);
  EXPECT_EQ(probe.header("Content-Length"), "0");
  EXPECT_FALSE(probe.header("Content-Type"));
  EXPECT_EQ(probe.header("User-Agent"), "TessaronProxy/1.1");
}

// The three MCP headers come from the request itself: the version from params._meta, the method
// from the message, and the name from the tool name or the resource URI. Calls 1 to 3 carry _meta
// and call 4 does not, which covers both sides of the rule.
TEST_F(tool_call_test, per_request_clients_get_mcp_headers) {
  running_editor& editor = add_editor("Alpha");
  proxy_session& session = start();
  const nlohmann::json meta = {{"io.modelcontextprotocol/protocolVersion", "2026-07-28"},
                               {"io.modelcontextprotocol/clientCapabilities", nlohmann::json::object()}};
  session.call(1, "tools/call", {{"name", "editor_query"}, {"arguments", {{"action", "tail_log"}}}, {"_meta", meta}});
  // If this name were copied as it stands, the line feed would end the Mcp-Name line and the rest
  // would be read as a header of its own. That is why X-Injected is looked up below as well as
  // Mcp-Name.
  session.call(2, "tools/call", {{"name", "editor_query\nX-Injected: 1"}, {"arguments", nlohmann::json::object()}, {"_meta", meta}});
  session.call(3, "resources/read", {{"uri", "dravik://guide"}, {"_meta", meta}});
  session.call(4, "tools/call", call_params("editor_query", {{"action", "get_build_status"}}));

  auto calls = editor.server.rpc_requests("tools/call");
  // Calls 1, 2 and 4 are recorded here, and the resources/read request is listed under its own
  // method. Each session.call has its reply before the next is sent, so the indices follow the
  // sending order.
  ASSERT_EQ(calls.size(), 3u) << log();
  EXPECT_EQ(calls[0].header("MCP-Protocol-Version"), "2026-07-28");
  EXPECT_EQ(calls[0].header("Mcp-Method"), "tools/call");
  EXPECT_EQ(calls[0].header("Mcp-Name"), "editor_query");
  // A name with a line feed is never put into a header.
  EXPECT_EQ(calls[1].header("MCP-Protocol-Version"), "2026-07-28");
  EXPECT_EQ(calls[1].header("Mcp-Method"), "tools/call");
  EXPECT_FALSE(calls[1].header("Mcp-Name"));
  EXPECT_FALSE(calls[1].header("X-Injected"));
  // Without request metadata only the session header is added.
  EXPECT_FALSE(calls[2].header("MCP-Protocol-Version"));
  EXPECT_FALSE(calls[2].header("Mcp-Method"));
  EXPECT_FALSE(calls[2].header("Mcp-Name"));
  auto reads = editor.server.rpc_requests("resources/read");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].header("Mcp-Method"), "resources/read");
  // A resource has no name member, so its uri takes that place in the header.
  EXPECT_EQ(reads[0].header("Mcp-Name"), "dravik://guide");
}

// unrelayable: the editor answered, but not in a form the proxy can relay; the tool may have run.
// cut_off: the editor had the call and closed the connection without an answer; the tool may have run.
enum class outcome { relayed, not_running, unrelayable, cut_off };

// One way for the editor to answer, with what the client and the log must show for it. An empty
// log_line means that the log is not checked for that case.
struct editor_answer_case {
  std::string name;
  std::function<http_reply(const std::string& body)> answer; // gets the editor's normal reply body
  outcome expected;
  std::string log_line;
};

// Each case gets a new editor and a new proxy, so a connection broken by one answer cannot affect
// the next. The proxy must pick the right one of four outcomes, because only not_running tells the
// client that the tool did not run.
TEST_F(tool_call_test, editor_statuses_and_broken_answers) {
  // Built with ordered_json so that the text has the same member order as the relayed line. The id
  // is a parameter because it has to match the request, which is 1 in this test.
  auto error_body = [](int id) {
    return nlohmann::ordered_json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32603}, {"message", "Internal error: boom"}}}}.dump();
  };
  const std::vector<editor_answer_case> cases = {
      {"500 with a JSON-RPC error", [&](const std::string&) { return http_reply::text(500, error_body(1), "application/json"); },
       outcome::relayed, "[dravik-proxy] Dravik returned HTTP 500 with a JSON-RPC reply -- relaying"},
      {"400 with a JSON-RPC error", [&](const std::string&) { return http_reply::text(400, error_body(1), "application/json"); },
       outcome::relayed, "[dravik-proxy] Dravik returned HTTP 400 with a JSON-RPC reply -- relaying"},
      {"200 with a JSON-RPC error", [&](const std::string&) { return http_reply::text(200, error_body(1), "application/json"); },
       outcome::relayed, ""},
      // Replies leave as one line each, whatever the layout of the editor's JSON.
      {"200 with pretty-printed JSON", [](const std::string& body) {
         return http_reply::text(200, nlohmann::ordered_json::parse(body).dump(2) + "\r\n", "application/json");
       }, outcome::relayed, ""},
      {"500 with a pretty-printed JSON-RPC error", [&](const std::string&) {
         return http_reply::text(500, nlohmann::ordered_json::parse(error_body(1)).dump(1, '\t'), "application/json");
       }, outcome::relayed, "[dravik-proxy] Dravik returned HTTP 500 with a JSON-RPC reply -- relaying"},
      {"200 with text that is not JSON", [](const std::string&) { return http_reply::text(200, "ok\nstill ok\n", "text/plain"); },
       outcome::unrelayable, "[dravik-proxy] Dravik answered, but its reply cannot be relayed: it is not JSON"},
      {"404 with a page", [](const std::string&) { return http_reply::text(404, "<html>Not Found</html>"); },
       outcome::not_running, "[dravik-proxy] Dravik returned HTTP 404 \u2014 not a JSON-RPC reply"},
      {"503 without a body", [](const std::string&) { return http_reply::no_content(503); },
       outcome::not_running, "[dravik-proxy] Dravik returned HTTP 503 \u2014 not a JSON-RPC reply"},
      // The editor took the request for a notification: it answered, and the tool may have run.
      {"202 to a request", [](const std::string&) { return http_reply::no_content(202); }, outcome::unrelayable, ""},
      {"chunked", [](const std::string& body) {
         http_reply reply = http_reply::text(200, body, "application/json");
         // The body is complete and valid, and only its framing is at fault from the proxy's point
         // of view. The editor did handle the call, so the outcome is unrelayable and not
         // not_running.
         reply.frame = http_reply::framing::chunked;
         return reply;
       }, outcome::unrelayable, "[dravik-proxy] HTTP parse failed (chunked transfer encoding is not supported): HTTP/1.1 200 OK"},
      {"no Content-Length, then close", [](const std::string& body) {
         http_reply reply = http_reply::text(200, body, "application/json");
         // Without a length, the end of the connection marks the end of the body, so this close
         // counts as a normal finish, unlike the one in the case with a short body.
         reply.frame = http_reply::framing::until_close;
         return reply;
       }, outcome::relayed, ""},
      {"X-Content-Length is not the length", [](const std::string& body) {
         // A parser that looked for "Content-Length: " anywhere in the head would find it inside
         // X-Content-Length and cut the body to 3 bytes. The header name has to match as a whole.
         return http_reply::raw("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Content-Length: 3\r\nConnection: close\r\n\r\n" + body);
       }, outcome::relayed, ""},
      {"lower-case header, tab and plus sign", [](const std::string& body) {
         // Header names are matched in any letter case, a tab counts as white space after the
         // colon, and a leading plus sign is accepted in the number.
         return http_reply::raw("HTTP/1.1 200 OK\r\ncontent-length:\t+" + std::to_string(body.size()) + "\r\n\r\n" + body);
       }, outcome::relayed, ""},
      {"status line without reason", [](const std::string& body) {
         // There is not even a space after the code, so the parser must not count on a third field
         // in the status line.
         return http_reply::raw("HTTP/1.1 200\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
       }, outcome::relayed, ""},
      {"body shorter than its Content-Length", [](const std::string& body) {
         http_reply reply = http_reply::text(200, body, "application/json");
         // The head promises 20 bytes more than are sent: a 100-byte body would be announced as
         // 120. The JSON itself is whole, yet the proxy must treat the reply as cut short.
         reply.declared_length = static_cast<long long>(body.size()) + 20;
         return reply;
       }, outcome::unrelayable, ""},
      {"closed before answering", [](const std::string&) { return http_reply::raw(""); },
       outcome::cut_off, "[dravik-proxy] Dravik closed its connection while it had the request -- not sending it again"},
      {"no status code", [](const std::string&) { return http_reply::raw("garbage\r\n\r\n"); },
       outcome::unrelayable, "[dravik-proxy] HTTP parse failed (malformed status line): garbage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture may still hold editors from before, and a second one would make the choice of
    // editor ambiguous.
    editors.clear();
    running_editor& editor = add_editor("Alpha");
    // Filled by the handler while the call is being served and read only after the reply line has
    // arrived. It lets the expected line be built from the very bytes the editor would normally
    // send.
    std::string normal_body;
    editor.server.on("tools/call", [&](const nlohmann::json& message, const http_request_record& request) {
      normal_body = editor.server.default_rpc_reply(message, request).body;
      return c.answer(normal_body);
    });
    proxy_session& session = start();
    auto line = session.call_line(1, "tools/call", call_params("dravik_status", nlohmann::json::object()));
    ASSERT_TRUE(line) << log();
    if (c.expected == outcome::relayed) {
      const nlohmann::json editor_reply = nlohmann::json::parse(*line);
      // An error member in the line shows which body the case sent: the fixed error or the normal
      // reply. Both are in one-line form here, even for the cases whose editor sent them
      // pretty-printed.
      const std::string sent = editor_reply.contains("error") ? error_body(1) : normal_body;
      EXPECT_EQ(*line, relayed(sent, "Alpha"));
    } else if (c.expected == outcome::unrelayable) {
      const std::string text = first_text(nlohmann::json::parse(*line));
      // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
      // The reason in the brackets differs from case to case and is left open.
      EXPECT_EQ(text.rfind("The Unreal Editor answered tool 'dravik_status', but its reply could not be relayed (", 0), 0u) << text;
      EXPECT_NE(text.find("MAY HAVE RUN"), std::string::npos) << text;
    } else if (c.expected == outcome::cut_off) {
      const std::string text = first_text(nlohmann::json::parse(*line));
      // The pid must be that of the editor that was given the call, so the user can tell which
      // process closed its connection.
      EXPECT_EQ(text.rfind("Tool 'dravik_status' was sent, but the Unreal Editor (pid " +
                               std::to_string(editor.process.pid()) + ") closed its connection during the request",
                           0),
                0u)
          << text;
      EXPECT_NE(text.find("MAY HAVE RUN"), std::string::npos) << text;
    } else {
      // Here the whole text is compared, and the project name must still be Alpha although the
      // editor counts as not running.
      expect_tool_error(nlohmann::json::parse(*line), not_running_text("dravik_status"), "Alpha");
    }
    // stderr and stdout are separate streams, so the log line may come in later than the reply;
    // the test waits for it and does not look just once.
    if (!c.log_line.empty()) {
      EXPECT_TRUE(session.process().wait_stderr(c.log_line, reply_wait)) << log();
    }
    // Nothing else was written but whole JSON lines, so the next reply is read as it should be.
    ASSERT_TRUE(session.call_line(2, "ping")) << log();
    // accept() checks the syntax without throwing, so a stray piece of an editor body among these
    // lines is reported together with its text.
    for (const std::string& kept : session.kept()) EXPECT_TRUE(nlohmann::json::accept(kept)) << kept;
    // Finished before the log is read, so that anything the proxy writes while shutting down is
    // part of the text searched below.
    ASSERT_EQ(session.finish(), std::optional<int>(0));
    const std::string text = log();
    // Reports from AddressSanitizer and its relatives carry this word. In a build that has them
    // on, a memory error during a broken answer fails the case even if the reply was right.
    EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
    // The proxy goes first, so that it never sees its editor disappear while still running.
    proxy.reset();
    editors.clear();
  }
}

// A 413 is a definite answer: the tool did not run and the editor is alive. The proxy must
// therefore say neither "not running" nor "may have run", but tell the client to send less.
TEST_F(tool_call_test, request_the_editor_refuses_as_too_large_is_reported_as_such) {
  running_editor& editor = add_editor("Alpha");
  editor.server.on("tools/call", [&](const nlohmann::json& message, const http_request_record& request) {
    // The limit applies to the whole request body. The 8192 bytes of padding alone exceed it,
    // while the later call with empty arguments stays far below.
    if (request.body.size() > 4096) return http_reply::text(413, "Request body too large", "text/plain");
    return editor.server.default_rpc_reply(message, request);
  });
  proxy_session& session = start();
  const nlohmann::json refused =
      session.call(1, "tools/call", call_params("dravik_status", {{"pad", std::string(8192, 'x')}}));
  expect_tool_error(refused,
                    "Tool 'dravik_status' was not run: the Unreal Editor refused the request as too large (HTTP 413). "
                    "Send smaller arguments or split the work over several calls.",
                    "Alpha");
  // The editor answered: it is still online, and the next call of a sane size reaches it.
  EXPECT_EQ(refused["result"]["_meta"].value("editor_status", ""), "online") << refused.dump();
  EXPECT_TRUE(logged("[dravik-proxy] Dravik returned HTTP 413 \u2014 the request of ")) << log();
  const nlohmann::json served = session.call(2, "tools/call", call_params("dravik_status", nlohmann::json::object()));
  // The default of true makes a reply without isError count as a failure, so the member has to be
  // present and false.
  EXPECT_FALSE(served["result"].value("isError", true)) << served.dump();
  // One refused call and one served call: the refused request was not sent a second time.
  EXPECT_EQ(editor.server.rpc_requests("tools/call").size(), 2u);
  // Any other forwarded request refused for its size says so too, instead of "Method not found".
  editor.server.on("custom/method", [](const nlohmann::json&, const http_request_record&) {
    return http_reply::text(413, "Request body too large", "text/plain");
  });
  const nlohmann::json other = session.call(3, "custom/method", {{"pad", std::string(8192, 'x')}});
  // -32600 is JSON-RPC's "Invalid Request"; "Method not found" would be -32601.
  EXPECT_EQ(other["error"]["code"], -32600) << other.dump();
}

// The limit is stored in two forms because the tool error and the log line write it differently: a
// limit of 0.5 appears as "0.5" in the first and as "0" in the second.
struct stall_case {
  std::string timeout; // DRAVIK_PROXY_TIMEOUT_S
  http_reply::framing frame;
  std::string within;   // as the tool error writes the limit
  std::string whole;    // as the log line writes it
};

// A live editor that stays silent must be reported as busy, with a warning that the tool may still
// be running, since sending a changing call again could carry it out twice. One round gives no
// answer at all, the other stops after the head.
TEST_F(tool_call_test, editor_that_does_not_answer_in_time_is_busy) {
  for (const stall_case& c : {stall_case{"1", http_reply::framing::stall, "1", "1"},
                             stall_case{"0.5", http_reply::framing::stall_after_head, "0.5", "0"}}) {
    SCOPED_TRACE("DRAVIK_PROXY_TIMEOUT_S=" + c.timeout);
    editors.clear();
    running_editor& editor = add_editor("Alpha");
    editor.server.on("tools/call", [&](const nlohmann::json&, const http_request_record&) {
      // Unfinished JSON with a declared length far beyond it, so whatever part of this reply is
      // sent, the proxy can never put a complete answer together and has to run into its time
      // limit.
      http_reply reply = http_reply::text(200, R"({"jsonrpc":"2.0","id":1,"res)", "application/json");
      reply.declared_length = 400;
      reply.frame = c.frame;
      return reply;
    });
    // Has to come before start(); the second round replaces the value of the first.
    set_env(env, "DRAVIK_PROXY_TIMEOUT_S", c.timeout);
    proxy_session& session = start();
    const nlohmann::json reply = session.call(1, "tools/call", call_params("dravik_status", nlohmann::json::object()));
    expect_tool_error(reply,
                      "Unreal Editor is busy (process alive, game thread blocked -- e.g. a map load, shader compile or "
                      "Live Coding). Tool 'dravik_status' did not answer within " + c.within +
                          "s and MAY STILL BE RUNNING in the editor. Check state (dravik_status, or the action's own "
                          "status/poll query) before retrying; do not blindly re-send a mutating call.");
    EXPECT_TRUE(logged("[dravik-proxy] Dravik busy -- request timed out after " + c.whole +
                         "s against a live editor process"))
        << log();
    // Lets go of the held request before the proxy is finished and the editor destroyed, so that
    // neither has to wait for a reply that will not come.
    editor.server.release_stalled();
    ASSERT_EQ(session.finish(), std::optional<int>(0));
    proxy.reset();
    editors.clear();
  }
}

// The counterpart of the busy test: the server hangs in the same way, but its process has ended.
// After the time-out it is the state of the process that decides between "busy" and "not running".
TEST_F(tool_call_test, editor_process_gone_while_call_hangs_is_not_running) {
  running_editor& editor = add_editor("Alpha");
  editor.server.on("tools/call", [](const nlohmann::json&, const http_request_record&) { return http_reply::stall(); });
  set_env(env, "DRAVIK_PROXY_TIMEOUT_S", "1");
  proxy_session& session = start();
  // Ended only after the proxy has started, while the server object lives on and still takes the
  // connection. The call therefore hangs until the limit of one second and is not refused at once.
  editor.process.end();
  expect_tool_error(session.call(1, "tools/call", call_params("dravik_status", nlohmann::json::object())),
                    not_running_text("dravik_status"));
}

// The proxy answers a repeat itself, so that an agent stuck in a loop does not keep the editor
// working. Calls count as equal when the forwarded tool name and the arguments are equal, whatever
// the order of the members.
TEST_F(tool_call_test, repeated_call_within_seconds_is_refused) {
  running_editor& editor = add_editor("Alpha");
  proxy_session& session = start();
  const auto duplicate = [](const std::string& tool) {
    return "Tool '" + tool + "' with the same arguments was just called. Reuse the previous result and answer the user "
           "instead of repeating the same call.";
  };
  EXPECT_FALSE(session.call(1, "tools/call", call_params("dravik_status", {{"a", 1}, {"b", {{"x", 1}, {"y", 2}}}}))["result"].value("isError", true));
  // Member order does not make a call different.
  expect_tool_error(session.call(2, "tools/call", call_params("dravik_status", nlohmann::json::parse(R"({"b":{"y":2,"x":1},"a":1})"))),
                    duplicate("dravik_status"));
  // The same arguments under another name are another call.
  EXPECT_FALSE(session.call(3, "tools/call", call_params("mesh_query", {{"a", 1}, {"b", {{"x", 1}, {"y", 2}}}}))["result"].value("isError", true));
  // A split tool forwards as editor_query, so a later editor_query call with the same arguments repeats it.
  session.call(4, "tools/call", call_params("editor_read_query", {{"action", "get_build_errors"}}));
  // The refusal names editor_query, the tool the client used this time, although the earlier call
  // was made under the name editor_read_query.
  expect_tool_error(session.call(5, "tools/call", call_params("editor_query", {{"action", "get_build_errors"}})),
                    duplicate("editor_query"));
  // Calls 1, 3 and 4 reached the editor; 2 and 5 were answered by the proxy.
  EXPECT_EQ(editor.server.rpc_requests("tools/call").size(), 3u);
}

// A call counts as made even if it reached no editor: the second attempt gets the repeat message
// and not the "not running" text again.
TEST_F(tool_call_test, repeated_call_without_editor_is_refused_too) {
  proxy_session& session = start();
  expect_tool_error(session.call(1, "tools/call", call_params("dravik_status", nlohmann::json::object())),
                    not_running_text("dravik_status"));
  expect_tool_error(session.call(2, "tools/call", call_params("dravik_status", nlohmann::json::object())),
                    "Tool 'dravik_status' with the same arguments was just called. Reuse the previous result and answer "
                    "the user instead of repeating the same call.");
}

// An agent reads a value, changes it and reads it back: every call runs, and the read back sees the
// change. A repeat with nothing run since is still refused; a request that is no tool call does not
// count, and a proxy-local tool that runs beside the loop counts where the client sent it.
TEST_F(tool_call_test, repeat_after_another_call_runs) {
  running_editor& editor = add_editor("Alpha");
  // The playback position of the scripted editor. The handler holds its own share, so the value
  // lives as long as the handler does, and it is atomic because requests are served while the test
  // body is running.
  const auto frame = std::make_shared<std::atomic<int>>(0);
  editor.server.on("tools/call", [&editor, frame](const nlohmann::json& message, const http_request_record& request) {
    if (message["params"]["name"] != "sequencer_query") return editor.server.default_rpc_reply(message, request);
    const nlohmann::json& arguments = message["params"]["arguments"];
    // Only the set action changes the position, but both actions report it, so the reply to the
    // set call already shows the new frame.
    if (arguments["action"] == "set_playback_position") frame->store(arguments["frame"].get<int>());
    const nlohmann::json text = {{"frame", frame->load()}};
    http_reply reply;
    reply.body = nlohmann::json{{"jsonrpc", "2.0"},
                                {"id", message["id"]},
                                {"result", {{"content", {{{"type", "text"}, {"text", text.dump()}}}}, {"isError", false}}}}
                     .dump();
    return reply;
  });
  proxy_session& session = start();
  const nlohmann::json get = call_params("sequencer_query", {{"action", "get_playback_position"}});
  const std::string repeat =
      "Tool 'sequencer_query' with the same arguments was just called. Reuse the previous result and answer the user "
      "instead of repeating the same call.";

  // Trace of the first calls: 1 reads frame 0, 2 sets it to 40, and 3 has the same arguments as 1
  // but runs, because 2 came between them, and reads 40. Call 4 directly follows its equal and is
  // refused.
  EXPECT_EQ(first_text(session.call(1, "tools/call", get)), R"({"frame":0})");
  EXPECT_EQ(first_text(session.call(2, "tools/call", call_params("sequencer_query", {{"action", "set_playback_position"}, {"frame", 40}}))),
            R"({"frame":40})");
  EXPECT_EQ(first_text(session.call(3, "tools/call", get)), R"({"frame":40})");
  expect_tool_error(session.call(4, "tools/call", get), repeat);
  ASSERT_FALSE(session.call(5, "ping").is_discarded());
  ASSERT_FALSE(session.call(6, "tools/list").is_discarded());
  // Neither ping nor tools/list is a tool call, so call 3 is still the last one that ran and this
  // counts as a repeat of it.
  expect_tool_error(session.call(7, "tools/call", get), repeat);
  // Answered by the proxy's background worker; whatever it says, it ran.
  ASSERT_FALSE(session.call(8, "tools/call", call_params("pak.inspect", nlohmann::json::object())).is_discarded());
  EXPECT_EQ(first_text(session.call(9, "tools/call", get)), R"({"frame":40})");
  // Sent without waiting: the worker's call counts where the client sent it, and only there, however
  // late the worker runs it.
  session.send({{"jsonrpc", "2.0"}, {"id", 10}, {"method", "tools/call"}, {"params", call_params("pak.inspect", nlohmann::json::object())}});
  // Request 11 comes after the pak.inspect call and has to run; 12 follows 11 with nothing in
  // between and is refused. If the worker's call were counted when it is run, a late worker could
  // let 12 through as well.
  session.send({{"jsonrpc", "2.0"}, {"id", 11}, {"method", "tools/call"}, {"params", get}});
  session.send({{"jsonrpc", "2.0"}, {"id", 12}, {"method", "tools/call"}, {"params", get}});
  // The three replies may arrive in any order, so each is picked out by its id.
  const std::optional<std::string> after_worker_call = session.reply_line(11);
  const std::optional<std::string> repeated = session.reply_line(12);
  ASSERT_TRUE(after_worker_call && repeated && session.reply_line(10)) << log();
  EXPECT_EQ(first_text(nlohmann::json::parse(*after_worker_call)), R"({"frame":40})");
  expect_tool_error(nlohmann::json::parse(*repeated), repeat);

  // What the editor received is the final proof: requests 1, 2, 3, 9 and 11, in that order. The
  // refused ones, 4, 7 and 12, are absent, and so are the pak.inspect calls, which the proxy
  // handled itself.
  std::vector<nlohmann::json> sent;
  for (const auto& record : editor.server.rpc_requests("tools/call")) sent.push_back(record.json()["params"]["arguments"]);
  EXPECT_EQ(sent, (std::vector<nlohmann::json>{{{"action", "get_playback_position"}},
                                               {{"action", "set_playback_position"}, {"frame", 40}},
                                               {{"action", "get_playback_position"}},
                                               {{"action", "get_playback_position"}},
                                               {{"action", "get_playback_position"}}}))
      << log();
}

// One call and what the proxy's policy makes of it. forwarded_as defaults to editor_query because
// the split tools are passed on under that name; cases for other tools have to give their own.
struct policy_case {
  std::string tool;
  nlohmann::json arguments;
  std::string refusal; // empty: forwarded
  std::string forwarded_as = "editor_query";
};

// Sends the cases one after the other and compares the editor's request count before and after
// each. Two forwarded cases in a row must differ in arguments or forwarded name, or the second
// would be refused as a repeat. Ids start from 1 on each call of this helper.
void run_policy_cases(proxy_session& session, running_editor& editor, const std::vector<policy_case>& cases) {
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments.dump());
    const std::size_t before = editor.server.rpc_requests("tools/call").size();
    const nlohmann::json reply = session.call(++id, "tools/call", call_params(c.tool, c.arguments));
    const auto calls = editor.server.rpc_requests("tools/call");
    if (c.refusal.empty()) {
      // A failure here ends the helper and skips the remaining cases, because calls.back() would
      // then belong to an earlier case or not exist at all.
      ASSERT_EQ(calls.size(), before + 1);
      const nlohmann::json sent = calls.back().json();
      EXPECT_EQ(sent["params"]["name"], c.forwarded_as);
      // Trimming and case folding serve only the policy check: an action such as Get_Build_Status
      // must reach the editor exactly as the client wrote it.
      EXPECT_EQ(sent["params"]["arguments"], c.arguments);
      EXPECT_EQ(reply["result"].value("isError", true), false) << reply.dump();
    } else {
      // An unchanged count shows that the call was stopped in the proxy and not refused by the
      // editor.
      EXPECT_EQ(calls.size(), before);
      expect_tool_error(reply, c.refusal);
    }
  }
}

// In split mode the read tool refuses build actions, the build tool takes nothing else, and the
// generic tool lets only the other actions through.
TEST_F(tool_call_test, split_tools_check_their_actions) {
  running_editor& editor = add_editor("Alpha");
  set_env(env, "DRAVIK_SPLIT_EDITOR_QUERY", "1");
  proxy_session& session = start();
  // " Trigger_Build " is recognised despite its spaces and capitals, but the message quotes it as
  // it was sent. A missing, an empty and a non-string action all get the same "requires an
  // 'action'" answer.
  run_policy_cases(session, editor, {
      {"editor_read_query", {{"action", " Trigger_Build "}},
       "Tool 'editor_read_query' is read-only. Use the build-capable editor-open preset if you intentionally want ' Trigger_Build '."},
      {"editor_build_query", {{"action", "get_build_status"}},
       "Tool 'editor_build_query' only supports build actions (live_compile, trigger_build). Use 'editor_read_query' for diagnostics and logs."},
      {"editor_read_query", nlohmann::json::object(), "Tool 'editor_read_query' requires an 'action' string argument."},
      {"editor_build_query", {{"action", ""}}, "Tool 'editor_build_query' requires an 'action' string argument."},
      {"editor_build_query", {{"action", 5}}, "Tool 'editor_build_query' requires an 'action' string argument."},
      {"editor_query", {{"action", "trigger_build"}},
       "Generic 'editor_query' is not available in split-editor mode for build actions. Use 'editor_build_query' from the build-capable preset for 'trigger_build'."},
      {"editor_read_query", {{"action", "get_build_errors"}}, ""},
      {"editor_build_query", {{"action", "live_compile"}}, ""},
      {"editor_query", {{"action", "tail_log"}}, ""},
  });
}

// The same call is refused when DRAVIK_SPLIT_EDITOR_QUERY is set, so this pins down that the
// restriction belongs to that mode alone.
TEST_F(tool_call_test, build_action_through_editor_query_without_split_mode_is_forwarded) {
  running_editor& editor = add_editor("Alpha");
  proxy_session& session = start();
  run_policy_cases(session, editor, {{"editor_query", {{"action", "trigger_build"}}, ""}});
}

// The list applies to the editor tools under their split names too, even without split mode, but
// not to other tools: mesh_query may use an action of the same name.
TEST_F(tool_call_test, deny_list_blocks_editor_actions) {
  running_editor& editor = add_editor("Alpha");
  // Spaces, capitals and the trailing comma are deliberate. Entries are compared trimmed and
  // without regard to case, so " Trigger_Build " in the list stops trigger_build, and the empty
  // last entry must not block tail_log.
  set_env(env, "DRAVIK_EDITOR_ACTION_DENYLIST", " Trigger_Build ,live_compile,");
  proxy_session& session = start();
  // The action is quoted as the client sent it, including the capitals and the trailing space of
  // "LIVE_COMPILE ".
  const auto denied = [](const std::string& action) {
    return "Dravik editor action '" + action + "' is blocked by this preset. Use the build-capable editor-open preset "
           "when you intentionally want compile or build actions.";
  };
  run_policy_cases(session, editor, {
      {"editor_query", {{"action", "trigger_build"}}, denied("trigger_build")},
      {"editor_query", {{"action", "LIVE_COMPILE "}}, denied("LIVE_COMPILE ")},
      {"editor_build_query", {{"action", "live_compile"}}, denied("live_compile")},
      {"editor_query", {{"action", "tail_log"}}, ""},
      {"mesh_query", {{"action", "trigger_build"}}, "", "mesh_query"},
  });
}

// With an allow list, an editor action that is not on it is refused, while tools outside the
// editor family, such as dravik_status and mesh_query, pass unchecked.
TEST_F(tool_call_test, allow_list_admits_only_its_editor_actions) {
  running_editor& editor = add_editor("Alpha");
  set_env(env, "DRAVIK_EDITOR_ACTION_ALLOWLIST", "get_build_status,tail_log");
  // tail_log stands on both lists to show which one wins: it is refused, and with the deny list's
  // message. trigger_build is on neither list and gets the allow list's message, so the two
  // reasons can be told apart.
  set_env(env, "DRAVIK_EDITOR_ACTION_DENYLIST", "tail_log");
  proxy_session& session = start();
  run_policy_cases(session, editor, {
      {"editor_query", {{"action", "trigger_build"}},
       "Dravik editor action 'trigger_build' is blocked by this preset. Switch to the build-capable editor-open preset "
       "if you want mutating editor actions."},
      {"editor_query", {{"action", "tail_log"}},
       "Dravik editor action 'tail_log' is blocked by this preset. Use the build-capable editor-open preset when you "
       "intentionally want compile or build actions."},
      {"editor_query", {{"action", "Get_Build_Status"}}, ""},
      {"dravik_status", nlohmann::json::object(), "", "dravik_status"},
      {"mesh_query", {{"action", "tail_log"}}, "", "mesh_query"},
  });
}

// The params are kept as raw text, because the letter case of the keys is the very thing under
// test. method_key does the same for the method member.
struct spelling_case {
  std::string params;  // the params member as written, in any letter case
  std::string refusal; // a tool error beginning so; empty: reaches the editor
  std::string method_key = "method";
};

// A policy that looked only for the lower-case spelling would miss a denied action that the editor
// still carries out. Each denied case changes the case of at most one member; the last case
// changes several with a permitted action and must get through.
TEST_F(tool_call_test, policies_hold_however_the_members_are_spelled) {
  // The editor reads method, params, name, arguments and action in any letter case.
  running_editor& editor = add_editor("Alpha");
  set_env(env, "DRAVIK_EDITOR_ACTION_DENYLIST", "delete_actor");
  proxy_session& session = start();
  const std::string blocked =
      "Dravik editor action 'delete_actor' is blocked by this preset. Use the build-capable editor-open preset when "
      "you intentionally want compile or build actions.";
  const std::vector<spelling_case> cases = {
      {R"("params":{"name":"editor_query","arguments":{"action":"delete_actor"}})", blocked},
      {R"("params":{"name":"editor_query","arguments":{"action":"delete_actor"}})", blocked, "METHOD"},
      {R"("Params":{"name":"editor_query","arguments":{"action":"delete_actor"}})", blocked},
      {R"("params":{"NAME":"editor_query","arguments":{"action":"delete_actor"}})", blocked},
      {R"("params":{"name":"editor_query","Arguments":{"action":"delete_actor"}})", blocked},
      {R"("params":{"name":"editor_query","arguments":{"aCtIoN":"delete_actor"}})", blocked},
      {R"("PARAMS":{"Name":"editor_query","ARGUMENTS":{"Action":"tail_log"}})", ""},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method_key + " " + c.params);
    const std::size_t before = editor.server.rpc_requests("tools/call").size();
    // The line is put together by hand so that the spelling goes out as given. The second case,
    // for example, is sent as {"jsonrpc":"2.0","id":2,"METHOD":"tools/call","params":{...}}.
    session.send_line(R"({"jsonrpc":"2.0","id":)" + std::to_string(++id) + R"(,")" + c.method_key +
                      R"(":"tools/call",)" + c.params + "}");
    auto line = session.reply_line(id);
    ASSERT_TRUE(line) << log();
    const nlohmann::json reply = nlohmann::json::parse(*line);
    const auto calls = editor.server.rpc_requests("tools/call");
    if (!c.refusal.empty()) {
      expect_tool_error(reply, c.refusal);
      EXPECT_EQ(calls.size(), before);
    } else {
      ASSERT_EQ(calls.size(), before + 1);
      const nlohmann::json understood = calls.back().editor_json();
      // The pointer leads into understood, which therefore has to stay alive as long as params is
      // used.
      const nlohmann::json* params = editor_member(understood, "params");
      ASSERT_TRUE(params);
      EXPECT_EQ(*editor_member(*params, "name"), "editor_query");
      EXPECT_EQ(*editor_member(*editor_member(*params, "arguments"), "action"), "tail_log");
      EXPECT_EQ(reply["result"].value("isError", true), false) << *line;
    }
  }
  // A member spelled twice is refused: which one the editor would keep, the proxy cannot tell.
  session.send_line(R"({"jsonrpc":"2.0","id":50,"method":"tools/call","params":{"name":"editor_query",)"
                    R"("arguments":{"action":"tail_log","ACTION":"delete_actor"}}})");
  auto line = session.reply_line(50);
  ASSERT_TRUE(line) << log();
  // -32602 is JSON-RPC's "Invalid params": the doubled member lies inside params. Each of the two
  // spellings holds a different action, one permitted and one denied, so picking either would be a
  // guess.
  EXPECT_EQ(nlohmann::json::parse(*line)["error"]["code"], -32602) << *line;
  session.send_line(R"({"jsonrpc":"2.0","id":51,"method":"ping","METHOD":"tools/call","params":{"name":"editor_query",)"
                    R"("arguments":{"action":"delete_actor"}}})");
  line = session.reply_line(51);
  ASSERT_TRUE(line) << log();
  // Here the doubled member is the method itself, so the message as a whole is invalid and the
  // code is -32600. Read one way it is a harmless ping, the other way a denied tool call.
  EXPECT_EQ(nlohmann::json::parse(*line)["error"]["code"], -32600) << *line;
  // Only the tail_log case from the table above ever reached the editor; neither of the doubled
  // messages did.
  EXPECT_EQ(editor.server.rpc_requests("tools/call").size(), 1u);
}

// With two editors open, a call meant for an editor needs a choice between them. build.status is
// handled by the proxy, so it must be answered without asking for that choice.
TEST_F(tool_call_test, proxy_tools_need_no_editor_selection) {
  add_editor("Alpha");
  add_editor("Beta");
  proxy_session& session = start();
  const nlohmann::json reply = session.call(1, "tools/call", call_params("build.status", nlohmann::json::object()));
  ASSERT_TRUE(reply.contains("result")) << reply.dump();
  // The text must not begin with the message about several editors. What the tool does answer is
  // left open.
  EXPECT_NE(first_text(reply).rfind("Multiple Unreal editors", 0), 0u) << first_text(reply);
  for (auto& editor : editors) EXPECT_TRUE(editor.server.rpc_requests("tools/call").empty());
}

// No editor is added, so whatever is answered here comes from the proxy alone. Some query tools
// work offline from the database folder, and the test marks out which do and when.
TEST_F(tool_call_test, offline_query_answers_without_editor) {
  // The folder exists but holds no database, so the search cannot be expected to find anything.
  // The first check therefore asks only for an answer other than "not running".
  const std::filesystem::path db = root.path() / "db";
  std::filesystem::create_directories(db);
  set_env(env, "DRAVIK_DB_DIR", db.string());
  proxy_session& session = start();
  const nlohmann::json reply = session.call(1, "tools/call", call_params("source_query", {{"action", "search_source"}, {"query", "AActor"}}));
  ASSERT_TRUE(reply.contains("result")) << reply.dump();
  EXPECT_NE(first_text(reply), not_running_text("source_query"));
  expect_tool_error(session.call(2, "tools/call", call_params("risk_query", nlohmann::json::object())),
                    "Tool 'risk_query' requires an 'action' string argument.");
  // editor_query is not an offline namespace.
  expect_tool_error(session.call(3, "tools/call", call_params("editor_query", {{"action", "tail_log"}})),
                    not_running_text("editor_query"));
  // The sidecar turns the offline answers off.
  write_file(db / "offline_namespaces.json", R"({"enabled":false})");
  // Uses the same session, so the sidecar file has to take effect without restarting the proxy.
  // The action differs from that of call 1, so the arguments are not the same as in the earlier
  // source_query call.
  expect_tool_error(session.call(4, "tools/call", call_params("source_query", {{"action", "read_source"}})),
                    not_running_text("source_query"));
}

// The proxy also looks for its data relative to where it is installed, so the executable has to be
// run from a folder with no plug-in around it for the error message to appear.
TEST_F(tool_call_test, offline_query_without_database_folder) {
  // A copy of the proxy outside any plug-in folder, and no DRAVIK_DB_DIR.
  const std::filesystem::path copy = root.path() / "bin" / proxy_executable().filename();
  std::filesystem::create_directories(copy.parent_path());
  std::error_code linked;
  // A hard link saves copying the executable but can fail, for instance across file systems. The
  // error_code overload reports that without throwing, and the real copy is made instead.
  std::filesystem::create_hard_link(proxy_executable(), copy, linked);
  if (linked) std::filesystem::copy_file(proxy_executable(), copy);
  set_env(env, "DRAVIK_DB_DIR", "");
  // Launched directly, because a different executable has to run than in the other tests. There is
  // no session helper here, so the request is written as raw text with its own line end.
  child_process process(proxy_launch(copy, {}, env, working_dir));
  process.write(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"source_query","arguments":{"action":"search_source"}}})" "\n");
  auto line = process.read_line(reply_wait);
  ASSERT_TRUE(line) << process.stderr_text();
  expect_tool_error(nlohmann::json::parse(*line),
                    "Offline DB directory not found. Set DRAVIK_DB_DIR to the plugin's Saved/ dir (containing EngineSource.db).");
  // The end of its input is what tells the proxy to stop. It has to be closed before waiting for
  // the exit status, or the wait would run until its limit.
  process.close_stdin();
  EXPECT_EQ(proxy_exit_status(process, reply_wait), std::optional<int>(0));
}

} // namespace
} // namespace e2e
