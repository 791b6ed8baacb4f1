// Start-up, the command line and what the message loop does with every kind of input line, with no
// editor running.

#include "proxy_fixture.h"

#include <fstream>
#include <regex>

namespace e2e {
namespace {

// The reply metadata of a stateless request; a plain ping's result is empty, as session-based clients
// require.
const std::string ping_meta =
    R"("_meta":{"editor_status":"offline","dev.dravik/editor_status":"offline",)"
    R"("io.modelcontextprotocol/serverInfo":{"name":"dravik-proxy","version":"1.2.0"}})";
// These are object members without enclosing braces, so a test can splice them into the text it
// expects of a result. Replies are compared as text, so member order and spacing count. Building
// on ping_meta works because objects in one source file are initialized in the order of their
// definitions.
const std::string no_project_meta = ping_meta + R"(,"resultType":"complete")";

class startup_test : public proxy_test {};

// Binary mode keeps the bytes as they are on disk, so the size read matches file_size, which
// throws if the path does not exist and so fails the calling test.
std::string read_binary(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(std::filesystem::file_size(path), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

TEST_F(startup_test, version_prints_one_json_line_and_exits) {
  // Both captures take exactly 16 lowercase hex digits. The raw string needs its own delimiter,
  // re, because the pattern itself contains a closing parenthesis followed by a quote.
  static const std::regex line(
      R"re(\{"name":"dravik_proxy","source_hash":"([0-9a-f]{16})","marker":"DRAVIK_PROXY_SOURCE_HASH=([0-9a-f]{16})"\})re");
  // The second argument list shows that whatever follows --version is ignored.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"--version", "--whatever"}}) {
    proxy_session& session = start(args);
    auto first = session.next_line(reply_wait);
    ASSERT_TRUE(first) << log();
    // The line leaves before standard output turns binary, so Windows ends it with CR LF.
    if (proxy_under_wine()) {
      // The reader strips only the line feed, so the carriage return is still there. It has to go
      // before regex_match, which must match the whole string.
      ASSERT_TRUE(first->ends_with('\r')) << *first;
      first->pop_back();
    }
    std::smatch match;
    ASSERT_TRUE(std::regex_match(*first, match, line)) << *first;
    EXPECT_EQ(match[1].str(), match[2].str());
    EXPECT_EQ(session.process().wait_exit(reply_wait), std::optional<int>(0));
    // The process has already exited, so no waiting is needed to see that a second line never
    // came. The next check covers output that ended without a line feed.
    EXPECT_FALSE(session.next_line(std::chrono::milliseconds(0)));
    EXPECT_EQ(session.process().unterminated_output(), "");
    // The marker is kept whole in the program, so the hash can be read from the file itself.
    EXPECT_NE(read_binary(proxy_executable()).find("DRAVIK_PROXY_SOURCE_HASH=" + match[1].str()), std::string::npos);
  }
}

// The option is case-sensitive and counts only in first place. Answering a ping proves that the
// proxy entered its normal message loop instead of printing the version.
TEST_F(startup_test, version_only_as_exact_first_argument) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--VERSION"}, {"serve", "--version"}}) {
    proxy_session& session = start(args);
    auto reply = session.call_line(1, "ping");
    ASSERT_TRUE(reply) << log();
    EXPECT_EQ(*reply, R"({"id":1,"jsonrpc":"2.0","result":{}})");
    ASSERT_EQ(session.finish(), std::optional<int>(0));
  }
}

TEST_F(startup_test, bad_timeout_warns_even_for_version) {
  // The variable must be set before start, because the environment is handed over when the process
  // is launched. The trailing unit makes the whole value invalid: it is not read as 30, and the
  // default of 120 seconds applies.
  set_env(env, "DRAVIK_PROXY_TIMEOUT_S", "30s");
  proxy_session& session = start({"--version"});
  EXPECT_EQ(session.process().wait_exit(reply_wait), std::optional<int>(0));
  EXPECT_TRUE(session.process().wait_stderr(
      "[dravik-proxy] ignoring DRAVIK_PROXY_TIMEOUT_S='30s': expected seconds in (0, 86400]; using 120s", reply_wait))
      << log();
}

// The metadata decides the form of the result: without a declared protocol version the result is
// an empty object, with a full declaration it carries _meta and resultType.
TEST_F(startup_test, plain_ping_answers_an_empty_result_and_a_stateless_one_carries_reply_metadata) {
  proxy_session& session = start();
  EXPECT_TRUE(session.process().wait_stderr("[dravik-proxy] Started. Forwarding to http://127.0.0.1:1/mcp", reply_wait))
      << log();
  EXPECT_EQ(session.call_line(1, "ping"), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  // The id comes back with its JSON type kept, here a string, and null params are as good as none.
  EXPECT_EQ(session.call_line("p", "ping", nullptr), R"({"id":"p","jsonrpc":"2.0","result":{}})");
  // A stateless request declares both its protocol version and its client capabilities; an empty
  // capabilities object is enough.
  const nlohmann::json stateless = {{"_meta",
                                     {{"io.modelcontextprotocol/protocolVersion", "2026-07-28"},
                                      {"io.modelcontextprotocol/clientCapabilities", nlohmann::json::object()}}}};
  EXPECT_EQ(session.call_line(2, "ping", stateless), R"({"id":2,"jsonrpc":"2.0","result":{)" + no_project_meta + "}}");
}

// Every line below is followed by a ping; `expected` lists the lines that must come before its reply.
struct input_line_case {
  std::string name;
  std::string bytes; // written as they are, line feed included
  // An empty list means that the line must stay unanswered. The list is not consulted when
  // refused_with or implementer_choice is set.
  std::vector<std::string> expected;
  // Looked at only when refused_with is 0. Silence is accepted too, but a normal result is not.
  bool implementer_choice = false; // at most one JSON-RPC error reply may come
  int refused_with = 0;            // one JSON-RPC error with this code and `refused_id` must come
  // The null default stands for input whose id is absent or could not be read before the error.
  nlohmann::json refused_id = nullptr;
};

// params nested `depth` arrays deep.
std::string nested_request(const std::string& head, int depth) {
  // The head must be a message object left open after its last member, since the closing braces of
  // both params and message are added here. Depth 2 appends ,"params":{"x":[[]]}} and a line feed.
  return head + R"(,"params":{"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}}\n";
}

// Each case is sent with a ping behind it, which acts as a fence: what arrives before the ping's
// reply belongs to the case. This also proves silence without waiting for a timeout, and shows
// that the loop survived the line.
TEST_F(startup_test, every_input_line_gets_its_reply) {
  // 1 << 20 is 1,048,576 characters, so the line holding this padding is slightly longer than one
  // megabyte.
  const std::string big(1 << 20, 'x');
  const int parse_error = -32700;
  const int invalid_request = -32600;
  // A refused line is answered with the id that was read before the error. The truncated object
  // has its id 1 ahead of the break and gets it back, while 1e400 placed before id 22 leaves the
  // reply with a null id. Nesting of 98 arrays plus message and params makes 100 levels and
  // passes; 99 makes 101 and is refused. A notification nested too deep is refused as well, with a
  // null id. Raw strings do not process escapes, so their line feed is a separate literal.
  const std::vector<input_line_case> cases = {
      {"empty line", "\n", {}},
      {"carriage return only", "\r\n", {}},
      {"spaces only", "    \n", {}, false, parse_error},
      {"not json", "{not json\n", {}, false, parse_error},
      {"truncated object", R"({"jsonrpc":"2.0","id":1,"method":"ping")" "\n", {}, false, parse_error, 1},
      {"trailing text after the value", R"({"jsonrpc":"2.0","id":2,"method":"ping"} x)" "\n", {}, false, parse_error, 2},
      {"invalid utf-8 in a string", "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\",\"params\":{\"x\":\"\xff\xfe\"}}\n", {},
       false, parse_error, 3},
      {"number beyond a double", R"({"jsonrpc":"2.0","id":21,"method":"tools/call","params":{"name":"x","arguments":{"n":1e400}}})" "\n",
       {R"({"error":{"code":-32700,"message":"Parse error: number overflow parsing '1e400'"},"id":21,"jsonrpc":"2.0"})"}},
      {"number beyond a double before the id", R"({"jsonrpc":"2.0","params":[1e400],"id":22,"method":"ping"})" "\n", {},
       false, parse_error},
      {"params nested 100000 deep", nested_request(R"({"jsonrpc":"2.0","id":23,"method":"tools/call")", 100000), {},
       false, invalid_request, 23},
      {"initialize nested 100000 deep", nested_request(R"({"jsonrpc":"2.0","id":"i","method":"initialize")", 100000), {},
       false, invalid_request, "i"},
      {"notification nested 100000 deep", nested_request(R"({"jsonrpc":"2.0","method":"notifications/initialized")", 100000),
       {}, false, invalid_request},
      // The message and its params are two levels of the 100 allowed.
      {"params nested as deep as allowed", nested_request(R"({"jsonrpc":"2.0","id":24,"method":"ping")", 98),
       {R"({"id":24,"jsonrpc":"2.0","result":{}})"}},
      {"params nested one level deeper", nested_request(R"({"jsonrpc":"2.0","id":25,"method":"ping")", 99), {},
       false, invalid_request, 25},
      {"byte-order mark", "\xEF\xBB\xBF{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"ping\"}\n",
       {R"({"id":4,"jsonrpc":"2.0","result":{}})"}},
      {"carriage return and line feed", "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"ping\"}\r\n",
       {R"({"id":5,"jsonrpc":"2.0","result":{}})"}},
      {"unknown method", R"({"jsonrpc":"2.0","id":7,"method":"foo/bar"})" "\n",
       {R"({"error":{"code":-32601,"message":"Method not found: foo/bar"},"id":7,"jsonrpc":"2.0"})"}},
      {"unknown notification", R"({"jsonrpc":"2.0","method":"foo/bar"})" "\n", {}},
      {"unknown method with null id", R"({"jsonrpc":"2.0","id":null,"method":"foo/bar"})" "\n",
       {R"({"error":{"code":-32601,"message":"Method not found: foo/bar"},"id":null,"jsonrpc":"2.0"})"}},
      {"no method", R"({"jsonrpc":"2.0","id":8})" "\n",
       {R"({"error":{"code":-32601,"message":"Method not found: "},"id":8,"jsonrpc":"2.0"})"}},
      {"one megabyte line", R"({"jsonrpc":"2.0","id":9,"method":"ping","params":{"pad":")" + big + "\"}}\n",
       {R"({"id":9,"jsonrpc":"2.0","result":{}})"}},
      {"batch array", R"([{"jsonrpc":"2.0","id":10,"method":"ping"}])" "\n", {}, true},
      {"number", "42\n", {}, true},
      {"string", "\"ping\"\n", {}, true},
      {"null", "null\n", {}, true},
      {"method not a string", R"({"jsonrpc":"2.0","id":11,"method":5})" "\n", {}, true},
      {"params not an object", R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":[1]})" "\n", {}, true},
      {"tool name not a string", R"({"jsonrpc":"2.0","id":13,"method":"tools/call","params":{"name":5}})" "\n", {}, true},
  };

  // One session serves all cases, so a line that upset the proxy's state would show up in the
  // cases after it.
  proxy_session& session = start();
  // Fence ids start at 1001, well above the ids used in the table, so a case's own reply cannot be
  // taken for the fence.
  int marker = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.send_raw(c.bytes);
    const int ping_id = ++marker;
    session.send(nlohmann::json{{"jsonrpc", "2.0"}, {"id", ping_id}, {"method", "ping"}});
    std::vector<std::string> before;
    bool got_ping = false;
    // The loop ends either at the fence or when no line arrives within reply_wait, which leaves
    // got_ping false.
    while (auto line = session.next_line(reply_wait)) {
      // With exceptions turned off, text that is not JSON gives a discarded value. It fails
      // is_object and is collected like any other line, so the checks below can report it.
      const nlohmann::json message = nlohmann::json::parse(*line, nullptr, false);
      // The is_object test has to come first because value throws on anything but an object. A
      // missing id reads as null and never equals the number.
      if (message.is_object() && message.value("id", nlohmann::json()) == ping_id) {
        got_ping = true;
        break;
      }
      before.push_back(*line);
    }
    // This has to stop the test: once the fence is lost, later lines could no longer be matched to
    // their cases.
    ASSERT_TRUE(got_ping) << "the proxy stopped answering after: " << c.name << "\n" << log();
    if (c.refused_with != 0) {
      // The count must be asserted before before[0] is read, since indexing an empty vector is
      // undefined.
      ASSERT_EQ(before.size(), 1u);
      const nlohmann::json reply = nlohmann::json::parse(before[0], nullptr, false);
      // The reply is const, and operator[] on a const object needs the key to exist, so contains
      // guards the lookups below.
      ASSERT_TRUE(reply.is_object() && reply.contains("error")) << before[0];
      EXPECT_EQ(reply["error"]["code"], c.refused_with) << before[0];
      EXPECT_EQ(reply["id"], c.refused_id) << before[0];
      EXPECT_EQ(reply.value("jsonrpc", ""), "2.0");
    } else if (c.implementer_choice) {
      ASSERT_LE(before.size(), 1u);
      if (!before.empty()) {
        const nlohmann::json reply = nlohmann::json::parse(before[0], nullptr, false);
        EXPECT_TRUE(reply.is_object() && reply.contains("error") && reply.value("jsonrpc", "") == "2.0") << before[0];
      }
    } else {
      // Compares the number of lines, their order and their exact text; for a case with an empty
      // list it demands silence.
      EXPECT_EQ(before, c.expected);
    }
  }
  // Parse failures also leave a trace in the log, apart from the error replies.
  EXPECT_TRUE(logged("[dravik-proxy] Bad JSON: "));
}

// End of input completes a pending line just as a line feed would. The reply must be written
// before the process exits with status 0.
TEST_F(startup_test, last_line_without_line_feed_is_answered_then_exit) {
  proxy_session& session = start();
  session.send_raw(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  auto status = session.finish();
  EXPECT_EQ(status, std::optional<int>(0));
  // Read after the exit on purpose: output that the process wrote earlier can still be fetched
  // from the session.
  EXPECT_EQ(session.next_line(reply_wait), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  EXPECT_TRUE(logged("[dravik-proxy] stdin closed, exiting")) << log();
}

struct meta_case {
  std::string name;
  // Sent unchanged as the _meta member of a ping's params.
  nlohmann::json meta;
  std::string expected; // empty: the ping passes and gets its normal reply
};

// Either of the two protocol keys turns the metadata into a declaration that must be complete;
// other keys alone are let through. The version's value is judged before the capabilities are
// missed: 2025-06-18 without capabilities gives -32022, whereas 2026-07-28 without them gives
// -32602. Capabilities of the wrong type count as missing, and a numeric version is quoted back as
// text.
TEST_F(startup_test, per_request_metadata_is_checked_before_dispatch) {
  const std::string pv = "io.modelcontextprotocol/protocolVersion";
  const std::string caps = "io.modelcontextprotocol/clientCapabilities";
  const std::vector<meta_case> cases = {
      {"empty meta", nlohmann::json::object(), ""},
      {"own keys only", {{"com.example/trace", "abc"}}, ""},
      {"unsupported version", {{pv, "2025-06-18"}},
       R"({"error":{"code":-32022,"data":{"requested":"2025-06-18","supported":["2026-07-28"]},"message":"Unsupported protocol version: 2025-06-18"},"id":1,"jsonrpc":"2.0"})"},
      {"version as a number", {{pv, 5}},
       R"({"error":{"code":-32022,"data":{"requested":"5","supported":["2026-07-28"]},"message":"Unsupported protocol version: 5"},"id":1,"jsonrpc":"2.0"})"},
      {"capabilities without version", {{caps, nlohmann::json::object()}},
       R"({"error":{"code":-32602,"message":"Missing required _meta field: io.modelcontextprotocol/protocolVersion"},"id":1,"jsonrpc":"2.0"})"},
      {"version without capabilities", {{pv, "2026-07-28"}},
       R"({"error":{"code":-32602,"message":"Missing required _meta field: io.modelcontextprotocol/clientCapabilities"},"id":1,"jsonrpc":"2.0"})"},
      {"capabilities as an array", {{pv, "2026-07-28"}, {caps, nlohmann::json::array()}},
       R"({"error":{"code":-32602,"message":"Missing required _meta field: io.modelcontextprotocol/clientCapabilities"},"id":1,"jsonrpc":"2.0"})"},
      {"complete declaration", {{pv, "2026-07-28"}, {caps, nlohmann::json::object()}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a process of its own, which lets every expected reply use id 1.
    proxy_session& session = start();
    auto line = session.call_line(1, "ping", {{"_meta", c.meta}});
    ASSERT_TRUE(line) << log();
    if (c.expected.empty()) {
      const nlohmann::json reply = nlohmann::json::parse(*line);
      EXPECT_TRUE(reply.contains("result")) << *line;
      // Only a stateless request's empty result carries resultType.
      EXPECT_EQ(reply["result"].value("resultType", ""), c.meta.contains(pv) ? "complete" : "") << *line;
    } else {
      EXPECT_EQ(*line, c.expected);
    }
    ASSERT_EQ(session.finish(), std::optional<int>(0));
  }
}

// The same version in a request would be refused, but a notification has no id to answer to, so
// the proxy must stay silent.
TEST_F(startup_test, notification_with_bad_metadata_is_not_rejected) {
  proxy_session& session = start();
  session.send(nlohmann::json{{"jsonrpc", "2.0"},
                              {"method", "notifications/progress"},
                              {"params", {{"_meta", {{"io.modelcontextprotocol/protocolVersion", "1999-01-01"}}}}}});
  auto reply = session.call_line(2, "ping");
  ASSERT_TRUE(reply);
  // The ping was sent second, so any reply to the notification would have come first and been
  // kept. The streamed front() is evaluated only when the check fails, that is, when there is an
  // element to show.
  EXPECT_TRUE(session.kept().empty()) << session.kept().front();
}

TEST_F(startup_test, instance_folder_that_cannot_be_listed_means_no_editor) {
  // A file where the instance folder should be: listing it fails, also for root.
  write_file(local_app_data / "Dravik" / "instances", "not a folder");
  proxy_session& session = start();
  // The unreadable folder must not keep the message loop from running.
  EXPECT_EQ(session.call_line(1, "ping"), R"({"id":1,"jsonrpc":"2.0","result":{}})") << log();
  EXPECT_TRUE(logged("[dravik-proxy] Cannot read the editor instance folder (")) << log();
  EXPECT_TRUE(logged("[dravik-proxy] Started. Forwarding to http://127.0.0.1:1/mcp")) << log();
  // A tool call routes again, meets the same folder and answers that no editor runs.
  const nlohmann::json reply = session.call(2, "tools/call", {{"name", "dravik_status"}, {"arguments", nlohmann::json::object()}});
  ASSERT_TRUE(reply.contains("result")) << reply.dump();
  // The missing editor is reported as text inside a normal result, not as a JSON-RPC error.
  EXPECT_EQ(reply["result"]["content"][0]["text"], not_running_text("dravik_status"));
  // Start-up logged the message once, so the second one comes from the tool call.
  EXPECT_TRUE(logged("[dravik-proxy] Cannot read the editor instance folder (", 2)) << log();
}

struct initialize_case {
  std::string name;
  nlohmann::json params; // null: no params member
  // The version the reply must name: a known one is echoed, while an unknown, mistyped or absent
  // one gives 2025-11-25.
  std::string version;
};

TEST_F(startup_test, initialize_without_editor_is_answered_locally) {
  const std::vector<initialize_case> cases = {
      {"2025-03-26", {{"protocolVersion", "2025-03-26"}}, "2025-03-26"},
      {"2024-11-05", {{"protocolVersion", "2024-11-05"}}, "2024-11-05"},
      {"2025-06-18", {{"protocolVersion", "2025-06-18"}}, "2025-06-18"},
      {"unknown version", {{"protocolVersion", "1999-01-01"}}, "2025-11-25"},
      {"version as a number", {{"protocolVersion", 20250326}}, "2025-11-25"},
      {"no params", nullptr, "2025-11-25"},
  };
  // All cases share one session, so this also shows that initialize can be repeated and that each
  // answer depends on its own params alone.
  proxy_session& session = start();
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = session.call_line(++id, "initialize", c.params);
    ASSERT_TRUE(line) << log();
    const nlohmann::json reply = nlohmann::json::parse(*line);
    const std::string instructions = reply["result"].value("instructions", "");
    EXPECT_EQ(instructions.substr(0, instructions_prefix.size()), instructions_prefix);
    std::string shape = *line;
    // Dumping the text again gives its quoted and escaped form, as it stands in the line. Swapping
    // that for a placeholder lets the rest be compared exactly. If the form were not found,
    // replace would throw and the test would fail.
    const std::string written = nlohmann::json(instructions).dump();
    shape.replace(shape.find(written), written.size(), "\"<instructions>\"");
    EXPECT_EQ(shape, R"({"id":)" + std::to_string(id) +
                         R"(,"jsonrpc":"2.0","result":{"capabilities":{"prompts":{"listChanged":true},)"
                         R"("resources":{"listChanged":true,"subscribe":false},"tools":{"listChanged":true}},)"
                         R"("instructions":"<instructions>","protocolVersion":")" +
                         c.version + R"(","serverInfo":{"name":"dravik-proxy","version":"1.2.0"},)" + no_project_meta +
                         "}}");
  }
  // Without an id it is a notification, which nothing answers; with a null id it is answered.
  session.send(nlohmann::json{{"jsonrpc", "2.0"}, {"method", "initialize"}, {"params", {{"protocolVersion", "2025-06-18"}}}});
  session.send(nlohmann::json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"method", "initialize"}, {"params", {{"protocolVersion", "2025-06-18"}}}});
  // Only the request with the null id may produce a line. A further reply would turn up among the
  // kept lines checked at the end of the test.
  auto line = session.next_line(reply_wait);
  ASSERT_TRUE(line);
  EXPECT_EQ(nlohmann::json::parse(*line)["id"], nullptr) << *line;
  EXPECT_EQ(nlohmann::json::parse(*line)["result"]["protocolVersion"], "2025-06-18");
  EXPECT_TRUE(logged("[dravik-proxy] Initialized (editor down, using local fallback)", 2)) << log();
  // notifications/initialized gets no answer.
  session.send(nlohmann::json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  // The ping is again the fence: once it is answered, a reply to the notification would already
  // have been kept.
  ASSERT_TRUE(session.call_line(99, "ping"));
  EXPECT_TRUE(session.kept().empty());
}

TEST_F(startup_test, server_discover_without_editor) {
  proxy_session& session = start();
  const nlohmann::json reply = session.call(1, "server/discover");
  ASSERT_TRUE(reply.is_object()) << log();
  const nlohmann::json& result = reply["result"];
  // Only the stateless version is listed; the older versions that initialize accepts do not appear
  // here.
  EXPECT_EQ(result["supportedVersions"], nlohmann::json::array({"2026-07-28"}));
  // Parsed values are compared, so member order does not matter. The tasks extension comes on top
  // of the capabilities that initialize reports.
  EXPECT_EQ(result["capabilities"],
            nlohmann::json::parse(R"({"extensions":{"io.modelcontextprotocol/tasks":{}},"prompts":{"listChanged":true},)"
                                  R"("resources":{"listChanged":true,"subscribe":false},"tools":{"listChanged":true}})"));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(result.value("instructions", "").rfind(instructions_prefix, 0), 0u);
  // This concerns a direct member of the result; the server's name inside _meta, as in ping_meta,
  // is a different key.
  EXPECT_FALSE(result.contains("serverInfo"));
  EXPECT_EQ(result["ttlMs"], 0);
  EXPECT_EQ(result["cacheScope"], "private");
}

// The instructions name the skills of the plug-in folder found above the executable.
struct skills_case {
  int depth; // how many folders lie between the plug-in root and the executable's folder
  bool found;
};

TEST_F(startup_test, instructions_name_skills_of_plugin_root_above_executable) {
  const std::string skills_list =
      " (unreal-blueprints, unreal-materials, unreal-animation, unreal-niagara, unreal-mesh, unreal-audio, unreal-ui, "
      "unreal-gas, unreal-logicdriver, unreal-combograph, unreal-cpp, unreal-build, unreal-debugging, "
      "unreal-performance, unreal-project-search, unreal-python, \u2026). Claude Code auto-discovers skills from "
      "~/.claude/skills/ or <project>/.claude/skills/ \u2014 copy them there via:\n";
  // The size is in bytes: the ellipsis and the dash take three each in UTF-8, so 377 characters
  // make 381. Another execution character set would fail here, before any confusing mismatch in
  // the instructions.
  ASSERT_EQ(skills_list.size(), 381u);
  // Depth 2 puts the executable in plugin2/d0/d1, two steps below the root. Five steps up are
  // still searched and six are not, so the last two cases pin the limit from both sides.
  for (const skills_case c : {skills_case{2, true}, skills_case{5, true}, skills_case{6, false}}) {
    SCOPED_TRACE("depth " + std::to_string(c.depth));
    // Every depth has its own root, and these lie side by side, so no case can find the skills of
    // another.
    const std::filesystem::path plugin = root.path() / ("plugin" + std::to_string(c.depth));
    std::filesystem::create_directories(plugin / "Skills" / "unreal-cpp");
    write_file(plugin / "Scripts" / "install_skills.py", "print('install')\n");
    std::filesystem::path folder = plugin;
    for (int i = 0; i < c.depth; ++i) folder /= "d" + std::to_string(i);
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / proxy_executable().filename();
    std::error_code linked;
    // A hard link avoids copying the program and, unlike a symbolic link, has no target that could
    // lead back to the original folder. It can fail, for instance across volumes, and the error
    // code overload then lets the copy take over.
    std::filesystem::create_hard_link(proxy_executable(), copy, linked);
    if (linked) std::filesystem::copy_file(proxy_executable(), copy);

    // Launched directly, because here the program must run from the folder made for this case.
    child_process process(proxy_launch(copy, {}, env, working_dir));
    process.write(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})" "\n");
    auto line = process.read_line(reply_wait);
    ASSERT_TRUE(line) << process.stderr_text();
    const std::string instructions = nlohmann::json::parse(*line)["result"].value("instructions", "");
    // Expected paths are written the way the proxy itself would print them.
    const std::string installer = proxy_path_text(plugin / "Scripts" / "install_skills.py");
    if (c.found) {
      EXPECT_EQ(instructions, instructions_prefix + "\n\nDomain-specific Claude Code skills are bundled at " +
                                  proxy_path_text(plugin / "Skills") + skills_list + "  python3 " + installer + " --user\n" +
                                  "  python3 " + installer + " --project <path-to-uproject-dir>");
    } else {
      // Without a plug-in root the skills paragraph is left out entirely, with no placeholder in
      // its place.
      EXPECT_EQ(instructions, instructions_prefix);
    }
    // Closing the input is what makes the proxy leave its loop; the exit status can be awaited
    // only after that.
    process.close_stdin();
    EXPECT_EQ(proxy_exit_status(process, reply_wait), std::optional<int>(0));
  }
}

} // namespace
} // namespace e2e
