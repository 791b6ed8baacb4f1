// The line handler of the message loop, initialize, discovery and lists, and reply metadata.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <memory>

#include "src/editor_state.h"
#include "src/health.h"
#include "src/initialize.h"
#include "src/message_loop.h"
#include "src/message_parse.h"
#include "src/reply_meta.h"
#include "src/server_methods.h"
#include "test_support.h"

namespace {

using namespace dravik_proxy;
using namespace test_support;

// Lines as a client would send them go through handle_line, and the returned reply text, the
// captured log and the messages reaching a fake editor are compared with what is expected. Some
// tests call the parts behind it directly, such as add_reply_meta, find_plugin_root or
// local_initialize_result. Set-up points the proxy at a closed port and stores the editor as
// offline; a test that needs an editor starts a fake_editor and calls use_explicit_endpoint again
// with its port. The parts share state through editor_online, settings, link_state and the held
// offline lists, so the order of steps inside a test matters.
class message_loop : public proxy_test {
protected:
    void SetUp() override {
        // The base set-up goes first, so the endpoint and the editor state set below are what the
        // test starts with.
        proxy_test::SetUp();
        use_explicit_endpoint(closed_port());
        // 0 means offline, 1 online and -1 undecided. With -1 the first reply that needs metadata
        // would probe the editor, which UndecidedStateIsProbedOnce tests on its own.
        editor_online().store(0);
    }
};

TEST_F(message_loop, LinesWithoutARequestGetNoReply) {
    struct row {
        std::string line;
        std::string expected;
        std::string log;
    };
    // An empty reply stands for no answer. The lone "\r" is what remains of a blank line ending in
    // CR LF once it is cut at the line feed. The other rows have a method but no id, so they are
    // notifications: neither an unknown method nor prompts/get, which needs an editor, may produce
    // an error reply.
    const std::vector<row> rows = {
        {"", "", ""},
        {"\r", "", ""},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"nothing/here\"}", "", ""},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}", "", ""},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"prompts/get\"}", "", ""},
    };
    for (const auto& r : rows) {
        // Cleared for each row, so that a count of log lines covers this row alone.
        output.clear();
        EXPECT_EQ(handle_line(r.line), r.expected) << r.line;
        if (!r.log.empty()) {
            EXPECT_EQ(output.count_logs(r.log), 1) << r.line;
        }
    }
}

// Gives `depth` opening characters followed by as many closing ones: nested(2, '[', ']') is
// "[[]]". The depth must not be negative, because the cast to size_t would turn it into a huge
// length.
std::string nested(int depth, char open, char close) {
    return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
}

// Code -32700 is for text that is no JSON, -32600 for JSON that is no acceptable message. Each
// refusal must carry the id if one can be told, and null otherwise, so that a waiting client can
// match the answer to its request.
TEST_F(message_loop, LinesThatAreNotRequestsAreRefusedWithTheirId) {
    struct row {
        std::string line;
        int code;
        json id;
        std::string log;
    };
    // Built from the constant, so the expected log text follows the bound when it is changed.
    const std::string deep = std::to_string(max_message_depth);
    // In broken text an id counts only if it was given before the fault: {"id":"a",...1e400} is
    // answered with "a", while an id standing after -1e400 gives null. An id inside params is not
    // the message's id. A doubled id leaves null, since neither value can be preferred, but a
    // doubled method still keeps id 3. In the last row the message object is one level and the
    // arrays are max_message_depth more, one past the bound.
    const std::vector<row> rows = {
        {"   ", -32700, nullptr, "Bad JSON: "},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"", -32700, 1, "Bad JSON: "},
        {"{\"id\":1} trailing", -32700, 1, "Bad JSON: "},
        {"{\"id\":1,\"method\":\"x\",\"params\":{\"s\":\"\xFF\"}}", -32700, 1, "Bad JSON: "},
        {R"({"id":"a","method":"x","params":{"n":1e400}})", -32700, "a", "Bad JSON: "},
        {R"({"method":"x","params":{"n":-1e400},"id":2})", -32700, nullptr, "Bad JSON: "},
        {R"({"id":{"k":1},"method":"x","params":[1e400]})", -32700, nullptr, "Bad JSON: "},
        {R"({"params":{"id":5},"x":1e400})", -32700, nullptr, "Bad JSON: "},
        {"1e400", -32700, nullptr, "Bad JSON: "},
        // Too deep: the id is read wherever it stands, even after the nesting.
        {R"({"id":3,"method":"tools/call","params":{"a":)" + nested(100000, '[', ']') + "}}", -32600, 3, deep + " levels"},
        {R"({"method":"initialize","params":)" + nested(100000, '[', ']') + R"(,"id":"late"})", -32600, "late", deep + " levels"},
        {R"({"method":"notifications/initialized","params":{"a":)" + nested(20000, '[', ']') + "}}", -32600, nullptr,
         deep + " levels"},
        {nested(max_message_depth + 1, '[', ']'), -32600, nullptr, deep + " levels"},
        // Neither a request nor a notification: the sender would wait for ever without an answer.
        {"{}", -32600, nullptr, "Refused a message without method and id"},
        {R"({"jsonrpc":"2.0","params":{}})", -32600, nullptr, "Refused a message without method and id"},
        {R"({"method":7})", -32600, nullptr, "method is not a string"},
        // An id the client could not match its answer by.
        {R"({"id":{},"method":"ping"})", -32600, nullptr, "id is not a string, a number or null"},
        {R"({"jsonrpc":"2.0","id":[1],"method":"tools/call","params":{"name":"x"}})", -32600, nullptr,
         "id is not a string, a number or null"},
        {R"({"id":true,"method":"ping"})", -32600, nullptr, "id is not a string, a number or null"},
        {R"({"jsonrpc":"2.0","method":"x","METHOD":"y"})", -32600, nullptr, "more than once in different letter case"},
        // The parser keeps the last of two members of one name: which one the client meant is not known.
        {R"({"jsonrpc":"2.0","id":1,"id":2,"method":"ping"})", -32600, nullptr, "gives \"id\" more than once"},
        {R"({"jsonrpc":"2.0","id":3,"method":"ping","method":"tools/call"})", -32600, 3, "gives \"method\" more than once"},
        {R"({"jsonrpc":"2.0","method":"ping","method":"tools/call"})", -32600, nullptr, "gives \"method\" more than once"},
        {R"({"jsonrpc":"2.0","id":4,"ID":5,"method":"ping"})", -32600, nullptr, "more than once in different letter case"},
        {R"({"id":4,"params":)" + std::string(static_cast<std::size_t>(max_message_depth), '[') +
             std::string(static_cast<std::size_t>(max_message_depth), ']') + "}",
         -32600, 4, deep + " levels"},
    };
    for (const auto& r : rows) {
        output.clear();
        const std::string reply = handle_line(r.line);
        // Parsed without exceptions: a reply that is no JSON becomes a discarded value, which is
        // not an object, so the assertion below stops with the offending line instead of a throw.
        const json parsed = json::parse(reply, nullptr, false);
        // This must hold before the members are read below. Just 80 characters of the line are
        // shown because some rows are hundreds of thousands of brackets long.
        ASSERT_TRUE(parsed.is_object()) << r.line.substr(0, 80) << " -> " << reply;
        EXPECT_EQ(parsed["error"]["code"], r.code) << reply;
        EXPECT_EQ(parsed["id"], r.id) << reply;
        // rfind with start position 0 can match at the very beginning only, so this checks that
        // the message starts with the prefix belonging to its code.
        EXPECT_EQ(parsed["error"]["message"].get<std::string>().rfind(r.code == -32700 ? "Parse error: " : "Invalid Request: ", 0),
                  0u)
            << reply;
        EXPECT_EQ(output.count_logs(r.log), 1) << reply;
    }
    // The loop checks fragments; here one reply is pinned as a whole, with the parser's own reason
    // in the message and the members in name order.
    EXPECT_EQ(handle_line(R"({"id":6,"method":"x","params":{"n":1e400}})"),
              R"({"error":{"code":-32700,"message":"Parse error: number overflow parsing '1e400'"},"id":6,"jsonrpc":"2.0"})");
}

// The checks for doubled names look at the top level of the message. The same names inside params
// or _meta are ordinary data, and the answer carries the outer id 1.
TEST_F(message_loop, MembersNamedOnceOrOnlyDeeperDownAreServed) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"id":2,"method":"x","_meta":{"id":3}}})",
         R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        // The editor reads "ID" as the id; so does the proxy.
        {R"({"jsonrpc":"2.0","ID":6,"method":"ping"})", R"({"id":6,"jsonrpc":"2.0","result":{}})"},
    };
    for (const auto& [line, expected] : rows) EXPECT_EQ(handle_line(line), expected) << line;
}

// What makes a message a notification is the absence of the id, not its value: the row with
// "id":null is answered. A notification is still carried out, so a tool call or tools/list without
// an id reaches the editor and only its reply is dropped. ping costs no message because the proxy
// answers it itself.
TEST_F(message_loop, NotificationsRunButAreNeverAnswered) {
    fake_editor editor;
    use_explicit_endpoint(editor.port());
    struct row {
        std::string line;
        bool answered;
        std::size_t forwarded;  // messages the editor received
    };
    const std::vector<row> rows = {
        {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"dravik_status","arguments":{"n":1}}})", false, 1},
        {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"dravik_status","arguments":{"n":2}}})", true, 1},
        {R"({"jsonrpc":"2.0","id":null,"method":"tools/call","params":{"name":"dravik_status","arguments":{"n":3}}})", true, 1},
        {R"({"jsonrpc":"2.0","method":"tools/list"})", false, 1},
        {R"({"jsonrpc":"2.0","method":"custom/thing"})", false, 1},
        {R"({"jsonrpc":"2.0","method":"ping"})", false, 0},
        // A tool call refused before it runs is not answered either.
        {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"editor_build_query"}})", false, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        // The fake editor keeps the bodies of earlier rows, so each row is measured by how much
        // the count grows.
        const std::size_t before = editor.mcp_bodies().size();
        const std::string reply = handle_line(r.line);
        EXPECT_EQ(!reply.empty(), r.answered) << reply;
        EXPECT_EQ(editor.mcp_bodies().size(), before + r.forwarded);
    }
}

TEST_F(message_loop, NestingUpToTheBoundIsServedAndBracketsInStringsDoNotCount) {
    // Together with the two objects the arrays reach exactly max_message_depth, the deepest
    // message still served. If the bound were 10, inner would be 8. One more level is the refused
    // case in LinesThatAreNotRequestsAreRefusedWithTheirId.
    const std::size_t inner = static_cast<std::size_t>(max_message_depth) - 2;  // the message and params objects
    EXPECT_EQ(handle_line(R"({"id":1,"method":"ping","params":{"a":)" + std::string(inner, '[') + std::string(inner, ']') + "}}"),
              R"({"id":1,"jsonrpc":"2.0","result":{}})");
    // A check that counted bracket characters without noticing the quotes around them would refuse
    // this line as too deep.
    const std::string brackets(100000, '[');
    EXPECT_EQ(handle_line(R"({"id":2,"method":"ping","params":{"a":")" + brackets + "\"}}"),
              R"({"id":2,"jsonrpc":"2.0","result":{}})");
}

// A base64-like text of `size` bytes, as an image or a sound travels in a call.
std::string base64_text(std::size_t size) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text(size, 'A');
    // 7919 leaves 47 when divided by 64, and 47 is odd, so any 64 characters starting at a
    // multiple of 64 hold the whole alphabet once. Adding i / 64 shifts each such block by one
    // place, so neighbouring blocks differ: index 0 gives 'A', index 1 gives 'v' (place 47), and
    // index 64 gives 'B'. The text is the same on every run.
    for (std::size_t i = 0; i < size; ++i) text[i] = alphabet[(i * 7919 + i / 64) % 64];
    return text;
}

TEST_F(message_loop, LargeLinesAreReadToTheirEnd) {
    // A line of megabytes is read in one pass: what stands after its long string is read and checked
    // as in a short line, and its id is found wherever it stands.
    const std::string big = "\"" + base64_text(std::size_t{2} << 20) + "\"";
    // A code of 0 means that no error code is checked. The reply text is then compared whole if it
    // begins with '{' and searched for as a fragment otherwise. With a code set, it is a fragment
    // of the error message.
    struct row {
        std::string name;
        std::string line;
        std::string reply;  // exact, or a fragment of an error reply when `code` is set
        int code = 0;
        json id;
    };
    // As many arrays as the whole message may have levels. Placed inside params they stand two
    // levels down already, so the line exceeds the bound by two.
    const std::string deep = std::string(static_cast<std::size_t>(max_message_depth), '[') +
                             std::string(static_cast<std::size_t>(max_message_depth), ']');
    // Each row puts what matters behind the long string, so a reader that stopped early or skipped
    // the rest would give another answer. The id past 64 bits must come back digit for digit,
    // since a double would not keep 18446744073709551616 in that form. The ids that are given
    // twice are answered with null, while the rows that are too deep, badly encoded or broken off
    // keep the id that stood before the string.
    const std::vector<row> rows = {
        {"a ping with a long string", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"data":)" + big + "}}",
         R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {"its id after the string", R"({"jsonrpc":"2.0","method":"ping","params":{"data":)" + big + R"(},"id":2})",
         R"({"id":2,"jsonrpc":"2.0","result":{}})"},
        {"an id past 64 bits after the string",
         R"({"jsonrpc":"2.0","method":"ping","params":{"data":)" + big + R"(},"id":18446744073709551616})",
         R"({"id":18446744073709551616,"jsonrpc":"2.0","result":{}})"},
        {"the id given again after the string",
         R"({"jsonrpc":"2.0","id":3,"method":"ping","params":{"data":)" + big + R"(},"id":4})",
         "\"id\" is given more than once", -32600, nullptr},
        {"the id given again in other letters after the string",
         R"({"jsonrpc":"2.0","id":5,"method":"ping","params":{"data":)" + big + R"(},"ID":6})",
         "\"id\" is given more than once in different letter case", -32600, nullptr},
        {"nesting too deep after the string",
         R"({"jsonrpc":"2.0","id":7,"method":"ping","params":{"data":)" + big + R"(,"deep":)" + deep + "}}",
         "nest deeper than", -32600, 7},
        {"a byte that is no UTF-8 after the string",
         R"({"jsonrpc":"2.0","id":8,"method":"ping","params":{"data":)" + big + ",\"bad\":\"\xFF\"}}", "Parse error: ",
         -32700, 8},
        {"the line broken off after the string", R"({"jsonrpc":"2.0","id":9,"method":"ping","params":{"data":)" + big,
         "Parse error: ", -32700, 9},
        {"a read-only tool asked to build after the string",
         R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"editor_read_query","arguments":{"data":)" + big +
             R"(,"action":"live_compile"}}})",
         "Tool 'editor_read_query' is read-only."},
        {"the action given twice after the string",
         R"({"jsonrpc":"2.0","id":11,"method":"tools/call","params":{"name":"editor_query","arguments":{"action":"a","data":)" +
             big + R"(,"ACTION":"b"}}})",
         "params.arguments.action is given more than once in different letter case", -32602, 11},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string reply = handle_line(r.line);
        // The lines are over two mebibytes long, so this shows that no reply carries the string
        // back. As it stops the test, it also keeps the messages below from printing megabytes.
        ASSERT_LT(reply.size(), 4096u);
        if (r.code == 0) {
            // front() needs a text that is not empty, so a row with code 0 has to name a reply or
            // a fragment.
            if (r.reply.front() == '{') {
                EXPECT_EQ(reply, r.reply);
            } else {
                EXPECT_NE(reply.find(r.reply), std::string::npos) << reply;
            }
            continue;
        }
        const json parsed = json::parse(reply);
        EXPECT_EQ(parsed["error"]["code"], r.code) << reply;
        EXPECT_EQ(parsed["id"], r.id) << reply;
        EXPECT_NE(parsed["error"]["message"].get<std::string>().find(r.reply), std::string::npos) << reply;
    }
}

// Runs `work` on a thread with a stack of `bytes` (the Windows default is 1 MiB).
void run_on_stack_of(std::size_t bytes, const std::function<void()>& work) {
    // The thread is made with pthread calls because std::thread offers no way to choose the stack
    // size.
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    // pthread_create passes a single pointer, so the work is copied to the heap and its address
    // handed over; the thread's body takes ownership and deletes it.
    auto* task = new std::function<void()>(work);
    // A lambda that captures nothing converts to the plain function pointer pthread_create asks
    // for, which is why the work arrives through the argument.
    const auto body = [](void* argument) -> void* {
        std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(argument));
        (*owned)();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, task), 0);
    // Waiting here is required: the work may hold references to the caller's variables, as the
    // test below does with `reply`, and they have to outlive the thread.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// Running out of stack would end the whole test process, not just fail an expectation. So each
// method is tried both at the deepest level still served, where the message really is parsed and
// handled, and far beyond it, where it has to be refused without recursing through the nesting.
TEST_F(message_loop, DeepestMessagesAreHandledOnAOneMebibyteStack) {
    // The message, params and arguments are three levels; the rest is the nested value.
    const auto call = [](const std::string& method, int depth) {
        // For a depth of 100000 this is 99997 arrays. The depth must be at least 3, or the cast
        // would make a huge length.
        const std::size_t inner = static_cast<std::size_t>(depth - 3);
        return R"({"jsonrpc":"2.0","id":1,"method":")" + method +
               R"(","params":{"name":"editor_query","arguments":{"a":)" + std::string(inner, '[') +
               std::string(inner, ']') + "}}}";
    };
    for (const std::string method : {"tools/call", "initialize", "custom/method", "notifications/x"}) {
        for (const int depth : {max_message_depth, 100000}) {
            std::string reply;
            run_on_stack_of(1 << 20, [&] { reply = handle_line(call(method, depth)); });
            // Accepted messages are answered differently for each method, with a result or with
            // some other error, so only the code for an invalid message tells a refusal for depth
            // from the rest.
            const bool refused = reply.find("\"code\":-32600") != std::string::npos;
            EXPECT_EQ(refused, depth > max_message_depth) << method << " " << depth << ": " << reply.substr(0, 200);
        }
    }
}

TEST_F(message_loop, ErrorsForRequestsNoPartHandles) {
    // An id of null is still a request and is answered with null. An id without a method gets
    // "Method not found: " with an empty name, whereas a message with neither is refused as
    // invalid in an earlier test. A trailing CR LF and a leading byte-order mark do not disturb
    // the reading. A batch is refused as a whole with id null, even though the message inside it
    // has an id. In the last row the version named in _meta is refused before the ping is
    // answered.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {R"({"jsonrpc":"2.0","id":7,"method":"nothing/here"})",
         R"({"error":{"code":-32601,"message":"Method not found: nothing/here"},"id":7,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":null,"method":"nothing/here"})",
         R"({"error":{"code":-32601,"message":"Method not found: nothing/here"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":"s"})", R"({"error":{"code":-32601,"message":"Method not found: "},"id":"s","jsonrpc":"2.0"})"},
        {"{\"jsonrpc\":\"2.0\",\"id\":8,\"method\":\"nothing/here\"}\r\n",
         R"({"error":{"code":-32601,"message":"Method not found: nothing/here"},"id":8,"jsonrpc":"2.0"})"},
        {"\xEF\xBB\xBF{\"id\":9,\"method\":\"x\"}", R"({"error":{"code":-32601,"message":"Method not found: x"},"id":9,"jsonrpc":"2.0"})"},
        {R"([{"jsonrpc":"2.0","id":1,"method":"tools/call"}])",
         R"({"error":{"code":-32600,"message":"Invalid Request: batches are not supported; send one JSON-RPC message per line"},"id":null,"jsonrpc":"2.0"})"},
        {"42", R"({"error":{"code":-32600,"message":"Invalid Request: expected a JSON-RPC message object"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"id":3,"method":["tools/call"]})",
         R"({"error":{"code":-32600,"message":"Invalid Request: method must be a string"},"id":3,"jsonrpc":"2.0"})"},
        {R"({"id":4,"method":"ping","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2025-06-18"}}})",
         R"({"error":{"code":-32022,"data":{"requested":"2025-06-18","supported":["2026-07-28"]},"message":"Unsupported protocol version: 2025-06-18"},"id":4,"jsonrpc":"2.0"})"},
    };
    for (const auto& [line, expected] : rows) EXPECT_EQ(handle_line(line), expected) << line;
    EXPECT_FALSE(per_request_client_seen().load());  // the rejected request did not mark the client
}

TEST_F(message_loop, PingAndTemplatesAreAnsweredLocallyWithMetadata) {
    // A plain ping's result is empty, as session-based clients require; a stateless one carries the
    // common members.
    const std::string meta =
        R"("_meta":{"editor_status":"offline","dev.dravik/editor_status":"offline","io.modelcontextprotocol/serverInfo":{"name":"dravik-proxy","version":"1.2.0"}})";
    // A ping without an id is a notification: nobody waits for its answer.
    EXPECT_EQ(handle_line(R"({"jsonrpc":"2.0","method":"ping"})"), "");
    // The null id makes this a request, unlike the line above it, which has no id at all.
    EXPECT_EQ(handle_line(R"({"jsonrpc":"2.0","id":null,"method":"ping"})"), R"({"id":null,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(handle_line(R"({"jsonrpc":"2.0","id":3,"method":"ping"})"), R"({"id":3,"jsonrpc":"2.0","result":{}})");
    // The protocol version inside _meta marks the request as stateless, and this alone changes the
    // reply from an empty result to one with metadata and resultType.
    EXPECT_EQ(handle_line(R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}}}})"),
              R"({"id":1,"jsonrpc":"2.0","result":{)" + meta + R"(,"resultType":"complete"}})");
    const json templates = json::parse(handle_line(R"({"jsonrpc":"2.0","id":2,"method":"resources/templates/list"})"));
    EXPECT_EQ(templates["result"]["resourceTemplates"], json::array());
    // A ttlMs of 0 keeps the client from holding on to an answer given while the editor is
    // offline.
    EXPECT_EQ(templates["result"]["ttlMs"], 0);
    EXPECT_EQ(templates["result"]["cacheScope"], "private");
}

TEST_F(message_loop, PerRequestClientsAreMarked) {
    handle_line(R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}}}})");
    EXPECT_TRUE(per_request_client_seen().load());
}

TEST_F(message_loop, InitializeFallsBackLocallyWithTheNegotiatedVersion) {
    struct row {
        std::string params;
        std::string version;
    };
    // A version the proxy knows is returned as asked. An unknown one, one that is not a string,
    // and params that are no object end alike in the default 2025-11-25 instead of an error.
    const std::vector<row> rows = {
        {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
        {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
        {R"({"protocolVersion":"1999-01-01"})", "2025-11-25"},
        {R"({"protocolVersion":5})", "2025-11-25"},
        {"[]", "2025-11-25"},
    };
    for (const auto& r : rows) {
        const json reply = json::parse(local_initialize_result(json::parse(R"({"id":1,"params":)" + r.params + "}")));
        EXPECT_EQ(reply["result"]["protocolVersion"], r.version) << r.params;
    }
    // Without an id it is a notification, answered by nothing; an id of null is answered.
    EXPECT_EQ(handle_line(R"({"jsonrpc":"2.0","method":"initialize"})"), "");
    const std::string line = handle_line(R"({"jsonrpc":"2.0","id":null,"method":"initialize"})");
    const json reply = json::parse(line);
    EXPECT_EQ(reply["id"], nullptr);
    EXPECT_EQ(reply["result"]["capabilities"].dump(),
              R"({"prompts":{"listChanged":true},"resources":{"listChanged":true,"subscribe":false},"tools":{"listChanged":true}})");
    EXPECT_EQ(reply["result"]["serverInfo"].dump(), R"({"name":"dravik-proxy","version":"1.2.0"})");
    // Two for the two lines handled above: the notification takes the same path and is logged
    // although it gets no reply. The direct calls to local_initialize_result in the loop add
    // nothing to the count.
    EXPECT_EQ(output.count_logs("Initialized (editor down, using local fallback)"), 2);
}

TEST_F(message_loop, InitializeThroughTheEditorKeepsItsCapabilitiesButOurs) {
    fake_editor editor;
    // Echoes the id of the request, so the same answer serves both the client's initialize and the
    // one the proxy sends by itself for server/discover.
    editor.on_mcp = [](const json& request) {
        return fake_editor::answer{
            200, json{{"jsonrpc", "2.0"},
                      {"id", request["id"]},
                      {"result",
                       {{"protocolVersion", "2025-06-18"},
                        {"serverInfo", {{"name", "dravik"}, {"version", "0.35.0"}}},
                        {"capabilities", {{"tools", {{"listChanged", false}}}, {"logging", {{"x", 1}}}}},
                        {"instructions", "from the editor"}}}}
                     .dump()};
    };
    use_explicit_endpoint(editor.port());
    const json reply = json::parse(handle_line(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"));
    // Capabilities are merged, not replaced: logging, which only the editor names, is kept;
    // tools.listChanged turns from false to true; prompts is added although the editor did not
    // mention it. The server's name stays the editor's.
    EXPECT_EQ(reply["result"]["capabilities"]["logging"], json::parse(R"({"x":1})"));
    EXPECT_EQ(reply["result"]["capabilities"]["tools"]["listChanged"], true);
    EXPECT_EQ(reply["result"]["capabilities"]["prompts"]["listChanged"], true);
    EXPECT_EQ(reply["result"]["serverInfo"]["name"], "dravik");
    EXPECT_EQ(output.count_logs("Initialized (forwarded to editor)"), 1);

    // server/discover asks the editor for its instructions with the proxy's own initialize.
    const json discover = json::parse(handle_server_discover(json{{"id", 2}}));
    EXPECT_EQ(discover["result"]["instructions"], "from the editor");
    EXPECT_EQ(discover["result"]["supportedVersions"], json::array({"2026-07-28"}));
    EXPECT_EQ(discover["result"]["capabilities"]["extensions"], json::parse(R"({"io.modelcontextprotocol/tasks":{}})"));
    // The last message the editor received is the proxy's own initialize, not the client's from
    // above; its id and clientInfo tell them apart. It asks for 2025-06-18 although discovery
    // offers the client 2026-07-28 only.
    const json sent = editor.mcp_bodies().back();
    EXPECT_EQ(sent["id"], "dravik-discover-instructions");
    EXPECT_EQ(sent["params"]["protocolVersion"], "2025-06-18");
    EXPECT_EQ(sent["params"]["clientInfo"], json::parse(R"({"name":"dravik-proxy","version":"1.2.0"})"));

    // An editor error reply is relayed unchanged, without metadata.
    editor.on_mcp = [](const json&) { return fake_editor::answer{200, R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"v"}})"}; };
    // The members keep the editor's order jsonrpc, id, error, where a reply the proxy writes
    // itself has error first. So this also shows that the text is not parsed and written anew.
    EXPECT_EQ(handle_line(R"({"jsonrpc":"2.0","id":3,"method":"initialize"})"),
              R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"v"}})");
}

TEST_F(message_loop, InstructionsNameTheSkillsOnlyWhenThePluginRootIsFound) {
    // Taken before locate_skills is called, so this is the length of the text without the part
    // about skills.
    EXPECT_EQ(server_instructions_text().size(), 144u);
    temp_dir plugin;
    plugin.write("Skills/unreal-cpp/SKILL.md", "x");
    plugin.write("Scripts/install_skills.py", "");
    struct row {
        std::filesystem::path executable;
        bool found;
    };
    // The search climbs from the folder of the executable and looks at six folders at most. From
    // a/b/c/d/e the plugin folder is the sixth, after e, d, c, b and a; with f added it would be
    // the seventh and is not found. The executables and their folders are not created, so the
    // search works on the path alone.
    const std::vector<row> rows = {
        {plugin.path() / "Binaries" / "Win64" / "dravik_proxy.exe", true},
        {plugin.path() / "a" / "b" / "c" / "d" / "e" / "dravik_proxy", true},
        {plugin.path() / "a" / "b" / "c" / "d" / "e" / "f" / "dravik_proxy", false},
        {"", false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(find_plugin_root(r.executable) == plugin.path(), r.found) << r.executable;
    }
    // A Skills folder without Scripts/install_skills.py does not make a plugin root, so an
    // unrelated folder of that name is not taken for one.
    temp_dir half;
    half.write("Skills/x", "");
    EXPECT_TRUE(find_plugin_root(half.path() / "bin" / "dravik_proxy").empty());

    // Has to come before the text is asked for again: server_instructions_text takes no path and
    // relies on what was located here.
    locate_skills(plugin.path() / "Binaries" / "Win64" / "dravik_proxy.exe");
    const std::string text = server_instructions_text();
    const std::string installer = (plugin.path() / "Scripts" / "install_skills.py").string();
    const std::string tail = "  python3 " + installer + " --user\n  python3 " + installer + " --project <path-to-uproject-dir>";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_NE(text.find("\n\nDomain-specific Claude Code skills are bundled at " + (plugin.path() / "Skills").string() +
                        " (unreal-blueprints"),
              std::string::npos);
}

TEST_F(message_loop, ListsDegradeToEmptyAndReadsToAnError) {
    const json resources = json::parse(handle_line(R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})"));
    EXPECT_EQ(resources["result"]["resources"], json::array());
    EXPECT_EQ(resources["result"]["ttlMs"], 0);
    EXPECT_EQ(held_offline_lists(), std::vector<std::string>{"resources"});
    // A list can be shown as empty without harm, but a single prompt has no empty form, so reading
    // one gives an error that tells the user to start the editor.
    EXPECT_EQ(handle_line(R"({"jsonrpc":"2.0","id":2,"method":"prompts/get","params":{"name":"p"}})"),
              R"({"error":{"code":-32002,"message":"Unreal Editor is not running -- start the editor and retry. The list will refresh automatically when it comes back up."},"id":2,"jsonrpc":"2.0"})");

    fake_editor editor;
    editor.on_health = [] { return fake_editor::answer{200, "{}"}; };
    editor.on_mcp = [](const json& request) {
        return fake_editor::answer{200, json{{"jsonrpc", "2.0"}, {"id", request["id"]}, {"result", {{"resources", json::array({1})}}}}.dump()};
    };
    use_explicit_endpoint(editor.port());
    const json online = json::parse(handle_line(R"({"jsonrpc":"2.0","id":3,"method":"resources/list"})"));
    EXPECT_EQ(online["result"]["resources"], json::array({1}));
    // A list from the running editor may be kept for 300000 ms, five minutes, against 0 for the
    // offline one above.
    EXPECT_EQ(online["result"]["ttlMs"], 300000);
    EXPECT_TRUE(held_offline_lists().empty());
}

TEST_F(message_loop, ReplyMetadataPlacementAndOrder) {
    // Fixes the project name in the metadata to "Game", whichever other sources are set.
    settings().uproject_override = "/p/Game/Game.uproject";
    struct row {
        std::string line;
        std::string method;
        int online;
        std::string expected;
        bool stateless = true;
    };
    const std::string identity = R"("io.modelcontextprotocol/serverInfo":{"name":"dravik-proxy","version":"1.2.0"})";
    const std::string online_meta =
        R"("_meta":{"editor_status":"online","project_name":"Game","dev.dravik/editor_status":"online","dev.dravik/project_name":"Game",)" +
        identity + "}";
    // Missing members are appended in the order _meta, resultType, ttlMs, cacheScope, and values
    // already there for the last three are kept. An existing _meta object keeps foreign members in
    // place, while its editor_status is overwritten. If _meta is not an object, the status and
    // project name go directly into the result. resources/read gets ttlMs 0 even when online, and
    // ping gets neither ttlMs nor cacheScope. Errors, results that are no object and text that is
    // no JSON pass unchanged.
    const std::vector<row> rows = {
        {R"({"id":1,"jsonrpc":"2.0","result":{"tools":[]}})", "tools/list", 1,
         R"({"id":1,"jsonrpc":"2.0","result":{"tools":[],"_meta":{"editor_status":"online","project_name":"Game","dev.dravik/editor_status":"online","dev.dravik/project_name":"Game",)" +
             identity + R"(},"resultType":"complete","ttlMs":300000,"cacheScope":"private"}})"},
        {R"({"id":1,"jsonrpc":"2.0","result":{"tools":[]}})", "tools/list", 0,
         R"({"id":1,"jsonrpc":"2.0","result":{"tools":[],"_meta":{"editor_status":"offline","project_name":"Game","dev.dravik/editor_status":"offline","dev.dravik/project_name":"Game",)" +
             identity + R"(},"resultType":"complete","ttlMs":0,"cacheScope":"private"}})"},
        {R"({"id":1,"result":{"contents":[]}})", "resources/read", 1,
         R"({"id":1,"result":{"contents":[],"_meta":{"editor_status":"online","project_name":"Game","dev.dravik/editor_status":"online","dev.dravik/project_name":"Game",)" +
             identity + R"(},"resultType":"complete","ttlMs":0,"cacheScope":"private"}})"},
        {R"({"id":1,"result":{"ttlMs":5,"cacheScope":"public","resultType":"task"}})", "tools/list", 1,
         R"({"id":1,"result":{"ttlMs":5,"cacheScope":"public","resultType":"task","_meta":{"editor_status":"online","project_name":"Game","dev.dravik/editor_status":"online","dev.dravik/project_name":"Game",)" +
             identity + R"(}}})"},
        {R"({"id":1,"result":{"_meta":{"mine":1,"editor_status":"x"}}})", "ping", 1,
         R"({"id":1,"result":{"_meta":{"mine":1,"editor_status":"online","project_name":"Game","dev.dravik/editor_status":"online","dev.dravik/project_name":"Game",)" +
             identity + R"(},"resultType":"complete"}})"},
        {R"({"id":1,"result":{"_meta":"text"}})", "ping", 1,
         R"({"id":1,"result":{"_meta":"text","editor_status":"online","project_name":"Game","resultType":"complete"}})"},
        // Plain requests whose method has an empty result pass unchanged (session-based clients
        // require exactly {}); other methods and stateless requests get the common members.
        {R"({"id":1,"result":{}})", "ping", 1, R"({"id":1,"result":{}})", false},
        {R"({"id":1,"result":{}})", "PING", 1, R"({"id":1,"result":{}})", false},
        {R"({"id":1,"result":{}})", "logging/setLevel", 1, R"({"id":1,"result":{}})", false},
        {R"({"id":1,"result":{}})", "resources/subscribe", 1, R"({"id":1,"result":{}})", false},
        {R"({"id":1,"result":{}})", "resources/unsubscribe", 1, R"({"id":1,"result":{}})", false},
        {R"({"id":1,"result":{}})", "ping", 1, R"({"id":1,"result":{)" + online_meta + R"(,"resultType":"complete"}})", true},
        {R"({"id":1,"result":{}})", "tools/call", 1, R"({"id":1,"result":{)" + online_meta + R"(,"resultType":"complete"}})", false},
        {R"({"id":1,"result":{"resultType":"x"}})", "ping", 1, R"({"id":1,"result":{"resultType":"x"}})", false},
        {R"({"id":1,"result":{"_meta":"text"}})", "ping", 1, R"({"id":1,"result":{"_meta":"text"}})", false},
        {R"({"id":1,"error":{"code":1,"message":"m"}})", "tools/list", 1, R"({"id":1,"error":{"code":1,"message":"m"}})"},
        {R"({"id":1,"result":[1]})", "tools/list", 1, R"({"id":1,"result":[1]})"},
        {"not json", "tools/list", 1, "not json"},
    };
    for (const auto& r : rows) {
        // Set for each row because the state decides editor_status and ttlMs. Being 0 or 1, it
        // also keeps add_reply_meta from probing the editor.
        editor_online().store(r.online);
        EXPECT_EQ(add_reply_meta(r.line, r.method, r.stateless), r.expected) << r.line << " " << r.method;
    }
}

// The sources are filled from the weakest to the strongest without clearing the earlier ones, so
// each step shows that the new source wins over those before it.
TEST_F(message_loop, ProjectNameComesFromOverrideThenRoutedEditorThenWorkingFolder) {
    EXPECT_EQ(project_name_for_meta(), "");
    settings().working_dir_uproject = "/w/Folder/FolderGame.uproject";
    EXPECT_EQ(project_name_for_meta(), "FolderGame");
    {
        // link_state is written under routing_mutex, and the inner block releases the lock before
        // project_name_for_meta is called.
        std::lock_guard lock(routing_mutex());
        // A Windows path: its backslashes have to count as separators even where the platform's
        // own path type would take the whole text for one file name.
        link_state().learned_uproject_path = "C:\\Projects\\Routed\\Routed.uproject";
    }
    EXPECT_EQ(project_name_for_meta(), "Routed");
    // Only the last extension is removed, so the dot inside the name stays.
    settings().uproject_override = "/o/Over.ride.uproject";
    EXPECT_EQ(project_name_for_meta(), "Over.ride");
    // The byte 0xFF cannot occur in UTF-8, and the JSON library refuses to write such a string. It
    // must become U+FFFD, the bytes EF BF BD, for the reply to stay valid JSON.
    settings().uproject_override = "/o/Caf\xFF.uproject";
    const std::string line = add_reply_meta(R"({"id":1,"result":{}})", "ping");
    EXPECT_EQ(json::parse(line)["result"]["_meta"]["project_name"], "Caf\xEF\xBF\xBD");
}

TEST_F(message_loop, UndecidedStateIsProbedOnce) {
    fake_editor editor;
    editor.on_health = [] { return fake_editor::answer{200, "{}"}; };
    use_explicit_endpoint(editor.port());
    editor_online().store(-1);
    EXPECT_NE(add_reply_meta(R"({"id":1,"result":{}})", "ping").find("\"editor_status\":\"online\""), std::string::npos);
    EXPECT_EQ(editor_online().load(), 1);
    add_reply_meta(R"({"id":1,"result":{}})", "ping");
    // One request for two replies: the first call probed and stored 1, and the second used the
    // stored state.
    EXPECT_EQ(editor.requests().size(), 1u);
}

}  // namespace

namespace {

TEST_F(message_loop, ListRequestsCostOneExchangeAndStillMoveTheEditorState) {
    // The editor was down at the last state step.
    update_editor_state();
    // Checked first because the test is about the change from 0 to 1. From here on nothing calls
    // update_editor_state, so only the list replies can move the state.
    ASSERT_EQ(editor_online().load(), 0);
    fake_editor editor;
    editor.on_mcp = [](const json& request) {
        return fake_editor::answer{200, json{{"jsonrpc", "2.0"}, {"id", request["id"]}, {"result", {{"tools", json::array()}}}}.dump()};
    };
    use_explicit_endpoint(editor.port());
    // Drops what the step above wrote, so that the counts at the end cover the four requests
    // alone.
    output.clear();
    for (const std::string method : {"tools/list", "resources/list", "prompts/list", "resources/templates/list"}) {
        EXPECT_FALSE(handle_line(R"({"jsonrpc":"2.0","id":1,"method":")" + method + "\"}").empty()) << method;
    }
    std::vector<std::string> seen;
    for (const auto& request : editor.requests()) seen.push_back(request.method + " " + request.path);
    // Four requests but three messages: resources/templates/list is answered by the proxy itself.
    // There is no separate health probe either, because the exchange for the list already shows
    // that the editor is up.
    EXPECT_EQ(seen, (std::vector<std::string>{"POST /mcp", "POST /mcp", "POST /mcp"}));
    // The first list reply came from the editor: it is online, and the client hears of it once.
    EXPECT_EQ(editor_online().load(), 1);
    EXPECT_EQ(output.count_logs("Dravik went online"), 1);
    // The total is fixed as well, so a change announced again by the second or third list reply
    // would be noticed here.
    EXPECT_EQ(output.lines().size(), 3u);
}

}  // namespace
