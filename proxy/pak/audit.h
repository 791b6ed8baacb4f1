// Ship-readiness findings of a packaged build, from its containers, its entries and, for the ini
// rules, the project's DefaultGame.ini and DefaultEngine.ini.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pak/index_primitives.h"

namespace tessaron::pak {

struct ProjectIni {
    std::vector<std::string> game_lines;
    std::vector<std::string> engine_lines;
};

ProjectIni read_project_ini(const std::string& project_file);
// Trimmed lines; a missing file gives none. A UTF-8 byte-order mark is dropped, CRLF is one break.
std::vector<std::string> read_ini_lines(const std::string& path);
// The text after "key=" of every line that begins with it (";" lines never count).
std::vector<std::string> ini_values(const std::vector<std::string>& lines, const std::string& key);
// The text inside the first pair of double quotes, else the value trimmed.
std::string ini_unquote(const std::string& value);
bool is_engine_entry(const Entry& entry);
nlohmann::json make_finding(const std::string& rule, const std::string& severity, const std::string& message,
                            const std::vector<std::string>& evidence);

// `entries` sorted by path then container; `containers` the summaries of read_container.
nlohmann::json audit_findings(const nlohmann::json& containers, const std::vector<Entry>& entries,
                              const std::optional<ProjectIni>& ini);

}  // namespace tessaron::pak
