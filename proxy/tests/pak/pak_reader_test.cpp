// The .pak index of every supported version, written by the test writer and read back.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <sstream>

#include "container_writer.h"
#include "pak/pak_reader.h"

namespace {

using namespace tessaron::pak;
using pak_test::pak_file;
using pak_test::pak_spec;

using pak_outcome = pak_test::reader_outcome;

pak_outcome read_pak_bytes(const pak_test::bytes& data) { return pak_test::read_with([](std::istream& stream, std::int64_t size, nlohmann::json& summary) { return read_pak(stream, size, summary); }, data); }

pak_spec arena_pak_spec(std::uint32_t version) {
    pak_spec spec;
    spec.version = version;
    spec.files = {
        pak_file{.directory = "Content/Maps/", .name = "Arena.umap", .payload = "MAPDATA"},
        pak_file{.directory = "Content/Maps/", .name = "Arena_BuiltData.uasset", .payload = std::string(40, 'z'),
                 .uncompressed = 4000, .method = 1, .blocks = 3, .full_entry = true},
        pak_file{.directory = "Content/Characters/", .name = "H\xC3\xA9ros.uasset", .payload = "hero", .extra_word = true},
        pak_file{.directory = "Config/", .name = "DefaultGame.ini", .payload = "[/Script]", .wide_fields = true},
        pak_file{.directory = "Content/Secret/", .name = "Key.uasset", .payload = "xxxx", .method = 2, .blocks = 1,
                 .encrypted = true},
    };
    return spec;
}

TEST(PakReader, EveryVersionListsItsEntries) {
    for (const std::uint32_t version : {10u, 11u, 12u}) {
        SCOPED_TRACE(version);
        const pak_test::pak_image image = pak_test::make_pak(arena_pak_spec(version));
        const pak_outcome read = read_pak_bytes(image.data);
        ASSERT_EQ(read.error, "");
        ASSERT_EQ(read.entries.size(), 5u);
        struct expected_entry {
            const char* path;
            const char* index_path;
            std::int64_t bytes, stored;
            const char* compression;
            bool encrypted;
            std::int64_t record_length;
        };
        const expected_entry expected[] = {
            {"/Game/Maps/Arena.umap", "Arena/Content/Maps/Arena.umap", 7, 7, "None", false, 53},
            {"/Game/Maps/Arena_BuiltData.uasset", "Arena/Content/Maps/Arena_BuiltData.uasset", 4000, 40, "Zlib", false,
             57 + 48},
            {"/Game/Characters/H\xC3\xA9ros.uasset", "Arena/Content/Characters/H\xC3\xA9ros.uasset", 4, 4, "None", false, 53},
            {"Arena/Config/DefaultGame.ini", "Arena/Config/DefaultGame.ini", 9, 9, "None", false, 53},
            {"/Game/Secret/Key.uasset", "Arena/Content/Secret/Key.uasset", 4, 4, "Oodle", true, 57 + 16},
        };
        // Directories come in stored order: Maps, Characters, Config, Secret.
        for (std::size_t i = 0; i < 5; ++i) {
            const Entry& entry = read.entries[i];
            EXPECT_EQ(entry.path, expected[i].path);
            EXPECT_EQ(entry.index_path, expected[i].index_path);
            EXPECT_EQ(entry.bytes, expected[i].bytes) << entry.path;
            EXPECT_EQ(entry.stored_bytes, expected[i].stored) << entry.path;
            EXPECT_EQ(entry.compression, expected[i].compression);
            EXPECT_EQ(entry.encrypted, expected[i].encrypted);
            EXPECT_EQ(entry.data_offset, image.record_offsets[i] + expected[i].record_length) << entry.path;
            EXPECT_EQ(entry.container, nullptr);
        }
        EXPECT_EQ(read.summary["version"], version);
        EXPECT_EQ(read.summary["mount_point"], "../../../Arena/");
        EXPECT_EQ(read.summary["compression_methods"], (nlohmann::json{"None", "Oodle", "Zlib"}));
    }
}

TEST(PakReader, EmptySlotsAndUnknownMethodsAreNumbered) {
    pak_spec spec = arena_pak_spec(11);
    spec.files = {pak_file{.directory = "Content/", .name = "A.uasset", .payload = "a", .method = 3, .blocks = 1},
                  pak_file{.directory = "Content/", .name = "B.uasset", .payload = "b", .method = 7, .blocks = 1,
                           .full_entry = true}};
    const pak_outcome read = read_pak_bytes(pak_test::make_pak(spec).data);
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[0].compression, "#3");
    EXPECT_EQ(read.entries[1].compression, "#7");
    EXPECT_EQ(read.summary["compression_methods"], (nlohmann::json{"#3", "#7"}));
}

TEST(PakReader, SkipFlagAndVersion12EmptyName) {
    pak_spec spec = arena_pak_spec(12);
    spec.skip_flag = true;
    spec.files = {pak_file{.directory = "Content/", .name = "", .payload = "a"}};
    const pak_outcome read = read_pak_bytes(pak_test::make_pak(spec).data);
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].path, "/Game/");
}

TEST(PakReader, InvalidEntryMarkerSkipsOnlyThatEntry) {
    pak_spec spec = arena_pak_spec(11);
    spec.files[2].location = INT32_MIN;
    const pak_outcome read = read_pak_bytes(pak_test::make_pak(spec).data);
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.entries.size(), 4u);
    for (const Entry& entry : read.entries) EXPECT_EQ(entry.path.find("ros.uasset"), std::string::npos);
}

TEST(PakReader, RefusesCleanly) {
    struct refusal {
        const char* name;
        std::function<pak_test::bytes()> make;
        const char* error;
        nlohmann::json version;  // the summary's version afterwards (null: absent)
    };
    const auto with = [](auto change) {
        return [change] {
            pak_spec spec = arena_pak_spec(11);
            change(spec);
            return pak_test::make_pak(spec).data;
        };
    };
    const refusal cases[] = {
        {"220 bytes", [] { return pak_test::bytes(220, 0); }, "file too small for a pak footer", nullptr},
        {"221 zeros", [] { return pak_test::bytes(221, 0); }, "pak footer magic not found (pre-4.26 or not a pak)", nullptr},
        {"bad magic", with([](pak_spec& s) { s.magic = 0x12345678; }), "pak footer magic not found (pre-4.26 or not a pak)",
         nullptr},
        {"version 9", with([](pak_spec& s) { s.version = 9; }), "unsupported pak version 9 (supported 10..12)", 9},
        {"version 13", with([](pak_spec& s) { s.version = 13; }), "unsupported pak version 13 (supported 10..12)", 13},
        {"encrypted index", with([](pak_spec& s) { s.encrypted_index = true; }), "pak index is encrypted", 11},
        {"no full directory index", with([](pak_spec& s) { s.full_directory_index = false; }),
         "pak has no full directory index (built without it)", 11},
        {"full entry past the list", with([](pak_spec& s) { s.files[1].location = -3; }), "index truncated or corrupt", 11},
        {"one path past 4 KiB", with([](pak_spec& s) { s.mount_point = std::string(5000, 'm'); }),
         "index truncated or corrupt", 11},
        // With no file under it the mount point would otherwise reach the report whole, however long.
        {"mount point past 4 KiB over no file", with([](pak_spec& s) { s.mount_point = std::string(5000, 'm'), s.files.clear(); }),
         "index truncated or corrupt", 11},
        // The payload follows the record: an offset at the top of the range would wrap past it.
        {"full entry offset with no room for its record",
         with([](pak_spec& s) { s.files[1].full_entry = true, s.files[1].offset = INT64_MAX - 20; }), "index truncated or corrupt", 11},
        {"encoded entry offset with no room for its record",
         with([](pak_spec& s) { s.files[0].offset = INT64_MAX - 52; }), "index truncated or corrupt", 11},
        {"negative full entry offset", with([](pak_spec& s) { s.files[1].full_entry = true, s.files[1].offset = -5; }),
         "index truncated or corrupt", 11},
        {"encoded entry past the block", with([](pak_spec& s) { s.files[0].location = 100000; }),
         "index truncated or corrupt", 11},
    };
    for (const auto& c : cases) {
        const pak_outcome read = read_pak_bytes(c.make());
        EXPECT_EQ(read.error, c.error) << c.name;
        EXPECT_TRUE(read.entries.empty()) << c.name;
        EXPECT_EQ(read.summary.contains("version") ? read.summary["version"] : nlohmann::json(), c.version) << c.name;
        EXPECT_LE(read.summary.value("mount_point", std::string()).size(), max_entry_path) << c.name;
    }
    pak_spec encrypted = arena_pak_spec(11);
    encrypted.encrypted_index = true;
    EXPECT_EQ(read_pak_bytes(pak_test::make_pak(encrypted).data).summary["index_encrypted"], true);
    pak_spec no_directory = arena_pak_spec(10);
    no_directory.full_directory_index = false;
    EXPECT_EQ(read_pak_bytes(pak_test::make_pak(no_directory).data).summary["mount_point"], "../../../Arena/");
}

// Every cut of a container either reads or fails with a parse error: no crash, no huge allocation.
TEST(PakReader, TruncatedAnywhereFailsCleanly) {
    const pak_test::bytes whole = pak_test::make_pak(arena_pak_spec(12)).data;
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        const pak_outcome read = read_pak_bytes(pak_test::bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_NE(read.error, "") << cut;
    }
}

// Small index records expand into large entries: what one call may keep is bounded in entries and in
// text, and the bound spans every container read with the same budget.
TEST(PakReader, EntriesAndTextAreChargedToTheCallsBudget) {
    pak_spec spec = arena_pak_spec(12);
    const pak_test::bytes data = pak_test::make_pak(spec).data;
    const auto read = [&data](ReadBudget& budget) {
        std::istringstream stream(std::string(data.begin(), data.end()));
        nlohmann::json summary = nlohmann::json::object();
        return read_pak(stream, static_cast<std::int64_t>(data.size()), summary, budget).size();
    };
    ReadBudget entries(9);  // room for one container of five entries, not two
    EXPECT_EQ(read(entries), 5u);
    EXPECT_THROW(read(entries), TooLarge);

    ReadBudget text(1000, 400);  // one container's paths and names take about 320 bytes
    EXPECT_EQ(read(text), 5u);
    EXPECT_THROW(read(text), TooLarge);

    // 8-byte records under a 4000-byte mount point: 36,000 of them would keep 288 MB of paths.
    pak_spec hostile;
    hostile.version = 12;
    hostile.mount_point = std::string(4000, 'm') + "/";
    for (int i = 0; i < 36000; ++i) hostile.files.push_back(pak_file{.directory = "", .name = "", .location = 0});
    hostile.files.front().location.reset();
    const pak_test::bytes big = pak_test::make_pak(hostile).data;
    std::istringstream stream(std::string(big.begin(), big.end()));
    nlohmann::json summary = nlohmann::json::object();
    ReadBudget defaults;
    EXPECT_THROW(read_pak(stream, static_cast<std::int64_t>(big.size()), summary, defaults), TooLarge);
    EXPECT_LE(defaults.text_bytes(), default_max_text_bytes);
}

TEST(PakReader, IndexSizesPastTheCapAreRefused) {
    pak_test::bytes data = pak_test::make_pak(arena_pak_spec(11)).data;
    // The footer's index size (footer offset 33) claims 1 GiB.
    const std::size_t at = data.size() - 221 + 33;
    for (int i = 0; i < 8; ++i) data[at + i] = static_cast<std::uint8_t>((std::uint64_t{1} << 30) >> (8 * i));
    EXPECT_EQ(read_pak_bytes(data).error, "index offset/size out of range");
}

}  // namespace
