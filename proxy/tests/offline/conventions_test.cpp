// Hashes, cursors, page sizes and floating placeholders of the reflection namespaces.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "offline/reflect_conventions.h"

namespace {

// Pins the exact values that paged reflection answers rest on: query hashes, cursor texts, page
// limits and offsets, and the placeholders that carry floating numbers through JSON serialisation.
// A cursor packs a query hash, a page index and a total into base64 and must decode to the same
// three values or be refused. A placeholder enters a document as a string and becomes a bare
// number only when the serialised text is expanded. Text hashes ignore letter case, and one part
// alone already hashes differently from its plain string hash.
TEST(offline_conventions, HashCheckValues) {
    EXPECT_EQ(tq::string_hash("abc"), 3227294843u);
    EXPECT_EQ(tq::string_hash("ABC"), 3227294843u);
    EXPECT_EQ(tq::query_hash({"abc"}), 2566523227u);
    EXPECT_EQ(tq::query_hash({}), 0u);
    EXPECT_EQ(tq::query_hash({"AActor", "1"}), tq::query_hash({"aactor", "1"}));
    EXPECT_NE(tq::query_hash({"AActor", "1"}), tq::query_hash({"AActor", "0"}));
    // The number enters between the two texts; the inner combination starts from the first text.
    EXPECT_EQ(tq::query_hash_with_number("a", 0.6, "b"),
              tq::combine_hash(tq::combine_hash(tq::string_hash("a"), 0x33333333u + 23u * 0x3FE33333u),
                               tq::string_hash("b")));
}

TEST(offline_conventions, CursorRoundTripAndText) {
    // 4000000000 is above INT32_MAX, so this fails if the hash passes through a signed 32-bit
    // field in either direction. The total may be negative, unlike the page and the hash.
    const std::string cursor = tq::encode_cursor(4000000000u, 3, -1);
    // The comparison is on the encoded bytes, so line ends, tabs and key order are part of the
    // cursor format even though the decoder also reads compact JSON.
    EXPECT_EQ(cursor, tq::base64_encode("{\r\n\t\"qh\": 4000000000,\r\n\t\"p\": 3,\r\n\t\"tc\": -1\r\n}"));
    tq::CursorState state;
    std::string message;
    ASSERT_TRUE(tq::decode_cursor(cursor, state, message)) << message;
    EXPECT_EQ(state.qh, 4000000000u);
    EXPECT_EQ(state.p, 3);
    EXPECT_EQ(state.tc, -1);
    // One, two and three input bytes cover the three padding lengths: two, one and no '='
    // characters.
    EXPECT_EQ(tq::base64_encode("a"), "YQ==");
    EXPECT_EQ(tq::base64_encode("ab"), "YWI=");
    EXPECT_EQ(tq::base64_encode("abc"), "YWJj");
}

struct decode_case {
    std::string name;
    std::string cursor;
    bool ok;
    std::int32_t p = 0;
    std::int32_t tc = 0;
};

TEST(offline_conventions, CursorDecoding) {
    const auto b64 = [](const std::string& json) { return tq::base64_encode(json); };
    std::string with_breaks = b64(R"({"qh":1,"p":2,"tc":3})");
    // The second position counts the two characters inserted by the first call, so the breaks fall
    // after the 4th and the 8th character of the original text.
    with_breaks.insert(4, "\r\n");
    with_breaks.insert(10, "\n");
    // The compact JSON of the first rows is 21 bytes long and encodes to 28 characters without
    // padding, so the appended '=' is the first one the decoder meets. The refused hash 4294967296
    // is 2^32, one more than the field holds.
    const std::vector<decode_case> cases = {
        {"line breaks skipped", with_breaks, true, 2, 3},
        {"data after '=' ignored", b64(R"({"qh":1,"p":2,"tc":3})") + "=garbage!", true, 2, 3},
        {"url-safe character", b64(R"({"qh":1,"p":2,"tc":3})") + "-", false},
        {"underscore", "_" + b64(R"({"qh":1,"p":2,"tc":3})"), false},
        {"space", " " + b64(R"({"qh":1,"p":2,"tc":3})"), false},
        {"negative page", b64(R"({"qh":1,"p":-1,"tc":3})"), false},
        {"negative hash", b64(R"({"qh":-1,"p":0,"tc":3})"), false},
        {"hash beyond 32 bits", b64(R"({"qh":4294967296,"p":0,"tc":3})"), false},
        {"fractions toward zero", b64(R"({"qh":1,"p":1.9,"tc":12.7})"), true, 1, 12},
        {"hash as text", b64(R"({"qh":"1","p":0,"tc":3})"), false},
        {"missing key", b64(R"({"qh":1,"p":0})"), false},
        {"not an object", b64("[1,2,3]"), false},
        {"not JSON", b64("{qh:1"), false},
        // Values that no 32-bit field can hold are refused instead of converted with overflow.
        {"page beyond 32 bits", b64(R"({"qh":1,"p":1e300,"tc":3})"), false},
        {"page at the 32-bit limit", b64(R"({"qh":1,"p":2147483647,"tc":3})"), true, INT32_MAX, 3},
        {"total beyond 32 bits", b64(R"({"qh":1,"p":0,"tc":-1e12})"), false},
    };
    for (const auto& c : cases) {
        tq::CursorState state;
        std::string message;
        const bool ok = tq::decode_cursor(c.cursor, state, message);
        EXPECT_EQ(ok, c.ok) << c.name;
        // Fields are compared only when decoding succeeded as expected, so refused rows can leave
        // p and tc at their defaults. Each refusal must give the same message, whatever its cause.
        if (ok && c.ok) {
            EXPECT_EQ(state.p, c.p) << c.name;
            EXPECT_EQ(state.tc, c.tc) << c.name;
        } else if (!ok) {
            EXPECT_EQ(message, "Cursor decode failed; restart pagination without `cursor`.") << c.name;
        }
    }
}

TEST(offline_conventions, PageLimitIsClamped) {
    // Numbers are clamped to 1 through 200, so "1000" gives 200. Text that yields no int gives the
    // default 50, and that includes "99999999999", which is too large to be read and therefore is
    // not clamped.
    const std::vector<std::pair<std::string, int>> cases = {{"0", 1},   {"-5", 1},  {"1000", 200}, {"abc", 50},
                                                            {"10.5", 10}, {"", 50}, {"99999999999", 50}};
    for (const auto& [text, expected] : cases) {
        tq::Args args;
        args.options["limit"] = text;
        EXPECT_EQ(tq::page_limit(args), expected) << text;
    }
    EXPECT_EQ(tq::page_limit(tq::Args{}), 50);
}

TEST(offline_conventions, OffsetOfTheLastPossiblePageDoesNotOverflow) {
    tq::Page page;
    // The largest limit times the largest page index is 200 * 2147483647 = 429496729400, so the
    // product has to be formed in 64 bits.
    page.limit = 200;
    page.cursor.page = INT32_MAX;
    EXPECT_EQ(page.offset(), 200LL * INT32_MAX);
    EXPECT_EQ(page.offset_text(), "429496729400");
    // A full page at the last index carries no cursor to a page index that cannot exist.
    tq::ordered_json document;
    tq::finish_page(document, page, 200);
    EXPECT_FALSE(document.contains("next_cursor"));
}

TEST(offline_conventions, FloatPlaceholdersBecomeBareNumbers) {
    tq::ordered_json document;
    document["a"] = tq::float_placeholder(0.1);
    document["b"] = tq::float_placeholder(0);
    document["c"] = "plain";
    EXPECT_EQ(tq::expand_float_placeholders(tq::document_text(document)),
              "{\n  \"a\": 0.10000000000000001,\n  \"b\": 0,\n  \"c\": \"plain\"\n}\n");
    EXPECT_EQ(tq::expand_float_placeholders("[\"" + tq::float_placeholder(0.5) + "\"]"), "[0.5]");
    // An opening marker without its closing one ends the pass.
    const std::string open = tq::document_text(tq::ordered_json::array({tq::float_placeholder(1)}));
    // The opening marker is followed by the placeholder's text and only the closing one by a
    // quote, so the search finds the closing marker and cuts just before it.
    const std::string cut = open.substr(0, open.find("\\u0001\""));
    EXPECT_EQ(tq::expand_float_placeholders(cut), cut);
}

// Index rows (paths, decision texts) are serialised beside the placeholders: a stored text shaped
// like one stays a quoted string and cannot add members to the answer.
TEST(offline_conventions, StoredTextShapedLikeAFloatPlaceholderStaysText) {
    // The literals are split after \x01 because the F of FLT is a hexadecimal digit and would
    // otherwise be read as part of the escape. The third text starts exactly like a real
    // placeholder and has its end marker moved behind extra members.
    const std::vector<std::string> forged = {
        std::string("\x01" "FLT:1, \"forged\": true\x01"),
        std::string("\x01" "FLT:0.5\x01"),
        tq::float_placeholder(2).substr(0, tq::float_placeholder(2).size() - 1) + "}, \"forged\": {\x01",
    };
    for (const auto& text : forged) {
        tq::ordered_json document;
        document["score"] = tq::float_placeholder(0.25);
        document["file_path"] = text;
        // With exceptions turned off, text that does not parse gives a discarded value, which the
        // is_object check below catches. The genuine score must still expand in the same pass that
        // leaves file_path alone.
        const auto parsed = nlohmann::json::parse(tq::expand_float_placeholders(tq::document_text(document)), nullptr, false);
        ASSERT_TRUE(parsed.is_object()) << tq::document_text(document);
        EXPECT_FALSE(parsed.contains("forged"));
        EXPECT_EQ(parsed["file_path"], text);
        EXPECT_EQ(parsed["score"], 0.25);
    }
}

TEST(offline_conventions, Trim) {
    EXPECT_EQ(tq::trim(" \t\v\f\r\nab c\n "), "ab c");
    EXPECT_EQ(tq::trim(" \t "), "");
}

}  // namespace
