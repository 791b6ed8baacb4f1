/*
 * Lints one header line by line, with no real C++ parsing. lint_header_text runs the
 * comment-stripped lines through a HeaderScan, which gathers includes, body macros and UCLASS
 * declarations and reports unknown specifiers at once. Rules that depend on the whole file, such
 * as the order of includes, are judged from that state after the pass. A block comment left open
 * carries over to the next line, so lines must be fed in order from the top. The findings are
 * sorted at the end, and lint_report turns them into text.
 */
#include "offline/header_lint.h"

#include <algorithm>
#include <string_view>

#include "offline/index_db.h"
#include "offline/reflection_macro_keywords.h"
#include "src/text_utils.h"

namespace tq {

namespace {

// Hand-written forms of the lint's line patterns. They run in one pass over a line: a backtracking
// regex engine recurses per character and overflows the stack on a line of some 100,000 blanks.
namespace header_lint_detail {

// Spelled as UTF-8 bytes, so the messages don't depend on the encoding the compiler assumes for
// this source.
constexpr const char* em_dash = "\xE2\x80\x94";

// These tests compare plain ASCII ranges instead of calling <cctype>, whose functions depend on
// the locale and are undefined for negative char values. Bytes of multi-byte UTF-8 characters
// therefore count as neither blanks nor word characters.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word(char c) { return is_upper(c) || (c >= 'a' && c <= 'z') || is_digit(c) || c == '_'; }
bool is_identifier_start(char c) { return is_word(c) && !is_digit(c); }

// Returns text.size() when only blanks remain, so callers must check the bound before they index
// with the result.
std::size_t skip_spaces(std::string_view text, std::size_t at) {
    while (at < text.size() && is_space(text[at])) ++at;
    return at;
}

std::size_t word_end(std::string_view text, std::size_t at) {
    while (at < text.size() && is_word(text[at])) ++at;
    return at;
}

bool starts_with_at(std::string_view text, std::size_t at, std::string_view word) {
    // substr throws when the start lies past the end, hence the clamp; such a position then yields
    // an empty view, which matches no keyword.
    return text.substr(std::min(at, text.size())).substr(0, word.size()) == word;
}

// [A-Z][A-Z0-9_]*_API
bool is_export_macro(std::string_view token) {
    constexpr std::string_view suffix = "_API";
    // The shortest match is five characters, such as A_API; a bare _API fails. The length check
    // also keeps the subtraction on the next line from wrapping.
    if (token.size() < suffix.size() + 1 || !is_upper(token.front())) return false;
    if (token.substr(token.size() - suffix.size()) != suffix) return false;
    return std::all_of(token.begin(), token.end(), [](char c) { return is_upper(c) || is_digit(c) || c == '_'; });
}

// ^\s*#\s*include\s+["<]([^">]+)[">]
bool match_include(std::string_view code, std::string& target) {
    std::size_t at = skip_spaces(code, 0);
    if (at >= code.size() || code[at] != '#') return false;
    at = skip_spaces(code, at + 1);
    if (!starts_with_at(code, at, "include")) return false;
    // 7 is the length of "include".
    const std::size_t after_word = at + 7;
    at = skip_spaces(code, after_word);
    // An unchanged position means no blank followed the word, so #include"A.h" is not matched, in
    // keeping with the \s+ of the pattern.
    if (at == after_word || at >= code.size() || (code[at] != '"' && code[at] != '<')) return false;
    // Either closing character ends the target, whichever one opened it. A missing end or an empty
    // target is no match, and target keeps its old value.
    const std::size_t end = code.find_first_of("\">", at + 1);
    if (end == std::string_view::npos || end == at + 1) return false;
    target = std::string(code.substr(at + 1, end - at - 1));
    return true;
}

// ^\s*(?:class|struct)\s+(?:[A-Z][A-Z0-9_]*_API\s+)?([A-Za-z_][A-Za-z0-9_]*)
bool match_class(std::string_view code, std::string& name) {
    std::size_t at = skip_spaces(code, 0);
    std::size_t after_keyword = 0;
    if (starts_with_at(code, at, "class")) {
        after_keyword = at + 5;
    } else if (starts_with_at(code, at, "struct")) {
        after_keyword = at + 6;
    } else {
        return false;
    }
    at = skip_spaces(code, after_keyword);
    // The blank after the keyword is required: "classic" stops here because skip_spaces did not
    // move.
    if (at == after_keyword || at >= code.size() || !is_identifier_start(code[at])) return false;
    const std::size_t end = word_end(code, at);
    // The macro counts as one only if another identifier follows it. "class MYGAME_API AFoo" gives
    // AFoo, while "class MYGAME_API {" falls through and gives MYGAME_API itself, as the optional
    // group in the pattern would.
    if (is_export_macro(code.substr(at, end - at)) && end < code.size() && is_space(code[end])) {
        const std::size_t next = skip_spaces(code, end);
        if (next < code.size() && is_identifier_start(code[next])) {
            name = std::string(code.substr(next, word_end(code, next) - next));
            return true;
        }
    }
    name = std::string(code.substr(at, end - at));
    return true;
}

// \b([A-Z][A-Z0-9_]*_API)\b anywhere in the text.
bool has_export_macro(std::string_view code) {
    // Steps over whole words, which stands in for \b: MYGAME_API2 is tested as one token and
    // fails. The macro's module is not compared with the header's own.
    for (std::size_t at = 0; at < code.size();) {
        if (!is_word(code[at])) {
            ++at;
            continue;
        }
        const std::size_t end = word_end(code, at);
        if (is_export_macro(code.substr(at, end - at))) return true;
        at = end;
    }
    return false;
}

// ^\s*(UCLASS|USTRUCT|UENUM|UINTERFACE|UPROPERTY|UFUNCTION)\s*\( : the macro and the offset after "(".
bool match_reflection_macro(std::string_view text, std::string& macro, std::size_t& after_paren) {
    static constexpr std::string_view names[] = {"UCLASS", "USTRUCT", "UENUM", "UINTERFACE", "UPROPERTY", "UFUNCTION"};
    const std::size_t at = skip_spaces(text, 0);
    for (const std::string_view name : names) {
        if (!starts_with_at(text, at, name)) continue;
        const std::size_t paren = skip_spaces(text, at + name.size());
        // Giving up at once is correct because none of the names is a prefix of another. UCLASSES(
        // also ends here, since the next character is not a parenthesis.
        if (paren >= text.size() || text[paren] != '(') return false;
        macro = std::string(name);
        after_paren = paren + 1;
        return true;
    }
    return false;
}

// Rejecting the empty name is what makes UCLASS() or a trailing comma yield no specifier.
bool is_specifier_name(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return is_word(c); });
}

bool starts_with(const std::string& text, std::string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

bool ends_with(const std::string& text, std::string_view suffix) {
    // The size test must come first, or the unsigned subtraction would wrap and compare would
    // throw.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The state of one lint, reset per file.
struct HeaderScan {
    // Line numbers start at 1, so 0 in these fields means not seen yet.
    std::int32_t last_include_line = 0;
    std::string last_include_target;
    // With several generated includes, the last one wins, for the line and the target alike.
    std::int32_t generated_include_line = 0;
    std::string generated_target;
    bool has_generated_body = false;
    std::int32_t first_generated_body_line = 0;
    bool has_reflected_type = false;
    // Set by a UCLASS line and cleared by the next class or struct declaration, so the macro's
    // arguments may span lines in between.
    bool pending_uclass = false;
    std::vector<UclassDecl> uclasses;
    std::vector<LintFinding> findings;

    void add(const char* rule, std::int32_t line, std::string message, const char* severity) {
        findings.push_back({rule, line, std::move(message), severity});
    }

    // Expects code with comments removed and trimmed as the same line without outer blanks; the
    // prefix tests on trimmed rely on that.
    void scan_line(std::int32_t number, const std::string& code, const std::string& trimmed) {
        std::string target;
        if (match_include(code, target)) {
            last_include_line = number;
            last_include_target = target;
            // A generated include is recorded as the last include too. Equal line numbers after
            // the pass therefore mean that no other include followed it.
            if (ends_with(target, ".generated.h")) {
                generated_include_line = number;
                generated_target = target;
            }
            return;
        }
        // The second search is needed because GENERATED_UCLASS_BODY does not contain the text
        // GENERATED_BODY.
        if (trimmed.find("GENERATED_BODY") != std::string::npos || trimmed.find("GENERATED_UCLASS_BODY") != std::string::npos) {
            has_generated_body = true;
            if (first_generated_body_line == 0) first_generated_body_line = number;
        }
        for (const char* type_macro : {"UCLASS", "USTRUCT", "UENUM", "UINTERFACE"}) {
            // Tests the prefix alone, so a macro whose parenthesis or arguments continue on later
            // lines still marks the file as having a reflected type.
            if (starts_with(trimmed, type_macro)) has_reflected_type = true;
        }
        if (starts_with(trimmed, "UCLASS")) pending_uclass = true;
        if (std::string name; pending_uclass && match_class(code, name)) {
            uclasses.push_back({number, name, has_export_macro(code)});
            pending_uclass = false;
        }
        std::string macro;
        std::vector<std::string> specifiers;
        if (!parse_reflection_macro(code, macro, specifiers)) return;
        // The list is empty when the macro's arguments run past this line, so multi-line macros
        // produce no specifier findings.
        for (const std::string& specifier : specifiers) {
            if (uht_accepts_specifier(macro, specifier)) continue;
            add("invalid_specifier", number,
                "Unknown specifier token '" + specifier + "' " + em_dash + " UHT accepts no such specifier on " + macro + ".",
                "warning");
        }
    }
};

// Calls visit(number, code, trimmed) for each line of the text (split at line feeds, one carriage
// return dropped), with comments removed; a final line feed adds no line.
template <class Visit>
void for_each_prepared_line(const std::string& text, Visit visit) {
    bool in_comment = false;
    std::int32_t number = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::size_t stop = end;
        // The bound keeps an empty line from looking at the character before its start.
        if (stop > at && text[stop - 1] == '\r') --stop;
        std::string code = text.substr(at, stop - at);
        // Stripping is skipped when the line has no slash and no comment is open, as there is
        // nothing to remove. Block comments go first, so a // inside one does not cut off the code
        // after it.
        if (in_comment || code.find('/') != std::string::npos) code = strip_line_comment(strip_block_comments(code, in_comment));
        // Counts each line, blank ones included, so the numbers match the file as an editor shows
        // it.
        visit(++number, code, trim_blanks(code));
        at = end + 1;
    }
}

}  // namespace header_lint_detail

}  // namespace

std::string strip_block_comments(const std::string& line, bool& in_comment) {
    std::string result;
    std::size_t at = 0;
    // Offsets rather than copies of the rest: a line of many comments stays linear.
    while (true) {
        if (in_comment) {
            // Offset at never exceeds line.size(), so the subtraction can't wrap; fewer than two
            // characters left cannot hold a marker. Without a close, in_comment stays true for the
            // next line.
            const std::size_t close = line.size() - at < 2 ? std::string::npos : line.find("*/", at);
            if (close == std::string::npos) return result;
            at = close + 2;
            in_comment = false;
        }
        const std::size_t open = line.size() - at < 2 ? std::string::npos : line.find("/*", at);
        if (open == std::string::npos) {
            result.append(line, at, std::string::npos);
            return result;
        }
        result.append(line, at, open - at);
        at = open + 2;
        in_comment = true;
    }
}

std::string strip_line_comment(const std::string& text) {
    const std::size_t at = text.find("//");
    return at == std::string::npos ? text : text.substr(0, at);
}

std::string trim_blanks(const std::string& text) { return dravik_proxy::trim_blanks(text); }

// Splits the arguments at commas of the outermost level. UPROPERTY(EditAnywhere,
// meta=(ClampMin="0", ClampMax="1"), Category="A,B") gives EditAnywhere, meta and Category. On
// false, macro and specifiers keep their old contents.
bool parse_reflection_macro(const std::string& text, std::string& macro, std::vector<std::string>& specifiers) {
    using namespace header_lint_detail;
    std::size_t at = 0;
    if (!match_reflection_macro(text, macro, at)) return false;
    specifiers.clear();
    std::string token;
    auto flush = [&] {
        std::string name = trim_blanks(token);
        token.clear();
        // Cuts a value off at the first equals sign; "meta=" is all that is left of meta=(...),
        // since nested text never reaches token.
        if (const std::size_t equals = name.find('='); equals != std::string::npos) name = trim_blanks(name.substr(0, equals));
        if (is_specifier_name(name)) specifiers.push_back(std::move(name));
    };
    // Starts at 1 because the offset already lies behind the opening parenthesis.
    int depth = 1;
    bool in_string = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (in_string) {
            if (c == '\\') {
                // Skips the escaped character, so \" does not end the string.
                ++at;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // The last specifier has no comma after it and is flushed by the closing parenthesis.
            if (--depth == 0) {
                flush();
                return true;
            }
        } else if (c == ',') {
            if (depth == 1) flush();
        } else if (depth == 1) {
            token += c;
        }
    }
    // The argument list goes on past this text: nothing is known of its specifiers.
    specifiers.clear();
    return true;
}

std::string module_from_path(const std::string& path) {
    std::string copy = path;
    // Backslashes become slashes first, so Windows paths find the same marker.
    std::replace(copy.begin(), copy.end(), '\\', '/');
    const std::string marker = "/Source/";
    const std::size_t at = copy.size() < 8 ? std::string::npos : copy.find(marker);
    if (at == std::string::npos) return {};
    const std::string rest = copy.substr(at + marker.size());
    const std::size_t slash = rest.find('/');
    // A file directly in Source, as in /Source/A.h, has no module folder and gives an empty name.
    return slash == std::string::npos ? std::string() : rest.substr(0, slash);
}

std::string path_file_name(const std::string& path) {
    std::string copy = path;
    std::replace(copy.begin(), copy.end(), '\\', '/');
    const std::size_t slash = copy.rfind('/');
    return slash == std::string::npos ? copy : copy.substr(slash + 1);
}

std::string header_stem(const std::string& path) {
    const std::string name = path_file_name(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::vector<LintFinding> lint_header_text(const std::string& path, const std::string& text) {
    using namespace header_lint_detail;
    HeaderScan scan;
    const std::string module = module_from_path(path);
    // MyGame becomes MYGAME_API. Without a module this stays empty, which turns the
    // missing_api_macro rule off.
    const std::string export_macro = module.empty() ? std::string() : to_upper(module) + "_API";

    for_each_prepared_line(text, [&](std::int32_t number, const std::string& code, const std::string& trimmed) {
        if (!trimmed.empty()) scan.scan_line(number, code, trimmed);
    });

    if (scan.has_reflected_type && !scan.has_generated_body) {
        scan.add("missing_generated_body", scan.uclasses.empty() ? 0 : scan.uclasses.front().line,
                 "Reflected type (UCLASS/USTRUCT) is missing a GENERATED_BODY() macro.", "error");
    }
    if (scan.generated_include_line != 0 && scan.last_include_line != 0 &&
        scan.generated_include_line != scan.last_include_line) {
        scan.add("generated_h_not_last", scan.generated_include_line,
                 "'*.generated.h' must be the LAST #include (an include at line " + std::to_string(scan.last_include_line) +
                     " follows it: \"" + scan.last_include_target + "\").",
                 "error");
    } else if (scan.has_reflected_type && scan.has_generated_body && scan.generated_include_line == 0) {
        scan.add("missing_generated_h_include", scan.first_generated_body_line,
                 "Reflected type uses GENERATED_BODY() but no '*.generated.h' include is present (must be last).", "error");
    }

    const std::string stem = header_stem(path);
    if (!export_macro.empty()) {
        for (const UclassDecl& uclass : scan.uclasses) {
            if (uclass.has_export_macro) continue;
            scan.add("missing_api_macro", uclass.line,
                     "UCLASS-declared type '" + uclass.name + "' is missing the '" + export_macro + "' export macro (class " +
                         uclass.name + " ...).",
                     "warning");
        }
    }
    if (scan.generated_include_line != 0 && !stem.empty()) {
        const std::string generated_name = path_file_name(scan.generated_target);
        // The target was stored because it ends in ".generated.h", and that suffix has no slash,
        // so the file name is at least as long and the subtraction can't wrap.
        // "UI/Bar.generated.h" gives Bar, compared with the header's stem case-sensitively.
        const std::string generated_stem = generated_name.substr(0, generated_name.size() - std::string(".generated.h").size());
        if (!generated_stem.empty() && generated_stem != stem) {
            scan.add("generated_h_name_mismatch", scan.generated_include_line,
                     "'" + generated_stem + ".generated.h' does not match the header file name '" + stem + ".h' " + em_dash +
                         " the GENERATED_BODY pairing requires \"" + stem + ".generated.h\".",
                     "error");
        }
    }
    // Needs a second pass: whether the file declares a reflected type is known only after its last
    // line, and a member macro may come before the type.
    if (!scan.has_reflected_type) {
        for_each_prepared_line(text, [&](std::int32_t number, const std::string&, const std::string& trimmed) {
            if (trimmed.size() >= 9 && (starts_with(trimmed, "UPROPERTY") || starts_with(trimmed, "UFUNCTION"))) {
                scan.add("reflected_member_in_non_reflected_type", number,
                         std::string("UPROPERTY/UFUNCTION found but the file declares no reflected type (UCLASS/USTRUCT) ") +
                             em_dash + " the macro will not be processed by UHT.",
                         "error");
            }
        });
    }
    std::stable_sort(scan.findings.begin(), scan.findings.end(), [](const LintFinding& a, const LintFinding& b) {
        return a.line != b.line ? a.line < b.line : a.rule < b.rule;
    });
    // The explicit move is needed because a member of a local object is not moved implicitly on
    // return; without it the vector would be copied.
    return std::move(scan.findings);
}

std::string lint_report(const std::vector<LintFinding>& findings) {
    if (findings.empty()) return "Clean -- no lint findings.\n";
    std::string text;
    for (const LintFinding& finding : findings) {
        text += "[" + finding.severity + "] L" + std::to_string(finding.line) + " (" + finding.rule + "): " + finding.message + "\n";
    }
    return text;
}

}  // namespace tq
