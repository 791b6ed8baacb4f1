// JSON as text: the check of editor replies agrees with the JSON parser on what is JSON, and the id
// found is the one the parser reads, wherever it stands; a client's line read in one pass is the
// value the parser makes of it; values are written as the JSON library writes them, and a digest
// of a text depends on its bytes alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "src/json.h"
#include "src/json_scan.h"
#include "src/json_write.h"
#include "src/message_parse.h"
#include "src/text_digest.h"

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

TEST(JsonText, LineIsReadAsTheParserReadsIt) {
    // The message read in one pass is the parser's value: the same text when written, so the same
    // kinds of number too. An id the parser holds only approximately keeps its digits.
    struct row {
        std::string name;
        std::string line;
        std::string id_text;
    };
    const std::vector<row> rows = {
        {"a request", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x","arguments":{}}})", ""},
        {"escapes of every kind", R"({"s":"\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00\u0000\u001f"})", ""},
        {"characters as they are", "{\"s\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\"}", ""},
        {"integers of each kind",
         R"({"n":[0,-0,7,-7,9223372036854775807,-9223372036854775808,18446744073709551615]})", ""},
        {"integers past 64 bits and numbers with fractions or exponents",
         R"({"n":[18446744073709551616,-9223372036854775809,1.0,1.5e3,1E-2,-0.0,123456789012345678901234567890]})", ""},
        {"an id past 64 bits", R"({"id":18446744073709551616,"method":"ping"})", "18446744073709551616"},
        {"an id with a fraction", R"({"method":"ping","id":1.50})", "1.50"},
        {"a number past 64 bits deeper down", R"({"id":2,"params":{"id":18446744073709551616}})", ""},
        {"a name given twice deeper down keeps the last value", R"({"p":{"a":1,"b":[],"a":{"c":[2]}}})", ""},
        {"members out of order, blanks between", " { \"z\" : [ 1 , { } , [ ] ] , \"a\":null,\"m\":true } ", ""},
        {"a byte-order mark first", "\xEF\xBB\xBF{\"id\":3}", ""},
        {"a NUL byte ending the text", std::string("{\"id\":4}\0 anything", 18), ""},
        {"not an object", R"([1,"two",{"three":3.0}])", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const parsed_line parsed = parse_message_line(r.line);
        ASSERT_TRUE(parsed.message.has_value()) << parsed.refusal;
        EXPECT_EQ(parsed.message->dump(), json::parse(r.line).dump());
        EXPECT_EQ(parsed.id_text, r.id_text);
    }
}

std::string joined(const json_text_pieces& pieces) {
    std::string text;
    for (const std::string_view part : pieces.parts()) text.append(part);
    return text;
}

TEST(JsonText, WriterGivesTheLibrarysText) {
    const std::vector<json> rows = {
        json::object(),
        json::array(),
        json{{"b", 1}, {"a", json::array({nullptr, true, false})}, {"c", {{"d", json::object()}}}},
        json(std::string("quote\" backslash\\ slash/ \b\f\n\r\t nul") + '\0' + " \x01\x1F del\x7F"),
        json("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 and a long plain run of text that is copied whole"),
        json::array({0, -1, INT64_MIN, UINT64_MAX, 0.1, -0.0, 1e300, 5e-324, 1.0, 100.0}),
        json(std::string(100000, 'x') + "\"" + std::string(70000, 'y') + "\n"),
        json{{"data", std::string(200000, 'z')}, {"short", "s"}},
    };
    for (const json& value : rows) {
        SCOPED_TRACE(value.dump().substr(0, 80));
        const json_text_pieces pieces(value);
        EXPECT_EQ(joined(pieces), value.dump());
        EXPECT_EQ(pieces.size(), value.dump().size());
        EXPECT_EQ(compact_json_digest(value), text_digest(value.dump()));
    }
    // A long string is sent from where it lies in the value, not copied.
    const json call = {{"arguments", {{"data", std::string(1 << 20, 'b')}}}, {"name", "import"}};
    const std::string& data = call["arguments"]["data"].get_ref<const std::string&>();
    const json_text_pieces pieces(call);
    EXPECT_EQ(std::count_if(pieces.parts().begin(), pieces.parts().end(),
                            [&](std::string_view part) { return part.data() == data.data(); }),
              1);
    // A string that is not UTF-8 is refused as the library refuses it.
    for (const std::string bytes : {"a\xFF", "\xC3", "\xED\xA0\x80", "ok \xF4\x90\x80\x80"}) {
        const json value = {{"s", bytes}};
        EXPECT_THROW(value.dump(), json::type_error);
        EXPECT_THROW(json_text_pieces{value}, json::type_error);
        EXPECT_THROW(compact_json_digest(value), json::type_error);
    }
}

TEST(JsonText, DigestDependsOnTheBytesAlone) {
    const std::size_t block = std::size_t{64} << 10;
    std::string text(3 * block + 5, 'a');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 13) % 26);
    const std::string whole = text_digest(text);
    EXPECT_EQ(whole.size(), 32u);
    // Fed in pieces of any size, the text has the digest it has whole.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, block - 1, block, block + 1}) {
        text_digester digester;
        for (std::size_t at = 0; at < text.size(); at += piece) digester.add(std::string_view(text).substr(at, piece));
        EXPECT_EQ(digester.finish(), whole) << piece;
    }
    // Texts that differ in one byte anywhere, or in length alone, have other digests.
    for (const std::size_t at : {std::size_t{0}, block - 1, block, text.size() - 1}) {
        std::string changed = text;
        changed[at] = '#';
        EXPECT_NE(text_digest(changed), whole) << at;
    }
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, block, text.size() - 1}) {
        EXPECT_NE(text_digest(std::string_view(text).substr(0, length)), whole) << length;
    }
    EXPECT_NE(text_digest(text + '\0'), whole);
}

}  // namespace
