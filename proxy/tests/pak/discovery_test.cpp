// Finding containers, dropping second copies, the newest build, filters and folder totals.
#include <gtest/gtest.h>

#include <chrono>

#include "container_writer.h"
#include "pak/discovery.h"

namespace {

using namespace tessaron::pak;
namespace fs = std::filesystem;

// Exercises the container discovery helpers on small files in a scratch folder, and the path and
// total helpers on literal values. Each fixture goes to disk through touch, which writes plain
// text, because the results checked here turn on names, sizes, content bytes and modification
// times rather than on a readable container. Every test that needs files makes its own folder, so
// the tests can run in any order. Lists and totals are compared whole, which makes their order
// part of the expected result.
void touch(const fs::path& path, const std::string& bytes = "x") {
    pak_test::write_file(path, pak_test::bytes(bytes.begin(), bytes.end()));
}

TEST(FindContainers, FilesDirectoriesAndMissingPaths) {
    pak_test::scratch_folder folder;
    const fs::path root = folder.path();
    touch(root / "Game.PAK");
    touch(root / "Game.pak.bak");
    touch(root / "b" / "pakchunk0-Windows.pak");
    touch(root / "b" / "._pakchunk0-Windows.pak");
    touch(root / "a" / "deep" / "global.utoc");
    touch(root / "a" / "deep" / "global.ucas");
    // Following the link would list b/pakchunk0-Windows.pak a second time under link/ and break
    // the exact list expected for the root.
    fs::create_directory_symlink(root / "b", root / "link");  // not followed

    // The extension matches in any case when the path is a file itself, and the path comes back as
    // it was given.
    EXPECT_EQ(find_containers((root / "Game.PAK").string()), std::vector<std::string>{(root / "Game.PAK").string()});
    EXPECT_EQ(find_containers((root / "Game.pak.bak").string()), std::vector<std::string>{});
    // A missing path gives nullopt, while an existing file of another kind gives an empty list, so
    // a caller can tell the two apart.
    EXPECT_EQ(find_containers((root / "missing").string()), std::nullopt);
    // Directory iteration has no fixed order, so the result must be sorted: "Game.PAK" comes first
    // because capital G precedes small a. The "._" file, the .ucas and the .bak are left out.
    EXPECT_EQ(find_containers(root.string()),
              (std::vector<std::string>{(root / "Game.PAK").string(), (root / "a" / "deep" / "global.utoc").string(),
                                        (root / "b" / "pakchunk0-Windows.pak").string()}));
}

TEST(DropDuplicates, SameNameSizeAndTailOnly) {
    pak_test::scratch_folder folder;
    const fs::path root = folder.path();
    const std::string long_text(1000, 'q');
    std::string other_tail = long_text;
    other_tail.back() = 'r';
    touch(root / "a" / "p.pak", long_text);
    touch(root / "b" / "P.pak", long_text);   // same name in another case: a copy
    touch(root / "c" / "p.pak", other_tail);  // same size, different last bytes: kept
    touch(root / "d" / "s.pak", "tiny");
    touch(root / "e" / "s.pak", "tiny");  // under 256 bytes: compared whole
    std::vector<std::string> list;
    for (const char* relative : {"a/p.pak", "b/P.pak", "c/p.pak", "d/s.pak", "e/s.pak", "z/missing.pak"}) {
        list.push_back((root / relative).string());
    }
    // The two dropped are b/P.pak and e/s.pak; the earliest of each set of copies stays and the
    // order is kept. The missing file stays listed although there is nothing to compare.
    EXPECT_EQ(drop_duplicate_containers(list), 2u);
    EXPECT_EQ(list, (std::vector<std::string>{(root / "a/p.pak").string(), (root / "c/p.pak").string(),
                                              (root / "d/s.pak").string(), (root / "z/missing.pak").string()}));
}

TEST(DefaultBuildDir, NewestContainerWins) {
    pak_test::scratch_folder folder;
    const fs::path project = folder.path() / "Arena" / "Arena.uproject";
    touch(project, "{}");
    EXPECT_EQ(default_build_dir(project.string()), "");
    const fs::path old_pak = folder.path() / "Arena/Saved/Packaged/Windows/Arena/Content/Paks/a.pak";
    const fs::path new_pak = folder.path() / "Arena/Saved/StagedBuilds/Windows/Arena/Content/Paks/a.pak";
    touch(old_pak);
    touch(new_pak);
    // Explicit times keep the result independent of how fast the two files were written. Despite
    // its name, old_pak is the newer one here, by an hour.
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(old_pak, now);
    fs::last_write_time(new_pak, now - std::chrono::hours(1));
    EXPECT_EQ(default_build_dir(project.string()), old_pak.parent_path().string());
    // The same second: the greater path text wins.
    fs::last_write_time(new_pak, now);
    // The paths first differ at "Packaged" against "StagedBuilds", and S sorts after P.
    EXPECT_EQ(default_build_dir(project.string()), new_pak.parent_path().string());
}

TEST(AbsoluteNormalPath, TrailingSeparatorsAndDots) {
    EXPECT_EQ(absolute_normal_path("/a/b/../c/"), "/a/c");
    EXPECT_EQ(absolute_normal_path("/"), "/");
    EXPECT_EQ(absolute_normal_path("rel"), (fs::current_path() / "rel").string());
}

TEST(PathFilter, SubstringsAndGlobs) {
    struct filter_case {
        const char* path;
        const char* filter;
        bool matches;
    };
    // A filter without wildcards matches anywhere in the path; one with * or ? must cover the
    // whole path, and * also crosses slashes. For "*ab?" on "abcabd", stopping at the first "ab"
    // leaves "abd" over, so the star has to widen to "abc" before "ab" and "d" fit.
    const filter_case cases[] = {
        {"/Game/Maps/Sub/Level.umap", "/Game/Maps/*", true},
        {"/Game/Maps/Level.umap", "maps", true},
        {"/Game/Maps/Level.umap.bak", "*.umap", false},
        {"/Game/Maps/Level.umap", "*.UMAP", true},
        {"x", "?", true},
        {"xy", "?", false},
        {"/Game/Other/Level.umap", "/game/maps/*", false},
        {"abcabd", "*ab?", true},
        {"", "*", true},
    };
    for (const auto& c : cases) EXPECT_EQ(path_matches_filter(c.path, c.filter), c.matches) << c.path << " " << c.filter;
}

TEST(FolderTotals, GroupedByDepthLargestFirst) {
    const auto make = [](const char* path, std::int64_t bytes) {
        Entry entry;
        entry.path = path;
        entry.bytes = bytes;
        entry.stored_bytes = bytes / 2;
        return entry;
    };
    const std::vector<Entry> entries = {make("/Game/A/B/Sub/X.uasset", 10), make("/Game/A/B/Y.uasset", 5),
                                        make("/Game/X.uasset", 20),         make("MyProj/Config/DefaultGame.ini", 1),
                                        make("/Top.bin", 1),                make("loose.bin", 1)};
    std::vector<const Entry*> matched;
    for (const Entry& entry : entries) matched.push_back(&entry);
    // Depth counts folders below the first piece, so /Game/A/B/Sub is cut to /Game/A/B, where 10 +
    // 5 gives 15 bytes and 5 + 2 gives 7 stored. The three folders of one byte tie and follow in
    // text order: "", "/", "MyProj/Config".
    EXPECT_EQ(folder_totals(matched, 2),
              (nlohmann::json{{{"folder", "/Game"}, {"files", 1}, {"bytes", 20}, {"stored_bytes", 10}},
                              {{"folder", "/Game/A/B"}, {"files", 2}, {"bytes", 15}, {"stored_bytes", 7}},
                              {{"folder", ""}, {"files", 1}, {"bytes", 1}, {"stored_bytes", 0}},
                              {{"folder", "/"}, {"files", 1}, {"bytes", 1}, {"stored_bytes", 0}},
                              {{"folder", "MyProj/Config"}, {"files", 1}, {"bytes", 1}, {"stored_bytes", 0}}}));
    // At depth 0 all three /Game entries merge: 10 + 5 + 20 is 35.
    EXPECT_EQ(folder_totals(matched, 0)[0], (nlohmann::json{{"folder", "/Game"}, {"files", 3}, {"bytes", 35}, {"stored_bytes", 17}}));
    // A depth beyond the real nesting leaves folders uncut, so Sub with 10 bytes comes second
    // after /Game with 20.
    EXPECT_EQ(folder_totals(matched, 16)[1]["folder"], "/Game/A/B/Sub");
}

}  // namespace
