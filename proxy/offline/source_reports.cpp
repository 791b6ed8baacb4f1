// source: get_signature, get_symbol_context and verify_symbols.
#include <algorithm>
#include <set>

#include "offline/actions.h"
#include "offline/query_output.h"
#include "offline/source_lookup.h"
#include "offline/source_scan.h"
#include "src/text_utils.h"

namespace tq {

namespace {

// Context reaching past this many lines on either side is cut back: the excerpt stays readable
// and the line arithmetic stays far from the integer limits.
constexpr int max_context_lines = 10000;

// The lines from a full-text hit on which a declaration is looked for.
constexpr std::size_t declaration_window = 10;

// Names checked by one verify_symbols call; each costs several lookups.
constexpr std::size_t max_verified_names = 100;

// One found signature with the place it came from. source is the label printed with it, "column",
// "class_body" or "declaration_read", and tells how the entry was found.
struct SignatureEntry {
    std::string signature;
    std::string source;
    std::string path;
    int line = 0;
};

// Compares exactly, so callers pass the kind in lower case.
bool is_class_kind_text(const std::string& kind) { return kind == "class" || kind == "struct"; }


}  // namespace

// Looks in stages and stops at the first that finds something: signatures stored in the index,
// then the body of the named class, then source lines found by full-text search, and last, for a
// name without a class, a constructor declared in the class of that name. The index lookup comes
// first because the later stages have to read source text.
void SourceActions::get_signature(const Args& args) {
    if (args.positional.empty()) fail("get_signature requires a symbol argument");
    const std::string& name = args.positional.front();
    const int limit = args.get_int("limit", 10);
    // A negative limit cast straight to size_t would become a huge number, so zero and below give
    // a cap of 0.
    const std::size_t cap = limit > 0 ? static_cast<std::size_t>(limit) : 0;
    const QualifiedName parts = split_qualified(name);
    // The bracket ties the search to the name in front of a parameter list: for "AActor::Tick" the
    // needle is "Tick(".
    const std::string needle = parts.member_part + "(";
    std::vector<SignatureEntry> entries;

    // The query goes by member name alone, so functions of other classes come back too. The
    // ordering puts the exact qualified name first and then rows spanning several lines, so these
    // are taken before the cap ends the loop.
    for (const Row& row : run_query(db(),
                                    "SELECT signature, qualified_name, file_id, line_start FROM symbols WHERE name = ? AND "
                                    "kind = 'function' ORDER BY (qualified_name = ?) DESC, (line_end > line_start) DESC" +
                                        namesake_limit(),
                                    {parts.member_part, name})) {
        if (entries.size() >= cap) break;
        const std::string stored = row.get("signature");
        // A stored text with a brace or a backslash is not taken as a plain declaration; skipping
        // it gives a later stage the chance to read the declaration from the source.
        if (stored.empty() || stored.find_first_of("{\\") != std::string::npos) continue;
        // With a class given, the qualified name must match in full: "A::Run" does not return
        // "B::Run".
        if (!parts.class_part.empty() && row.get("qualified_name") != name) continue;
        entries.push_back({dravik_proxy::trim_blanks(stored), "column",
                           engine_relative_path(file_path(db(), row.get_int("file_id", 0))), row.get_int("line_start", 0)});
    }

    if (entries.empty() && !parts.class_part.empty()) {
        for (const Row& row : run_query(db(),
                                        "SELECT kind, file_id, line_start, line_end FROM symbols WHERE name = ? ORDER BY "
                                        "(line_end > line_start) DESC" + namesake_limit(),
                                        {parts.class_part})) {
            if (entries.size() >= cap) break;
            if (!is_class_kind_text(dravik_proxy::to_lower_ascii(row.get("kind")))) continue;
            const std::string path = file_path(db(), row.get_int("file_id", 0));
            const std::int64_t first = std::max<std::int64_t>(std::int64_t{row.get_int("line_start", 0)} - 1, 0);
            const std::int64_t last = std::max<std::int64_t>(row.get_int("line_end", 0), first);
            scan_source_lines(path, static_cast<std::size_t>(first), static_cast<std::size_t>(last), 0, declaration_line_cap,
                              needle, [&](const ScanLine& line) {
                                  std::string text = declaration_on_line(line.lines, line.at, needle, true, "");
                                  if (!text.empty()) {
                                      entries.push_back({std::move(text), "class_body", engine_relative_path(path),
                                                         static_cast<int>(line.index + 1)});
                                  }
                                  return entries.size() < cap;
                              });
        }
    }

    if (entries.empty()) {
        const std::string class_prefix = parts.class_part.empty() ? std::string() : parts.class_part + "::";
        std::set<std::string> texts;
        for (const Row& row : run_query(db(),
                                        "SELECT file_id, line_number, text FROM source_fts WHERE source_fts MATCH ? ORDER BY "
                                        "bm25(source_fts) LIMIT 50",
                                        {fts_match_expression(name)})) {
            if (entries.size() >= cap) break;
            const std::string path = file_path(db(), row.get_int("file_id", 0));
            const std::size_t first = line_index(row.get_int("line_number", 0));
            scan_source_lines(path, first, window_end(first, declaration_window), 0, declaration_line_cap, needle,
                              [&](const ScanLine& line) {
                                  std::string text = declaration_on_line(line.lines, line.at, needle, false, class_prefix);
                                  if (!text.empty() && texts.insert(text).second) {
                                      entries.push_back({std::move(text), "declaration_read", engine_relative_path(path),
                                                         static_cast<int>(line.index + 1)});
                                  }
                                  return entries.size() < cap;
                              });
        }
    }

    // A bare name may be a class, so it is looked up as a member of itself, which finds a declared
    // constructor. If there is none but the name is a class or struct, the failure says so and
    // names other actions; any other name falls through to the general failure below.
    if (entries.empty() && parts.class_part.empty()) {
        DeclarationHit hit;
        if (find_declaration_in_class(db(), name, name, hit)) {
            entries.push_back({hit.text, "class_body", engine_relative_path(hit.path), hit.line});
        } else {
            const std::string sql =
                "SELECT kind FROM symbols WHERE name = ? ORDER BY (line_end > line_start) DESC" + namesake_limit();
            for (const Row& row : run_query(db(), sql, {name})) {
                const std::string kind = dravik_proxy::to_lower_ascii(row.get("kind"));
                if (!is_class_kind_text(kind)) continue;
                fail("'" + name + "' is a " + kind +
                     ", not a function (no declared constructor found). Use source.read_source (members_only) or "
                     "source.get_include_path.");
            }
        }
    }

    // The warning goes out either way: added to the failure when nothing was found, or as a NOTE
    // after the signatures.
    const std::string warning = indexer_version_warning(db());
    if (entries.empty()) fail("No signature found for '" + name + "'." + (warning.empty() ? "" : " " + warning));
    std::string text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) text += "\n";
        text += entries[i].signature + "\n  // " + entries[i].source + " @ " + entries[i].path + ":" + std::to_string(entries[i].line);
    }
    if (!warning.empty()) text += "\nNOTE: " + warning;
    out() << text << "\n";
}

void SourceActions::get_symbol_context(const Args& args) {
    if (args.positional.empty()) fail("get_symbol_context requires a symbol argument");
    const std::string& name = args.positional.front();
    const int context = std::clamp(args.get_int("context_lines", 10), -max_context_lines, max_context_lines);
    auto rows = run_query(db(), "SELECT * FROM symbols WHERE name = ? ORDER BY (line_end > line_start) DESC LIMIT 3", {name});
    if (rows.empty()) {
        rows = run_query(db(), "SELECT s.* FROM symbols_fts f JOIN symbols s ON s.id = f.rowid WHERE symbols_fts MATCH ? LIMIT 5",
                         {fts_match_expression(name)});
    }
    if (rows.empty()) fail("No symbol found matching '" + name + "'.");
    std::string text;
    // The fallback search can return five rows; the second test keeps the answer to three, as in
    // the exact query.
    for (std::size_t i = 0; i < rows.size() && i < 3; ++i) {
        const Row& row = rows[i];
        const std::string path = file_path(db(), row.get_int("file_id", 0));
        const int start = row.get_int("line_start", 0);
        const int end = row.get_int("line_end", 0);
        // 64-bit, then clamped: stored lines near the integer limits cannot overflow the excerpt.
        const std::int64_t from = std::int64_t{start} - context < 2 ? 1 : std::int64_t{start} - context;
        const std::int64_t to = std::min<std::int64_t>(std::int64_t{end} + context, INT32_MAX);
        if (i) text += "\n\n";
        text += "--- " + row.get("qualified_name") + " ---\nFile: " + engine_relative_path(path) + " (lines " +
                std::to_string(start) + "-" + std::to_string(end) + ")\n";
        if (const std::string signature = row.get("signature"); !signature.empty()) text += "Signature: " + signature + "\n";
        if (const std::string docstring = row.get("docstring"); !docstring.empty()) text += "Docstring: " + docstring + "\n";
        // Each cast needs one more bound. from is at least 1, but a negative context can push it
        // above the int32 maximum; to is already capped at that maximum but can drop under the
        // minimum.
        text += "\n" + read_file_lines(path, static_cast<std::int32_t>(std::min<std::int64_t>(from, INT32_MAX)),
                                       static_cast<std::int32_t>(std::max<std::int64_t>(to, INT32_MIN)));
    }
    out() << text << "\n";
}

void SourceActions::verify_symbols(const Args& args) {
    if (args.positional.empty()) fail("verify_symbols requires one or more symbol arguments");
    bool check_deprecations = false;
    // The table may be missing from an index, and a query on a missing table is an error, so its
    // presence is tested first. An empty table also turns the check off, which saves a lookup per
    // name.
    if (table_exists(db(), "symbol_deprecations")) {
        const auto count = run_query(db(), "SELECT COUNT(*) as c FROM symbol_deprecations");
        check_deprecations = !count.empty() && count.front().get_int("c", 0) != 0;
    }
    std::vector<std::string> lines;
    const std::size_t checked = std::min(args.positional.size(), max_verified_names);
    for (std::size_t i = 0; i < checked; ++i) {
        const std::string& symbol = args.positional[i];
        // Three outcomes matter here: "not_found" ends the entry, "class_only" is reported as
        // unconfirmed, and other statuses print as existing. Signature and deprecation are added
        // just for "confirmed".
        const std::string status = verify_symbol(db(), symbol);
        if (status == "not_found") {
            lines.push_back(symbol + ": NOT FOUND");
            continue;
        }
        std::string line = symbol + ": " + (status == "class_only" ? "class exists, method NOT CONFIRMED" : "exists");
        bool found = false;
        const Row class_row = find_class_row(db(), symbol, found);
        if (found) {
            const auto cut = symbol.rfind("::");
            const auto [file_id, header] =
                owner_header(db(), cut == std::string::npos ? symbol : symbol.substr(0, cut), class_row.get_int("file_id", 0));
            const auto modules = run_query(db(), "SELECT m.name FROM files f JOIN modules m ON m.id = f.module_id WHERE f.id = ?",
                                           {std::to_string(file_id)});
            const IncludePath include = header_include_path(header, modules.empty() ? std::string() : modules.front().get("name"));
            if (!include.path.empty()) {
                line += " | #include \"" + include.path + "\"" + (include.includable ? "" : " (NOT includable)");
            }
        }
        if (status == "confirmed") {
            std::string signature;
            std::string label;
            if (lookup_signature(db(), symbol, signature, label) && !signature.empty()) line += " | " + signature;
            // The deprecation table is asked for the member part: "A::Run" is looked up as "Run".
            if (check_deprecations &&
                !run_query(db(), "SELECT version FROM symbol_deprecations WHERE symbol_name = ? LIMIT 1",
                           {split_qualified(symbol).member_part})
                     .empty()) {
                line += " | DEPRECATED";
            }
        }
        lines.push_back(line);
    }
    // With 130 names given, 100 are checked and the note reports the other 30.
    if (checked < args.positional.size()) {
        lines.push_back("[truncated: verify_symbols checks at most " + std::to_string(max_verified_names) +
                        " names per call; the other " + std::to_string(args.positional.size() - checked) +
                        " were not checked]");
    }
    if (const std::string warning = indexer_version_warning(db()); !warning.empty()) lines.push_back("NOTE: " + warning);
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    out() << text << "\n";
}

}  // namespace tq
