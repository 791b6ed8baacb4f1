// Pieces of the project search that tests check on their own.
#pragma once

#include <string>

namespace tq {

// Reads an integer clamped into low..high; false when the text is not an integer.
bool parse_clamped_int(const std::string& text, int low, int high, int& result);
bool is_column_error(const std::string& message);
bool is_fts_syntax_error(const std::string& message);
std::string explain_column_error(const std::string& message);

}  // namespace tq
