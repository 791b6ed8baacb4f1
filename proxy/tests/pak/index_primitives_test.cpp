// Bounded reads, the serialised strings, UTF-8 and UTF-16 repair, the path forms and method names.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "pak/index_primitives.h"

namespace {

using namespace tessaron::pak;

std::string parse_error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const ParseError& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(PakReadRange, BoundsAreCheckedBeforeAnythingIsAllocated) {
    std::istringstream stream(std::string(100, 'x'));
    EXPECT_EQ(read_range(stream, 90, 10, 100).size(), 10u);
    EXPECT_EQ(read_range(stream, 100, 0, 100).size(), 0u);
    struct refused {
        std::int64_t offset;
        std::uint64_t size;
        std::int64_t file_size;
    };
    for (const refused& c : {refused{91, 10, 100}, refused{-1, 1, 100}, refused{0, 0x20000001, 0x40000000},
                             refused{0, ~std::uint64_t{0}, 100}, refused{0x7FFFFFFFFFFFFFF0, 0x20, 100}}) {
        EXPECT_EQ(parse_error_of([&] { read_range(stream, c.offset, c.size, c.file_size); }), "index offset/size out of range")
            << c.offset << " " << c.size;
    }
    // The caller's size says more than the stream holds.
    EXPECT_EQ(parse_error_of([&] { read_range(stream, 50, 60, 200); }), "short read");
}

Bytes le32(std::int32_t value) {
    Bytes out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i)));
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(PakFString, LengthPrefixedStringsInBothWidths) {
    struct fstring_case {
        const char* name;
        Bytes data;
        std::string expected;
        std::int64_t end;
    };
    const fstring_case cases[] = {
        {"empty", le32(0), "", 4},
        {"latin1 with its NUL", concat({le32(5), Bytes{'M', 'a', 'p', 's', 0}}), "Maps", 9},
        {"latin1 e-acute", concat({le32(2), Bytes{0xE9, 0}}), "\xC3\xA9", 6},
        {"utf16 with its NUL", concat({le32(-3), Bytes{'A', 0, 'B', 0, 0, 0}}), "AB", 10},
        {"utf16 surrogate pair", concat({le32(-2), Bytes{0x3D, 0xD8, 0x00, 0xDE}}), "\xF0\x9F\x98\x80", 8},
    };
    for (const auto& c : cases) {
        IndexCursor cursor(view_of(c.data));
        EXPECT_EQ(read_fstring(cursor), c.expected) << c.name;
        EXPECT_EQ(cursor.pos, c.end) << c.name;
    }
    for (const Bytes& bad : {concat({le32(6), Bytes{'M', 'a', 'p', 's', 0}}), concat({le32(-3), Bytes{'A', 0, 'B', 0}}),
                             Bytes{1, 0}, concat({le32(INT32_MIN)}), concat({le32(INT32_MAX)})}) {
        IndexCursor cursor(view_of(bad));
        EXPECT_EQ(parse_error_of([&] { read_fstring(cursor); }), "index truncated or corrupt");
    }
}

TEST(PakText, Utf16AndUtf8RepairToReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(utf16le_to_utf8(std::string("\x00\xDC", 2)), fffd);
    EXPECT_EQ(utf16le_to_utf8(std::string("A\x00\x3D\xD8", 4)), "A" + fffd);
    EXPECT_EQ(utf16le_to_utf8(std::string("A", 1)), "");
    EXPECT_EQ(sanitize_utf8("\xC0\x80"), fffd + fffd);
    EXPECT_EQ(sanitize_utf8("\xE2\x82\xAC"), "\xE2\x82\xAC");
    EXPECT_EQ(sanitize_utf8("a\xE2\x82"), "a" + fffd + fffd);
    EXPECT_EQ(sanitize_utf8("\xED\xA0\x80"), fffd + fffd + fffd);  // an encoded surrogate
    EXPECT_EQ(sanitize_utf8("\xF4\x90\x80\x80"), fffd + fffd + fffd + fffd);  // past U+10FFFF
    EXPECT_EQ(sanitize_utf8("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

TEST(PakPaths, IndexAndVirtualPaths) {
    struct path_case {
        const char* index;
        const char* normal;
        const char* virtual_path;
    };
    const path_case cases[] = {
        {"../../../Arena/Content//Maps/Arena.umap", "Arena/Content/Maps/Arena.umap", "/Game/Maps/Arena.umap"},
        {"..\\..\\Arena\\Content\\A.uasset", "Arena/Content/A.uasset", "/Game/A.uasset"},
        {"Engine/Content/EngineMaterials/Grid.uasset", "Engine/Content/EngineMaterials/Grid.uasset",
         "/Engine/EngineMaterials/Grid.uasset"},
        {"Arena/Plugins/Foliage/Packs/FX/Content/Rock.uasset", "Arena/Plugins/Foliage/Packs/FX/Content/Rock.uasset",
         "/FX/Rock.uasset"},
        {"Arena/Config/DefaultGame.ini", "Arena/Config/DefaultGame.ini", "Arena/Config/DefaultGame.ini"},
        {"Arena/Saved/Content/Cache.bin", "Arena/Saved/Content/Cache.bin", "Arena/Saved/Content/Cache.bin"},
        {"Arena/../X", "Arena/../X", "Arena/../X"},
        {"Arena/CONTENT/A.uasset", "Arena/CONTENT/A.uasset", "/Game/A.uasset"},
        {"Content/A.uasset", "Content/A.uasset", "Content/A.uasset"},
        {"Arena/Content", "Arena/Content", "/Game/"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_index_path(c.index), c.normal) << c.index;
        EXPECT_EQ(to_virtual_path(c.index), c.virtual_path) << c.index;
    }
    EXPECT_EQ(split_on("", '/'), std::vector<std::string>{""});
    EXPECT_EQ(split_on("/a//b", '/'), (std::vector<std::string>{"", "a", "", "b"}));
}

TEST(PakCompressionNames, LookupAndNormalisation) {
    const std::vector<std::string> methods{"None", "Zlib", ""};
    EXPECT_EQ(compression_name(methods, 0), "None");
    EXPECT_EQ(compression_name(methods, 2), "");
    EXPECT_EQ(compression_name(methods, 7), "#7");
    EXPECT_EQ(normalize_compression_name(" Kraken\t"), "oodle");
    EXPECT_EQ(normalize_compression_name("Leviathan"), "oodle");
    EXPECT_EQ(normalize_compression_name("Zlib"), "zlib");
    EXPECT_EQ(strip_slashes("//a/b//"), "a/b");
    EXPECT_EQ(trim_ascii("\v x \r"), "x");
}

}  // namespace
