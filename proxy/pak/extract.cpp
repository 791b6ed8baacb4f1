#include "pak/extract.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <unordered_map>

#include "pak/container.h"
#include "platform/outside_file.h"
#include "platform/platform.h"
#include "src/text_utils.h"

namespace tessaron::pak {

namespace {

namespace fs = std::filesystem;

// Device names Windows reserves in every folder, whatever the extension.
bool is_reserved_device_name(const std::string& piece) {
    std::string base = dravik_proxy::to_lower_ascii(piece.substr(0, piece.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    static constexpr std::array<const char*, 6> plain = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    for (const char* name : plain) {
        if (base == name) return true;
    }
    return base.size() == 4 && (base.rfind("com", 0) == 0 || base.rfind("lpt", 0) == 0) && base[3] >= '0' && base[3] <= '9';
}

// True when `inner` lies at or below `outer` (both already canonical).
bool path_within(const fs::path& inner, const fs::path& outer) {
    auto in = inner.begin();
    for (auto out = outer.begin(); out != outer.end(); ++out, ++in) {
        if (out->empty()) continue;  // a trailing separator
        if (in == inner.end() || *in != *out) return false;
    }
    return true;
}

struct extract_refusal {
    std::string reason;
};

// Copies `entry`'s payload to `target` through a temporary file beside it.
void copy_payload(const Entry& entry, const fs::path& target) {
    ::platform::outside_file_stream source(dravik_proxy::path_from_utf8(entry.container_path()));
    if (!source) throw std::system_error(errno ? errno : ENOENT, std::generic_category());
    source.seekg(0, std::ios::end);
    const std::int64_t container_size = static_cast<std::int64_t>(source.tellg());
    if (entry.data_offset > container_size || entry.bytes > container_size - entry.data_offset) {
        throw extract_refusal{"short read"};
    }
    source.seekg(entry.data_offset);

    const fs::path temporary = target.parent_path() /
        (target.filename().string() + ".tmp." + std::to_string(::platform::current_pid()));
    // Created new, never opened through whatever sits at the name: a link planted there would
    // send the payload to a file outside the output folder.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(::platform::create_new_file(temporary), &std::fclose);
    if (!out) throw std::system_error(errno ? errno : EACCES, std::generic_category());
    const auto discard = [&out, &temporary](const char* reason) {
        out.reset();
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw extract_refusal{reason};
    };
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(entry.bytes, 1 << 20)));
    std::int64_t left = entry.bytes;
    while (left > 0) {
        const auto chunk = static_cast<std::streamsize>(std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size())));
        source.read(buffer.data(), chunk);
        if (source.gcount() != chunk) discard("short read");
        if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(chunk), out.get()) != static_cast<std::size_t>(chunk)) {
            discard("write failed");
        }
        left -= chunk;
    }
    if (std::fclose(out.release()) != 0) discard("write failed");
    std::error_code error;
    fs::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw extract_refusal{"write failed: " + error.message()};
    }
}

}  // namespace

bool is_safe_path_piece(const std::string& piece) {
    if (piece.empty() || piece == "." || piece == "..") return false;
    for (const char c : piece) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || c == ':' || c == '\\' || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') {
            return false;
        }
    }
    // Windows drops trailing dots and blanks, which would make two pieces name one file.
    if (piece.back() == '.' || piece.back() == ' ') return false;
    return !is_reserved_device_name(piece);
}

nlohmann::json extract_entries(const std::vector<Entry>& entries, const std::vector<std::string>& requested,
                               const std::string& out_dir) {
    std::unordered_map<std::string, const Entry*> lookup;
    for (const Entry& entry : entries) {
        lookup.try_emplace(dravik_proxy::to_lower_ascii(entry.path), &entry);
        lookup.try_emplace(dravik_proxy::to_lower_ascii(entry.index_path), &entry);
    }
    const fs::path root = dravik_proxy::path_from_utf8(out_dir);
    nlohmann::json extracted = nlohmann::json::array();
    nlohmann::json skipped = nlohmann::json::array();
    for (const std::string& request : requested) {
        const auto found = lookup.find(dravik_proxy::to_lower_ascii(request));
        if (found == lookup.end()) {
            append_skip_record(skipped, request, "not found");
            continue;
        }
        const Entry& entry = *found->second;
        if (entry.data_offset < 0) {
            append_skip_record(skipped, request, "iostore chunk (extraction not supported)");
            continue;
        }
        if (entry.encrypted) {
            append_skip_record(skipped, request, "encrypted");
            continue;
        }
        if (entry.compression != "None") {
            append_skip_record(skipped, request, "compressed (" + entry.compression + ")");
            continue;
        }
        std::string_view relative = entry.path;
        while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
        fs::path target = root;
        bool safe = true;
        for (const std::string& piece : split_on(relative, '/')) {
            safe = safe && is_safe_path_piece(piece);
            if (safe) target /= dravik_proxy::path_from_utf8(piece);
        }
        if (!safe) {
            append_skip_record(skipped, request, "unsafe path");
            continue;
        }
        if (entry.bytes < 0 || entry.bytes > max_extract_bytes) {
            append_skip_record(skipped, request, "too large to extract (over " + std::to_string(max_extract_bytes) + " bytes)");
            continue;
        }
        try {
            // A link inside the output folder must not lead the file out of it.
            const fs::path canonical_root = fs::weakly_canonical(root);
            if (!path_within(fs::weakly_canonical(target.parent_path()), canonical_root)) {
                throw extract_refusal{"unsafe path"};
            }
            fs::create_directories(target.parent_path());
            if (!path_within(fs::canonical(target.parent_path()), canonical_root)) throw extract_refusal{"unsafe path"};
            std::error_code status_error;
            if (fs::symlink_status(target, status_error).type() != fs::file_type::not_found) {
                throw extract_refusal{"already exists (not overwritten)"};
            }
            copy_payload(entry, target);
            extracted.push_back({{"path", entry.path}, {"out", dravik_proxy::path_to_utf8(target)}, {"bytes", entry.bytes}});
        } catch (const extract_refusal& refusal) {
            append_skip_record(skipped, request, refusal.reason);
        } catch (const std::system_error& error) {
            append_skip_record(skipped, request, read_failed_text(error.code().value()));
        } catch (const std::exception& error) {
            append_skip_record(skipped, request, error.what());
        }
    }
    return {{"out_dir", out_dir}, {"extracted", std::move(extracted)}, {"extract_skipped", std::move(skipped)}};
}

}  // namespace tessaron::pak
