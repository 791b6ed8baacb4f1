#include "pak/discovery.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "pak/container.h"
#include "platform/outside_file.h"
#include "src/saturating.h"
#include "src/text_utils.h"

namespace tessaron::pak {

namespace {

namespace fs = std::filesystem;

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::int64_t last_write_seconds(const fs::path& path) {
    std::error_code error;
    const auto time = fs::last_write_time(path, error);
    if (error) return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

std::string parent_text(std::string path) {
    const std::size_t last = path.find_last_of("/\\");
    if (last == std::string::npos) return {};
    path.resize(last);
    while (path.size() > 1 && is_separator(path.back()) && !(path.size() == 3 && path[1] == ':')) path.pop_back();
    return path.empty() ? std::string(1, '/') : path;
}

}  // namespace

std::string absolute_normal_path(const std::string& path) {
    fs::path native = dravik_proxy::path_from_utf8(path);
    std::error_code error;
    fs::path absolute = fs::absolute(native, error);
    if (error) absolute = native;
    std::string text = dravik_proxy::path_to_utf8(absolute.lexically_normal().make_preferred());
    while (text.size() > 1 && is_separator(text.back()) && !(text.size() == 3 && text[1] == ':')) text.pop_back();
    return text;
}

std::optional<std::vector<std::string>> find_containers(const std::string& path) {
    const fs::path root = dravik_proxy::path_from_utf8(path);
    std::error_code error;
    const fs::file_status status = fs::status(root, error);
    if (fs::is_regular_file(status)) {
        if (is_container_file(path)) return std::vector<std::string>{path};
        return std::vector<std::string>{};
    }
    if (!fs::is_directory(status)) return std::nullopt;

    std::vector<std::string> found;
    fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const std::string name = dravik_proxy::path_to_utf8(walk->path().filename());
        std::error_code file_error;
        if (!walk->is_regular_file(file_error) || !is_container_file(name) || name.rfind("._", 0) == 0) continue;
        found.push_back(dravik_proxy::path_to_utf8(walk->path()));
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::size_t drop_duplicate_containers(std::vector<std::string>& containers) {
    std::set<std::tuple<std::string, std::uintmax_t, std::string>> seen;
    std::vector<std::string> kept;
    for (const std::string& path : containers) {
        const fs::path file = dravik_proxy::path_from_utf8(path);
        ::platform::outside_file_stream stream(file);
        const std::uintmax_t size = stream.size();
        if (!stream) {
            kept.push_back(path);
            continue;
        }
        const std::uintmax_t tail_size = std::min<std::uintmax_t>(size, 256);
        std::string tail(static_cast<std::size_t>(tail_size), '\0');
        stream.seekg(static_cast<std::streamoff>(size - tail_size));
        stream.read(tail.data(), static_cast<std::streamsize>(tail_size));
        if (!stream) {
            kept.push_back(path);
            continue;
        }
        const std::string name = dravik_proxy::to_lower_ascii(dravik_proxy::path_to_utf8(file.filename()));
        if (seen.emplace(name, size, std::move(tail)).second) kept.push_back(path);
    }
    const std::size_t dropped = containers.size() - kept.size();
    containers = std::move(kept);
    return dropped;
}

std::string default_build_dir(const std::string& project_file) {
    const fs::path base = dravik_proxy::path_from_utf8(project_file).parent_path();
    std::string best;
    std::int64_t best_time = 0;
    for (const char* folder : {"Packaged", "StagedBuilds"}) {
        const auto found = find_containers(dravik_proxy::path_to_utf8((base / "Saved" / folder).make_preferred()));
        if (!found) continue;
        for (const std::string& container : *found) {
            const std::int64_t time = last_write_seconds(dravik_proxy::path_from_utf8(container));
            if (best.empty() || time > best_time || (time == best_time && container > best)) {
                best = container;
                best_time = time;
            }
        }
    }
    return best.empty() ? std::string() : parent_text(best);
}

bool path_matches_filter(const std::string& path, const std::string& filter) {
    const std::string text = dravik_proxy::to_lower_ascii(path);
    const std::string pattern = dravik_proxy::to_lower_ascii(filter);
    if (pattern.find_first_of("*?") == std::string::npos) return text.find(pattern) != std::string::npos;
    std::size_t t = 0, p = 0;
    std::size_t star = std::string::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++t, ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<std::string> entry_folders(const std::string& path) {
    std::vector<std::string> pieces = split_on(strip_slashes(path), '/');
    pieces.pop_back();
    return pieces;
}

nlohmann::json folder_totals(const std::vector<const Entry*>& matched, int depth) {
    struct totals {
        std::int64_t files = 0, bytes = 0, stored_bytes = 0;
    };
    std::map<std::string, totals> by_folder;
    for (const Entry* entry : matched) {
        const std::vector<std::string> folders = entry_folders(entry->path);
        std::string key = !entry->path.empty() && entry->path.front() == '/' ? "/" : "";
        const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(depth) + 1, folders.size());
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) key.push_back('/');
            key += folders[i];
        }
        totals& sums = by_folder[key];
        sums.files += 1;
        sums.bytes = dravik_proxy::saturating_add(sums.bytes, entry->bytes);
        sums.stored_bytes = dravik_proxy::saturating_add(sums.stored_bytes, entry->stored_bytes);
    }
    std::vector<std::pair<std::string, totals>> ordered(by_folder.begin(), by_folder.end());
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.second.bytes > b.second.bytes; });
    nlohmann::json out = nlohmann::json::array();
    for (const auto& [folder, sums] : ordered) {
        out.push_back({{"folder", folder}, {"files", sums.files}, {"bytes", sums.bytes}, {"stored_bytes", sums.stored_bytes}});
    }
    return out;
}

}  // namespace tessaron::pak
