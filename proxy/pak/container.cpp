#include "pak/container.h"

#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include "pak/pak_reader.h"
#include "pak/utoc_reader.h"
#include "platform/outside_file.h"
#include "src/saturating.h"
#include "src/text_utils.h"

namespace tessaron::pak {

namespace {

std::int64_t container_file_size(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

void reset_unnamed_totals(nlohmann::json& summary) {
    summary.erase("_unnamed_by_type");
    summary["unnamed_chunks"] = 0;
    summary["unnamed_bytes"] = 0;
    summary["unnamed_stored_bytes"] = 0;
}

}  // namespace

std::string read_failed_text(int error_number) {
    return "read failed: " + std::error_code(error_number, std::generic_category()).message();
}

bool ends_with_ascii_ci(const std::string& text, const std::string& lower_suffix) {
    if (text.size() < lower_suffix.size()) return false;
    return dravik_proxy::to_lower_ascii(std::string_view(text).substr(text.size() - lower_suffix.size())) == lower_suffix;
}

bool is_container_file(const std::string& path) { return ends_with_ascii_ci(path, ".pak") || ends_with_ascii_ci(path, ".utoc"); }

ContainerRead read_container(const std::string& path) {
    ReadBudget budget;
    return read_container(path, budget);
}

ContainerRead read_container(const std::string& path, ReadBudget& budget) {
    budget.charge_text(path.size());  // the summary's copy
    const bool iostore = ends_with_ascii_ci(path, ".utoc");
    const std::filesystem::path file = dravik_proxy::path_from_utf8(path);
    std::int64_t file_bytes = container_file_size(file);
    if (iostore) file_bytes += container_file_size(dravik_proxy::path_from_utf8(path.substr(0, path.size() - 5) + ".ucas"));

    ContainerRead read;
    read.summary = {{"file", path},
                    {"kind", iostore ? "iostore" : "pak"},
                    {"version", 0},
                    {"mount_point", ""},
                    {"file_count", 0},
                    {"index_encrypted", false},
                    {"compression_methods", nlohmann::json::array()},
                    {"file_bytes", file_bytes},
                    {"stored_bytes", 0},
                    {"uncompressed_bytes", 0},
                    {"unnamed_chunks", 0},
                    {"unnamed_bytes", 0},
                    {"unnamed_stored_bytes", 0}};
    try {
        errno = 0;
        ::platform::outside_file_stream stream(file);
        if (!stream) throw std::system_error(errno ? errno : ENOENT, std::generic_category());
        stream.seekg(0, std::ios::end);
        const std::int64_t size = static_cast<std::int64_t>(stream.tellg());
        if (size < 0) throw std::system_error(errno ? errno : EIO, std::generic_category());
        read.entries = iostore ? read_utoc(stream, size, read.summary, budget) : read_pak(stream, size, read.summary, budget);
        std::int64_t stored = 0;
        std::int64_t uncompressed = 0;
        std::shared_ptr<const std::string> shared_path;
        if (!read.entries.empty()) {
            budget.charge_text(path.size());
            shared_path = std::make_shared<const std::string>(path);
        }
        for (Entry& entry : read.entries) {
            entry.container = shared_path;
            stored = dravik_proxy::saturating_add(stored, entry.stored_bytes);
            uncompressed = dravik_proxy::saturating_add(uncompressed, entry.bytes);
        }
        read.summary["file_count"] = read.entries.size();
        read.summary["stored_bytes"] = stored;
        read.summary["uncompressed_bytes"] = uncompressed;
        return read;
    } catch (const TooLarge&) {
        throw;  // the whole call is too large, not this container
    } catch (const std::system_error& error) {
        read.summary["error"] = read_failed_text(error.code().value());
    } catch (const std::exception& error) {
        read.summary["error"] = error.what();
    }
    read.entries.clear();
    reset_unnamed_totals(read.summary);
    return read;
}

nlohmann::json entry_to_json(const Entry& entry) {
    return {{"path", entry.path},
            {"bytes", entry.bytes},
            {"stored_bytes", entry.stored_bytes},
            {"compression", entry.compression},
            {"container", entry.container_path()}};
}

std::optional<nlohmann::json> json_arg_if_set(const nlohmann::json& arguments, const std::string& key) {
    if (!arguments.is_object()) return std::nullopt;
    const auto member = arguments.find(key);
    if (member == arguments.end()) return std::nullopt;
    const nlohmann::json& value = *member;
    const bool unset = value.is_null() || (value.is_boolean() && !value.get<bool>()) ||
                       (value.is_number() && value.get<double>() == 0) || (value.is_string() && value.get_ref<const std::string&>().empty()) ||
                       ((value.is_array() || value.is_object()) && value.empty());
    if (unset) return std::nullopt;
    return value;
}

void append_skip_record(nlohmann::json& array, const std::string& path, const std::string& reason) {
    array.push_back({{"path", path}, {"reason", reason}});
}

bool any_readable_container(const nlohmann::json& summaries) {
    for (const auto& summary : summaries) {
        if (!summary.contains("error") && summary.value("file_count", std::int64_t{0}) > 0) return true;
    }
    return false;
}

}  // namespace tessaron::pak
