// Lists a generated .pak of 200,000 entries and a .utoc of 200,000 chunks with read_container, and
// compares each with reading the same index bytes through `cat` to /dev/null (warm cache, best of
// several runs). Target: listing within 3x of reading. A third .utoc has chunks that overlap and all
// span the same blocks (chunks x blocks block visits for a reader that walks each chunk's blocks).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "container_writer.h"
#include "pak/container.h"

namespace {

constexpr int entry_count = 200000;
constexpr int runs = 7;

double best_ms(const std::function<void()>& action) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        action();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

double cat_ms(const std::filesystem::path& file) {
    const std::string command = "cat '" + file.string() + "' > /dev/null";
    return best_ms([&] {
        if (std::system(command.c_str()) != 0) std::abort();
    });
}

void report(const char* name, const std::string& container, const std::filesystem::path& index_bytes) {
    std::size_t listed = 0;
    const double list = best_ms([&] {
        const tessaron::pak::ContainerRead read = tessaron::pak::read_container(container);
        if (read.summary.contains("error")) {
            std::fprintf(stderr, "%s: %s\n", name, read.summary["error"].get<std::string>().c_str());
            std::abort();
        }
        listed = read.entries.size() + read.summary["unnamed_chunks"].get<std::size_t>();
    });
    const double cat = cat_ms(index_bytes);
    std::printf("%-16s %zu entries and unnamed chunks, index %.1f MB: list %.1f ms, cat %.1f ms, ratio %.2fx (target <= 3x)\n", name, listed,
                static_cast<double>(std::filesystem::file_size(index_bytes)) / 1e6, list, cat, list / cat);
}

}  // namespace

int main() {
    pak_test::scratch_folder folder;

    pak_test::pak_spec pak;
    pak.version = 11;
    pak.files.reserve(entry_count);
    for (int i = 0; i < entry_count; ++i) {
        pak.files.push_back(pak_test::pak_file{.directory = "Content/Props/Set" + std::to_string(i / 500) + "/",
                                               .name = "SM_Prop_" + std::to_string(i) + ".uasset",
                                               .payload = "",
                                               .uncompressed = 4096 + i,
                                               .method = static_cast<std::uint32_t>(i % 3 == 0 ? 0 : 2),
                                               .blocks = static_cast<std::uint32_t>(i % 3 == 0 ? 0 : 1),
                                               .full_entry = i % 50 == 0});
    }
    const pak_test::pak_image image = pak_test::make_pak(pak);
    const auto pak_path = folder.path() / "pakchunk0-Windows.pak";
    pak_test::write_file(pak_path, image.data);
    // The index alone: primary index, full directory index and footer.
    pak_test::write_file(folder.path() / "pak-index.bin",
                         pak_test::bytes(image.data.begin() + image.index_offset, image.data.end()));

    pak_test::utoc_spec utoc;
    utoc.files.reserve(entry_count);
    for (int i = 0; i < entry_count; ++i) {
        utoc.files.push_back(pak_test::utoc_file{.directory = "Arena/Content/Props/Set" + std::to_string(i / 500) + "/",
                                                 .name = "SM_Prop_" + std::to_string(i) + ".uasset",
                                                 .length = static_cast<std::uint64_t>(1000 + i % 60000),
                                                 .block_methods = {1}});
    }
    const auto utoc_path = folder.path() / "pakchunk0-Windows.utoc";
    pak_test::write_file(utoc_path, pak_test::make_utoc(utoc));

    // 100,000 chunks over 100,000 blocks of several methods, every chunk spanning all of them.
    constexpr int overlap_count = 100000;
    std::vector<pak_test::utoc_raw_chunk> chunks(overlap_count);
    for (int i = 0; i < overlap_count; ++i) chunks[static_cast<std::size_t>(i)] = {static_cast<std::uint64_t>(i % 7), 65536ull * overlap_count - 7, 2};
    std::vector<pak_test::utoc_raw_block> blocks(overlap_count);
    for (int i = 0; i < overlap_count; ++i) blocks[static_cast<std::size_t>(i)] = {static_cast<std::uint32_t>(1000 + i % 5000), static_cast<std::uint8_t>(i % 3)};
    const auto overlap_path = folder.path() / "overlapping.utoc";
    pak_test::write_file(overlap_path, pak_test::make_utoc_raw(chunks, blocks, 65536, {"Oodle", "Zlib"}));

    report("pak", pak_path.string(), folder.path() / "pak-index.bin");
    report("utoc", utoc_path.string(), utoc_path);
    report("overlapping utoc", overlap_path.string(), overlap_path);
    return 0;
}
