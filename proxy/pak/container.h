// One container file read with the right reader into a summary and its entries, the entry object of
// listings, and small helpers the inspection tool and the audit share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pak/index_primitives.h"

namespace tessaron::pak {

struct ContainerRead {
    nlohmann::json summary;
    std::vector<Entry> entries;  // empty after a failure
};

// Never throws for a missing, unreadable or malformed file: the summary's "error" says why. Throws
// TooLarge when the entries pass `budget`, which all containers of one call share.
ContainerRead read_container(const std::string& path, ReadBudget& budget);
// The same with a budget of its own.
ContainerRead read_container(const std::string& path);

nlohmann::json entry_to_json(const Entry& entry);

// Ends with ".pak" or ".utoc", ASCII case-insensitive.
bool is_container_file(const std::string& path);
bool ends_with_ascii_ci(const std::string& text, const std::string& lower_suffix);

// The member when present and set: missing, null, false, 0, "", [] and {} count as unset.
std::optional<nlohmann::json> json_arg_if_set(const nlohmann::json& arguments, const std::string& key);

void append_skip_record(nlohmann::json& array, const std::string& path, const std::string& reason);

// Some summary without "error" lists at least one file.
bool any_readable_container(const nlohmann::json& summaries);

// "read failed: " + the system's text of the error number.
std::string read_failed_text(int error_number);

}  // namespace tessaron::pak
