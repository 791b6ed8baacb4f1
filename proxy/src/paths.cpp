#include "src/paths.h"

#include "platform/platform.h"
#include "src/text_utils.h"

namespace dravik_proxy {

std::filesystem::path user_dir() {
    if (auto local = platform::get_env("LOCALAPPDATA"); local && !local->empty()) {
        return path_from_utf8(*local) / "Dravik";
    }
    const auto fallback = platform::user_settings_fallback_dir();
    if (fallback.empty()) return std::filesystem::path("Dravik");
    return fallback / "Dravik";
}

std::filesystem::path instances_dir() { return user_dir() / "instances"; }

std::string normalize_path_key(const std::string& path) {
    std::filesystem::path resolved = path_from_utf8(path);
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(resolved, ec);
    if (!ec) resolved = canonical;
    return to_lower_ascii(path_to_utf8(resolved.lexically_normal()));
}

bool same_project_file(const std::string& a, const std::string& b) {
    const std::filesystem::path first = path_from_utf8(a);
    const std::filesystem::path second = path_from_utf8(b);
    std::error_code ec;
    const bool same_folder = std::filesystem::equivalent(first.parent_path(), second.parent_path(), ec);
    if (!ec) {
        return same_folder && equals_ignore_case_ascii(path_to_utf8(first.filename()), path_to_utf8(second.filename()));
    }
    return normalize_path_key(a) == normalize_path_key(b);
}

namespace {
std::string collapse_separators(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const char normalised = c == '\\' ? '/' : c;
        if (normalised == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(normalised);
    }
    return out;
}
}  // namespace

bool same_path_text(const std::string& a, const std::string& b) {
    return collapse_separators(a) == collapse_separators(b);
}

std::string path_stem_text(const std::string& path) {
    // Both separators count, whatever the OS, because instance files may come from either.
    const auto slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..") return name;
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) name.erase(dot);
    return to_valid_utf8(name);
}

}  // namespace dravik_proxy
