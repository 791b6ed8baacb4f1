// The IoStore table of contents of every supported version, written by the test writer and read back.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>

#include "container_writer.h"
#include "pak/utoc_reader.h"

namespace {

using namespace tessaron::pak;
using pak_test::utoc_chunk;
using pak_test::utoc_file;
using pak_test::utoc_spec;

using utoc_outcome = pak_test::reader_outcome;

// Writes small table-of-contents files in memory from a spec and checks what read_utoc makes of
// them: the listed entries, the JSON summary or the error text. Most tests start from a spec,
// change a field or patch bytes of the written file at fixed header offsets, and go through this
// helper, which gives the reader a stream, its size and a summary and collects the result. The
// tests of the memory budget call read_utoc directly, because they need their own ReadBudget and
// the exception itself. The last test compares the reader with a plain walk over each chunk's
// blocks.
utoc_outcome read_utoc_bytes(const pak_test::bytes& data) { return pak_test::read_with([](std::istream& stream, std::int64_t size, nlohmann::json& summary) { return read_utoc(stream, size, summary); }, data); }

// The shared spec has eight chunks, four behind file names and four without. The tests rely on
// these numbers: 8 is the first chunk index out of range, and the unnamed lengths add up to 158. A
// change here has to be carried into the expectations below.
utoc_spec arena_utoc_spec(std::uint32_t version) {
    utoc_spec spec;
    spec.version = version;
    // The map is 2 x 65536 + 1 bytes long, so with 64 KiB blocks its last byte needs a third
    // block; at 100 stored bytes a block that gives the expected 300. The empty file covers a
    // chunk that spans no block.
    spec.files = {
        utoc_file{.directory = "Arena/Content/Maps/", .name = "Arena.umap", .length = 65537 + 65536, .block_methods = {1, 0}},
        utoc_file{.directory = "Arena/Content/Maps/", .name = "Empty.uasset", .length = 0},
        utoc_file{.directory = "Arena/Content/Caf\xC3\xA9/", .name = "Menu.uasset", .length = 10, .block_methods = {2}},
        utoc_file{.directory = "Engine/Content/", .name = "Grid.uasset", .length = 5, .block_methods = {1}},
    };
    // Two chunks share type 2, so that the totals per type have something to add up: 100 + 50
    // bytes.
    spec.unnamed = {utoc_chunk{.type = 2, .length = 100, .method = 1}, utoc_chunk{.type = 2, .length = 50, .method = 2},
                    utoc_chunk{.type = 0, .length = 7}, utoc_chunk{.type = 14, .length = 1, .method = 1}};
    return spec;
}

TEST(UtocReader, EveryVersionListsNamedChunksAndCountsTheRest) {
    for (std::uint32_t version = 2; version <= 8; ++version) {
        SCOPED_TRACE(version);
        utoc_spec spec = arena_utoc_spec(version);
        // Non-zero skip counts move what follows them, so a reader that ignored them would take
        // the method names from the wrong place.
        spec.first_skip = 2;
        spec.second_skip = 3;
        spec.flags = 8 | 4;
        const utoc_outcome read = read_utoc_bytes(pak_test::make_utoc(spec));
        ASSERT_EQ(read.error, "");
        // The loop below indexes both lists up to 4, so a different count has to end the test
        // here.
        ASSERT_EQ(read.entries.size(), 4u);
        // Depth first from an explicit stack: the later sibling (Engine) is listed before Arena.
        struct expected_entry {
            const char* path;
            std::int64_t bytes, stored;
            const char* compression;
        };
        // Arena/Content/ becomes /Game/ and Engine/Content/ becomes /Engine/. The methods of a
        // chunk's blocks are listed once each in sorted order, so the map, whose first block uses
        // method 1, reads None,Oodle and not Oodle,None.
        const expected_entry expected[] = {
            {"/Engine/Grid.uasset", 5, 100, "Oodle"},
            {"/Game/Maps/Arena.umap", 65537 + 65536, 300, "None,Oodle"},
            {"/Game/Maps/Empty.uasset", 0, 0, "None"},
            {"/Game/Caf\xC3\xA9/Menu.uasset", 10, 100, "Zlib"},
        };
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(read.entries[i].path, expected[i].path);
            EXPECT_EQ(read.entries[i].bytes, expected[i].bytes) << expected[i].path;
            EXPECT_EQ(read.entries[i].stored_bytes, expected[i].stored) << expected[i].path;
            EXPECT_EQ(read.entries[i].compression, expected[i].compression) << expected[i].path;
            // The data offset is -1 for each entry, so a caller can't use it as a position.
            EXPECT_EQ(read.entries[i].data_offset, -1);
            EXPECT_FALSE(read.entries[i].encrypted);
        }
        EXPECT_EQ(read.entries[1].index_path, "Arena/Content/Maps/Arena.umap");
        EXPECT_EQ(read.summary["version"], version);
        EXPECT_EQ(read.summary["chunk_count"], 8);
        EXPECT_EQ(read.summary["mount_point"], "../../../");
        // The extra parentheses keep the preprocessor from splitting the braced list into several
        // macro arguments at its commas.
        EXPECT_EQ(read.summary["compression_methods"], (nlohmann::json{"None", "Oodle", "Zlib"}));
        EXPECT_EQ(read.summary["unnamed_chunks"], 4);
        // 100 + 50 + 7 + 1 = 158; the stored size below is four blocks of 100.
        EXPECT_EQ(read.summary["unnamed_bytes"], 158);
        EXPECT_EQ(read.summary["unnamed_stored_bytes"], 400);
        // Each value holds the number of chunks, their bytes and their stored bytes. Type 2 has a
        // name from version 4 on; before that it is shown by its number, as types 0 and 14 are in
        // every version.
        const nlohmann::json by_type = version >= 4
            ? nlohmann::json{{"BulkData", {2, 150, 200}}, {"type0", {1, 7, 100}}, {"type14", {1, 1, 100}}}
            : nlohmann::json{{"type0", {1, 7, 100}}, {"type14", {1, 1, 100}}, {"type2", {2, 150, 200}}};
        EXPECT_EQ(read.summary["_unnamed_by_type"], by_type);
    }
}

// The 3 bytes span three blocks of 100 stored bytes each, hence 300. The size can't be used as a
// divisor as it stands, so the reader has to count it as 1.
TEST(UtocReader, BlockSizeZeroMakesEveryByteABlock) {
    utoc_spec spec;
    spec.block_size = 0;
    spec.files = {utoc_file{.directory = "Arena/Content/", .name = "A.uasset", .length = 3, .block_methods = {1}}};
    const utoc_outcome read = read_utoc_bytes(pak_test::make_utoc(spec));
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].stored_bytes, 300);
    // The table per type is left out when there is nothing to count, while the plain counter is
    // still written as 0.
    EXPECT_FALSE(read.summary.contains("_unnamed_by_type"));
    EXPECT_EQ(read.summary["unnamed_chunks"], 0);
}

TEST(UtocReader, ContainersWithoutDirectoryIndexReportChunksOnly) {
    // Neither value contains 8, and that decides the result: 2 is refused as encrypted only
    // together with 8, as RefusesCleanly shows.
    for (const std::uint8_t flags : {std::uint8_t{0}, std::uint8_t{2}}) {
        utoc_spec spec = arena_utoc_spec(8);
        spec.flags = flags;
        const utoc_outcome read = read_utoc_bytes(pak_test::make_utoc(spec));
        ASSERT_EQ(read.error, "") << int(flags);
        EXPECT_TRUE(read.entries.empty());
        EXPECT_EQ(read.summary["note"], "no directory index (chunk-only container)");
        // Without paths, even the four chunks that have a file name in the spec count as unnamed.
        EXPECT_EQ(read.summary["unnamed_chunks"], 8);
        EXPECT_EQ(read.summary["compression_methods"], (nlohmann::json{"None", "Oodle", "Zlib"}));
    }
    // An index of zero length ends like a missing one and is not taken for a truncated one.
    utoc_spec empty_index = arena_utoc_spec(8);
    empty_index.directory_index = pak_test::bytes{};
    EXPECT_EQ(read_utoc_bytes(pak_test::make_utoc(empty_index)).summary["note"], "no directory index (chunk-only container)");
}

using records = std::vector<pak_test::utoc_directory_record>;
using file_records = std::vector<pak_test::utoc_file_record>;
// Marks a missing link or the end of a chain in the index records. A directory record holds name,
// first child, next sibling and first file; a file record holds name, next file and chunk index.
// The links are positions in the tables, which is how the cases below build loops.
constexpr std::uint32_t none = 0xFFFFFFFF;

TEST(UtocReader, RefusesCleanly) {
    struct refusal {
        const char* name;
        std::function<void(utoc_spec&)> change;
        const char* error;
    };
    // The order of the header checks shows here: the case with header size 128 also sets version 9
    // and is still answered with the size mismatch, so the sizes are compared before the version.
    const refusal cases[] = {
        {"bad magic", [](utoc_spec& s) { s.magic = "-==--==--==--==+"; }, "utoc magic mismatch"},
        {"version 1", [](utoc_spec& s) { s.version = 1; }, "unsupported utoc version 1 (supported 2..8)"},
        {"version 9", [](utoc_spec& s) { s.version = 9; }, "unsupported utoc version 9 (supported 2..8)"},
        {"header size 128", [](utoc_spec& s) { s.header_size = 128, s.version = 9; }, "utoc header/block size mismatch"},
        {"block record size", [](utoc_spec& s) { s.block_record_size = 16; }, "utoc header/block size mismatch"},
        {"encrypted directory index", [](utoc_spec& s) { s.flags = 8 | 2; }, "utoc directory index is encrypted"},
        {"sibling cycle",
         [](utoc_spec& s) {
             // Record 1 names itself as its next sibling, so a walk that didn't limit its steps
             // would never end.
             s.directory_index = pak_test::make_utoc_directory_index("../../../", records{{none, 1, none, none}, {0, none, 1, 0}},
                                                                     file_records{{0, none, 0}}, {"A"});
         },
         "index truncated or corrupt"},
        {"child cycle",
         [](utoc_spec& s) {
             // The root names itself as its first child, the shortest loop downwards.
             s.directory_index = pak_test::make_utoc_directory_index("", records{{none, 0, none, none}}, {}, {});
         },
         "index truncated or corrupt"},
        {"file chain cycle",
         [](utoc_spec& s) {
             // File 0 leads to file 1 and file 1 back to file 0. Both chunk indexes are in range,
             // so only the loop can cause the refusal.
             s.directory_index = pak_test::make_utoc_directory_index("", records{{none, none, none, 0}},
                                                                     file_records{{0, 1, 0}, {0, 0, 1}}, {"A"});
         },
         "index truncated or corrupt"},
        {"chunk index equals the entry count",
         [](utoc_spec& s) {
             // The spec has eight chunks, so 7 is the last index in range and 8 the first past it.
             s.directory_index =
                 pak_test::make_utoc_directory_index("", records{{none, none, none, 0}}, file_records{{0, none, 8}}, {"A"});
         },
         "index truncated or corrupt"},
        {"file name past the string table",
         [](utoc_spec& s) {
             s.directory_index =
                 pak_test::make_utoc_directory_index("", records{{none, none, none, 0}}, file_records{{5, none, 0}}, {"A"});
         },
         "index truncated or corrupt"},
        {"directory index cut short",
         [](utoc_spec& s) {
             // A complete index is written first and then shortened, so it promises more than is
             // left.
             pak_test::bytes index =
                 pak_test::make_utoc_directory_index("", records{{none, none, none, 0}}, file_records{{0, none, 0}}, {"A"});
             index.resize(index.size() - 3);
             s.directory_index = index;
         },
         "index truncated or corrupt"},
        {"one path past 4 KiB",
         [](utoc_spec& s) {
             // Each folder name alone is already longer than the 4 KiB a path may have.
             s.files = {utoc_file{.directory = std::string(40000, 'a') + "/" + std::string(40000, 'b') + "/", .name = "x"}};
         },
         "index truncated or corrupt"},
        {"extra section past the body", [](utoc_spec& s) { s.flags = 8 | 4, s.extra_h = 1 << 20; },
         "utoc directory index out of range"},
        {"mount point past 4 KiB over no file",
         [](utoc_spec& s) {
             // With no file in the index there is no entry path to measure, so the bound has to be
             // checked on the mount point itself: 5000 bytes against 4096.
             s.directory_index = pak_test::make_utoc_directory_index(std::string(5000, 'm'), records{{none, none, none, none}}, {}, {});
         },
         "index truncated or corrupt"},
    };
    for (const auto& c : cases) {
        utoc_spec spec = arena_utoc_spec(8);
        c.change(spec);
        pak_test::bytes data = pak_test::make_utoc(spec);
        // This case needs a cut in the finished bytes, which a change to the spec can't express:
        // the last 2 MiB go while the header keeps its count. It is picked by name, so renaming
        // the case in the table alone would turn the cut off.
        if (std::string(c.name) == "extra section past the body") data.resize(data.size() - (1u << 21));
        const utoc_outcome read = read_utoc_bytes(data);
        EXPECT_EQ(read.error, c.error) << c.name;
        EXPECT_TRUE(read.entries.empty()) << c.name;
        // A refused read can leave a partly filled summary, and a mount point in it still has to
        // obey the path bound. A missing key counts as length 0.
        EXPECT_LE(read.summary.value("mount_point", std::string()).size(), max_entry_path) << c.name;
    }
    // One byte short of the 144-byte header, so the size is refused before the magic is compared.
    EXPECT_EQ(read_utoc_bytes(pak_test::bytes(143, 0)).error, "index offset/size out of range");
    utoc_spec encrypted = arena_utoc_spec(8);
    encrypted.flags = 8 | 2;
    // The encryption mark reaches the caller although the read ends in an error, so it has to be
    // set before the refusal.
    EXPECT_EQ(read_utoc_bytes(pak_test::make_utoc(encrypted)).summary["index_encrypted"], true);
    utoc_spec wrong_magic = arena_utoc_spec(8);
    wrong_magic.magic = "nope";
    EXPECT_FALSE(read_utoc_bytes(pak_test::make_utoc(wrong_magic)).summary.contains("version"));
}

TEST(UtocReader, SectionsPastTheBodyAreRefused) {
    const pak_test::bytes whole = pak_test::make_utoc(arena_utoc_spec(8));
    // Starts at the end of the header, so each cut file has a complete header that asks for more
    // than the body holds. The last cut drops a single byte, and even that one has to be missed.
    for (std::size_t cut = 144; cut < whole.size(); ++cut) {
        const utoc_outcome read = read_utoc_bytes(pak_test::bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_NE(read.error, "") << cut;
    }
    pak_test::bytes huge_count = whole;
    // Bytes 24 to 27 hold the chunk count. All four get the same value, so byte order plays no
    // part.
    huge_count[24] = huge_count[25] = huge_count[26] = huge_count[27] = 0xFF;  // 4 billion chunks
    EXPECT_EQ(read_utoc_bytes(huge_count).error, "index truncated or corrupt");
}

// Header counts multiplied and added without a check once wrapped past 2^64 and sent the method-name
// reader far outside the body: a 208-byte file took the proxy down.
TEST(UtocReader, HeaderCountsThatWrapArithmeticAreRefused) {
    struct shape {
        const char* name;
        std::uint32_t entries, blocks, first_skip, second_skip, name_count, name_length;
        std::size_t body;
    };
    const std::uint32_t max = 0xFFFFFFFF;
    // (2^32 - 1)^2 is 2^64 - 2^33 + 1; with the 2^33 in front the end is 2^64 + 1, which 64 bits
    // store as 1. A check of the end alone would accept that in a 64-byte body, so the steps on
    // the way have to be bounded too. In the fourth row 2 x 2^31 is 2^32, which 32 bits store as
    // 0.
    const shape shapes[] = {
        // 4 x 2^31 skipped bytes put the names at 2^33, and (2^32 - 1)^2 more bytes of names end at 2^64 + 1.
        {"names end past 2^64 (the 208-byte file)", 0, 0, 0x80000000u, 0, max, max, 64},
        {"skip counts past the body", 0, 1, max, max, 0, 0, 64},
        {"every count at its largest", max, max, max, max, max, max, 64},
        {"name slots past the body", 0, 0, 0, 0, 2, 0x80000000u, 4096},
        {"chunk records past the body", 0x10000000u, 0, 0, 0, 0, 0, 4096},
    };
    for (const shape& s : shapes) {
        utoc_spec spec;
        spec.flags = 0;
        spec.methods = {};
        pak_test::bytes data = pak_test::make_utoc(spec);
        // The file becomes header plus body before the counts are patched: 144 + 64 = 208 bytes
        // for the first shapes. Patching afterwards spares the writer from producing sections of
        // the stated size.
        data.resize(144 + s.body, 0);
        pak_test::patch_u32(data, 24, s.entries);
        pak_test::patch_u32(data, 28, s.blocks);
        pak_test::patch_u32(data, 36, s.name_count);
        pak_test::patch_u32(data, 40, s.name_length);
        pak_test::patch_u32(data, 84, s.first_skip);
        pak_test::patch_u32(data, 96, s.second_skip);
        const utoc_outcome read = read_utoc_bytes(data);
        EXPECT_EQ(read.error, "index truncated or corrupt") << s.name;
        // The count is reported as the header gives it, even when the sections it describes are
        // refused.
        EXPECT_EQ(read.summary["chunk_count"], s.entries) << s.name;
    }
}

// The slot length of the method names came from the header unbounded, and every chunk's compression
// text repeats the names: a 50 MB file made a 650 MB reply. Packers write 32-byte slots.
TEST(UtocReader, MethodNameSlotsPastTheirBoundAreRefused) {
    struct shape {
        const char* name;
        std::uint32_t slot;
        std::string method;
        const char* error;
    };
    // The bound of 64 bytes is inclusive. A full 64-byte name leaves no room for a closing zero
    // byte, so a name also has to end where its slot ends. The 65-byte slot is refused although
    // the name in it is short: the slot length counts, not the text.
    const shape shapes[] = {
        {"the packers' 32 bytes", 32, "Oodle", ""},
        {"64 bytes, full", 64, std::string(64, 'M'), ""},
        {"65 bytes", 65, "Oodle", "index truncated or corrupt"},
        {"a megabyte of one name", 1 << 20, std::string(1 << 20, 'M'), "index truncated or corrupt"},
    };
    for (const shape& s : shapes) {
        SCOPED_TRACE(s.name);
        utoc_spec spec = arena_utoc_spec(8);
        spec.method_slot = s.slot;
        spec.methods = {s.method, "Zlib"};
        const utoc_outcome read = read_utoc_bytes(pak_test::make_utoc(spec));
        EXPECT_EQ(read.error, s.error);
        if (*s.error == '\0') {
            ASSERT_EQ(read.entries.size(), 4u);
            // Entry 0 is Grid.uasset, which uses method 1 only, so its text is the first name with
            // nothing joined to it.
            EXPECT_EQ(read.entries[0].compression, s.method);
        }
    }
}

// The names are text the call keeps, so they count against its budget like paths do.
TEST(UtocReader, MethodNamesCountAgainstTheBudget) {
    utoc_spec spec;
    spec.flags = 0;
    spec.method_slot = 64;
    spec.methods = {std::string(64, 'A'), std::string(64, 'B'), std::string(64, 'C')};
    spec.unnamed = {utoc_chunk{.type = 2, .length = 10, .method = 1}};
    const pak_test::bytes data = pak_test::make_utoc(spec);
    // Takes the budget by reference so that its counter can be read after the call, and lets the
    // exception reach the test.
    const auto read = [&](ReadBudget& budget) {
        std::istringstream stream(std::string(data.begin(), data.end()));
        nlohmann::json summary = nlohmann::json::object();
        read_utoc(stream, static_cast<std::int64_t>(data.size()), summary, budget);
        return summary;
    };
    // Three names of 64 bytes are 192 bytes, exactly this text limit, and that is already too
    // little.
    ReadBudget small(1000, 3 * 64);
    EXPECT_THROW(read(small), TooLarge);
    ReadBudget enough(1000, 4096);
    // Only the name that the one chunk uses is listed; the other two still count against the
    // budget, as the next check shows.
    EXPECT_EQ(read(enough)["compression_methods"], nlohmann::json::array({std::string(64, 'A')}));
    EXPECT_GE(enough.text_bytes(), 3u * 64);
}

// A file that is nothing but its header names 143 method slots of zero bytes each: slots of an
// empty body (found by the fuzzer).
TEST(UtocReader, ZeroByteNameSlotsOfAnEmptyBody) {
    utoc_spec spec;
    spec.flags = 0;
    spec.methods = {};
    pak_test::bytes data = pak_test::make_utoc(spec);
    // The file ends with the header, so 143 x 0 = 0 bytes of names end exactly where the body
    // does. A check that wanted each slot to start before the end of the body would refuse this.
    data.resize(144);
    pak_test::patch_u32(data, 36, 143);
    pak_test::patch_u32(data, 40, 0);
    const utoc_outcome read = read_utoc_bytes(data);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.summary["note"], "no directory index (chunk-only container)");
    EXPECT_EQ(read.summary["compression_methods"], nlohmann::json::array());
}

// Directories whose children wait on the walk's stack hold their whole path there: a few kilobytes
// of records naming one long folder again and again must not become gigabytes of pending paths.
TEST(UtocReader, PendingDirectoryPathsCountAgainstTheBudget) {
    // 3000 letters and a slash stay below the 4 KiB path bound, so it is the budget that has to
    // stop the read.
    const std::string long_name(3000, 'd');
    records tree{{none, 1, none, none}};
    const std::uint32_t siblings = 400;  // 400 pending paths of 3001 bytes: 1.2 MB from 6.4 KB of records
    // Records 1 to 400 are siblings under the root, and record i has the single child 400 + i:
    // record 1 leads to child 401 and sibling 2, record 400 to child 800 and no sibling.
    for (std::uint32_t i = 1; i <= siblings; ++i) tree.push_back({0, siblings + i, i < siblings ? i + 1 : none, none});
    for (std::uint32_t i = 1; i <= siblings; ++i) tree.push_back({none, none, none, none});
    utoc_spec spec;
    spec.directory_index = pak_test::make_utoc_directory_index("", tree, {}, {long_name});
    const pak_test::bytes data = pak_test::make_utoc(spec);

    const auto read = [&](ReadBudget& budget) {
        std::istringstream stream(std::string(data.begin(), data.end()));
        nlohmann::json summary = nlohmann::json::object();
        return read_utoc(stream, static_cast<std::int64_t>(data.size()), summary, budget);
    };
    // 400 x 3001 is 1200400 bytes, above this limit of 1048576 and below the 4194304 of the second
    // budget.
    ReadBudget small(1000, 1 << 20);
    EXPECT_THROW(read(small), TooLarge);
    ReadBudget enough(1000, 4 << 20);
    // The tree holds no file, so the text counted below can't come from entry paths.
    EXPECT_TRUE(read(enough).empty());
    EXPECT_GT(enough.text_bytes(), std::uint64_t{siblings} * 3001);
}

// Chunks may overlap and share blocks: the statistics of every chunk (length, stored size, methods
// of the blocks it spans) equal a walk over its own blocks, on random tables.
TEST(UtocReader, ChunkStatisticsMatchAWalkOverEachChunksBlocks) {
    std::mt19937 random(45);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // Every fourth round uses size 0, the others 4 to 64 bytes: round 1 gives 1 << 3 = 8. The
        // walk below divides by unit, which takes 0 as 1.
        const std::uint32_t block_size = round % 4 == 0 ? 0 : 1u << (round % 5 + 2);
        const std::uint64_t unit = block_size == 0 ? 1 : block_size;
        std::vector<pak_test::utoc_raw_block> blocks(1 + random() % 60);
        // Methods run from 0 to 5 while four names are given, so 5 has no name and has to come out
        // as #5.
        for (auto& block : blocks) block = {static_cast<std::uint32_t>(random() % 5000), static_cast<std::uint8_t>(random() % 6)};
        std::vector<pak_test::utoc_raw_chunk> chunks(1 + random() % 30);
        for (auto& chunk : chunks) {
            // The offset lies inside the blocks and the chunk ends at their end at the latest:
            // with 10 blocks of 4 bytes and offset 36, the length is 1 to 4. About a quarter of
            // the chunks are empty.
            const std::uint64_t span = blocks.size() * unit;
            chunk.offset = random() % span;
            chunk.length = random() % 4 == 0 ? 0 : 1 + random() % (span - chunk.offset);
        }
        file_records files;
        // One chain of files under the root, file i pointing to chunk i, so the entries come back
        // in chunk order and can be compared by index.
        for (std::uint32_t i = 0; i < chunks.size(); ++i) files.push_back({i, i + 1 < chunks.size() ? i + 1 : none, i});
        std::vector<std::string> names;
        for (std::size_t i = 0; i < chunks.size(); ++i) names.push_back("c" + std::to_string(i));
        const std::vector<std::string> methods{"Oodle", "Zlib", "", "LZ4"};
        const utoc_outcome read = read_utoc_bytes(pak_test::make_utoc_raw(
            chunks, blocks, block_size, methods, pak_test::make_utoc_directory_index("", records{{none, none, none, 0}}, files, names)));
        ASSERT_EQ(read.error, "");
        ASSERT_EQ(read.entries.size(), chunks.size());
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            std::int64_t stored = 0;
            std::set<std::string> used;
            // An empty chunk spans no block. Without this test, offset 0 and length 0 would make
            // offset + length - 1 wrap to the largest 64-bit number.
            if (chunks[i].length > 0) {
                // The last block is the one that holds the last byte, hence the - 1. With 4-byte
                // blocks, offset 3 and length 2 cover bytes 3 and 4, so blocks 0 and 1, and each
                // counts with its full stored size.
                for (std::uint64_t b = chunks[i].offset / unit; b <= (chunks[i].offset + chunks[i].length - 1) / unit; ++b) {
                    stored += blocks[b].stored;
                    const std::uint8_t m = blocks[b].method;
                    used.insert(m == 0 ? "None" : m <= methods.size() ? methods[m - 1] : "#" + std::to_string(m));
                }
            }
            std::string compression;
            // The set holds each method once and in byte order, which is the order the reader's
            // text has to have.
            for (const std::string& name : used) compression += (compression.empty() ? "" : ",") + name;
            EXPECT_EQ(read.entries[i].path, "c" + std::to_string(i));
            EXPECT_EQ(read.entries[i].bytes, static_cast<std::int64_t>(chunks[i].length)) << i;
            EXPECT_EQ(read.entries[i].stored_bytes, stored) << i;
            EXPECT_EQ(read.entries[i].compression, used.empty() ? "None" : compression) << i;
        }
    }
}

}  // namespace
