// The header lint: what breaks or silently defeats the reflection code generator in one header,
// found from the file's text and path alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tq {

struct LintFinding {
    std::string rule;
    std::int32_t line = 0;  // 1-based; 0 when no line applies
    std::string message;
    std::string severity;   // "error" or "warning"
};

// A type announced by UCLASS, recorded at its class declaration line.
struct UclassDecl {
    std::int32_t line = 0;
    std::string name;
    bool has_export_macro = false;
};

// The line without /* */ comment text; in_comment carries an open comment from line to line.
std::string strip_block_comments(const std::string& line, bool& in_comment);
// The text before the first "//".
std::string strip_line_comment(const std::string& text);
std::string trim_blanks(const std::string& text);
// True when the text begins with a reflection macro call; specifiers are its names without values,
// empty when the argument list goes on past the text.
bool parse_reflection_macro(const std::string& text, std::string& macro, std::vector<std::string>& specifiers);
// The folder after the first "/Source/" of a path (MyGame for .../Source/MyGame/Public/A.h); empty when none.
std::string module_from_path(const std::string& path);
// The file name without its last extension.
std::string header_stem(const std::string& path);
// The text after the last "/" or "\".
std::string path_file_name(const std::string& path);

// The findings of a header's whole text, ordered by line, then rule name; the path gives the
// expected export macro and the header's stem.
std::vector<LintFinding> lint_header_text(const std::string& path, const std::string& text);
// One "[severity] Lline (rule): message" line per finding, or the clean report.
std::string lint_report(const std::vector<LintFinding>& findings);

}  // namespace tq
