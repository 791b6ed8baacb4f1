// Reply builders (exact bytes and key order), message readers and request validation.
#include <gtest/gtest.h>

#include "src/replies.h"
#include "src/request_validation.h"
#include "test_support.h"

namespace {

using dravik_proxy::json;
using dravik_proxy::ordered_json;

TEST(ReplyBuilders, WriteExactLines) {
    struct row {
        std::string built;
        std::string expected;
    };
    const std::vector<row> rows = {
        {dravik_proxy::jsonrpc_result(1, json::object()), R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {dravik_proxy::jsonrpc_result("a", json{{"z", 1}, {"a", 2}}), R"({"id":"a","jsonrpc":"2.0","result":{"a":2,"z":1}})"},
        {dravik_proxy::jsonrpc_error(7, -32601, "Method not found: x"),
         R"({"error":{"code":-32601,"message":"Method not found: x"},"id":7,"jsonrpc":"2.0"})"},
        {dravik_proxy::jsonrpc_error(nullptr, -1, "m", json::object()),
         R"({"error":{"code":-1,"data":{},"message":"m"},"id":null,"jsonrpc":"2.0"})"},
        {dravik_proxy::tool_error_text(3, "nope"),
         R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"nope","type":"text"}],"isError":true}})"},
        {dravik_proxy::offline_tool_result(4, "[1,2]", false),
         R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"[1,2]","type":"text"}],"isError":false}})"},
        {dravik_proxy::offline_tool_result(4, "not json", true),
         R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"not json","type":"text"}],"isError":true}})"},
        {dravik_proxy::offline_tool_result(4, R"({"b":1,"a":2})", false),
         R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"{\"b\":1,\"a\":2}","type":"text"}],"isError":false,"structuredContent":{"a":2,"b":1}}})"},
    };
    for (const auto& r : rows) EXPECT_EQ(r.built, r.expected);
}

TEST(ReplyBuilders, ToolResultCarriesIndentedTextAndSortedStructure) {
    const std::string line = dravik_proxy::tool_result(1, json::parse(R"({"b":1,"a":[]})"), false);
    EXPECT_EQ(line,
              R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"a\": [],\n  \"b\": 1\n}","type":"text"}],"isError":false,"structuredContent":{"a":[],"b":1}}})");

    ordered_json ordered;
    ordered["z"] = 1;
    ordered["a"] = 2;
    const json parsed = json::parse(dravik_proxy::tool_result_ordered(2, ordered, true));
    EXPECT_EQ(parsed["result"]["content"][0]["text"], "{\n  \"z\": 1,\n  \"a\": 2\n}");
    EXPECT_EQ(parsed["result"]["structuredContent"].dump(), R"({"a":2,"z":1})");
    EXPECT_EQ(parsed["result"]["isError"], true);
}

TEST(ReplyBuilders, NonAsciiIsWrittenAsUtf8AndBrokenUtf8Throws) {
    const std::string line = dravik_proxy::tool_result(1, json{{"k", "caf\xC3\xA9"}}, false);
    EXPECT_NE(line.find("\"caf\xC3\xA9\"}"), std::string::npos);  // structured copy
    EXPECT_NE(line.find("caf\xC3\xA9\\\"\\n}"), std::string::npos);  // indented text
    EXPECT_EQ(line.find("\\u00e9"), std::string::npos);
    EXPECT_THROW(dravik_proxy::jsonrpc_result(1, json("\xFF")), json::exception);
}

TEST(MessageReaders, JsonRpcResponseRecognition) {
    const std::vector<std::pair<std::string, bool>> rows = {
        {R"({"jsonrpc":"2.0","id":1,"result":null})", true},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":1}})", true},
        {R"({"jsonrpc":"2.0","method":"x"})", false},
        {R"({"jsonrpc":2,"result":1})", false},
        {R"({"result":1})", false},
        {R"([{"jsonrpc":"2.0","result":1}])", false},
        {"", false},
        {"<html>", false},
    };
    for (const auto& [text, expected] : rows) EXPECT_EQ(dravik_proxy::is_jsonrpc_response(text), expected) << text;
}

TEST(MessageReaders, RequestMetaAndProtocolDeclaration) {
    struct row {
        const char* message;
        bool declares;
    };
    const std::vector<row> rows = {
        {R"({"params":{"_meta":{"io.modelcontextprotocol/protocolVersion":null}}})", true},
        {R"({"params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})", true},
        {R"({"params":[{"_meta":{}}]})", false},
        {R"({"params":{"_meta":"io.modelcontextprotocol/protocolVersion"}})", false},
        {R"({"params":{"_meta":{"other":1}}})", false},
        {R"({"method":"x"})", false},
        {R"([1])", false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(dravik_proxy::declares_meta_protocol_version(json::parse(r.message)), r.declares) << r.message;
    }
    EXPECT_EQ(dravik_proxy::json_string_arg(json{{"a", "x"}, {"b", 1}}, "a"), "x");
    EXPECT_EQ(dravik_proxy::json_string_arg(json{{"a", "x"}, {"b", 1}}, "b"), "");
    EXPECT_EQ(dravik_proxy::json_string_arg(json::array({"a"}), "a"), "");
}

TEST(RequestValidation, RejectsBadPerRequestMetadata) {
    const std::string pv = R"("io.modelcontextprotocol/protocolVersion")";
    const std::string cc = R"("io.modelcontextprotocol/clientCapabilities")";
    struct row {
        std::string message;
        std::string expected;  // empty: dispatched
    };
    const std::vector<row> rows = {
        {R"({"id":1,"method":"m"})", ""},
        {R"({"id":1,"params":{"_meta":{}}})", ""},
        {R"({"id":1,"params":{"_meta":{"x.y/z":1}}})", ""},
        {R"({"params":{"_meta":{)" + pv + R"(:"1999"}}})", ""},  // notifications pass unexamined
        {R"({"id":1,"params":{"_meta":{)" + cc + R"(:{}}}})",
         R"({"error":{"code":-32602,"message":"Missing required _meta field: io.modelcontextprotocol/protocolVersion"},"id":1,"jsonrpc":"2.0"})"},
        {R"({"id":"q","params":{"_meta":{)" + pv + R"(:"2025-06-18"}}})",
         R"({"error":{"code":-32022,"data":{"requested":"2025-06-18","supported":["2026-07-28"]},"message":"Unsupported protocol version: 2025-06-18"},"id":"q","jsonrpc":"2.0"})"},
        {R"({"id":2,"params":{"_meta":{)" + pv + R"(:5}}})",
         R"({"error":{"code":-32022,"data":{"requested":"5","supported":["2026-07-28"]},"message":"Unsupported protocol version: 5"},"id":2,"jsonrpc":"2.0"})"},
        {R"({"id":3,"params":{"_meta":{)" + pv + R"(:"2026-07-28",)" + cc + R"(:[]}}})",
         R"({"error":{"code":-32602,"message":"Missing required _meta field: io.modelcontextprotocol/clientCapabilities"},"id":3,"jsonrpc":"2.0"})"},
        {R"({"id":3,"params":{"_meta":{)" + pv + R"(:"2026-07-28",)" + cc + R"(:{}}}})", ""},
    };
    for (const auto& r : rows) EXPECT_EQ(dravik_proxy::validate_request_meta(json::parse(r.message)), r.expected) << r.message;
}

TEST(RequestValidation, TasksCapabilityAndTargetNames) {
    const auto with_extensions = [](const json& extensions) {
        return json{{"params", {{"_meta", {{"io.modelcontextprotocol/clientCapabilities", {{"extensions", extensions}}}}}}}};
    };
    EXPECT_TRUE(dravik_proxy::client_declares_tasks(with_extensions({{"io.modelcontextprotocol/tasks", nullptr}})));
    EXPECT_FALSE(dravik_proxy::client_declares_tasks(with_extensions(json::array({"io.modelcontextprotocol/tasks"}))));
    EXPECT_FALSE(dravik_proxy::client_declares_tasks(with_extensions({{"other", {}}})));
    EXPECT_FALSE(dravik_proxy::client_declares_tasks(json{{"params", {}}}));

    EXPECT_EQ(dravik_proxy::missing_tasks_capability_error(9),
              R"({"error":{"code":-32021,"data":{"requiredCapabilities":{"extensions":{"io.modelcontextprotocol/tasks":{}}}},"message":"Missing required client capability: io.modelcontextprotocol/tasks. Declare the extension in params._meta[\"io.modelcontextprotocol/clientCapabilities\"].extensions, or use the build.status / build.cancel tools instead."},"id":9,"jsonrpc":"2.0"})");

    const std::vector<std::pair<std::string, std::optional<std::string>>> names = {
        {"tools/call", "name"}, {"prompts/get", "name"}, {"resources/read", "uri"}, {"tasks/get", "taskId"},
        {"tasks/update", "taskId"}, {"tasks/cancel", "taskId"}, {"tools/list", std::nullopt}, {"Tools/Call", std::nullopt},
    };
    for (const auto& [method, key] : names) EXPECT_EQ(dravik_proxy::mcp_name_param(method), key) << method;
}

}  // namespace
