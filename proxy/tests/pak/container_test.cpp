// Container files read into summaries, entry objects, and the small shared helpers.
#include <gtest/gtest.h>

#include <limits>

#include "container_writer.h"
#include "pak/container.h"

namespace {

using namespace tessaron::pak;
using pak_test::pak_file;

// One plain and one compressed file make the two totals differ: 3 + 30 = 33 bytes stored, 3 + 300
// = 303 uncompressed. The upper-case extension must still be read as a pak.
TEST(ReadContainer, SummaryOfAGoodPak) {
    pak_test::scratch_folder folder;
    pak_test::pak_spec spec;
    spec.files = {pak_file{.directory = "Content/Maps/", .name = "Arena.umap", .payload = "MAP"},
                  pak_file{.directory = "Content/", .name = "Big.uasset", .payload = std::string(30, 'b'),
                           .uncompressed = 300, .method = 1, .blocks = 2}};
    const auto path = (folder.path() / "Game.PAK").string();
    pak_test::write_file(path, pak_test::make_pak(spec).data);
    const ContainerRead read = read_container(path);
    EXPECT_FALSE(read.summary.contains("error")) << read.summary.dump();
    EXPECT_EQ(read.summary["kind"], "pak");
    EXPECT_EQ(read.summary["file"], path);
    EXPECT_EQ(read.summary["file_count"], 2);
    EXPECT_EQ(read.summary["stored_bytes"], 33);
    EXPECT_EQ(read.summary["uncompressed_bytes"], 303);
    // This is the size of the whole file on disk, with records, index and footer, so it is larger
    // than the 33 stored bytes.
    EXPECT_EQ(read.summary["file_bytes"], std::filesystem::file_size(path));
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[0].container_path(), path);
    // The entire object is compared, so an added or renamed key fails too. The file indexed under
    // Content/ appears under /Game/.
    EXPECT_EQ(entry_to_json(read.entries[0]),
              (nlohmann::json{{"path", "/Game/Maps/Arena.umap"}, {"bytes", 3}, {"stored_bytes", 3}, {"compression", "None"},
                              {"container", path}}));
}

// Sizes come straight from the file: a hostile index must not overflow the totals.
TEST(ReadContainer, HugeEntrySizesSaturateTheTotals) {
    pak_test::scratch_folder folder;
    pak_test::pak_spec spec;
    // A single entry already claims the largest signed 64-bit size, so adding the second would
    // overflow. The total has to stay at that maximum, while the stored total remains the three
    // real payload bytes.
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    for (const char* name : {"A.uasset", "B.uasset", "C.uasset"}) {
        spec.files.push_back(pak_file{.directory = "Content/", .name = name, .payload = "x", .uncompressed = most, .method = 1,
                                      .blocks = 1, .full_entry = true});
    }
    const auto path = (folder.path() / "Huge.pak").string();
    pak_test::write_file(path, pak_test::make_pak(spec).data);
    const ContainerRead read = read_container(path);
    EXPECT_FALSE(read.summary.contains("error")) << read.summary.dump();
    EXPECT_EQ(read.summary["file_count"], 3);
    EXPECT_EQ(read.summary["uncompressed_bytes"], most);
    EXPECT_EQ(read.summary["stored_bytes"], 3);
}

TEST(ReadContainer, FailuresKeepWhatWasReadAndNeverThrow) {
    pak_test::scratch_folder folder;
    // A file that cannot be opened still gives a summary with its counts at zero, so callers can
    // read the same keys as for a good container.
    const auto missing = read_container((folder.path() / "missing.pak").string());
    EXPECT_EQ(missing.summary["error"], "read failed: No such file or directory");
    EXPECT_EQ(missing.summary["file_bytes"], 0);
    EXPECT_EQ(missing.summary["file_count"], 0);

    pak_test::pak_spec old;
    // The version found in the file is reported along with the refusal, which lets the message and
    // the summary agree.
    old.version = 9;
    pak_test::write_file(folder.path() / "old.pak", pak_test::make_pak(old).data);
    const auto refused = read_container((folder.path() / "old.pak").string());
    EXPECT_EQ(refused.summary["version"], 9);
    EXPECT_EQ(refused.summary["error"], "unsupported pak version 9 (supported 10..12)");

    pak_test::pak_spec encrypted;
    encrypted.encrypted_index = true;
    pak_test::write_file(folder.path() / "enc.pak", pak_test::make_pak(encrypted).data);
    const auto locked = read_container((folder.path() / "enc.pak").string());
    EXPECT_EQ(locked.summary["index_encrypted"], true);
    EXPECT_EQ(locked.summary["error"], "pak index is encrypted");

    // A utoc whose unnamed chunks were counted before its directory index failed.
    pak_test::utoc_spec spec;
    spec.unnamed = {pak_test::utoc_chunk{.type = 2, .length = 10}};
    // The root's first child is record 0, the root itself, so following the links would loop. The
    // reader must report a corrupt index instead.
    spec.directory_index = pak_test::make_utoc_directory_index("", {{0xFFFFFFFF, 0, 0xFFFFFFFF, 0xFFFFFFFF}}, {}, {});
    pak_test::write_file(folder.path() / "bad.UTOC", pak_test::make_utoc(spec));
    // The ucas beside the utoc counts towards file_bytes, hence the extra 1000 below.
    pak_test::write_file(folder.path() / "bad.ucas", pak_test::bytes(1000, 0));
    const auto broken = read_container((folder.path() / "bad.UTOC").string());
    EXPECT_EQ(broken.summary["kind"], "iostore");
    EXPECT_EQ(broken.summary["error"], "index truncated or corrupt");
    // The interim tally by type must not leak into the summary, and the count of unnamed chunks
    // goes back to 0 even though one chunk was present.
    EXPECT_FALSE(broken.summary.contains("_unnamed_by_type"));
    EXPECT_EQ(broken.summary["unnamed_chunks"], 0);
    EXPECT_EQ(broken.summary["file_bytes"], std::filesystem::file_size(folder.path() / "bad.UTOC") + 1000);
}

// Every entry names its container: under a deep build folder a 1.6 MB pak of 200,000 entries held
// 3,834 bytes of path per entry, 854 MB that no budget saw. The path is now one shared copy, counted
// with the summary's own.
TEST(ReadContainer, TheContainerPathIsHeldOnceAndCountedInTheBudget) {
    pak_test::scratch_folder folder;
    std::filesystem::path deep = folder.path();
    // Twelve levels of 240 characters plus a separator add 2,892 bytes, and "/Game.pak" adds 9, so
    // the assertion below holds for any scratch folder. Each name stays under the usual 255-byte
    // limit for one path component.
    for (int level = 0; level < 12; ++level) deep /= std::string(240, static_cast<char>('a' + level));
    std::filesystem::create_directories(deep);
    const std::string path = (deep / "Game.pak").string();
    ASSERT_GT(path.size(), 2900u);

    struct shape {
        const char* name;
        std::size_t files;
        std::uint64_t max_text;  // besides what the entries' own paths take
        bool too_large;
    };
    const std::size_t path_bytes = path.size();
    // The budget for 2,000 files is no larger than for one. A copy per entry would need more than
    // 5.8 MB and fail the third case.
    const shape shapes[] = {
        {"one file: the path alone passes the budget", 1, path_bytes, true},
        {"one file: the summary's copy and the entries' one fit", 1, 2 * path_bytes, false},
        {"2,000 files share one copy", 2000, 2 * path_bytes, false},
    };
    for (const shape& s : shapes) {
        SCOPED_TRACE(s.name);
        pak_test::pak_spec spec;
        for (std::size_t i = 0; i < s.files; ++i) {
            spec.files.push_back(pak_file{.directory = "Content/", .name = "F" + std::to_string(i) + ".uasset", .payload = "x"});
        }
        pak_test::write_file(path, pak_test::make_pak(spec).data);

        // What the entries' own texts take, measured with the path kept out of the way.
        const auto short_path = (folder.path() / "Short.pak").string();
        // The same image goes under a short path, so the entries' own texts are identical and only
        // the container path differs.
        pak_test::write_file(short_path, pak_test::make_pak(spec).data);
        ReadBudget probe;
        ASSERT_EQ(read_container(short_path, probe).entries.size(), s.files);
        // Two copies of the short path are taken off, the summary's and the shared one, leaving
        // the entries' texts alone.
        const std::uint64_t entry_text = probe.text_bytes() - 2 * short_path.size();

        ReadBudget budget(10000, entry_text + s.max_text);
        if (s.too_large) {
            // Unlike the read failures above, an exceeded budget is thrown to the caller and not
            // noted in the summary. No result exists then, so the remaining checks are skipped.
            EXPECT_THROW(read_container(path, budget), TooLarge);
            continue;
        }
        const ContainerRead read = read_container(path, budget);
        ASSERT_EQ(read.entries.size(), s.files) << read.summary.dump();
        // Equality, not just staying below the limit, shows that both copies are counted and
        // nothing else is.
        EXPECT_EQ(budget.text_bytes(), entry_text + 2 * path_bytes);
        for (const Entry& entry : read.entries) {
            // Pointers are compared because separate copies with equal text would pass a
            // comparison of the strings.
            ASSERT_EQ(entry.container.get(), read.entries.front().container.get());
            EXPECT_EQ(entry_to_json(entry)["container"], path);
        }
    }
}

TEST(ContainerHelpers, ArgumentsThatCountAsSet) {
    const nlohmann::json args = {{"mode", ""}, {"extract", nlohmann::json::array()}, {"limit", 0}, {"five", 5},
                                 {"off", false}, {"obj", nlohmann::json::object()}, {"nothing", nullptr}, {"on", true}};
    // Empty, zero, false and null values are treated just like an absent key, so a caller cannot
    // tell an explicit 0 from no argument.
    for (const char* unset : {"mode", "extract", "limit", "off", "obj", "nothing", "absent"}) {
        EXPECT_FALSE(json_arg_if_set(args, unset)) << unset;
    }
    EXPECT_EQ(json_arg_if_set(args, "five"), nlohmann::json(5));
    EXPECT_EQ(json_arg_if_set(args, "on"), nlohmann::json(true));
    // Arguments that are not an object count as having nothing set, without an exception.
    EXPECT_FALSE(json_arg_if_set(nlohmann::json::array({1}), "0"));
    // The extension is matched without regard to case and must end the name, so "Game.pak.bak" is
    // refused.
    EXPECT_TRUE(is_container_file("x/Game.PAK"));
    EXPECT_TRUE(is_container_file("g.UtOc"));
    EXPECT_FALSE(is_container_file("Game.pak.bak"));
    EXPECT_FALSE(any_readable_container(nlohmann::json::array()));
    // Files listed next to an error do not make a container readable, and neither does an
    // error-free one with no files. One good container among several is enough.
    EXPECT_FALSE(any_readable_container({{{"file_count", 3}, {"error", "x"}}, {{"file_count", 0}}}));
    EXPECT_TRUE(any_readable_container({{{"file_count", 0}}, {{"file_count", 1}}}));
}

}  // namespace
