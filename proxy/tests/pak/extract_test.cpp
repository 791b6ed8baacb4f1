// Extraction of stored entries: what is copied, what is refused and why, and that nothing is written
// outside the output folder or over an existing file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "container_writer.h"
#include "pak/container.h"
#include "pak/extract.h"
#include "platform/platform.h"
#include "src/text_utils.h"

namespace {

using namespace tessaron::pak;
using pak_test::pak_file;

// Runs extract_entries on entries read back from two generated containers and one entry made by
// hand, then checks both the returned JSON and what is on disk. The fixture builds the containers
// and the entry list before each of its tests; a test then requests paths through extract, or
// passes an edited copy of the list to extract_entries itself. Successes come back under
// "extracted" and refusals with a reason under "extract_skipped". file_text reads in binary so
// that payloads compare byte for byte, and gives an empty string for a file that can't be opened.
// The last test checks single path pieces without the fixture.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// GoogleTest constructs a new object for each TEST_F, so every test has its own folder, containers
// and entry list, and nothing extracted by one is seen by another.
class ExtractTest : public ::testing::Test {
protected:
    void SetUp() override {
        pak_test::pak_spec first;
        first.version = 12;
        // Most files here exist to trigger one refusal. Method 1 is the first name in the spec's
        // method list, "Zlib", which the reason text then shows. Long claims 1000000 bytes but
        // stores three, so its read runs out; Huge claims 0x20000001, which is 536870913, one byte
        // over the limit.
        first.files = {
            pak_file{.directory = "Content/Maps/", .name = "Arena.umap", .payload = "MAPDATA"},
            pak_file{.directory = "Content/", .name = "Comp.uasset", .payload = "zz", .uncompressed = 10, .method = 1,
                     .blocks = 1},
            pak_file{.directory = "Content/", .name = "Enc.uasset", .payload = "secret", .encrypted = true},
            pak_file{.directory = "Content/./", .name = "x.uasset", .payload = "dot"},
            pak_file{.directory = "Content/", .name = "", .payload = "root"},
            pak_file{.directory = "Content/C:/", .name = "evil", .payload = "drive"},
            pak_file{.directory = "Content/", .name = "CON.txt", .payload = "device"},
            pak_file{.directory = "Content/", .name = "nul", .payload = "device"},
            pak_file{.directory = "Content/sub/../../../../", .name = "escape.txt", .payload = "up"},
            pak_file{.directory = "Content/", .name = "Long.uasset", .payload = "abc", .uncompressed = 1000000},
            pak_file{.directory = "Content/", .name = "Huge.uasset", .payload = "abc", .uncompressed = 0x20000001},
            pak_file{.directory = "Config/", .name = "DefaultGame.ini", .payload = "[/Script/Engine]"},
        };
        // The same path as in the first container with a payload of the same length, so only the
        // bytes show which container an extraction came from.
        second_spec.files = {pak_file{.directory = "Content/Maps/", .name = "Arena.umap", .payload = "OTHER!!"}};
        first_path = (folder.path() / "a" / "pakchunk0.pak").string();
        second_path = (folder.path() / "b" / "pakchunk0.pak").string();
        pak_test::write_file(first_path, pak_test::make_pak(first).data);
        pak_test::write_file(second_path, pak_test::make_pak(second_spec).data);
        // The order matters: the first container's entries must precede the second's, since the
        // earlier of two equal paths is the one extracted. A failed assertion here also keeps the
        // test body from running.
        for (const auto& path : {first_path, second_path}) {
            ContainerRead read = read_container(path);
            ASSERT_FALSE(read.summary.contains("error")) << read.summary.dump();
            entries.insert(entries.end(), read.entries.begin(), read.entries.end());
        }
        // This entry is not read from a container. Its compression is "None", so its refusal can't
        // be put down to compression.
        Entry chunk;
        chunk.path = "/Game/IoStore.uasset";
        chunk.index_path = "Arena/Content/IoStore.uasset";
        chunk.compression = "None";
        chunk.data_offset = -1;
        entries.push_back(chunk);
        // Only the path is set; the folder isn't created, so extraction has to make it. Tests that
        // need something in place beforehand create it themselves.
        out = folder.path() / "Saved" / "Dravik" / "PakExtract";
    }

    nlohmann::json extract(const std::vector<std::string>& requested) {
        return extract_entries(entries, requested, out.string());
    }

    pak_test::scratch_folder folder;
    pak_test::pak_spec second_spec;
    std::string first_path, second_path;
    std::vector<Entry> entries;
    std::filesystem::path out;
};

TEST_F(ExtractTest, ReasonsInTheOrderTheyAreTested) {
    struct request_case {
        const char* request;
        const char* reason;  // empty: extracted
    };
    // The two extracted requests are in lower case to show that matching ignores case. Content
    // paths appear under /Game, while a file outside Content keeps the project name and has no
    // leading slash.
    const request_case cases[] = {
        {"/game/maps/arena.umap", ""},
        {"arena/config/defaultgame.ini", ""},
        {"/Game/Missing.uasset", "not found"},
        {"/Game/IoStore.uasset", "iostore chunk (extraction not supported)"},
        {"/Game/Enc.uasset", "encrypted"},
        {"/Game/Comp.uasset", "compressed (Zlib)"},
        {"/Game/./x.uasset", "unsafe path"},
        {"/Game/", "unsafe path"},
        {"/Game/C:/evil", "unsafe path"},
        {"/Game/CON.txt", "unsafe path"},
        {"/Game/nul", "unsafe path"},
        {"/Game/sub/../../../../escape.txt", "unsafe path"},
        {"/Game/Long.uasset", "short read"},
        {"/Game/Huge.uasset", "too large to extract (over 536870912 bytes)"},
    };
    std::vector<std::string> requested;
    for (const auto& c : cases) requested.push_back(c.request);
    const nlohmann::json result = extract(requested);
    EXPECT_EQ(result["out_dir"], out.string());
    // Each result list keeps the order of the requests, so one counter per list is enough to pair
    // the 14 cases with 2 extracted and 12 skipped items.
    std::size_t extracted = 0;
    std::size_t skipped = 0;
    for (const auto& c : cases) {
        if (std::string(c.reason).empty()) {
            // The assertion has to come before the indexing, because reading past the end of a
            // const JSON array is undefined.
            ASSERT_LT(extracted, result["extracted"].size()) << c.request;
            // The reported path has the entry's own spelling, such as /Game/Maps/Arena.umap, so it
            // is lowered before it is compared with the request.
            EXPECT_EQ(dravik_proxy::to_lower_ascii(result["extracted"][extracted]["path"].get<std::string>()), c.request);
            ++extracted;
        } else {
            ASSERT_LT(skipped, result["extract_skipped"].size()) << c.request;
            EXPECT_EQ(result["extract_skipped"][skipped], (nlohmann::json{{"path", c.request}, {"reason", c.reason}}));
            ++skipped;
        }
    }
    // Catches surplus results, which the loop above would not notice.
    EXPECT_EQ(result["extracted"].size(), extracted);
    EXPECT_EQ(result["extract_skipped"].size(), skipped);
    // The container read first wins; the bytes are the payload exactly.
    EXPECT_EQ(file_text(out / "Game" / "Maps" / "Arena.umap"), "MAPDATA");
    EXPECT_EQ(result["extracted"][0]["out"], (out / "Game" / "Maps" / "Arena.umap").string());
    EXPECT_EQ(result["extracted"][0]["bytes"], 7);
    EXPECT_EQ(file_text(out / "Arena" / "Config" / "DefaultGame.ini"), "[/Script/Engine]");
    // Nothing but the two files was written: no temporary files, nothing above the folder.
    std::size_t files = 0;
    // The walk starts at the scratch folder, above the output folder, so that escapes are counted
    // too. Joined without a check, /Game/sub/../../../../escape.txt would climb from Game/sub past
    // PakExtract and Dravik and land in Saved, still inside this walk.
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder.path())) {
        if (item.is_regular_file()) ++files;
    }
    EXPECT_EQ(files, 4u);  // the two containers and the two extracted files
}

TEST_F(ExtractTest, ExistingFilesAreNotOverwritten) {
    std::filesystem::create_directories(out / "Game" / "Maps");
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // extraction looks at the file.
    std::ofstream(out / "Game" / "Maps" / "Arena.umap") << "mine";
    const nlohmann::json result = extract({"/Game/Maps/Arena.umap"});
    EXPECT_EQ(result["extracted"].size(), 0u);
    ASSERT_EQ(result["extract_skipped"].size(), 1u);
    EXPECT_EQ(result["extract_skipped"][0]["reason"], "already exists (not overwritten)");
    EXPECT_EQ(file_text(out / "Game" / "Maps" / "Arena.umap"), "mine");
}

TEST_F(ExtractTest, LinksInsideTheOutputFolderDoNotLeadOut) {
    const auto outside = folder.path() / "outside";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directories(out);
    // Every piece of the requested path is acceptable as text; only the link on disk leads
    // outside, so the check has to look at the real folders.
    std::filesystem::create_directory_symlink(outside, out / "Game");
    const nlohmann::json result = extract({"/Game/Maps/Arena.umap"});
    ASSERT_EQ(result["extract_skipped"].size(), 1u);
    EXPECT_EQ(result["extract_skipped"][0]["reason"], "unsafe path");
    // Also fails if a Maps folder was created through the link before the refusal.
    EXPECT_TRUE(std::filesystem::is_empty(outside));
}

// The temporary file beside the target has a name anyone can guess; whatever sits there was
// written through (a link sent the payload to a file outside the folder, which was then reported
// extracted). It is left alone and the entry refused.
TEST_F(ExtractTest, SomethingAtTheTemporaryNameIsLeftAlone) {
    enum class planted { link_to_file, dangling_link, file };
    struct plant_case {
        const char* name;
        planted what;
    };
    const plant_case cases[] = {
        {"a link to an outside file", planted::link_to_file},
        {"a link to a missing outside file", planted::dangling_link},
        {"someone else's file", planted::file},
    };
    const auto maps = out / "Game" / "Maps";
    // Must equal the name extraction builds: the target's name, ".tmp." and the process id, which
    // is this process's own as extraction runs inside it. With any other name nothing would
    // collide and the entry would be extracted.
    const auto temporary = maps / ("Arena.umap.tmp." + std::to_string(::platform::current_pid()));
    const auto outside = folder.path() / "outside.txt";
    for (const plant_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the output tree deletes a planted link but not the file it points to, so the
        // outside file is removed separately to give each case a fresh start.
        std::filesystem::remove_all(out);
        std::filesystem::remove(outside);
        std::filesystem::create_directories(maps);
        if (c.what == planted::link_to_file) std::ofstream(outside) << "precious";
        if (c.what == planted::file) {
            std::ofstream(temporary) << "theirs";
        } else {
            // In the dangling case the outside file was never created, so the link points to
            // nothing.
            std::filesystem::create_symlink(outside, temporary);
        }

        const nlohmann::json result = extract({"/Game/Maps/Arena.umap"});
        EXPECT_EQ(result["extracted"].size(), 0u) << result.dump();
        ASSERT_EQ(result["extract_skipped"].size(), 1u) << result.dump();
        // "File exists" is the system's text for EEXIST, which an exclusive create reports when
        // anything holds the name, even a dangling link. An ordinary existence check follows links
        // and would miss that one.
        EXPECT_EQ(result["extract_skipped"][0]["reason"], "read failed: File exists");
        // symlink_status doesn't follow links, so a link left at the target name would be noticed
        // as well.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(maps / "Arena.umap")));
        if (c.what == planted::file) {
            EXPECT_EQ(file_text(temporary), "theirs");
        } else {
            EXPECT_TRUE(std::filesystem::is_symlink(temporary));
            EXPECT_EQ(std::filesystem::read_symlink(temporary), outside);
        }
        if (c.what == planted::link_to_file) EXPECT_EQ(file_text(outside), "precious");
        // Writing through the dangling link would have created this file.
        if (c.what == planted::dangling_link) EXPECT_FALSE(std::filesystem::exists(outside));
    }
}

TEST_F(ExtractTest, ATruncatedContainerFailsOnlyItsOwnEntries) {
    // The second container's payload runs past its end; the first container's map is left out so
    // that the second one's is found.
    std::vector<Entry> kept;
    // Entries are copied so that the offset can be changed without touching the fixture's list.
    for (Entry entry : entries) {
        if (entry.container_path() == first_path && entry.path == "/Game/Maps/Arena.umap") continue;
        // Starting two bytes before the end leaves 2 of the 7 payload bytes to read.
        if (entry.container_path() == second_path) entry.data_offset = static_cast<std::int64_t>(std::filesystem::file_size(second_path)) - 2;
        kept.push_back(entry);
    }
    // Calls extract_entries directly because the fixture's extract would pass the unedited list.
    const nlohmann::json result = extract_entries(kept, {"/Game/Maps/Arena.umap", "arena/config/defaultgame.ini"}, out.string());
    ASSERT_EQ(result["extract_skipped"].size(), 1u) << result.dump();
    EXPECT_EQ(result["extract_skipped"][0]["reason"], "short read");
    ASSERT_EQ(result["extracted"].size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(out / "Game" / "Maps" / "Arena.umap"));
    // The target's folder is made before the read fails and stays behind, but empty.
    EXPECT_TRUE(std::filesystem::is_empty(out / "Game" / "Maps"));  // no temporary file left behind
    EXPECT_EQ(file_text(out / "Arena" / "Config" / "DefaultGame.ini"), "[/Script/Engine]");
}

TEST(ExtractPieces, SafeNames) {
    // Near misses: a device name counts only as the whole part before the dot, so "CONSOLE"
    // passes, and "com10" has one digit too many. UTF-8 bytes are allowed.
    for (const char* safe : {"Arena.umap", "CONSOLE.txt", "com10", "a b", ".hidden", "H\xC3\xA9ros"}) {
        EXPECT_TRUE(is_safe_path_piece(safe)) << safe;
    }
    // Windows reserves device names in any case and with any extension, and drops a trailing dot
    // or space, so such a piece could end up naming something else.
    for (const char* unsafe : {"", ".", "..", "C:", "a:b", "a\\b", "AUX", "aux.txt", "Com1", "LPT9.log", "trail.", "trail ",
                               "q?", "x*", "a\tb"}) {
        EXPECT_FALSE(is_safe_path_piece(unsafe)) << unsafe;
    }
}

}  // namespace
