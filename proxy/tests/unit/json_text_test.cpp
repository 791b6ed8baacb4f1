// Editor replies checked and read as text: the check agrees with the JSON parser on what is JSON,
// and the id found is the one the parser reads, wherever it stands.
#include <gtest/gtest.h>

#include <climits>

#include "src/json.h"
#include "src/json_scan.h"

namespace {

using namespace dravik_proxy;

TEST(JsonText, CheckAcceptsWhatTheParserReads) {
    struct row {
        std::string name;
        std::string text;
        bool valid;
    };
    const std::vector<row> rows = {
        {"a reply", R"({"jsonrpc":"2.0","id":1,"result":{"tools":[{"name":"a","n":[1,-0.5,2e10,true,null]}]}})", true},
        {"blanks around and inside", " \r\n\t{ \"a\" : [ 1 , { } , [ ] ] } \n", true},
        {"UTF-8 of two, three and four bytes", "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"]", true},
        {"escaped surrogate pair", R"(["\ud83d\ude00"])", true},
        {"number far below a double's range", "[1e-400]", true},
        {"integer past 64 bits", "[18446744073709551616]", true},
        {"number past a double's range", "[1e400]", false},
        {"integer of 400 digits", "[" + std::string(400, '9') + "]", false},
        {"leading zero", "[01]", false},
        {"bare fraction", "[.5]", false},
        {"fraction without digits", "[1.]", false},
        {"lone high surrogate", R"(["\ud800x"])", false},
        {"lone low surrogate", R"(["\udc00"])", false},
        {"encoded surrogate", "[\"\xED\xA0\x80\"]", false},
        {"overlong encoding", "[\"\xC0\xAF\"]", false},
        {"code point past U+10FFFF", "[\"\xF4\x90\x80\x80\"]", false},
        {"cut sequence", "[\"\xE2\x82\"]", false},
        {"control character in a string", "[\"a\tb\"]", false},
        {"unknown escape", R"(["\q"])", false},
        {"trailing comma", "[1,]", false},
        {"two values", "{} {}", false},
        {"unclosed", R"({"a":[1})", false},
        {"missing colon", R"({"a" 1})", false},
        {"name that is no string", "{1:2}", false},
        {"empty", "", false},
        // Where the parser stops reading, the check refuses: a reply must be the whole line.
        {"NUL after the value", std::string("{}\0x", 4), false},
        {"byte-order mark", "\xEF\xBB\xBF{}", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(json_text_valid(r.text, INT_MAX), r.valid);
        if (r.text.find('\0') == std::string::npos && r.text.rfind("\xEF\xBB\xBF", 0) != 0) {
            EXPECT_EQ(json::accept(r.text), r.valid);
        }
    }
}

TEST(JsonText, CheckBoundsTheNesting) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(json_text_valid(nested(max_json_depth), max_json_depth));
    EXPECT_FALSE(json_text_valid(nested(max_json_depth + 1), max_json_depth));
    EXPECT_FALSE(json_text_valid(nested(1000000), max_json_depth));
    // Brackets inside strings do not nest.
    EXPECT_TRUE(json_text_valid("[\"" + std::string(1000, '[') + "\"]", 2));
}

TEST(JsonText, IdIsFoundWhereverItStands) {
    struct row {
        std::string name;
        std::string text;
        std::optional<std::string> id;  // the value's text
    };
    const std::vector<row> rows = {
        {"first", R"({"id":7,"result":{}})", "7"},
        {"after a result holding ids", R"({"result":{"id":1,"a":[{"id":2}],"s":"\"id\":3"},"id":"x"})", "\"x\""},
        {"null", R"({"jsonrpc":"2.0","error":{"code":-32600},"id":null})", "null"},
        {"escaped name", R"({"\u0069d" : 12345678901234567890123 })", "12345678901234567890123"},
        {"the first of two", R"({"id":1,"id":2})", "1"},
        {"none", R"({"result":{"id":1}})", std::nullopt},
        {"no object", R"([{"id":1}])", std::nullopt},
        {"cut before the id ends", R"({"result":{},"id":"ab)", std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto span = top_level_member(r.text, "id");
        ASSERT_EQ(span.has_value(), r.id.has_value());
        if (span) EXPECT_EQ(r.text.substr(span->offset, span->length), *r.id);
        // Its name alone is read: a value cut short still counts as given.
        EXPECT_EQ(has_top_level_member(r.text, "id"), r.id.has_value() || r.name == "cut before the id ends");
    }
    EXPECT_EQ(replace_top_level_member(R"({"result":{"id":1},"id":2.0})", "id", "2"), R"({"result":{"id":1},"id":2})");
    EXPECT_EQ(replace_top_level_member(R"({"result":{}})", "id", "2"), R"({"result":{}})");
}

}  // namespace
